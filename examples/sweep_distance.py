#!/usr/bin/python3
"""Radiance looking at the reef wall against the detector's distance from it,
for three Sun positions, with standard errors: a sweep with the korva module.

The example's scene (reef top at 3 m, the detector at 5 m depth looking
horizontally at the wall, coastal water, clear idealized sky); only the
distance xD changes. Run from anywhere after `make test` or `make build`:

    PYTHONPATH=build-test/python /usr/bin/python3 examples/sweep_distance.py

Usage: sweep_distance.py [--rays N] [--out PNG]  (default examples/output/sweep_distance.png)
"""

import argparse
from pathlib import Path

import matplotlib
import matplotlib.ticker

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import korva  # noqa: E402

# (Sun zenith, Sun azimuth) [deg], azimuth 0 away from the wall.
SUNS = [(0, 0), (40, 0), (40, 180)]


def sweep(distances, rays):
    """Estimates and standard errors, one row per Sun position."""
    # Per-ray streams on every core: the same numbers on any machine.
    swept = korva.sweep("xD", [float(x) for x in distances], rays=rays, seed=1, threads=0)
    estimate = np.array([swept.estimate.sel(sun_zenith=t, sun_azimuth=p).values for t, p in SUNS])
    error = np.array([swept.standard_error.sel(sun_zenith=t, sun_azimuth=p).values
                      for t, p in SUNS])
    return estimate, error, swept.estimate.attrs["units"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rays", type=int, default=300000, help="rays per distance")
    # The example's own output folder: the manual's picture is made on purpose.
    parser.add_argument("--out", default=str(Path(__file__).resolve().parent / "output" /
                                             "sweep_distance.png"))
    args = parser.parse_args()

    distances = np.geomspace(0.25, 8.0, 11)
    estimate, error, units = sweep(distances, args.rays)
    fig, ax = plt.subplots(figsize=(7, 4.5))
    for i, (theta, phi) in enumerate(SUNS):
        ax.errorbar(distances, estimate[i], yerr=error[i], marker="o", capsize=3,
                    label=f"Sun zenith {theta}\N{DEGREE SIGN}, azimuth {phi}\N{DEGREE SIGN}")
    ax.set_xscale("log")
    ax.set_xticks([0.25, 0.5, 1, 2, 4, 8])
    ax.xaxis.set_major_formatter(matplotlib.ticker.ScalarFormatter())
    ax.xaxis.set_minor_formatter(matplotlib.ticker.NullFormatter())
    ax.set_xlabel("distance of the detector from the wall, xD [m]")
    ax.set_ylabel(f"radiance looking at the wall [{units}]\nbars ±1 standard error")
    ax.set_title(f"Radiance toward the reef wall at 5 m depth ({args.rays} rays a point)")
    ax.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize=8)  # off the data
    ax.grid(True, which="both", alpha=0.3)
    fig.tight_layout()
    fig.savefig(args.out, dpi=110, bbox_inches="tight")
    print(f"wrote {args.out}")


if __name__ == "__main__":
    main()
