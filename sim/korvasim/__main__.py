"""python3 -m korvasim NAME [options]: runs the simulator NAME (see --help of each)."""
import importlib
import sys

SIMULATORS = ("torfresma", "aplipack", "scale", "reader", "plc", "demo", "label")


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in SIMULATORS:
        print(f"usage: sim {{{'|'.join(SIMULATORS)}}} [options]  (--help after a name for its options)",
              file=sys.stderr)
        return 2
    name = sys.argv[1]
    module = importlib.import_module(f"korvasim.{name}")
    try:
        return module.main(sys.argv[2:])
    except KeyboardInterrupt:
        return 130


if __name__ == "__main__":
    sys.exit(main())
