"""Ctrl-C while korva.run traces: the first ends tracing as the command
line's first Ctrl-C does, a second raises KeyboardInterrupt. Each case runs
Python in a process of its own and interrupts it once tracing has begun (the
console line before tracing is its cue)."""
import json
import subprocess
import sys
import textwrap

import pytest

from conftest import SOURCE_DIR

CHILD = textwrap.dedent("""
    import json, os, signal, sys
    import korva

    class Console:
        # Sends SIGINT to this process on the console lines named in argv.
        def __init__(self, cues):
            self.cues = cues
        def write(self, text):
            for cue in list(self.cues):
                if cue in text:
                    self.cues.remove(cue)
                    os.kill(os.getpid(), signal.SIGINT)
            return len(text)
        def flush(self):
            pass

    real = sys.stdout
    sys.stdout = Console(sys.argv[2:])
    result = korva.run(rays=200000000, seed=1, streams=sys.argv[1], quiet=False)
    real.write(json.dumps({"ended": result.ended, "statistics": result.statistics,
                           "estimates": len(result.estimate)}))
""")


def child(streams, *cues):
    return subprocess.run([sys.executable, "-c", CHILD, streams, *cues], capture_output=True,
                          text=True, timeout=300, cwd=SOURCE_DIR / "examples" / "wall")


@pytest.mark.parametrize("streams", ["reference", "per-ray"])
def test_first_ctrl_c_stops_tracing_with_a_result(streams):
    p = child(streams, "Please wait")
    assert p.returncode == 0, p.stderr
    out = json.loads(p.stdout)
    assert out["ended"] == "stopped"
    assert out["statistics"]["ended"] == "stopped"
    assert out["statistics"]["rays_started"] < 200000000
    assert out["estimates"] == 201


def test_second_ctrl_c_raises_keyboard_interrupt():
    # The second comes with the notice that tracing stopped.
    p = child("per-ray", "Please wait", "stopped on request")
    assert p.returncode != 0
    assert p.stderr.rstrip().endswith("KeyboardInterrupt"), p.stderr
    assert p.stdout == ""



# A sweep whose every run is interrupted once its tracing begins (the cues
# are given once per value): the first interrupt must end the whole sweep.
SWEEP_CHILD = CHILD[:CHILD.index("result = korva.run")] + textwrap.dedent("""
    swept = korva.sweep("xD", [0.5, 1.0, 2.0], rays=200000000, seed=1, streams=sys.argv[1],
                        quiet=False, progress=False)
    real.write(json.dumps([str(e) for e in swept.ended.values]))
""")


def test_an_interrupt_ends_the_whole_sweep():
    p = subprocess.run([sys.executable, "-c", SWEEP_CHILD, "per-ray", "Please wait",
                        "Please wait", "Please wait"], capture_output=True, text=True,
                       timeout=300, cwd=SOURCE_DIR / "examples" / "wall")
    assert p.stdout == "", "the sweep returned the values ended as " + p.stdout
    assert p.returncode != 0
    last = p.stderr.rstrip().splitlines()[-1]
    assert last.startswith("KeyboardInterrupt: sweep xD: stopped at xD=0.5, 0 of 3"), p.stderr
