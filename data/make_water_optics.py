#!/usr/bin/python3
"""Generate water_optics.txt, the spectral optics of sea water, from public tables.

One row every 0.5 nm from 350 to 800 nm (901 rows). 0.5 nm is the coarsest
regular grid that holds every node of the three tables (Pope & Fry by 2.5 nm,
Bricaud by 2 nm, Smith & Baker by 10 nm), so each tabulated value appears in
the file unchanged and the rows between are linear in wavelength, as a reader
interpolating the file linearly would make them anyway.

  a_w    pure-water absorption [1/m]: Pope & Fry (1997) at 380-727.5 nm,
         Smith & Baker (1981) below 380 nm and above 727.5 nm; linear between
         the nodes of the merged table (370-380 and 727.5-730 nm join the two).
  b_sw   pure-seawater scattering [1/m], Morel (1974):
         0.00288 (lambda / 500)^-4.32, to 6 significant digits.
  A_phi, E_phi
         phytoplankton absorption a_phi = A_phi Chl^E_phi (Chl in mg m^-3),
         Bricaud et al. (1998), 400-700 nm, linear between the 2-nm rows;
         "-" outside 400-700 nm, where the table says nothing.

Interpolation is exact (fractions): on this grid every interpolated value is a
terminating decimal, written in full, so the file is the same on every machine.

Usage: make_water_optics.py [--out FILE] [--check]
  --check  regenerate and compare with the committed file; exit 1 if they differ.
"""

import sys
from decimal import ROUND_HALF_EVEN, Decimal, localcontext
from fractions import Fraction
from pathlib import Path

from generated_file import rows, write_or_check

HERE = Path(__file__).resolve().parent
SOURCES = HERE / "water"
FIRST_NM, LAST_NM, STEP_NM = Fraction(350), Fraction(800), Fraction(1, 2)

HEADER = [
    "# Korva water optics, 350-800 nm by 0.5 nm; coefficients in 1/m",
    "# a_w: Pope & Fry 1997 (Appl. Opt. 36:8710) at 380-727.5 nm, Smith & Baker 1981",
    "#   (Appl. Opt. 20:177) below 380 and above 727.5 nm; linear between the nodes",
    "# b_sw: Morel 1974, 0.00288 (lambda/500)^-4.32, 6 significant digits",
    "# A_phi E_phi: Bricaud et al. 1998 (JGR 103:31033), a_phi = A_phi Chl^E_phi,",
    "#   400-700 nm, linear between the 2-nm rows; - where the table says nothing",
    "# made by data/make_water_optics.py from data/water/*.csv",
    "wavelength_nm,a_w,b_sw,A_phi,E_phi",
]


def numbers(path):
    """The data rows of a source table as exact fractions."""
    return [[Fraction(cell) for cell in row] for row in rows(path)]


def absorption_nodes():
    pope_fry = [(nm, aw) for nm, aw in numbers(SOURCES / "pope_fry_1997_aw.csv")]
    first, last = pope_fry[0][0], pope_fry[-1][0]
    smith_baker = [(nm, aw) for nm, aw, _bsw in numbers(SOURCES / "smith_baker_1981_aw_bsw.csv")]
    below = [n for n in smith_baker if n[0] < first]
    above = [n for n in smith_baker if n[0] > last]
    return below + pope_fry + above


def phytoplankton_nodes():
    return [(nm, a_phi, e_phi) for nm, _ap, _ep, a_phi, e_phi in
            numbers(SOURCES / "bricaud_1998_aph.csv")]


def interpolate(nodes, nm):
    """The values of the nodes at nm, linear between the bracketing nodes; None outside."""
    for (x0, *v0), (x1, *v1) in zip(nodes, nodes[1:]):
        if x0 <= nm <= x1:
            t = (nm - x0) / (x1 - x0)
            return [a + (b - a) * t for a, b in zip(v0, v1)]
    return None


def exact(value):
    """A fraction with a terminating decimal expansion, written in full."""
    d = value.denominator
    for p in (2, 5):
        while d % p == 0:
            d //= p
    if d != 1:
        raise ValueError(f"{value} has no terminating decimal")
    with localcontext() as ctx:
        ctx.prec = 50
        text = format(Decimal(value.numerator) / Decimal(value.denominator), "f")
    return text.rstrip("0").rstrip(".") if "." in text else text


def morel_bsw(nm):
    with localcontext() as ctx:
        ctx.prec = 30
        value = Decimal(0.00288 * (float(nm) / 500.0) ** -4.32)
        return format(value.quantize(Decimal(1).scaleb(value.adjusted() - 5),
                                     rounding=ROUND_HALF_EVEN), "f")


def generate():
    aw_nodes = absorption_nodes()
    aph_nodes = phytoplankton_nodes()
    lines = list(HEADER)
    nm = FIRST_NM
    while nm <= LAST_NM:
        (aw,) = interpolate(aw_nodes, nm)
        aph = interpolate(aph_nodes, nm)
        phyto = [exact(v) for v in aph] if aph else ["-", "-"]
        lines.append(",".join([exact(nm), exact(aw), morel_bsw(nm)] + phyto))
        nm += STEP_NM
    return "\n".join(lines) + "\n"


def main():
    return write_or_check(__doc__, HERE / "water_optics.txt", generate)


if __name__ == "__main__":
    sys.exit(main())
