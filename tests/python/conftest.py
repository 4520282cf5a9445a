"""Shared set-up of the korva module's tests: the module, the korva program
built beside it and a working layout like the example's."""
import json
import os
import shutil
import subprocess
from pathlib import Path

import pytest

SOURCE_DIR = Path(os.environ.get("KORVA_SOURCE_DIR", Path(__file__).resolve().parents[2]))
KORVA = os.environ.get("KORVA_BINARY", str(SOURCE_DIR / "build-test" / "korva"))
EXAMPLE_DEFAULTS = SOURCE_DIR / "examples" / "wall" / "defaults_wall.txt"

# The second scene: what the example leaves untouched (the Petzold phase
# function, the TSRB sensor and the semi-empirical sky, all of which build
# tables on first use).
OTHER_SCENE = {"iphase": 3, "isensor": 2, "iskymodel": 2, "cloudcover": 40, "wavenm": 443}


@pytest.fixture
def layout(tmp_path):
    """work/ holding the example's defaults file, and output/ with its three folders."""
    (tmp_path / "work").mkdir()
    for sub in ("Printout", "Ray_tracks", "Efiles"):
        (tmp_path / "output" / sub).mkdir(parents=True)
    shutil.copy(EXAMPLE_DEFAULTS, tmp_path / "work" / "defaults_wall.txt")
    return tmp_path


def settings_args(params):
    args = []
    for name, value in params.items():
        args += ["--set", f"{name}={value}"]
    return args


def cli(args, cwd):
    """korva with `args` in the folder `cwd`: (exit status, stdout, stderr)."""
    p = subprocess.run([KORVA, *args], cwd=cwd, capture_output=True, text=True,
                       stdin=subprocess.DEVNULL, timeout=300)
    return p.returncode, p.stdout, p.stderr


def cli_results(layout, params, extra=()):
    """The results file of `korva --batch` run with `params` in the layout."""
    status, _, err = cli(["--batch", "--quiet", *settings_args(params),
                          "--results", "../run.json", *extra], layout / "work")
    assert status == 0, err
    return json.loads((layout / "run.json").read_text())


def same_statistics(a, b):
    """The run statistics but their timings."""
    timing = {"elapsed_s", "trace_seconds", "rays_per_second"}
    return {k: v for k, v in a.items() if k not in timing} == \
        {k: v for k, v in b.items() if k not in timing}


def pytest_configure(config):
    config.addinivalue_line("markers", "slow: takes a minute or more; run with the rest")
