#!/usr/bin/python3
"""Plot a Korva estimate table: a polar map over Sun zenith and azimuth (the
wall and the Sun positions behind it, over the reef, marked), and
the estimate against Sun azimuth for each zenith angle (with standard errors
when a results file is given). Writes PNG and SVG.

Usage: plot_estimates.py TABLE [--results FILE] [--out PREFIX]
"""

import argparse
import csv
import json
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
# The same picture, the same bytes: SVG element ids from a fixed salt, and no
# date in the file (SAVE): a rerun leaves an unchanged picture byte for byte
# (but for the polar map's SVG, whose circular clip path matplotlib names by
# its address).
matplotlib.rcParams["svg.hashsalt"] = "korva"
SAVE = {"metadata": {"Date": None}}
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402


class FormatError(Exception):
    """The file is not what this script reads."""


def read_table(path):
    """The table file's quantity, title, units and records
    (thetasun, phisun, estimate, nsunquad, ed_air)."""
    lines = Path(path).read_text(encoding="utf-8").splitlines()
    if len(lines) < 9 or not lines[0].startswith("  Table of the estimated "):
        raise FormatError("line 1: not a Korva estimate table")
    quantity = lines[0][len("  Table of the estimated "):].replace(" for each Sun geometry", "")
    if not lines[1].startswith("Run title:  "):
        raise FormatError("line 2: expected the run title")
    title = lines[1][len("Run title:  "):].strip()
    if not lines[6].endswith(" = the number of data records"):
        raise FormatError("line 7: expected the number of data records")
    count = int(lines[6][:5])
    units = lines[8][20:35].strip()
    records = []
    for number, line in enumerate(lines[9:], start=10):
        try:
            records.append((float(line[1:10]), float(line[10:19]), float(line[19:31]),
                            int(line[31:41]), float(line[41:51])))
        except ValueError:
            raise FormatError(f"line {number}: not a record: {line!r}") from None
    if len(records) != count:
        raise FormatError(f"{len(records)} records where the heading says {count}")
    return {"quantity": quantity, "title": title, "units": units, "records": records}


def read_errors(path):
    """Standard errors by (thetasun, phisun) from a .json or .csv results file."""
    path = Path(path)
    try:
        if path.suffix == ".json":
            rows = json.loads(path.read_text(encoding="utf-8"))["records"]
        elif path.suffix == ".csv":
            with open(path, newline="", encoding="utf-8") as f:
                rows = list(csv.DictReader(line for line in f if not line.startswith("#")))
        else:
            raise FormatError("a results file ends in .json or .csv")
        return {(float(r["thetasun"]), float(r["phisun"])):
                float(r["standard_error"]) if r["standard_error"] not in (None, "") else np.nan
                for r in rows}
    except (KeyError, TypeError, ValueError, json.JSONDecodeError) as e:
        raise FormatError(f"not a Korva results file ({e})") from None


def polar_map(table):
    """The estimate over Sun zenith (radius) and azimuth (angle, 0 away from
    the wall): one cell per table position."""
    records = table["records"]
    zenith_sun = records[0][2]
    zeniths = np.arange(10, 90, 10)
    azimuths = np.arange(0, 360, 15)
    values = np.full((len(zeniths) + 1, len(azimuths)), zenith_sun)
    for theta, phi, estimate, _n, _ed in records[1:]:
        if phi < 360:
            values[int(round(theta / 10)), int(round(phi / 15))] = estimate
    r_edges = np.concatenate(([0.0], np.arange(5, 90, 10)))
    phi_edges = np.radians(np.arange(-7.5, 360, 15))
    fig = plt.figure(figsize=(7, 6))
    ax = fig.add_subplot(projection="polar")
    ax.grid(False)  # the mesh first, the grid drawn over it
    mesh = ax.pcolormesh(phi_edges, r_edges, values, shading="flat", cmap="viridis")
    ax.grid(True, alpha=0.3)
    ax.set_rlim(0, 85)
    ax.set_rticks([10, 30, 50, 70])
    ax.set_theta_zero_location("E")
    ax.plot([0], [0], marker="*", color="red", markersize=12,
            label=f"zenith Sun: {zenith_sun:.3e}")
    # The wall, seen from above, is the line phi = 90 / 270 through the detector;
    # a Sun at 90 < phisun < 270 stands over the reef, behind the wall.
    ax.bar(np.pi, 85, width=np.pi, bottom=0, fill=False, hatch="/", edgecolor="lightgray",
           linewidth=0, alpha=0.7, label="Sun over the reef, behind the wall (90 < phisun < 270)")
    for phi in (np.pi / 2, 3 * np.pi / 2):
        ax.plot([phi, phi], [0, 85], color="saddlebrown", linewidth=2.5,
                label="the wall (x = 0)" if phi < np.pi else None)
    ax.text(np.pi, 108, "reef", ha="right", va="center", color="saddlebrown", fontsize=9)
    ax.text(0, 104, "open\nwater", ha="left", va="center", color="tab:blue", fontsize=9)
    ax.legend(loc="upper left", bbox_to_anchor=(-0.2, -0.05), fontsize=8)
    fig.colorbar(mesh, ax=ax, pad=0.16, label=f"{table['quantity']} [{table['units']}]")
    ax.set_title(f"{table['title']}\nSun zenith (radius, degrees) and azimuth "
                 "(0 = away from the wall)", fontsize=9)
    return fig, values


def azimuth_lines(table, errors=None):
    """The estimate against Sun azimuth, one line per zenith angle."""
    fig, ax = plt.subplots(figsize=(8, 5))
    for zenith in range(10, 90, 10):
        rows = [r for r in table["records"] if r[0] == zenith]
        phi = [r[1] for r in rows]
        est = [r[2] for r in rows]
        if errors is not None:
            err = [errors.get((float(zenith), r[1]), np.nan) for r in rows]
            ax.errorbar(phi, est, yerr=err, marker="o", markersize=3, capsize=2,
                        label=f"{zenith} deg")
        else:
            ax.plot(phi, est, marker="o", markersize=3, label=f"{zenith} deg")
    ax.axhline(table["records"][0][2], color="red", linestyle="--", linewidth=1,
               label="zenith Sun")
    ax.set_xlim(0, 360)
    ax.set_xticks(range(0, 361, 45))
    ax.set_xlabel("Sun azimuth [degrees] (0 = away from the wall)")
    bars = ", bars ±1 standard error" if errors is not None else ""
    ax.set_ylabel(f"{table['quantity']} [{table['units']}]{bars}")
    ax.set_title(table["title"], fontsize=9)
    # Outside the axes, so that no line or bar is hidden behind it.
    ax.legend(title="Sun zenith", fontsize=8, loc="upper left", bbox_to_anchor=(1.01, 1.0),
              borderaxespad=0.0)
    return fig, ax


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("table", help="an estimate table file (..._table.txt)")
    parser.add_argument("--results", help="a results file (.json or .csv) for error bars")
    parser.add_argument("--out", help="output prefix (default: the table's path without .txt)")
    args = parser.parse_args(argv)
    try:
        table = read_table(args.table)
    except (OSError, UnicodeDecodeError, FormatError) as e:
        print(f"plot_estimates.py: {args.table}: {e}", file=sys.stderr)
        return 2
    try:
        errors = read_errors(args.results) if args.results else None
    except (OSError, UnicodeDecodeError, FormatError) as e:
        print(f"plot_estimates.py: {args.results}: {e}", file=sys.stderr)
        return 2
    prefix = args.out or str(Path(args.table).with_suffix(""))
    for suffix, (fig, _) in (("_map", polar_map(table)), ("_azimuth", azimuth_lines(table, errors))):
        for ext in ("png", "svg"):
            fig.savefig(f"{prefix}{suffix}.{ext}", dpi=120, bbox_inches="tight", **SAVE)
        plt.close(fig)
    return 0


if __name__ == "__main__":
    sys.exit(main())
