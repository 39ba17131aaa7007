"""The places a demo claims for its line equipment: the row's port or link when it is free,
another when a program or another demo uses it, and the rows written back when it ends."""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import textwrap
import unittest

from korvasim import claims
from korvasim.claims import Claims
from korvasim.links import Pty


def listening_port():
    server = socket.create_server(("127.0.0.1", 0))
    return server, server.getsockname()[1]


def update(value):
    return f"SET {value}"


class ClaimsTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.data_dir = self.folder.name
        self.statements = []
        self.claims = []

    def tearDown(self):
        for c in self.claims:
            c.release()
        self.folder.cleanup()

    def demo(self):
        """Claims of one more demo, whose statements land in self.statements."""
        c = Claims(self.statements.append, self.data_dir)
        self.claims.append(c)
        return c

    def test_a_free_port_is_kept_and_no_row_changes(self):
        port = claims.free_port()
        demo = self.demo()
        self.assertEqual(demo.port(port, update, "line 1: port"), port)
        demo.release()
        self.assertEqual(self.statements, [])
        self.assertEqual(demo.moved, [])

    def held_by_a_listener(self):
        server, port = listening_port()
        self.addCleanup(server.close)
        return port

    def held_by_another_demo(self):
        port = claims.free_port()
        self.assertEqual(self.demo().port(port, update, "other"), port)
        return port

    def test_a_port_in_use_moves_for_the_run_and_comes_back_at_the_end(self):
        for holder in (self.held_by_a_listener, self.held_by_another_demo):
            with self.subTest(holder=holder.__name__):
                port = holder()
                self.statements.clear()
                demo = self.demo()
                used = demo.port(port, update, "line 1: the station's port")
                self.assertNotEqual(used, port)
                self.assertFalse(claims.port_in_use(used))
                self.assertEqual(self.statements, [f"SET {used}"])
                self.assertEqual(demo.moved, [f"line 1: the station's port {port} is in use:"
                                              f" this demo uses {used}"])
                demo.release()
                self.assertEqual(self.statements, [f"SET {used}", f"SET {port}"])

    def test_a_port_comes_free_when_its_demo_ends(self):
        port = claims.free_port()
        first = self.demo()
        self.assertEqual(first.port(port, update, "a"), port)
        self.assertNotEqual(self.demo().port(port, update, "b"), port)
        first.release()
        self.assertEqual(self.demo().port(port, update, "c"), port)

    def test_a_link_to_an_open_pseudo_terminal_moves_into_the_data_folder(self):
        with tempfile.TemporaryDirectory() as elsewhere:
            link = os.path.join(elsewhere, "korva-leitor")
            pty = Pty(link)
            try:
                demo = self.demo()
                used = demo.link(link, update, "line 3: the reader")
                self.assertEqual(used, os.path.join(os.path.abspath(self.data_dir), "korva-leitor"))
                self.assertEqual(self.statements, [f"SET {used}"])
                demo.release()
                self.assertEqual(self.statements[-1], f"SET {link}")
            finally:
                pty.close()

    def test_a_link_left_to_nothing_or_missing_is_kept(self):
        with tempfile.TemporaryDirectory() as elsewhere:
            stale = os.path.join(elsewhere, "stale")
            os.symlink(os.path.join(elsewhere, "gone"), stale)
            for link in (stale, os.path.join(elsewhere, "missing")):
                with self.subTest(link=link):
                    self.assertEqual(self.demo().link(link, update, "line 3: the scale"), link)
            self.assertEqual(self.statements, [])


class JournalTest(unittest.TestCase):
    """What a demo moved is journaled in its data folder; a demo killed before it wrote the
    rows back leaves the journal, and the rows are written back from it (by its guard or the
    next demo), never while the demo lives."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.data_dir = folder.name
        server, self.port = listening_port()
        self.addCleanup(server.close)

    def demo_process(self):
        """A demo in a process of its own that moves the port and waits to be killed."""
        code = textwrap.dedent(f"""
            import sys, time
            from korvasim.claims import Claims, journal_path
            c = Claims(lambda sql: None, {self.data_dir!r}, journal=journal_path({self.data_dir!r}),
                       database="db")
            print(c.port({self.port}, lambda p: f"SET {{p}}", "line 1: port"), flush=True)
            time.sleep(600)
        """)
        # PYTHONPATH names sim/, as for this test
        process = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, text=True)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        moved_to = int(process.stdout.readline())
        self.assertNotEqual(moved_to, self.port)
        return process

    def test_a_killed_demos_places_are_written_back_once_and_a_live_ones_never(self):
        process = self.demo_process()
        journals = claims.abandoned_journals(self.data_dir)
        self.assertEqual(len(journals), 1)
        written = []
        self.assertEqual(claims.recover(journals, lambda db, sql: written.append((db, sql))), [])
        self.assertEqual(written, [])
        process.send_signal(signal.SIGKILL)
        process.wait()
        self.assertEqual(claims.recover(journals, lambda db, sql: written.append((db, sql))),
                         [f"SET {self.port}"])
        self.assertEqual(written, [("db", f"SET {self.port}")])
        self.assertEqual(claims.abandoned_journals(self.data_dir), [])
        self.assertEqual(claims.recover(journals, lambda db, sql: written.append((db, sql))), [])

    def test_a_demo_that_ends_in_order_leaves_no_journal(self):
        c = Claims(lambda sql: None, self.data_dir, journal=claims.journal_path(self.data_dir),
                   database="db")
        self.assertNotEqual(c.port(self.port, update, "line 1: port"), self.port)
        self.assertEqual(len(claims.abandoned_journals(self.data_dir)), 1)
        c.release()
        self.assertEqual(claims.abandoned_journals(self.data_dir), [])


if __name__ == "__main__":
    unittest.main()
