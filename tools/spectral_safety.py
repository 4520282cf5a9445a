#!/usr/bin/python3
"""The spectral scheme's safety, measured with Korva itself.

Open water, plane irradiance looking up at 10 m, Henyey-Greenstein (g 0.9)
particles and no water scattering; three bands scattering half, once and
twice as much as the middle one (b = 0.5, 1 and 2 1/m: 5, 10 and 20
scattering optical depths above the detector) and one band absorbing 25
times less than the others. Four seeds of one spectral trace of all bands
are set beside a long run of each band alone (its own optics, no ratio):
the ratio of each band's estimate to the long run, and the z-score of the
difference over both standard errors, for the Sun at the zenith and at 50
degrees. Plain reweighting of one traced band came out at 0.3 to 2.1 times
the truth on a slab of this kind (tools/spectral_slab.py), with standard
errors that understated its miss; a safe scheme keeps every z-score of
order one.

    tools/spectral_safety.py KORVA [RAYS]

KORVA is the program; RAYS the rays of each seed's trace (the long runs
take ten times as many)."""
import json
import os
import subprocess
import sys
import tempfile

BANDS = [(450, 0.03, 0.5), (500, 0.03, 1.0), (550, 0.03, 2.0), (600, 0.03 / 25, 1.0)]
SCENE = ["--set", "xD=1e6", "--set", "zD=10", "--set", "isensor=3", "--set", "thetaD=180",
         "--set", "iphase=2", "--set", "g=0.9", "--set", "iskymodel=1", "--set", "Edtotl=1",
         "--set", "Rsky=0.3", "--set", "windspeed=5"]


DEFAULTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "wall",
                        "defaults_wall.txt")


def run(korva, folder, rays, seed, extra):
    out = os.path.join(folder, "r.json")
    subprocess.run([korva, "--batch", "--threads", "0", "--quiet", "--defaults", DEFAULTS,
                    "--output-dir", os.path.join(folder, "output"), "--set", f"nRays={rays}",
                    "--set", f"iseed={seed}", "--suns", os.path.join(folder, "suns.txt"),
                    "--results", out] + SCENE + extra, check=True, cwd=folder)
    with open(out) as f:
        return json.load(f)["records"]


def main():
    korva = os.path.abspath(sys.argv[1])
    rays = int(sys.argv[2]) if len(sys.argv) > 2 else 200000
    with tempfile.TemporaryDirectory() as folder:
        os.makedirs(os.path.join(folder, "output"))
        with open(os.path.join(folder, "suns.txt"), "w") as f:
            f.write("0 0\n50 0\n")
        with open(os.path.join(folder, "sky.csv"), "w") as f:
            f.write("wavelength,direct,diffuse\n400,0.7,0.3\n700,0.7,0.3\n")
        spectral = ["--wavelengths", ",".join(str(b[0]) for b in BANDS), "--iops",
                    os.path.join(folder, "iops.csv"), "--sky-spectrum",
                    os.path.join(folder, "sky.csv")]
        with open(os.path.join(folder, "iops.csv"), "w") as f:
            f.write("wavelength,a,b\n")
            f.write("".join(f"{nm},{a},{b}\n" for nm, a, b in BANDS))
        truth = []
        for nm, a, b in BANDS:
            records = run(korva, folder, 10 * rays, 99, ["--set", f"a={a}", "--set", f"b={b}"])
            truth.append([(r["estimate"], r["standard_error"]) for r in records])
        print("band    b    a      Sun  seed  ratio   z")
        for seed in range(1, 5):
            records = run(korva, folder, rays, seed, spectral)
            for k, (nm, a, b) in enumerate(BANDS):
                for r, rec in enumerate(records):
                    t, te = truth[k][r]
                    x, xe = rec["spectrum"][k], rec["spectrum_standard_error"][k]
                    z = (x - t) / (xe * xe + te * te) ** 0.5
                    print(f"{nm}  {b:4.1f} {a:.4f}  {rec['thetasun']:4.0f}  {seed}   "
                          f"{x / t:5.3f}  {z:+5.2f}")


if __name__ == "__main__":
    main()
