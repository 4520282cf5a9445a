#!/usr/bin/python3
"""Plots a sweep: the estimate against one run parameter for chosen Sun
positions, with ±1 standard error bars.

The sweep is a NetCDF file written by korva.sweep(...).to_netcdf(path), or
several results files (.json) of korva runs, with --param naming the input
that changes between them.

Usage: plot_sweep.py SWEEP.nc [--sun THETA,PHI ...] [--out PREFIX]
       plot_sweep.py RUN1.json RUN2.json ... --param xD [--sun THETA,PHI ...]
Writes PREFIX.png and PREFIX.svg (default: the first file's path without its
extension, plus _sweep). Suns default to 0,0 40,0 and 40,180.
"""

import argparse
import json
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402


class FormatError(Exception):
    pass


def parse_sun(text):
    try:
        theta, phi = (float(v) for v in text.split(","))
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text}: give the Sun as THETA,PHI in degrees")
    return theta, phi


def from_netcdf(path, suns):
    """(parameter name, its values, {sun: (estimates, errors)}, units, title)."""
    import xarray as xr

    with xr.open_dataset(path) as ds:
        name = ds.attrs.get("swept_parameter")
        if name is None or name not in ds.dims:
            raise FormatError("not a korva sweep (no swept_parameter attribute)")
        curves = {}
        for theta, phi in suns:
            try:
                cell = ds.sel(sun_zenith=theta, sun_azimuth=phi)
            except KeyError:
                raise FormatError(f"no Sun geometry {theta:g},{phi:g} in the table")
            curves[(theta, phi)] = (cell.estimate.values, cell.standard_error.values)
        return (name, ds[name].values, curves, ds.estimate.attrs.get("units", ""),
                ds.attrs.get("input_title", ""))


def from_results(paths, name, suns):
    """The same from results files, one per value of the input `name`."""
    if name is None:
        raise FormatError("results files need --param NAME, the input they sweep")
    runs = []
    for path in paths:
        doc = json.loads(Path(path).read_text())
        if name not in doc.get("inputs", {}):
            raise FormatError(f"{path}: no input {name}")
        runs.append((doc["inputs"][name], doc))
    runs.sort(key=lambda run: run[0])
    curves = {}
    for sun in suns:
        est, err = [], []
        for _, doc in runs:
            rows = [r for r in doc["records"] if (r["thetasun"], r["phisun"]) == sun]
            if not rows:
                raise FormatError(f"no Sun geometry {sun[0]:g},{sun[1]:g} in the table")
            est.append(rows[0]["estimate"])
            se = rows[0]["standard_error"]
            err.append(np.nan if se is None else se)
        curves[sun] = (np.array(est), np.array(err))
    doc = runs[0][1]
    return name, np.array([v for v, _ in runs]), curves, doc["units"]["estimate"], \
        doc["inputs"].get("title", "")


def figure(name, values, curves, units, title):
    fig, ax = plt.subplots(figsize=(8, 4.8))
    for (theta, phi), (est, err) in curves.items():
        ax.errorbar(values, est, yerr=err, marker="o", markersize=4, capsize=3,
                    label=f"Sun {theta:g}°, azimuth {phi:g}°")
    ax.set_xlabel(name)
    ax.set_ylabel(f"estimate [{units}], bars ±1 standard error")
    ax.set_title(title, fontsize=9)
    ax.grid(True, alpha=0.3)
    # Beside the axes, so that it hides no point or bar.
    ax.legend(fontsize=8, loc="upper left", bbox_to_anchor=(1.01, 1.0), borderaxespad=0.0)
    return fig, ax


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("files", nargs="+", help="one sweep .nc, or results .json files")
    parser.add_argument("--param", help="the input the results files sweep")
    parser.add_argument("--sun", type=parse_sun, action="append",
                        help="a Sun geometry THETA,PHI [deg] (repeatable)")
    parser.add_argument("--out", help="output prefix")
    args = parser.parse_args(argv)
    suns = args.sun or [(0.0, 0.0), (40.0, 0.0), (40.0, 180.0)]
    first = Path(args.files[0])
    try:
        if first.suffix == ".nc":
            if len(args.files) > 1:
                raise FormatError("give one sweep file")
            data = from_netcdf(first, suns)
        else:
            data = from_results(args.files, args.param, suns)
    except (OSError, ValueError, KeyError, FormatError) as e:
        print(f"plot_sweep.py: {first}: {e}", file=sys.stderr)
        return 2
    fig, _ = figure(*data)
    prefix = args.out or str(first.with_suffix("")) + "_sweep"
    for ext in ("png", "svg"):
        fig.savefig(f"{prefix}.{ext}", dpi=110, bbox_inches="tight")
    plt.close(fig)
    print(f"wrote {prefix}.png and {prefix}.svg")
    return 0


if __name__ == "__main__":
    sys.exit(main())
