"""A captured label for people to look at: a ZPL label becomes a PNG picture (the renderer of
sim/label), any other label (fixed-width text) is shown as its text.

    sim label JOB.prn [OUT.png]      (default OUT: beside the label, .png)
"""
import argparse
import os
import subprocess
import sys

RENDERER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                        "label", "render.js")


def main(argv):
    parser = argparse.ArgumentParser(prog="sim label", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("label")
    parser.add_argument("picture", nargs="?")
    options = parser.parse_args(argv)
    with open(options.label, "rb") as f:
        data = f.read()
    if b"^XA" not in data:
        sys.stdout.write(data.decode("cp1252", errors="replace"))
        return 0
    picture = options.picture or os.path.splitext(options.label)[0] + ".png"
    done = subprocess.run(["node", RENDERER, options.label, picture], check=False)
    if done.returncode != 0:
        print("the renderer failed; the label's text:", file=sys.stderr)
        sys.stdout.write(data.decode("cp1252", errors="replace"))
        return 1
    print(picture)
    return 0
