"""read_defaults and write_defaults: the documented layout, by name, written
atomically and checked as korva checks the file."""
import pytest

import korva
from conftest import EXAMPLE_DEFAULTS, cli


def test_example_by_name():
    d = korva.read_defaults(EXAMPLE_DEFAULTS)
    # The example's values as its file gives them.
    assert (d["rootname"], d["ztop"], d["z2deep"], d["Rtop"], d["Rwall"]) == \
        ("wall_example", 3.0, 30.0, 0.1, 0.15)
    assert (d["xD"], d["zD"], d["thetaD"], d["phiD"], d["isensor"], d["FOVhalf"]) == \
        (1.0, 5.0, 90.0, 180.0, 1, 5.0)
    assert (d["iphase"], d["a"], d["b"], d["g"]) == (2, 0.1, 0.3, 0.9)
    assert d["thetabnd"] == [0.0, 5.0, 15.0, 25.0, 35.0, 45.0, 55.0, 65.0, 75.0, 85.0, 90.0]
    assert d["ntheta"] == 10 and d["nphi"] == 24 and len(d["phibnd"]) == 24
    assert (d["nRays"], d["iseed"], d["epsRaywt"]) == (100000, 12345, 1e-6)
    assert "n" not in d and "latitude" not in d


def test_written_file_reads_back_and_runs(layout):
    d = korva.read_defaults(EXAMPLE_DEFAULTS)
    d.update(nRays=500, iseed=99, thetaD=45.5, iphase=4, n=1.1, mu=3.5, iskymodel=3,
             latitude=-16.5, longitude=145.75, sky_kept=[1, 2, 3, 4],
             thetabnd=[0, 10, 30, 60, 90], phibnd=[45, 135, 225, 315])
    del d["ntheta"], d["nphi"]  # follow from the boundaries
    path = layout / "work" / "sweep.txt"
    korva.write_defaults(path, d)
    back = korva.read_defaults(path)
    assert back["ntheta"] == 4 and back["nphi"] == 4
    assert {k: back[k] for k in d if k in back} == {k: d[k] for k in d if k in back}
    # Only Henyey-Greenstein takes g; the computed-Sun sky line has no Sun or Edtotl.
    assert set(d) - set(back) == {"g", "thetasun", "phisun", "Rsky", "Edtotl"}
    # korva reads it as it reads its own.
    status, _, err = cli(["--batch", "--quiet", "--defaults", "sweep.txt", "--results",
                          "../r.json"], layout / "work")
    assert status == 0, err
    result = korva.run(defaults=path, streams="reference")
    assert result.inputs["nRays"] == 500 and result.inputs["n"] == 1.1


@pytest.mark.parametrize("change,message", [
    ({"thetabnd": [0, 10, 80], "ntheta": 2}, r"defaults.txt, line \d+: "),  # not up to 90
    ({"iphase": 4, "n": 1.0, "mu": 3.5}, r"line \d+: .*undefined"),
    ({"rootname": "a/b"}, "plain file name"),
    ({"colour": "blue"}, "unknown name 'colour'"),
    ({"nRays": 1.5}, "'nRays' must be a whole number"),
    ({"ntheta": 3}, "'ntheta' must be one less"),
])
def test_bad_values_leave_the_old_file(tmp_path, change, message):
    path = tmp_path / "defaults.txt"
    path.write_bytes(EXAMPLE_DEFAULTS.read_bytes())
    d = {**korva.read_defaults(path), **change}
    with pytest.raises(ValueError, match=message):
        korva.write_defaults(path, d)
    assert path.read_bytes() == EXAMPLE_DEFAULTS.read_bytes()
    assert [p.name for p in tmp_path.iterdir()] == ["defaults.txt"]


def test_missing_names_are_named(tmp_path):
    d = korva.read_defaults(EXAMPLE_DEFAULTS)
    del d["zD"]
    with pytest.raises(ValueError, match="'zD' is missing"):
        korva.write_defaults(tmp_path / "d.txt", d)
    with pytest.raises(FileNotFoundError, match="cannot open the defaults file"):
        korva.read_defaults(tmp_path / "none.txt")
