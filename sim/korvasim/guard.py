"""The demo's guard: a process of its own session that outlives the demo. The demo tells it
the processes it starts ("pid PID START" lines on the guard's standard input) and "done"
once it has stopped them and written its rows back. When its input ends without "done" (the
demo was killed, or failed before its clean-up), the guard stops those processes' sessions
(SIGTERM, SIGKILL after a while) and writes back the rows of the demo's claims journal.

    python3 -m korvasim.guard JOURNAL
"""
import os
import signal
import sys
import time

from . import claims
from .demo import psql_as
from .links import start_time

# How long a station or a simulator has to end by itself before it is killed.
STOP_SECONDS = 15


def alive(processes):
    return [(pid, start) for pid, start in processes if start_time(pid) == start]


def signal_sessions(processes, signum):
    for pid, _ in processes:
        # each runs in a session (and process group) of its own: its children too
        try:
            os.killpg(pid, signum)
        except OSError:
            pass


def stop(processes):
    signal_sessions(alive(processes), signal.SIGTERM)
    deadline = time.monotonic() + STOP_SECONDS
    while alive(processes) and time.monotonic() < deadline:
        time.sleep(0.1)
    signal_sessions(alive(processes), signal.SIGKILL)


def main(argv):
    if len(argv) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    journal = argv[0]
    # a closed terminal or a Ctrl-C meant for the demo is not for the guard
    for signum in (signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, signal.SIG_IGN)
    processes = []
    done = False
    for line in sys.stdin:
        fields = line.split()
        if fields[:1] == ["pid"] and len(fields) == 3:
            processes.append((int(fields[1]), fields[2]))
        elif fields == ["done"]:
            done = True
    if done:
        return 0
    print(f"guard: the demo ended without its clean-up: stopping its {len(processes)} processes",
          flush=True)
    stop(processes)
    for statement in claims.recover([journal], psql_as):
        print(f"guard: wrote back {statement}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
