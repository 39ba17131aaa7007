#!/usr/bin/env python3
"""A barcode reader and a scale on pseudo-terminals, where the demo station looks for them.

Links /tmp/korva-leitor and /tmp/korva-balanca to two pseudo-terminals, then, each time
Enter is pressed (or once after --delay seconds), writes a box's code to the reader (ended
with CR) while the scale streams STX + six digits of grams + ETX every 50 ms.

    sim/serial_line.py [--code CODE] [--grams N] [--delay SECONDS]
"""
import argparse
import os
import pty
import sys
import threading
import time

LINKS = ("/tmp/korva-leitor", "/tmp/korva-balanca")


def main():
    args = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    args.add_argument("--code", default="0000020013000000111R1002%",
                      help="the reader's 25 characters: product, pre-label, flags, pieces, %%")
    args.add_argument("--grams", type=int, default=20300, help="the scale's weight in grams")
    args.add_argument("--delay", type=float,
                      help="write the code once after this many seconds, stream 10 s more, end")
    opts = args.parse_args()

    masters = []
    for link in LINKS:
        master, slave = pty.openpty()
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(os.ttyname(slave), link)
        masters.append(master)
        print(f"{link} -> {os.ttyname(slave)}", file=sys.stderr)
    leitor, balanca = masters

    frame = b"\x02" + str(opts.grams).zfill(6).encode() + b"\x03"

    def stream():
        while True:
            os.write(balanca, frame)
            time.sleep(0.05)

    threading.Thread(target=stream, daemon=True).start()
    if opts.delay is not None:
        time.sleep(opts.delay)
        os.write(leitor, opts.code.encode() + b"\r")
        time.sleep(10)
        return
    print("Enter writes the code to the reader; Ctrl-D ends", file=sys.stderr)
    for _ in sys.stdin:
        os.write(leitor, opts.code.encode() + b"\r")


if __name__ == "__main__":
    main()
