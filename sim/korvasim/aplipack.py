"""An "Aplipack" conveyor controller: it listens, the station connects to it, and each box
goes to the station as one message line (the station does not answer). A station that drops
the link is waited for again; the box it missed goes to the next connection."""
import argparse
import socket
import time

from .boxes import Tally, add_options, pause, source_from
from .links import parse_address, say, stop_on_term


def main(argv):
    parser = argparse.ArgumentParser(prog="sim aplipack", description=__doc__)
    parser.add_argument("--listen", required=True, metavar="[ADDRESS:]PORT",
                        help="where to listen (the line's host and port_automatizacao; "
                             "address default 127.0.0.1)")
    add_options(parser)
    options = parser.parse_args(argv)
    address = parse_address(options.listen)
    source = source_from(options)
    stop_on_term()
    tally = Tally()
    server = socket.create_server(address, reuse_port=False)
    say(f"listening on {address[0]}:{address[1]}")
    station = None
    box = None
    n = 0
    try:
        while True:
            if station is None:
                station, peer = server.accept()
                say(f"station connected from {peer[0]}:{peer[1]}")
            if box is None:
                if n:
                    time.sleep(pause(options.rate))
                box = next(source, None)
                if box is None:
                    break
                n += 1
            try:
                station.sendall((box.aplipack_message() + "\r\n").encode("ascii"))
            except OSError:
                say("the station dropped the link")
                station.close()
                station = None
                continue
            tally.sent(box, box.aplipack_message())
            box = None
        # the last message needs the link a moment longer to reach the station
        if station is not None:
            time.sleep(1)
    except KeyboardInterrupt:
        pass
    finally:
        if station is not None:
            station.close()
        server.close()
        say(tally.summary())
    return 0
