"""The ports and pseudo-terminal links a demo's line equipment uses, claimed for the demo's run.

Demos of other data folders (each with its database, the same demo plant) may run on the same
machine and would meet on the plant's ports and links. A demo takes each place its station's
rows name when nothing uses it and no other demo claimed it; otherwise a free port, or a link
of the same name in its data folder. A moved place is written to the station's rows before
the station starts and written back when the demo ends, so the plant's rows keep their values.
What is to be written back is kept in a journal of the data folder as well, locked while its
demo lives: a demo that was killed leaves it, and its guard (korvasim.guard) or the next demo
of the folder writes the rows back from it (recover).
"""
import fcntl
import glob
import json
import os
import re
import socket
import tempfile

# Where running demos hold their claims: a lock a place, released when the demo ends (or dies).
CLAIMS_DIR = os.path.join(tempfile.gettempdir(), "korva-demo-claims")


def port_in_use(port):
    """Whether a program listens on the port, on any address: the station listens on all of
    them. Address reuse as the listeners have it, so a closed link waiting out its time does
    not count."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("0.0.0.0", port))
        except OSError:
            return True
    return False


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("0.0.0.0", 0))
        return s.getsockname()[1]


def link_in_use(path):
    """Whether the link leads to a device: a simulator's pseudo-terminal that is open (a
    simulator that ended removed its link; one that was killed left a link to nothing)."""
    return os.path.lexists(path) and os.path.exists(path)


JOURNAL_PATTERN = "demo-claims-*.json"


def journal_path(data_dir, pid=None):
    return os.path.join(data_dir, f"demo-claims-{os.getpid() if pid is None else pid}.json")


def _lock_journal(path):
    """The journal's fd, locked, or None when its demo still holds it or it has gone."""
    try:
        fd = os.open(path, os.O_RDWR)
    except FileNotFoundError:
        return None
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        # the file there now must be the one locked: a demo that ended removed its own
        if (os.fstat(fd).st_ino, os.fstat(fd).st_dev) == (os.stat(path).st_ino, os.stat(path).st_dev):
            return fd
    except OSError:
        pass
    os.close(fd)
    return None


def recover(journals, sql):
    """Writes back the rows of the journals (paths) whose demos have gone; `sql(database,
    statement)` runs a statement. A journal a live demo holds is left alone. Returns what was
    written back, for the caller to say."""
    done = []
    for path in journals:
        fd = _lock_journal(path)
        if fd is None:
            continue
        try:
            with open(fd, encoding="utf-8", closefd=False) as f:
                journal = json.load(f)
            for statement in journal.get("restore", []):
                sql(journal["database"], statement)
                done.append(statement)
            os.remove(path)
        except (ValueError, KeyError):
            os.remove(path)   # half written: nothing had moved yet
        finally:
            os.close(fd)
    return done


def abandoned_journals(data_dir):
    return sorted(glob.glob(os.path.join(data_dir, JOURNAL_PATTERN)))


class Claims:
    """The places one demo uses. `sql(statement)` runs a statement on the demo's database;
    with `journal` (a path) and `database` (what the journal's statements run on), what is to
    be written back is journaled there too."""

    def __init__(self, sql, data_dir, journal=None, database=None):
        self._sql = sql
        self._data_dir = data_dir
        self._locks = {}
        self._restore = []
        self._journal = journal
        self._database = database
        self._journal_fd = None
        self.moved = []   # what moved, for the demo to say

    def port(self, port, update, what):
        """The port to use for `port`; `update(port)` is the statement that writes a port to
        the row that names it."""
        if self._lock(f"port-{port}") and not port_in_use(port):
            return port
        self._unlock(f"port-{port}")
        while True:
            other = free_port()
            if self._lock(f"port-{other}"):
                break
        self._move(update, port, other, what)
        return other

    def link(self, path, update, what):
        """The pseudo-terminal link to use for `path`; `update(path)` as for a port."""
        key = "link-" + os.path.abspath(path)
        if self._lock(key) and not link_in_use(path):
            return path
        self._unlock(key)
        other = os.path.join(os.path.abspath(self._data_dir), os.path.basename(path))
        if other == os.path.abspath(path) or not self._lock("link-" + other):
            raise SystemExit(f"demo: {path} is in use by another program")
        self._move(update, path, other, what)
        return other

    def release(self):
        """Writes back what moved and lets other demos have the places."""
        for statement in reversed(self._restore):
            self._sql(statement)
        self._restore.clear()
        if self._journal_fd is not None:
            os.remove(self._journal)
            os.close(self._journal_fd)
            self._journal_fd = None
        for claim in self._locks.values():
            self._drop(*claim)
        self._locks.clear()

    def _move(self, update, old, new, what):
        # journaled before the row changes: a demo killed between the two writes back a value
        # the row already has
        self._restore.append(update(old))
        self._write_journal()
        self._sql(update(new))
        self.moved.append(f"{what} {old} is in use: this demo uses {new}")

    def _write_journal(self):
        if not self._journal:
            return
        if self._journal_fd is None:
            self._journal_fd = os.open(self._journal, os.O_RDWR | os.O_CREAT | os.O_TRUNC, 0o600)
            fcntl.flock(self._journal_fd, fcntl.LOCK_EX)
        text = json.dumps({"database": self._database,
                           "restore": list(reversed(self._restore))}).encode()
        os.ftruncate(self._journal_fd, 0)
        os.pwrite(self._journal_fd, text, 0)
        os.fsync(self._journal_fd)

    def _lock(self, key):
        if key in self._locks:
            return True
        os.makedirs(CLAIMS_DIR, exist_ok=True)
        try:
            # every user's demos share the folder, as they share the ports
            os.chmod(CLAIMS_DIR, 0o1777)
        except OSError:
            pass
        path = os.path.join(CLAIMS_DIR, re.sub(r"[^A-Za-z0-9.-]", "_", key) + ".lock")
        while True:
            fd = os.open(path, os.O_RDONLY | os.O_CREAT, 0o666)
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError:
                os.close(fd)
                return False
            # a demo that ended removes its file: the claim is the lock of the file there now
            try:
                there = os.stat(path)
            except FileNotFoundError:
                there = None
            held = os.fstat(fd)
            if there and (there.st_dev, there.st_ino) == (held.st_dev, held.st_ino):
                self._locks[key] = (fd, path)
                return True
            os.close(fd)

    def _unlock(self, key):
        claim = self._locks.pop(key, None)
        if claim is not None:
            self._drop(*claim)

    @staticmethod
    def _drop(fd, path):
        # removed while still locked, so no demo takes a file that is going away
        try:
            os.remove(path)
        except OSError:
            pass
        os.close(fd)
