"""A "Torfresma" conveyor controller: it connects to the station, sends each box's reading,
waits for the answer ("200: ..." recorded, "400: ..." refused) and counts them; when the
station drops the link it connects again."""
import argparse
import socket
import time

from .boxes import Tally, add_options, pause, source_from
from .links import parse_address, say, stop_on_term

ENCODING = "cp1252"   # the station answers in the plant's ANSI code page


def connect(host, port):
    announced = False
    while True:
        try:
            return socket.create_connection((host, port), timeout=5)
        except OSError:
            if not announced:
                say(f"waiting for the station at {host}:{port}")
                announced = True
            time.sleep(1)


def read_answer(sock, timeout):
    """The answer has no framing: it is what arrives until the station falls quiet."""
    sock.settimeout(timeout)
    try:
        data = sock.recv(4096)
    except socket.timeout:
        return None
    if not data:
        raise ConnectionError("the station closed the link")
    sock.settimeout(0.2)
    try:
        while True:
            more = sock.recv(4096)
            if not more:
                break
            data += more
    except socket.timeout:
        pass
    return data.decode(ENCODING, errors="replace")


def main(argv):
    parser = argparse.ArgumentParser(prog="sim torfresma", description=__doc__)
    parser.add_argument("--station", required=True, metavar="HOST:PORT",
                        help="where the station listens (its line's port_automatizacao)")
    parser.add_argument("--answer-timeout", type=float, default=30, metavar="SECONDS",
                        help="how long to wait for an answer (default 30)")
    add_options(parser)
    options = parser.parse_args(argv)
    host, port = parse_address(options.station)
    source = source_from(options)
    stop_on_term()
    tally = Tally()
    sock = None
    try:
        for n, box in enumerate(source, 1):
            if n > 1:
                time.sleep(pause(options.rate))
            if sock is None:
                sock = connect(host, port)
                say(f"connected to {host}:{port}")
            try:
                sock.sendall(box.reading().encode(ENCODING))
                answer = read_answer(sock, options.answer_timeout)
            except OSError as e:
                # what the station did with the box is not known: the next box follows
                tally.sent(box, f"{box.reading()} -> link lost ({e})")
                tally.answered("lost")
                sock.close()
                sock = None
                continue
            tally.answered(answer[:3] if answer else "none")
            tally.sent(box, f"{box.reading()} -> {answer if answer else '(no answer)'}")
    except KeyboardInterrupt:
        pass
    finally:
        if sock is not None:
            sock.close()
        say(tally.summary())
    return 0
