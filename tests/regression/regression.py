#!/usr/bin/python3
"""Pinned outputs: each scene traced with a fixed seed and ray count must give
the committed estimate table, summary statistics and results file (with the
standard errors) byte for byte.

    regression.py KORVA CASE            compare one case with its file
    regression.py KORVA --all           compare every case
    regression.py KORVA --update [CASE] rewrite the files (on purpose only:
                                        say in the commit why the numbers move)

A case is a scene and a random-stream mode. The per-ray mode must give the same
file on one and on two threads, so its cases run both and compare each.
"""
import difflib
import json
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
    # The semi-empirical sky (the example's date, place and time), and each
    # detector type other than the example's radiance sensor.
    "semi_empirical": (EXAMPLE, ["iskymodel=2"]),
    "tsrb": (EXAMPLE, ["isensor=2"]),
    "plane": (EXAMPLE, ["isensor=3"]),
    "hemispherical": (EXAMPLE, ["isensor=4"]),
    "scalar": (EXAMPLE, ["isensor=5"]),
}
# What a results file holds that differs from run to run or machine to
# machine: the timing, the thread and process counts, the provenance's date,
# command line, commit and paths.
VOLATILE = {
    "korva": ["threads", "processes"],
    "statistics": ["elapsed_s", "trace_seconds", "rays_per_second"],
    "provenance": ["started_utc", "invocation", "commit", "data_file"],
}
MODES = {
    "reference": [[]],
    "per_ray": [["--streams", "per-ray", "--threads", "1", "--estimator", "analog"],
                ["--threads", "2", "--estimator", "analog"]],
    # Local estimates at every vertex, pinned for the example and the
    # benchmark scenes next to their analog files.
    "local": [["--threads", "1", "--estimator", "local"], ["--threads", "2", "--estimator", "local"]],
}
LOCAL_SCENES = ["example", "hg", "petzold", "fournier_forand"]
CASES = [f"{scene}_{mode}" for scene in SCENES for mode in MODES if mode != "local"]
CASES += [f"{scene}_local" for scene in LOCAL_SCENES]


def scene_command(korva, scene, rays, tmp, extra):
    """The command line of a batch run of `scene` in the folder `tmp`, its
    outputs in tmp/output and its results in tmp/results.json."""
    out = pathlib.Path(tmp) / "output"
    for sub in ("Printout", "Ray_tracks", "Efiles"):
        (out / sub).mkdir(parents=True)
    defaults, sets = SCENES[scene]
    cmd = [korva, "--batch", "--quiet", "--defaults", str(defaults),
           "--output-dir", str(out), "--set", f"nRays={rays}",
           "--results", str(pathlib.Path(tmp) / "results.json")] + extra
    for value in sets:
        cmd += ["--set", value]
    return cmd


def run(korva, scene, extra):
    """The table file and the summary statistics of one run, as one text."""
    with tempfile.TemporaryDirectory(prefix="korva_regression_") as tmp:
        out = pathlib.Path(tmp) / "output"
        cmd = scene_command(korva, scene, RAYS, tmp, ["--set", "rootname=regression"] + extra)
        done = subprocess.run(cmd, cwd=tmp, capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"{' '.join(cmd)}: exit {done.returncode}: {done.stderr.strip()}")
        table = (out / "Efiles" / "regression_table.txt").read_text()
        printout = (out / "Printout" / "regression_Printout.txt").read_text()
        results = json.loads((pathlib.Path(tmp) / "results.json").read_text())
    # The summary without the timing lines, which differ from run to run.
    start = printout.index(" SUMMARY STATISTICS:")
    end = printout.index(" Total ray tracing", start)
    return ("# estimate table\n" + table + "# summary statistics\n" + printout[start:end] +
            "# results file\n" + pinned_results(results))


def pinned_results(results):
    """The results file without what varies from run to run, one value a line,
    reals to 9 significant digits."""
    for group, names in VOLATILE.items():
        for name in names:
            results[group].pop(name)

    def real(value):
        return float(f"{value:.9g}")

    def tidy(value):
        if isinstance(value, float):
            return real(value)
        if isinstance(value, list):
            return [tidy(v) for v in value]
        if isinstance(value, dict):
            return {k: tidy(v) for k, v in value.items()}
        return value

    records = results.pop("records")
    lines = [json.dumps(tidy(results), indent=1)]
    lines += [json.dumps(tidy(r)) for r in records]
    return "\n".join(lines) + "\n"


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
