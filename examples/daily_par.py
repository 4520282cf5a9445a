#!/usr/bin/python3
"""The day's PAR beside an east-facing reef wall at 5 m against open water at
the same depth: one spectral trace per site serves every band from 400 to
700 nm and every Sun position of the day.

Heron Island (23.44 S, 151.91 E, Great Barrier Reef) on the December
solstice; the example's reef (top at 3 m, wind 5 m/s) with a wall that faces
east; clear oceanic water of 0.2 mg m^-3 chlorophyll by the bio-optical model
(Fournier-Forand particles beside the water's own scattering); the
semi-empirical clear sky, band by band, whose irradiances follow each Sun
position; the direct Sun in its exact direction (sun="point"). Plane
irradiance Ed looking up, 0.5 m from the wall and far from it, both at 5 m.
The picture shows the noon spectrum Ed(lambda) at both sites and the day's
PAR with its standard errors, the daily light integrals in the legend.
Run from anywhere after `make test` or `make build`:

    PYTHONPATH=build-test/python /usr/bin/python3 examples/daily_par.py

Usage: daily_par.py [--rays N] [--step MIN] [--out PNG]
       (default examples/output/daily_par.png)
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

REEF = "Heron Island, Great Barrier Reef"
DATE = "2026-12-21"
LATITUDE, LONGITUDE = -23.44, 151.91
BEARING = 90.0  # the wall faces east: Korva's +x points east
LOCAL_HOURS = 10.0  # AEST, UTC + 10 h
SITES = {"beside the east-facing wall (0.5 m)": 0.5, "open water": 1.0e6}


def trace(x_m, rays, track):
    params = {"isensor": 3, "thetaD": 180, "xD": x_m, "zD": 5.0, "iskymodel": 2,
              "iphase": 4, "n": 1.1, "mu": 3.6, "jday": 355, "latitude": LATITUDE,
              "longitude": LONGITUDE}
    # Per-ray streams on every core: the same numbers on any machine.
    return korva.run(params, rays=rays, seed=1, threads=0, sun="point", suns=track,
                     wavelengths="400:700:10", bio_optical={"chl": 0.2})


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rays", type=int, default=200000, help="rays of each site's trace")
    parser.add_argument("--step", type=float, default=30.0, help="minutes between Sun positions")
    parser.add_argument("--out", default=str(Path(__file__).resolve().parent / "output" /
                                             "daily_par.png"))
    args = parser.parse_args()

    track = korva.sun_track(DATE, LATITUDE, LONGITUDE, BEARING, args.step)
    fig, (spectra, day) = plt.subplots(1, 2, figsize=(11, 4.5))
    for name, x_m in SITES.items():
        r = trace(x_m, args.rays, track)
        local = [t + datetime.timedelta(hours=LOCAL_HOURS) for t in r.times]
        noon = int(np.argmin([abs((t.hour + t.minute / 60) - 12.0) for t in local]))
        spectra.errorbar(r.wavelengths, r.spectrum[noon], yerr=r.spectrum_standard_error[noon],
                         capsize=2, label=f"{name}, {local[noon]:%H:%M}")
        day.errorbar(local, r.par, yerr=r.par_standard_error, marker="o", ms=3, capsize=2,
                     label=f"{name}: DLI {r.dli:.1f} ± {r.dli_standard_error:.1f}")
        print(f"{name}: DLI {r.dli:.2f} ± {r.dli_standard_error:.2f} mol photons m⁻² d⁻¹ "
              f"(above the surface {r.dli_air:.1f})")
    day.plot(local, r.par_air, color="0.6", ls="--",
             label=f"above the surface: DLI {r.dli_air:.1f}")
    spectra.set_xlabel("wavelength [nm]")
    spectra.set_ylabel("Ed at 5 m [W m⁻² nm⁻¹]")
    spectra.set_title("The noon spectrum")
    spectra.legend(fontsize=8)
    day.set_xlabel(f"local time (UTC+{LOCAL_HOURS:.0f} h), {DATE}")
    day.set_ylabel("PAR [µmol photons m⁻² s⁻¹]")
    day.set_title(f"The day's PAR at 5 m, {REEF}")
    day.xaxis.set_major_formatter(matplotlib.dates.DateFormatter("%H:%M"))
    day.legend(fontsize=8, title="DLI [mol photons m⁻² d⁻¹]", title_fontsize=8)
    fig.tight_layout()
    Path(args.out).parent.mkdir(parents=True, exist_ok=True)
    fig.savefig(args.out, dpi=120)
    print(f"wrote {args.out}")


if __name__ == "__main__":
    main()
