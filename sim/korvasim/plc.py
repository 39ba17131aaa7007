"""A line's PLC over OPC UA: runs the PLC simulator (sim/plc/plc.js, an OPC UA server with
the line's tags) and feeds it the boxes: each box is offered when the previous one was taken
by the station (it cleared data ready) and the rate's pause has passed."""
import argparse
import os
import queue
import subprocess
import tempfile
import threading
import time

from .boxes import Tally, add_options, pause, source_from
from .links import say, stop_on_term

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "plc", "plc.js")


def main(argv):
    parser = argparse.ArgumentParser(prog="sim plc", description=__doc__)
    parser.add_argument("--endpoint", default="opc.tcp://127.0.0.1:4840",
                        help="the server's endpoint (the station row's plc_tag_server)")
    parser.add_argument("--tags", default="Line1", metavar="NAME",
                        help="the tags' prefix: NAME.DSR, NAME.DTR, NAME.Data[i] (default Line1)")
    parser.add_argument("--pki", default=os.path.join(tempfile.gettempdir(), "korva-plc-pki"),
                        help="folder of the server's certificates")
    add_options(parser)
    options = parser.parse_args(argv)
    source = source_from(options)
    stop_on_term()
    tally = Tally()
    plc = subprocess.Popen(["node", SCRIPT, "--endpoint", options.endpoint, "--line", options.tags,
                            "--pki", options.pki, "--count", "0"],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
    events = queue.Queue()

    def listen():
        for line in plc.stdout:
            events.put(line.strip())
        events.put(None)

    threading.Thread(target=listen, daemon=True).start()
    try:
        # the OPC UA library may say something of its own first
        while (line := events.get()) is not None and not line.startswith("listening"):
            pass
        if line is None:
            raise SystemExit("sim: the PLC simulator did not start")
        say(f"PLC {line} with tags {options.tags}")
        for n, box in enumerate(source, 1):
            if n > 1:
                time.sleep(pause(options.rate))
            plc.stdin.write(f"box {box.reading()}\n")
            plc.stdin.flush()
            tally.sent(box, box.reading())
            while (line := events.get()) is not None and not line.startswith("taken"):
                pass
            if line is None:
                raise SystemExit("sim: the PLC simulator ended")
            tally.answered("taken")
    except KeyboardInterrupt:
        pass
    finally:
        if plc.poll() is None:
            plc.terminate()
            try:
                plc.wait(10)
            except subprocess.TimeoutExpired:
                plc.kill()
                plc.wait()
        say(tally.summary())
    return 0
