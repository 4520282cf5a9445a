#!/usr/bin/python3
"""Pinned outputs: each scene traced with a fixed seed and ray count must give
the committed estimate table and summary statistics byte for byte.

    regression.py KORVA CASE            compare one case with its file
    regression.py KORVA --all           compare every case
    regression.py KORVA --update [CASE] rewrite the files (on purpose only:
                                        say in the commit why the numbers move)

A case is a scene and a random-stream mode. The per-ray mode must give the same
file on one and on two threads, so its cases run both and compare each.
"""
import difflib
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parent.parent
EXPECTED = HERE / "expected"
RAYS = 20000

EXAMPLE = SOURCE / "examples" / "wall" / "defaults_wall.txt"
SCENES = {  # defaults file and the parameters set on top of it
    "example": (EXAMPLE, []),
    # A level sea; the title is set by name so that it stays the file's, not
    # "(modified: windspeed)", as when these tables were pinned.
    "calm": (EXAMPLE, ["windspeed=0", "title=" + EXAMPLE.read_text().splitlines()[1]]),
    "hg": (SOURCE / "bench" / "scenes" / "standard.txt", []),
    "petzold": (SOURCE / "bench" / "scenes" / "petzold.txt", []),
    "fournier_forand": (SOURCE / "bench" / "scenes" / "fournier_forand.txt", []),
}
MODES = {
    "reference": [[]],
    "per_ray": [["--streams", "per-ray", "--threads", "1"], ["--threads", "2"]],
}
CASES = [f"{scene}_{mode}" for scene in SCENES for mode in MODES]


def run(korva, scene, extra):
    """The table file and the summary statistics of one run, as one text."""
    with tempfile.TemporaryDirectory(prefix="korva_regression_") as tmp:
        out = pathlib.Path(tmp) / "output"
        for sub in ("Printout", "Ray_tracks", "Efiles"):
            (out / sub).mkdir(parents=True)
        defaults, sets = SCENES[scene]
        cmd = [korva, "--batch", "--quiet", "--defaults", str(defaults),
               "--output-dir", str(out), "--set", f"nRays={RAYS}",
               "--set", "rootname=regression"] + extra
        for value in sets:
            cmd += ["--set", value]
        done = subprocess.run(cmd, cwd=tmp, capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"{' '.join(cmd)}: exit {done.returncode}: {done.stderr.strip()}")
        table = (out / "Efiles" / "regression_table.txt").read_text()
        printout = (out / "Printout" / "regression_Printout.txt").read_text()
    # The summary without the timing lines, which differ from run to run.
    start = printout.index(" SUMMARY STATISTICS:")
    end = printout.index(" Total ray tracing", start)
    return "# estimate table\n" + table + "# summary statistics\n" + printout[start:end]


def check(korva, case, update):
    scene, mode = case.rsplit("_", 1) if not case.endswith("per_ray") else (case[:-8], "per_ray")
    path = EXPECTED / f"{case}.txt"
    texts = [run(korva, scene, extra) for extra in MODES[mode]]
    if update:
        if len(set(texts)) != 1:
            sys.exit(f"{case}: the thread counts disagree; nothing written")
        path.write_text(texts[0])
        print(f"wrote {path}")
        return True
    want = path.read_text()
    ok = True
    for extra, got in zip(MODES[mode], texts):
        if got != want:
            ok = False
            diff = difflib.unified_diff(want.splitlines(), got.splitlines(), str(path),
                                        " ".join(extra) or "reference", lineterm="", n=1)
            print("\n".join(list(diff)[:40]))
    print(f"{case}: {'same' if ok else 'DIFFERENT'}")
    return ok


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    korva, what = str(pathlib.Path(argv[1]).resolve()), argv[2:]
    update = "--update" in what
    what = [w for w in what if w != "--update"]
    cases = CASES if not what or what == ["--all"] else what
    unknown = [c for c in cases if c not in CASES]
    if unknown:
        sys.exit(f"unknown case {unknown[0]}; cases: {', '.join(CASES)}")
    results = [check(korva, c, update) for c in cases]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
