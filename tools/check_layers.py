#!/usr/bin/env python3
"""Checks that the source folders depend one way: a file may include headers of
its own folder and of the folders below it, never of a folder above.

    check_layers.py [SOURCE_DIR]

Prints each include that points upward as FILE:LINE and exits 1 if any.
"""
import re
import sys
from pathlib import Path

# Bottom to top. python/ and src/main.cpp sit above them all.
LAYERS = ["platform", "numerics", "run", "optics", "trace", "sky", "setup", "report", "app"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/')


def upward_includes(root):
    rank = {name: k for k, name in enumerate(LAYERS)}
    found = []
    for path in sorted((root / "src").rglob("*")):
        if path.suffix not in (".hpp", ".cpp") or path.parent == root / "src":
            continue
        folder = path.relative_to(root / "src").parts[0]
        if folder not in rank:
            found.append(f"{path.relative_to(root)}: folder {folder} has no place in the layers")
            continue
        for number, line in enumerate(path.read_text().splitlines(), 1):
            m = INCLUDE.match(line)
            if m and m.group(1) in rank and rank[m.group(1)] > rank[folder]:
                found.append(f"{path.relative_to(root)}:{number}: {folder} includes "
                             f"{m.group(1)}/, a higher layer")
    return found


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
    found = upward_includes(root)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
