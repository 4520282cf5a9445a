#!/usr/bin/python3
"""Generate gcirrad.txt, the clear-sky spectral data file, from public tables.

For every whole nanometre from 350 to 801 nm (452 entries) the file holds the
extraterrestrial irradiance Fo and the ozone (oza), uniformly mixed gas (ag)
and water vapour (aw) absorption coefficients:

  Fo   ASTM G173-03 extraterrestrial (Etr) column, read at the whole nm and
       stored divided by 10 (the reader multiplies by 10 to get W/(m^2 nm));
  oza, ag, aw
       Bird & Riordan (1984) SPCTRAL2 coefficients ao, au, aw, linearly
       interpolated in wavelength between the bracketing table rows.

Layout: 5 header lines, then 226 lines of two entries each in fixed columns
(I4, 4F7.5, 5X, I4, 4F7.5). Arithmetic is exact (fractions) and rounding is
half-even on the decimal value, so the output is the same on every machine.

Usage: make_gcirrad.py [--out FILE] [--check]
  --check  regenerate and compare with the committed gcirrad.txt; exit 1 if
           they differ.
"""

import sys
from decimal import ROUND_HALF_EVEN, Decimal
from fractions import Fraction
from pathlib import Path

from generated_file import rows, write_or_check

HERE = Path(__file__).resolve().parent
SOURCES = HERE / "sources"
FIRST_NM, LAST_NM = 350, 801

HEADER = [
    "Korva clear-sky data, 350-801 nm, 1 nm steps",
    "Fo/10: ASTM G173-03 extraterrestrial (Etr)",
    "oza ag aw: SPCTRAL2, Bird & Riordan 1984",
    "coefficients interpolated linearly to whole nm",
    "nm   Fo/10   oza    ag     aw   (two per line)",
]


def extraterrestrial():
    table = {}
    for nm, value in rows(SOURCES / "extraterrestrial_spectrum.csv"):
        table[Fraction(nm)] = Fraction(value)
    return table


def spctral2():
    nodes = []
    for um, _et, aw, ao, au in rows(SOURCES / "spctral2_coefficients.csv"):
        nodes.append((Fraction(um) * 1000, Fraction(ao), Fraction(au), Fraction(aw)))
    return nodes


def interpolate(nodes, nm):
    """(oza, ag, aw) at nm, linear between the bracketing nodes."""
    for (x0, *v0), (x1, *v1) in zip(nodes, nodes[1:]):
        if x0 <= nm <= x1:
            t = (nm - x0) / (x1 - x0)
            return [a + (b - a) * t for a, b in zip(v0, v1)]
    raise ValueError(f"{nm} nm lies outside the SPCTRAL2 table")


def field(value):
    """A 7-column real with 5 decimals, rounded half-even."""
    d = (Decimal(value.numerator) / Decimal(value.denominator)).quantize(
        Decimal("0.00001"), rounding=ROUND_HALF_EVEN)
    out = f"{d:.5f}"
    if len(out) > 7:
        raise ValueError(f"{out} does not fit a 7-column field")
    return out.rjust(7)


def generate():
    fo = extraterrestrial()
    nodes = spctral2()
    entries = []
    for nm in range(FIRST_NM, LAST_NM + 1):
        oza, ag, aw = interpolate(nodes, Fraction(nm))
        entries.append(f"{nm:4d}" + "".join(field(v) for v in (fo[Fraction(nm)] / 10, oza, ag, aw)))
    lines = list(HEADER)
    for k in range(0, len(entries), 2):
        lines.append(entries[k] + " " * 5 + entries[k + 1])
    return "\n".join(lines) + "\n"


def main():
    return write_or_check(__doc__, HERE / "gcirrad.txt", generate)


if __name__ == "__main__":
    sys.exit(main())
