"""The daily PAR example runs as a newcomer would run it and answers its
question: the wall's afternoon shade leaves it less light over the day than
open water at the same depth."""
import os
import re
import subprocess
import sys

from conftest import SOURCE_DIR


def test_the_daily_par_example_draws_its_picture_and_the_wall_gets_less(tmp_path):
    out = tmp_path / "daily_par.png"
    env = dict(os.environ, MPLBACKEND="Agg")
    p = subprocess.run([sys.executable, str(SOURCE_DIR / "examples" / "daily_par.py"),
                        "--rays", "60000", "--step", "60", "--out", str(out)],
                       cwd=tmp_path, env=env, capture_output=True, text=True, timeout=300)
    assert p.returncode == 0, p.stderr
    assert out.stat().st_size > 10000
    dli = {}
    for line in p.stdout.splitlines():
        m = re.match(r"(.+): DLI ([\d.]+) ± ([\d.]+) mol photons m⁻² d⁻¹ \(above the surface "
                     r"([\d.]+)\)", line)
        if m:
            dli[m.group(1)] = tuple(float(m.group(k)) for k in (2, 3, 4))
    assert len(dli) == 2, p.stdout
    (wall, wall_se, air), (water, water_se, air2) = dli.values()
    assert air == air2
    assert water < air
    # The shade is worth about a third of the day's light: far beyond the errors.
    assert water - wall > 3 * (wall_se ** 2 + water_se ** 2) ** 0.5
