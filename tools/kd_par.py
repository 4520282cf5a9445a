#!/usr/bin/python3
"""Kd(PAR) of open water against chlorophyll: Korva's bio-optical model
beside a published relation, as a plausibility check (not a validation: the
relation is a fit to field data, the model a different fit of the same kind).

For each chlorophyll concentration one spectral trace (400-700 nm by 10) of
plane irradiance Ed in open water just below the surface (0.1 m) and one at
the relation's first optical depth z1 = 1 / Kd(PAR), the layer it is fitted
over, under the clear-sky model's spectrum (the Sun at 30 degrees, a level
sea); Kd(PAR) = ln(PAR(0.1 m) / PAR(z1)) / (z1 - 0.1 m). Red light is gone
within metres, so a thinner layer gives a larger Kd. The published values: Morel et al. (2007, Remote Sensing
of Environment 111, 69-88), Kd(490) = 0.0166 + 0.0773 Chl^0.6715 and
Kd(PAR) = 0.0864 + 0.884 Kd(490) - 0.00137 / Kd(490) over the first optical
depth.

    tools/kd_par.py KORVA [RAYS]
"""
import json
import math
import os
import subprocess
import sys
import tempfile

DEFAULTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "wall",
                        "defaults_wall.txt")


def par_at(korva, folder, rays, chl, depth):
    out = os.path.join(folder, "r.json")
    subprocess.run([korva, "--batch", "--threads", "0", "--quiet", "--defaults", DEFAULTS,
                    "--output-dir", os.path.join(folder, "output"), "--set", f"nRays={rays}",
                    "--set", "xD=1e6", "--set", f"zD={depth}", "--set", "isensor=3",
                    "--set", "thetaD=180", "--set", "windspeed=0", "--set", "iphase=4",
                    "--set", "n=1.1", "--set", "mu=3.6", "--set", "iskymodel=1",
                    "--set", "jday=172", "--set", "gmt=12", "--set", "latitude=0",
                    "--set", "longitude=0", "--suns", os.path.join(folder, "suns.txt"),
                    "--wavelengths", "400:700:10", "--bio-optical", f"chl={chl}",
                    "--results", out], check=True)
    with open(out) as f:
        record = json.load(f)["records"][0]
    return record["par"], record["par_standard_error"]


def main():
    korva = os.path.abspath(sys.argv[1])
    rays = int(sys.argv[2]) if len(sys.argv) > 2 else 200000
    with tempfile.TemporaryDirectory() as folder:
        os.makedirs(os.path.join(folder, "output"))
        with open(os.path.join(folder, "suns.txt"), "w") as f:
            f.write("30 0\n")
        print("Chl [mg/m^3]  z1 [m]  Kd(PAR) Korva [1/m]   Morel et al. 2007")
        for chl in (0.03, 0.1, 0.3, 1.0, 3.0):
            k490 = 0.0166 + 0.0773 * chl ** 0.6715
            morel = 0.0864 + 0.884 * k490 - 0.00137 / k490
            z1 = 1.0 / morel
            p0, e0 = par_at(korva, folder, rays, chl, 0.1)
            p1, e1 = par_at(korva, folder, rays, chl, z1)
            kd = math.log(p0 / p1) / (z1 - 0.1)
            kd_se = math.hypot(e0 / p0, e1 / p1) / (z1 - 0.1)
            print(f"{chl:8.2f}     {z1:5.1f}    {kd:.4f} ± {kd_se:.4f}       {morel:.4f}")


if __name__ == "__main__":
    main()
