"""`pip install .` puts korva into the active environment with the system's
build tools and nothing downloaded (pip is told there is no index)."""
import os
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR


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
    done = subprocess.run([python, "-m", "pip", "install", "--no-index", "."], cwd=SOURCE_DIR,
                          env=env, capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stdout + done.stderr
    check = ("import korva; r = korva.run(rays=200, seed=1); "
             "print(korva.__file__); print(r.to_xarray().estimate.shape)")
    done = subprocess.run([python, "-c", check], cwd=tmp_path, env=env, capture_output=True,
                          text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    where, shape = done.stdout.splitlines()
    assert where.startswith(str(venv)) and "site-packages" in where
    assert shape == "(9, 25)"
