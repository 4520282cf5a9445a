"""`pip install .` puts korva into the active environment with the system's
build tools and nothing downloaded (pip is told there is no index): the
module with its data inside the package, and the program korva in the
environment's bin/, both working once the source tree is gone."""
import json
import os
import shutil
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR


def _source_copy(destination):
    """The sources without their build folders and history: what a user's
    clone holds before its first build."""
    skip = shutil.ignore_patterns(".git", "build", "build-*", "__pycache__")
    shutil.copytree(SOURCE_DIR, destination, ignore=skip)
    return destination


@pytest.mark.slow
def test_pip_install_into_a_fresh_virtual_environment(tmp_path):
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
                   check=True)
    python = venv / "bin" / "python"
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "KORVA_BUILD_DIR")}
    # The test build serves (it is current when the tests run); a fresh
    # clone builds build-pip/ the same way.
    if "KORVA_TEST_BUILD_DIR" in os.environ:
        env["KORVA_BUILD_DIR"] = os.environ["KORVA_TEST_BUILD_DIR"]
    env["PIP_NO_INDEX"] = "1"
    source = _source_copy(tmp_path / "clone")
    done = subprocess.run([python, "-m", "pip", "install", "--no-index", "."], cwd=source,
                          env=env, capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stdout + done.stderr
    # What was installed must not lean on the tree it came from.
    shutil.rmtree(source)
    work = tmp_path / "work"
    work.mkdir()

    # The semi-empirical sky reads the clear-sky data from the package.
    check = ("import json, korva; r = korva.run({'iskymodel': 2}, rays=200, seed=1); "
             "print(korva.__file__); print(r.to_xarray().estimate.shape); "
             "print(json.dumps([r.ended, r.provenance['data_file']['path']]))")
    done = subprocess.run([python, "-c", check], cwd=work, env=env, capture_output=True,
                          text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    where, shape, outcome = done.stdout.splitlines()
    assert where.startswith(str(venv)) and "site-packages" in where
    assert shape == "(9, 25)"
    ended, data_file = json.loads(outcome)
    assert ended == "completed"
    package = os.path.dirname(where)
    assert data_file == os.path.join(package, "data", "gcirrad.txt")

    # The program is in the environment's bin/ and finds its data there too;
    # the example's defaults come with the package to start it from.
    korva = venv / "bin" / "korva"
    done = subprocess.run([korva, "--help"], cwd=work, capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    assert "--batch" in done.stdout
    shutil.copy(os.path.join(package, "data", "defaults_wall.txt"), work)
    (work / "out").mkdir()
    done = subprocess.run([korva, "--batch", "--quiet", "--set", "iskymodel=2", "--set",
                           "nRays=200", "--output-dir", "out", "--results", "run.json"],
                          cwd=work, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    provenance = json.loads((work / "run.json").read_text())["provenance"]
    assert provenance["data_file"]["path"] == str(venv / "share" / "korva" / "gcirrad.txt")
