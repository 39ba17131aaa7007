"""A captured label as a picture: a fixed-width label drawn as its text printer prints it, and
a label that cannot be drawn says why and shows its text."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

from korvasim import label

RENDERER_MODULES = os.path.join(os.path.dirname(label.RENDERER), "node_modules", "zpl-renderer-js")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


class PrintedLinesTest(unittest.TestCase):
    def test_a_text_printer_starts_a_line_at_a_line_end_or_when_a_line_is_full(self):
        cases = [
            # text, columns, lines
            ("+--+|ab|+--+CAIXA 1", 4, ["+--+", "|ab|", "+--+", "CAIXA 1"[:4], "CAIXA 1"[4:]]),
            ("PROD  1001\r\nAçúcar\r\n", 48, ["PROD  1001", "Açúcar", ""]),
            ("abc\rdef", 2, ["ab", "c", "de", "f"]),
            ("", 10, [""]),
        ]
        for text, columns, lines in cases:
            with self.subTest(text=text, columns=columns):
                self.assertEqual(label.printed_lines(text, columns), lines)

    def test_the_printers_command_characters_are_written_as_hex(self):
        self.assertEqual(label.field_hex("a^XA~b_c"), "a_5EXA_7Eb_5Fc")

    def test_a_label_is_utf8_from_a_queue_and_windows_1252_from_a_port(self):
        self.assertEqual(label.label_text("Açúcar".encode("utf-8")), "Açúcar")
        self.assertEqual(label.label_text("Açúcar".encode("cp1252")), "Açúcar")


class PictureTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name

    def run_label(self, data, *options, env=None):
        path = os.path.join(self.folder, "job-1.prn")
        with open(path, "wb") as f:
            f.write(data)
        picture = os.path.join(self.folder, "job-1.png")
        done = subprocess.run([sys.executable, "-m", "korvasim", "label", path, picture, *options],
                              capture_output=True, text=True, env=env, check=False)
        return done, picture

    @unittest.skipUnless(os.path.isdir(RENDERER_MODULES), "needs sim/label's packages (./run test)")
    def test_a_fixed_width_label_becomes_a_picture_of_its_printed_lines(self):
        record = "|" + "FRIGORIFICO".ljust(10)[:10] + "|"
        text = ("+" + "-" * 10 + "+") + record + ("+" + "-" * 10 + "+") + "CAIXA 000001025"
        done, picture = self.run_label(text.encode("utf-8"), "--columns", "12")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.strip(), picture)
        # four full lines of 12 and the box number's 3 more: 5 lines, 12 columns
        columns, lines = 12, 5
        self.assertEqual(png_size(picture), (
            round(2 * label.MARGIN_DOTS + columns * (label.CHAR_DOTS[0] + 6)),
            round(2 * label.MARGIN_DOTS + lines * label.LINE_DOTS)))

    def test_without_a_picture_it_says_why_and_shows_the_text(self):
        no_node = dict(os.environ, PATH=self.folder)
        cases = [
            # what, label, environment, reason
            ("no node", b"PROD  1001", no_node, "node cannot be run"),
            ("a ZPL label without node", b"^XA^FO10,10^FDX^FS", no_node,
             "node cannot be run"),
        ]
        if os.path.isdir(RENDERER_MODULES):
            cases.append(("a label the renderer refuses", b"^XA", None, "the renderer failed"))
        for what, data, env, reason in cases:
            with self.subTest(what):
                done, picture = self.run_label(data, env=env)
                self.assertEqual(done.returncode, 1)
                self.assertIn("no picture of", done.stderr)
                self.assertIn(reason, done.stderr)
                self.assertEqual(done.stdout, data.decode())
                self.assertFalse(os.path.exists(picture))


if __name__ == "__main__":
    unittest.main()
