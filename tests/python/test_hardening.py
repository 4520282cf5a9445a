"""The module under hostile or unlucky use: arguments of the wrong type or
size, texts and paths the command line takes, planted links, runs on
threads at first use and at exit."""
import os
import re
import stat
import subprocess
import sys
import textwrap

import pytest

import korva
from conftest import EXAMPLE_DEFAULTS, SOURCE_DIR


def fresh(code, timeout=240):
    """Runs `code` in an interpreter of its own (nothing imported yet)."""
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, timeout=timeout, cwd=SOURCE_DIR / "examples" / "wall")


@pytest.mark.parametrize("kwargs,kind,message", [
    ({"threads": 2**40}, ValueError, "threads must be 0 (all cores) to "),
    ({"threads": 100000}, ValueError, "threads must be 0 (all cores) to "),
    ({"threads": "2"}, TypeError, "threads must be a whole number, not str"),
    ({"threads": 2.0}, TypeError, "threads must be a whole number, not float"),
    ({"threads": True}, TypeError, "threads must be a whole number, not bool"),
    ({"target_error": "0.1"}, TypeError, "target_error must be a number, not str"),
    ({"target_error": 0.1, "target_sun": "0,0"}, TypeError, "target_sun must be (zenith"),
    ({"params": {"rootname": "ab\0cd"}}, ValueError,
     "--set rootname=...: the value holds a NUL character"),
    ({"defaults": "defaults\0wall.txt"}, ValueError, "holds a NUL character"),
])
def test_bad_arguments_raise_value_or_type_errors(kwargs, kind, message):
    with pytest.raises(kind) as raised:
        korva.run(rays=100, **kwargs)
    assert message in str(raised.value)


# Every argument of every public function, by kind: (function, argument,
# bad value, the exception it raises). Other arguments a row needs to reach
# the check are in ARGUMENT_CONTEXT.
ARGUMENT_ROWS = [
    ("run", "params", [("nRays", 10)], TypeError),
    ("run", "params", {1: 10}, TypeError),
    ("run", "defaults", 5, TypeError),
    ("run", "defaults", "defaults\0wall.txt", ValueError),
    ("run", "rays", True, TypeError),
    ("run", "rays", [100], TypeError),
    ("run", "rays", {"n": 100}, TypeError),
    ("run", "seed", False, TypeError),
    ("run", "seed", [7], TypeError),
    ("run", "threads", "2", TypeError),
    ("run", "threads", 2.0, TypeError),
    ("run", "threads", True, TypeError),
    ("run", "threads", 2**40, ValueError),
    ("run", "streams", 1, TypeError),
    ("run", "streams", b"per-ray", TypeError),
    ("run", "streams", ["per-ray"], TypeError),
    ("run", "streams", "fast", ValueError),
    ("run", "target_error", "0.1", TypeError),
    ("run", "target_error", True, TypeError),
    ("run", "target_error", [0.1], TypeError),
    ("run", "target_error", 10**400, ValueError),
    ("run", "target_error", 1.5, ValueError),
    ("run", "target_sun", "0,0", TypeError),
    ("run", "target_sun", 40, TypeError),
    ("run", "target_sun", ("40", "180"), TypeError),
    ("run", "target_sun", (None, 180), TypeError),
    ("run", "target_sun", (40,), ValueError),
    ("run", "data", 5, TypeError),
    ("run", "output_dir", 5, TypeError),
    ("run", "quiet", "no", TypeError),
    ("run", "quiet", None, TypeError),
    ("run", "quiet", 0, TypeError),
    ("run", "progress", "yes", TypeError),
    ("run", "progress", None, TypeError),
    ("run", "checkpoint", 5, TypeError),
    ("run", "checkpoint_every", "10", TypeError),
    ("run", "checkpoint_every", True, TypeError),
    ("run", "checkpoint_every", -1, ValueError),
    ("run", "resume", 5, TypeError),
    ("run", "estimator", 2, TypeError),
    ("run", "estimator", b"local", TypeError),
    ("run", "estimator", "both", ValueError),
    ("run", "sun", 0, TypeError),
    ("run", "sun", True, TypeError),
    ("run", "sun", "disc", ValueError),
    ("run", "suns", 5, TypeError),
    ("run", "suns", "40,180", TypeError),
    ("run", "suns", [40, 180], TypeError),
    ("run", "suns", [("40", 180)], TypeError),
    ("run", "suns", [(40, None)], TypeError),
    ("run", "suns", [(40, 180, 0)], ValueError),
    ("run", "suns", [], ValueError),
    ("write", "output_dir", 5, TypeError),
    ("write", "output_dir", None, TypeError),
    ("write", "results", 5, TypeError),
    ("sun_track", "date", 20260320, TypeError),
    ("sun_track", "date", b"2026-03-20", TypeError),
    ("sun_track", "latitude", "0", TypeError),
    ("sun_track", "longitude", None, TypeError),
    ("sun_track", "bearing", True, TypeError),
    ("sun_track", "step", [30], TypeError),
    ("read_defaults", "path", 5, TypeError),
    ("read_defaults", "path", None, TypeError),
    ("write_defaults", "path", 5, TypeError),
    ("write_defaults", "params", [("nRays", 10)], TypeError),
    ("sweep", "name", 5, TypeError),
    ("sweep", "values", 5, TypeError),
    ("sweep", "values", "0.5", TypeError),
    ("sweep", "params", [("zD", 4.0)], TypeError),
    ("sweep", "progress", "yes", TypeError),
]
# What a row's argument goes with, that its check is reached (a target Sun
# needs a target error; checkpoints need per-ray streams and a file).
ARGUMENT_CONTEXT = {
    ("run", "target_sun"): {"target_error": 0.1},
    ("run", "checkpoint_every"): {"threads": 1, "checkpoint": "unused.ckpt"},
    ("run", "checkpoint"): {"threads": 1},
}
SUN_TRACK = {"date": "2026-03-20", "latitude": 0.0, "longitude": 0.0, "bearing": 0.0, "step": 30}


def call_with(function, argument, value, tmp_path):
    """Calls `function` with `argument` set to `value` and valid other arguments."""
    if function == "run":
        kwargs = {**ARGUMENT_CONTEXT.get((function, argument), {}), argument: value}
        params = kwargs.pop("params", {"nRays": 100})
        return korva.run(params, **kwargs)
    if function == "write":
        kwargs = {"output_dir": tmp_path, argument: value}
        return korva.run(rays=100).write(kwargs.pop("output_dir"), **kwargs)
    if function == "sun_track":
        return korva.sun_track(**{**SUN_TRACK, argument: value})
    if function == "read_defaults":
        return korva.read_defaults(value)
    if function == "write_defaults":
        kwargs = {"path": tmp_path / "d.txt", "params": korva.read_defaults(EXAMPLE_DEFAULTS),
                  argument: value}
        return korva.write_defaults(kwargs["path"], kwargs["params"])
    kwargs = {"name": "xD", "values": [1.0], "params": None, "progress": False, argument: value}
    return korva.sweep(kwargs.pop("name"), kwargs.pop("values"), kwargs.pop("params"),
                       rays=100, **kwargs)


@pytest.mark.parametrize("function,argument,value,kind", ARGUMENT_ROWS,
                         ids=lambda v: v.__name__ if isinstance(v, type) else repr(v))
def test_each_argument_of_the_wrong_type_or_value_is_named(tmp_path, function, argument, value,
                                                           kind):
    with pytest.raises(Exception) as raised:
        call_with(function, argument, value, tmp_path)
    # The exception exactly: a TypeError is not a ValueError, and neither is
    # the RuntimeError a caster raises.
    assert type(raised.value) is kind, f"{type(raised.value).__name__}: {raised.value}"
    # Named first, as in Python or as the command line's option (suns[2]: ...).
    names = (re.escape(argument), "--" + re.escape(argument.replace("_", "-")))
    assert re.match(rf"({'|'.join(names)})(\[\d+\])?[ :]", str(raised.value)), str(raised.value)
    assert not list(tmp_path.iterdir())


def test_rays_and_seed_take_what_their_settings_take():
    # As --set nRays= and iseed= do: a whole value written as a real or as text.
    plain = korva.run(rays=300, seed=7, threads=1, quiet=True)
    for rays, seed in [(3e2, "7"), ("300", 7.0)]:
        same = korva.run(rays=rays, seed=seed, threads=1, quiet=True)
        assert same.inputs["nRays"] == 300 and same.inputs["iseed"] == 7
        assert list(same.estimate) == list(plain.estimate)


def test_numpy_scalars_and_paths_are_arguments_of_their_kind(tmp_path):
    np = pytest.importorskip("numpy")
    plain = korva.run(rays=300, seed=7, threads=1, target_error=0.5, target_sun=(40, 180),
                      suns=[(40, 180), (0, 0)], estimator="local", sun="quad", quiet=True)
    same = korva.run(rays=np.int64(300), seed=np.int32(7), threads=np.uint8(1),
                     target_error=np.float32(0.5), target_sun=(np.float64(40), np.int16(180)),
                     suns=np.array([[40.0, 180.0], [0.0, 0.0]]), estimator="local", sun="quad",
                     quiet=np.bool_(True), checkpoint=tmp_path / "run.ckpt",
                     checkpoint_every=np.float64(60), data=None, output_dir=None)
    np.testing.assert_array_equal(same.estimate, plain.estimate)
    assert same.inputs["nRays"] == 300 and same.inputs["iseed"] == 7


def test_bytes_paths_are_the_paths_they_name(tmp_path):
    path = tmp_path / "defaults_wall.txt"
    path.write_bytes(EXAMPLE_DEFAULTS.read_bytes())
    result = korva.run(defaults=os.fsencode(path), rays=100, threads=1)
    assert result.inputs["rootname"] == "wall_example"
    with pytest.raises(FileNotFoundError) as raised:
        korva.run(defaults=os.fsencode(tmp_path / "none.txt"))
    assert f"cannot open the defaults file {tmp_path / 'none.txt'}" in str(raised.value)


def test_latin1_texts_read_as_the_results_file_shows_them(tmp_path):
    lines = EXAMPLE_DEFAULTS.read_bytes().split(b"\n")
    lines[1] = b"Titre \xe9t\xe9"
    path = tmp_path / "latin1.txt"
    path.write_bytes(b"\n".join(lines))
    d = korva.read_defaults(path)
    assert d["title"] == "Titre \ufffdt\ufffd"
    assert korva.run(defaults=path, rays=100, threads=1).inputs["title"] == d["title"]


def test_write_defaults_follows_no_link_keeps_the_mode_and_refuses_a_folder(tmp_path):
    d = korva.read_defaults(EXAMPLE_DEFAULTS)
    path = tmp_path / "defaults.txt"
    path.write_bytes(EXAMPLE_DEFAULTS.read_bytes())
    os.chmod(path, 0o600)
    victim = tmp_path / "victim.txt"
    victim.write_text("precious\n")
    # Links at every name a predictable temporary file could have.
    for name in [f"defaults.txt.tmp{os.getpid()}"] + \
            [f"defaults.txt.tmp{os.getpid()}-{k}" for k in range(200)]:
        os.symlink(victim, tmp_path / name)
    d["nRays"] = 777
    korva.write_defaults(path, d)
    assert victim.read_text() == "precious\n"
    assert not path.is_symlink()
    assert korva.read_defaults(path)["nRays"] == 777
    assert stat.S_IMODE(path.stat().st_mode) == 0o600
    folder = tmp_path / "folder.txt"
    folder.mkdir()
    with pytest.raises(OSError, match="folder.txt: it is a folder"):
        korva.write_defaults(folder, d)


def test_results_naming_a_folder_fail_before_tracing(tmp_path):
    (tmp_path / "run.json").mkdir()
    result = korva.run(rays=100, threads=1)
    for sub in ("Printout", "Ray_tracks", "Efiles"):
        (tmp_path / sub).mkdir()
    with pytest.raises(OSError, match="run.json: it is a folder"):
        result.write(tmp_path, results=tmp_path / "run.json")


def test_two_threads_making_their_first_runs_at_once_finish():
    # Without numpy imported first: its set-up must not wait on a thread that
    # waits for the GIL.
    p = fresh("""
        import threading, korva
        done = []
        def go():
            done.append(korva.run(rays=300, threads=1).ended)
        threads = [threading.Thread(target=go) for _ in range(4)]
        for t in threads: t.start()
        for t in threads: t.join()
        print(done)
    """, timeout=120)
    assert p.returncode == 0, p.stderr
    assert p.stdout.strip() == str(["completed"] * 4)


def test_stop_ends_runs_on_other_threads_and_exit_stops_live_runs():
    p = fresh("""
        import atexit, sys, threading, time
        got = []
        def report():
            # Runs after korva's own exit hook (registered later): the daemon
            # threads' runs, stopped by it, return meanwhile.
            time.sleep(1.0)
            print("at exit:", got)
            sys.stdout.flush()
        atexit.register(report)
        import korva
        t = threading.Thread(target=lambda: got.append(korva.run(rays=2**31 - 1).ended))
        t.start()
        time.sleep(1.5)
        korva.stop()
        t.join()
        print(got.pop())
        # Runs on daemon threads still tracing when the interpreter exits.
        for _ in range(3):
            threading.Thread(target=lambda: got.append(korva.run(rays=2**31 - 1).ended),
                             daemon=True).start()
        time.sleep(1.5)
    """)
    assert p.returncode == 0, p.stderr
    assert p.stdout == "stopped\nat exit: ['stopped', 'stopped', 'stopped']\n"
    assert p.stderr == ""
