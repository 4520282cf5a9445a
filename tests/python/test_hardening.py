"""The module under hostile or unlucky use: arguments of the wrong type or
size, texts and paths the command line takes, planted links, runs on
threads at first use and at exit."""
import os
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
