"""The README's first Python run, taken from the README as a newcomer would
copy it, runs and prints Ed and the wall's radiance with their errors."""
import os
import re
import subprocess
import sys

from conftest import SOURCE_DIR

NUMBER = r"[-+]?\d+(?:\.\d*)?(?:[eE][-+]?\d+)?"


def readme_snippet():
    text = (SOURCE_DIR / "README.md").read_text()
    blocks = re.findall(r"^```python\n(.*?)^```", text, re.MULTILINE | re.DOTALL)
    assert len(blocks) == 1, "the README holds one Python example"
    return blocks[0]


def test_the_readme_python_example_runs_and_prints_estimates_with_errors(tmp_path):
    env = dict(os.environ, MPLBACKEND="Agg")
    p = subprocess.run([sys.executable, "-c", readme_snippet()], cwd=tmp_path, env=env,
                       capture_output=True, text=True, timeout=300)
    assert p.returncode == 0, p.stderr
    printed = {}
    for line in p.stdout.splitlines():
        m = re.fullmatch(rf"(\w+) ({NUMBER}) \+/- ({NUMBER}) (.+)", line)
        assert m, line
        printed[m.group(1)] = (float(m.group(2)), float(m.group(3)), m.group(4))
    assert set(printed) == {"Ed", "L_wall"}
    for name, unit in (("Ed", "W/(m^2 nm)"), ("L_wall", "W/(m^2 sr nm)")):
        estimate, error, units = printed[name]
        assert units == unit
        # A real estimate with an error bar that is a small share of it.
        assert estimate > 0 and 0 < error < 0.1 * estimate, (name, estimate, error)
    assert (tmp_path / "l_wall.png").stat().st_size > 1000
