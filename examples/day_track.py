#!/usr/bin/python3
"""A day's plane irradiance beside the reef wall: one trace for every Sun
position of the day, with the point Sun, and the daily light integral.

The example's reef (top at 3 m, coastal water, wind 5 m/s) on a wall that
faces east at a reef of the Coral Sea (Heron Island, 23.44 S, 151.91 E), on
the December solstice; plane irradiance Ed looking up, 1 m from the wall at
5 m depth, under the semi-empirical clear sky, whose irradiances follow each
Sun position. The Sun's track comes from korva.sun_track(); one run traces
all of it (--suns), with the direct Sun in its exact direction (--sun point),
so the wall's shadow in the afternoon has its sharp edge. Run from anywhere
after `make test` or `make build`:

    PYTHONPATH=build-test/python /usr/bin/python3 examples/day_track.py

Usage: day_track.py [--rays N] [--step MIN] [--out PNG]
       (default examples/output/day_track.png)
"""

import argparse
import datetime
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.dates  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import korva  # noqa: E402

DATE = "2026-12-21"
LATITUDE, LONGITUDE = -23.44, 151.91
BEARING = 90.0  # the wall faces east: Korva's +x points east
LOCAL_HOURS = 10.0  # AEST, UTC + 10 h

# Planck's constant, the speed of light, Avogadro's number.
H, C, NA = 6.62607015e-34, 2.99792458e8, 6.02214076e23


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rays", type=int, default=200000, help="rays of the one trace")
    parser.add_argument("--step", type=float, default=20.0, help="minutes between Sun positions")
    parser.add_argument("--out", default=str(Path(__file__).resolve().parent / "output" /
                                             "day_track.png"))
    args = parser.parse_args()

    track = korva.sun_track(DATE, LATITUDE, LONGITUDE, BEARING, args.step)
    times = [t for t, _, _ in track]
    params = {"isensor": 3, "thetaD": 180, "xD": 1.0, "zD": 5.0, "iskymodel": 2,
              "jday": 355, "latitude": LATITUDE, "longitude": LONGITUDE}
    # Per-ray streams on every core: the same numbers on any machine.
    result = korva.run(params, rays=args.rays, seed=1, threads=0, sun="point",
                       suns=[(z, a) for _, z, a in track])
    ed = np.asarray(result.estimate)
    se = np.asarray(result.standard_error)
    ed_air = np.asarray(result.ed_air)

    # The daily integral by the trapezoid rule over the daylight positions
    # (nothing at night); the records share their rays, so their errors are
    # added as if fully correlated, an upper bound.
    seconds = np.array([(t - times[0]).total_seconds() for t in times])
    weights = np.zeros_like(seconds)
    weights[1:] += np.diff(seconds) / 2
    weights[:-1] += np.diff(seconds) / 2
    integral = float(np.sum(weights * ed))
    integral_se = float(np.sum(weights * se))
    wavelength = float(result.inputs["wavenm"]) * 1e-9
    per_joule = wavelength / (H * C * NA)  # mol photons per joule at that wavelength
    units = result.units
    dli = (f"daily integral {integral / 1e3:.2f} ± {integral_se / 1e3:.2f} kJ m⁻² nm⁻¹ d⁻¹"
           f" = {integral * per_joule:.4f} mol photons m⁻² nm⁻¹ d⁻¹ at "
           f"{wavelength * 1e9:.0f} nm")

    local = [t + datetime.timedelta(hours=LOCAL_HOURS) for t in times]
    fig, ax = plt.subplots(figsize=(8, 4.5))
    ax.errorbar(local, ed, yerr=se, marker="o", ms=3, capsize=2, label="Ed beside the wall")
    ax.plot(local, ed_air, color="0.6", ls="--", label="Ed above the surface")
    ax.xaxis.set_major_formatter(matplotlib.dates.DateFormatter("%H:%M"))
    ax.set_xlabel(f"local time (UTC + {LOCAL_HOURS:.0f} h), {DATE}")
    ax.set_ylabel(f"plane irradiance [{units}]\nbars ±1 standard error")
    ax.set_title(f"East-facing wall, 1 m out at 5 m depth ({args.rays} rays, point Sun)\n{dli}",
                 fontsize=9)
    ax.legend(loc="upper right", fontsize=8)
    ax.grid(True, alpha=0.3)
    fig.tight_layout()
    fig.savefig(args.out, dpi=110, bbox_inches="tight")
    print(dli)
    print(f"wrote {args.out}")


if __name__ == "__main__":
    main()
