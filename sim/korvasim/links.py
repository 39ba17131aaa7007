"""What the simulators share besides boxes: stopping cleanly, pseudo-terminals, addresses,
telling a process apart from a later one of the same pid."""
import os
import select
import signal
import termios
import tty


def say(*parts):
    print(*parts, flush=True)


def stop_on_term():
    """SIGTERM ends a simulator as Ctrl-C does, so it prints its tally and closes its links;
    Ctrl-C does so even when the shell started it with interrupts ignored (in the background)."""
    def raise_interrupt(*_):
        raise KeyboardInterrupt
    signal.signal(signal.SIGTERM, raise_interrupt)
    signal.signal(signal.SIGINT, raise_interrupt)


def start_time(pid):
    """When the process started (clock ticks since boot), which tells it apart from a later
    process given the same pid; None when it has gone."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii", errors="replace") as f:
            return f.read().rsplit(")", 1)[1].split()[19]
    except (OSError, IndexError):
        return None


def parse_address(text, default_host="127.0.0.1"):
    host, sep, port = text.rpartition(":")
    if not sep:
        host, port = default_host, text
    if not port.isdigit() or not 0 < int(port) < 65536:
        raise SystemExit(f"sim: not HOST:PORT: {text!r}")
    return host or default_host, int(port)


class Pty:
    """A pseudo-terminal whose other end a station opens as its serial port; `link` names it
    where the station looks (a symbolic link, replaced, removed again at close)."""

    def __init__(self, link=None):
        self.master, slave = os.openpty()
        self.name = os.ttyname(slave)
        # raw: no echo and no line editing, the bytes pass as a serial line passes them
        tty.setraw(slave, termios.TCSANOW)
        os.close(slave)
        os.set_blocking(self.master, False)
        self.link = link
        if link:
            if os.path.lexists(link):
                os.remove(link)
            os.symlink(self.name, link)

    def where(self):
        return f"{self.link} -> {self.name}" if self.link else self.name

    def is_open(self):
        """Whether a station holds the port open: while nobody does, the master end hangs up."""
        events = select.poll()
        events.register(self.master, select.POLLHUP)
        return not any(e & select.POLLHUP for _, e in events.poll(0))

    def write(self, data):
        """Writes what fits; a station that does not read loses the rest, as on a wire."""
        try:
            return os.write(self.master, data)
        except (BlockingIOError, OSError):
            return 0

    def drain(self):
        """Discards what the station sent (a scale or reader ignores it)."""
        try:
            while os.read(self.master, 4096):
                pass
        except OSError:
            pass

    def close(self):
        if self.link and os.path.islink(self.link) and os.readlink(self.link) == self.name:
            os.remove(self.link)
        os.close(self.master)


def pty_option(parser, what):
    parser.add_argument("--pty", nargs="?", const="", metavar="LINK",
                        help=f"be the {what} on a pseudo-terminal (printed); LINK names it "
                             "with a symbolic link")

