"""A captured label for people to look at: a PNG picture (the renderer of sim/label). A ZPL
label is drawn as the printer would; a fixed-width label (plain text) is drawn in a
fixed-width font as a text printer of --columns prints it (the station sends its records
joined: the printer starts a new line every so many characters, and at a line end). When no
picture can be made, it says why and shows the label's text.

    sim label JOB.prn [OUT.png] [--columns N]   (default OUT: beside the label, .png)
"""
import argparse
import os
import subprocess
import sys
import tempfile

RENDERER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                        "label", "render.js")

# The renderer's fixed-width font D scaled to these dots (8 a millimetre; a character takes a
# few dots more than its nominal width), a line, and the margin around the text.
CHAR_DOTS = (20, 36)
LINE_DOTS = 40
MARGIN_DOTS = 24
DOTS_PER_MM = 8


def label_text(data):
    """A fixed-width label's text: the station writes Windows-1252 to a port or file, UTF-8
    to a print queue."""
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("cp1252", errors="replace")


def field_hex(text):
    """The text as a ZPL field under ^FH: the printer's command characters (and the escape
    character itself) written as hex, so a label's text never becomes a command."""
    return "".join(f"_{ord(c):02X}" if c in "^~_" else c for c in text)


# The demo plant's text printer (db/demo/340_etiquetas.sql, layout 2).
DEFAULT_COLUMNS = 48


def printed_lines(text, columns):
    """The lines a text printer of `columns` prints: a new one at a line end or when a line
    is full."""
    lines = []
    for line in text.replace("\r\n", "\n").replace("\r", "\n").split("\n"):
        lines += [line[i:i + columns] for i in range(0, len(line), columns)] or [""]
    return lines


def text_as_zpl(text, columns=DEFAULT_COLUMNS):
    """A fixed-width label's lines as a ZPL label in the renderer's fixed-width font, and the
    label's size (millimetres) that holds them."""
    lines = [line.rstrip() for line in printed_lines(text, columns)]
    while lines and not lines[-1]:
        lines.pop()
    widest = max((len(line) for line in lines), default=1)
    fields = [f"^FO{MARGIN_DOTS},{MARGIN_DOTS + i * LINE_DOTS}^AD,{CHAR_DOTS[1]},{CHAR_DOTS[0]}"
              f"^FH^FD{field_hex(line)}^FS" for i, line in enumerate(lines) if line]
    width = (2 * MARGIN_DOTS + widest * (CHAR_DOTS[0] + 6)) / DOTS_PER_MM
    height = (2 * MARGIN_DOTS + max(len(lines), 1) * LINE_DOTS) / DOTS_PER_MM
    return "^XA^CI28\n" + "\n".join(fields) + "\n^XZ\n", width, height


def render(zpl_path, picture, size=None):
    """Runs the renderer; None when the picture was made, else why not."""
    command = ["node", RENDERER, zpl_path, picture] + [f"{v:.1f}" for v in size or ()]
    try:
        done = subprocess.run(command, capture_output=True, text=True, check=False)
    except OSError as e:
        return f"node cannot be run ({e.strerror})"
    if done.returncode != 0:
        return f"the renderer failed: {done.stderr.strip() or done.returncode}"
    return None


def main(argv):
    parser = argparse.ArgumentParser(prog="sim label", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("label")
    parser.add_argument("picture", nargs="?")
    parser.add_argument("--columns", type=int, default=DEFAULT_COLUMNS,
                        help="characters a line of the text printer (default %(default)s)")
    options = parser.parse_args(argv)
    if options.columns < 1:
        parser.error("--columns is 1 or more")
    with open(options.label, "rb") as f:
        data = f.read()
    picture = options.picture or os.path.splitext(options.label)[0] + ".png"
    # a ZPL label begins with its start command; a text label may hold "^XA" in a field
    if data.lstrip().startswith(b"^XA"):
        text = data.decode("cp1252", errors="replace")
        failure = render(options.label, picture)
    else:
        text = label_text(data)
        zpl, width, height = text_as_zpl(text, options.columns)
        with tempfile.NamedTemporaryFile("w", suffix=".zpl", encoding="utf-8") as f:
            f.write(zpl)
            f.flush()
            failure = render(f.name, picture, (width, height))
    if failure:
        print(f"sim label: no picture of {options.label}: {failure}; the label's text:",
              file=sys.stderr)
        sys.stdout.write(text)
        return 1
    print(picture)
    return 0
