#!/usr/bin/python3
"""Statistical references beside the pinned files: for every pinned scene, every
record's long-run mean and standard error, kept in statistical/SCENE.json.
Every stream mode and estimator is judged against them record by record. The
pinned files catch any change; these judge whether a change meant to move the
numbers (the pins regenerated) still gives the right ones.

    statistical.py KORVA [--mpiexec MPIEXEC] [CASE ...]   judge the cases (all by default)
    statistical.py KORVA --make [SCENE ...]               remake the references (minutes)

A case is SCENE_MODE. The references are made from two long runs of other seeds,
one of the analog estimator and one of local estimates, which must agree with
each other record by record before they are combined (weighted by their
inverse variances) and written. The point Sun estimates another quantity (the
Sun in its exact direction, not spread over its quad), so its cases are judged
against references of their own, SCENE_point.json, made in the same way from
two long point-Sun runs of other seeds.
"""
import json
import math
import os
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from regression import SCENES, scene_command  # noqa: E402  (the scenes, as the pinned files have them)

REFERENCES = HERE / "statistical"
STAT_SCENES = list(SCENES)  # every pinned scene
# The long runs a reference is made of: seeds apart from the judged runs'.
MAKE_RUNS = [
    ("analog", 40000000, ["--threads", "0", "--estimator", "analog", "--set", "iseed=90001"]),
    ("local", 20000000, ["--threads", "0", "--estimator", "local", "--set", "iseed=90002"]),
]
# The judged runs: 1000000 rays are 123 units, so each record's standard
# error has 122 degrees of freedom. Fewer are not enough for the analog
# estimator: a run of 100000 rays that misses the rare heavy paths into the
# Sun's quad is low and its error small with it, 5 to 8 of its errors below.
RAYS = 1000000
POINT = ["--estimator", "local", "--sun", "point"]
MAKE_POINT_RUNS = [
    ("point", 10000000, ["--threads", "0", *POINT, "--set", "iseed=90003"]),
    ("point", 10000000, ["--threads", "0", *POINT, "--set", "iseed=90004"]),
]
POINT_MODES = {
    "point_1": ["--threads", "1", *POINT],
    "point_3": ["--threads", "3", *POINT],
}
MODES = {
    "reference": [],
    "per_ray_analog_1": ["--streams", "per-ray", "--threads", "1", "--estimator", "analog"],
    "per_ray_analog_3": ["--threads", "3", "--estimator", "analog"],
    "local_1": ["--threads", "1", "--estimator", "local"],
    "local_3": ["--threads", "3", "--estimator", "local"],
}
MPI_MODE = "local_mpi_3"  # three processes, when --mpiexec is given
# A record's difference from its reference in their combined standard error:
# a |z| above 5 has a chance of 6e-7, so even 201 independent records would
# pass but once in 2000 runs (the analog estimator's records are skewed by
# its rare heavy paths, so its low side comes nearer: 4.8 has been seen). The
# mean over the records is that of correlated scores, each of unit spread:
# held to the bound of one.
WORST = 5.0
MEAN = 4.0
SPREAD = 2.0  # errors half their true size would spread the scores to 2


def run(korva, scene, rays, extra, mpiexec=None):
    """The records of one run: a list of (thetasun, phisun, estimate, error)."""
    with tempfile.TemporaryDirectory(prefix="korva_statistical_") as tmp:
        cmd = scene_command(korva, scene, rays, tmp, extra)
        env = os.environ.copy()
        if mpiexec:
            cmd = [mpiexec, "--oversubscribe", "-np", "3"] + cmd
            env.update(OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1")
        done = subprocess.run(cmd, cwd=tmp, capture_output=True, text=True, env=env,
                              stdin=subprocess.DEVNULL)
        if done.returncode != 0:
            sys.exit(f"{' '.join(cmd)}: exit {done.returncode}: {done.stderr.strip()}")
        results = json.loads((pathlib.Path(tmp) / "results.json").read_text())
    return [(r["thetasun"], r["phisun"], r["estimate"], r["standard_error"])
            for r in results["records"]]


def scores(records, reference):
    """Each record's z-score against its reference (records with an error)."""
    z = []
    for (t, p, e, s), ref in zip(records, reference):
        if (t, p) != (ref["thetasun"], ref["phisun"]):
            sys.exit(f"record ({t}, {p}) where the reference has "
                     f"({ref['thetasun']}, {ref['phisun']})")
        combined = math.hypot(s, ref["standard_error"])
        if combined > 0.0:
            z.append((e - ref["mean"]) / combined)
    return z


def summary(z):
    mean = sum(z) / len(z)
    spread = math.sqrt(sum((v - mean) ** 2 for v in z) / (len(z) - 1))
    return mean, spread, max(abs(v) for v in z)


def make(korva, scene, make_runs=MAKE_RUNS, suffix=""):
    runs = [(name, run(korva, scene, rays, extra)) for name, rays, extra in make_runs]
    (name_a, a), (name_b, b) = runs
    reference = []
    for (t, p, ea, sa), (_, _, eb, sb) in zip(a, b):
        if sa > 0.0 and sb > 0.0:
            wa, wb = 1.0 / sa**2, 1.0 / sb**2
            mean, error = (wa * ea + wb * eb) / (wa + wb), 1.0 / math.sqrt(wa + wb)
        else:  # an estimate that is exactly 0, or a single unit
            mean, error = (ea, sa) if sa > 0.0 else (eb, sb)
        reference.append({"thetasun": t, "phisun": p, "mean": mean, "standard_error": error})
    z = scores([(t, p, e, s) for t, p, e, s in a],
               [{"thetasun": t, "phisun": p, "mean": eb, "standard_error": sb}
                for t, p, eb, sb in b])
    mean, spread, worst = summary(z)
    print(f"{scene}{suffix}: {name_a} against {name_b}, mean z {mean:+.2f}, "
          f"spread {spread:.2f}, worst {worst:.2f}")
    if worst >= WORST or abs(mean) >= MEAN or spread >= SPREAD:
        sys.exit(f"{scene}: the two long runs disagree; nothing written")
    REFERENCES.mkdir(exist_ok=True)
    command = " ".join(["tests/regression/statistical.py", "KORVA", "--make", scene])
    text = json.dumps({"scene": scene, "made_by": command,
                       "runs": [{"estimator": n, "rays": r, "options": " ".join(x)}
                                for n, r, x in make_runs],
                       "records": reference}, indent=1)
    (REFERENCES / f"{scene}{suffix}.json").write_text(text + "\n")
    print(f"wrote {REFERENCES / (scene + suffix + '.json')}")


def judge(korva, case, mpiexec):
    scene, mode = next((s, case[len(s) + 1:]) for s in STAT_SCENES if case.startswith(s + "_"))
    suffix = "_point" if mode in POINT_MODES else ""
    reference = json.loads((REFERENCES / f"{scene}{suffix}.json").read_text())["records"]
    if mode == MPI_MODE:
        records = run(korva, scene, RAYS, ["--threads", "1", "--estimator", "local"], mpiexec)
    else:
        records = run(korva, scene, RAYS, {**MODES, **POINT_MODES}[mode])
    z = scores(records, reference)
    mean, spread, worst = summary(z)
    ok = len(z) > 150 and worst < WORST and abs(mean) < MEAN and spread < SPREAD
    print(f"{case}: {len(z)} records, mean z {mean:+.2f}, spread {spread:.2f}, "
          f"worst {worst:.2f}: {'agrees' if ok else 'DISAGREES'}")
    return ok


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    korva, rest = str(pathlib.Path(argv[1]).resolve()), argv[2:]
    if rest[:1] == ["--make"]:
        for scene in rest[1:] or STAT_SCENES:
            make(korva, scene)
            make(korva, scene, MAKE_POINT_RUNS, "_point")
        return 0
    mpiexec = None
    if rest[:1] == ["--mpiexec"]:
        mpiexec, rest = rest[1], rest[2:]
    modes = list(MODES) + list(POINT_MODES) + ([MPI_MODE] if mpiexec else [])
    cases = rest or [f"{s}_{m}" for s in STAT_SCENES for m in modes]
    results = [judge(korva, c, mpiexec) for c in cases]
    print(f"{sum(results)} passed, {len(results) - sum(results)} failed")
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
