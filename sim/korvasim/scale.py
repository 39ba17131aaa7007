"""A scale: streams its display without being asked, STX, six digits of grams, ETX, every
50 ms, on a pseudo-terminal (--pty) or to the stations that connect (--listen). It shows a
fixed weight (--grams) or the weight a reader simulator puts on it for each box (--follow)."""
import argparse
import selectors
import socket
import time

from .links import Pty, parse_address, pty_option, say, stop_on_term


def frame(grams):
    return b"\x02" + str(max(0, min(grams, 999999))).zfill(6).encode() + b"\x03"


def shown_weight(options, last):
    """The weight on the platform: the --follow file's grams when it holds a number."""
    if not options.follow:
        return options.grams
    try:
        with open(options.follow, encoding="ascii") as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return last


def serve_pty(options, port):
    say(f"scale on {port.where()}")
    grams = options.grams
    while True:
        grams = shown_weight(options, grams)
        if port.is_open():
            port.drain()
            port.write(frame(grams))
        time.sleep(options.every / 1000)


def serve_tcp(options, address):
    server = socket.create_server(address)
    server.setblocking(False)
    say(f"scale listening on {address[0]}:{address[1]}")
    clients = selectors.DefaultSelector()
    clients.register(server, selectors.EVENT_READ)
    stations = []
    grams = options.grams
    try:
        while True:
            for key, _ in clients.select(timeout=options.every / 1000):
                if key.fileobj is server:
                    station, peer = server.accept()
                    say(f"station connected from {peer[0]}:{peer[1]}")
                    stations.append(station)
            grams = shown_weight(options, grams)
            for station in list(stations):
                try:
                    station.sendall(frame(grams))
                except OSError:
                    say("a station dropped the link")
                    station.close()
                    stations.remove(station)
    finally:
        for station in stations:
            station.close()
        server.close()


def main(argv):
    parser = argparse.ArgumentParser(prog="sim scale", description=__doc__)
    pty_option(parser, "scale")
    parser.add_argument("--listen", metavar="[ADDRESS:]PORT",
                        help="be a TCP scale (the station item's ip and ip_porta)")
    parser.add_argument("--grams", type=int, default=20300, help="the weight shown (default 20300)")
    parser.add_argument("--follow", metavar="FILE",
                        help="show the grams a reader simulator writes to FILE (sim reader --weights)")
    parser.add_argument("--every", type=int, default=50, metavar="MS",
                        help="milliseconds between frames (default 50)")
    options = parser.parse_args(argv)
    if (options.pty is None) == (options.listen is None):
        parser.error("one of --pty or --listen")
    stop_on_term()
    port = None
    try:
        if options.listen:
            serve_tcp(options, parse_address(options.listen))
        else:
            port = Pty(options.pty or None)
            serve_pty(options, port)
    except KeyboardInterrupt:
        pass
    finally:
        if port is not None:
            port.close()
    return 0
