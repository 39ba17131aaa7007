"""A barcode reader: writes each box's 25-character code, ended with CR, on a pseudo-terminal
once the station has the port open. With --weights FILE it first puts the box's gross grams
in FILE, which a scale simulator started with --follow FILE then shows, so the station weighs
the box it read. Boxes are spaced by the rate, and at least by the line's weighing window
(its timeout_pesagem) and the recording after it."""
import argparse
import os
import subprocess
import time

from .boxes import Tally, add_options, pause, source_from
from .links import Pty, pty_option, say, stop_on_term

# What a box takes after its weighing window: recording, the label and its pause.
AFTER_WINDOW = 3.0


def weighing_window(options):
    """Seconds the station weighs a box: --window, else the line's timeout_pesagem."""
    if options.window is not None:
        return options.window
    if not (options.database and options.line):
        return 5.0
    out = subprocess.run(["psql", "-X", "-q", "-A", "-t", "-d", options.database, "-c",
                          "SELECT coalesce(timeout_pesagem, 0) FROM korva_pcp.linha_producao"
                          f" WHERE id_linha_producao = {int(options.line)}"],
                         capture_output=True, text=True, check=False)
    try:
        return float(out.stdout.strip()) / 1000
    except ValueError:
        return 5.0


def put_on_scale(path, grams):
    part = path + ".part"
    with open(part, "w", encoding="ascii") as f:
        f.write(f"{grams}\n")
    os.replace(part, path)


def wait_for_station(port):
    """Until a station has the reader open (at its start, or again after a restart): what is
    written to a closed port is lost."""
    say("waiting for the station to open the reader")
    while not port.is_open():
        time.sleep(0.2)
    # the station opens the scale's port too, and clears both before it reads
    time.sleep(1.0)


def main(argv):
    parser = argparse.ArgumentParser(prog="sim reader", description=__doc__)
    pty_option(parser, "barcode reader")
    parser.add_argument("--weights", metavar="FILE",
                        help="put each box's gross grams in FILE for a scale simulator")
    parser.add_argument("--window", type=float, metavar="SECONDS",
                        help="the station's weighing window (default: the line's)")
    add_options(parser)
    options = parser.parse_args(argv)
    if options.pty is None:
        parser.error("--pty is required (a reader is a serial device)")
    source = source_from(options)
    stop_on_term()
    tally = Tally()
    port = Pty(options.pty or None)
    say(f"reader on {port.where()}")
    least = weighing_window(options) + AFTER_WINDOW
    try:
        first = True
        while True:
            if not first:
                time.sleep(max(least, pause(options.rate)))
            first = False
            # a box is drawn (its pre-label made) only for a station that reads it
            if not port.is_open():
                wait_for_station(port)
            box = next(source, None)
            if box is None:
                break
            if options.weights:
                put_on_scale(options.weights, box.grams)
            port.drain()
            port.write(box.code().encode("ascii") + b"\r")
            tally.sent(box, f"{box.code()} on the scale {box.grams} g")
        time.sleep(least)
    except KeyboardInterrupt:
        pass
    finally:
        port.close()
        say(tally.summary())
    return 0
