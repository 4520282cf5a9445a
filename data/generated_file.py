"""What the data generators share: reading their source tables, and the
command line that writes the generated file or (--check) compares it with the
committed one."""

import argparse
import csv
from pathlib import Path
import sys


def rows(path):
    """Data rows of a CSV whose comment lines start with '#', after its header."""
    with open(path, newline="", encoding="utf-8") as f:
        lines = [line for line in f if not line.startswith("#")]
    reader = csv.reader(lines)
    next(reader)
    return [[cell.strip() for cell in row] for row in reader if row]


def write_or_check(doc, default_out, generate):
    """Run a generator whose usage is `doc`: [--out FILE] [--check]; returns the exit status."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--out", type=Path, default=default_out)
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    name = Path(sys.argv[0]).name
    text = generate()
    if args.check:
        if args.out.read_text(encoding="utf-8") != text:
            print(f"{name}: {args.out} differs from what the source tables give", file=sys.stderr)
            return 1
        print(f"{name}: {args.out} is up to date")
        return 0
    args.out.write_text(text, encoding="utf-8")
    return 0
