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
    ({"title": "two\nlines"}, r"defaults: 'title' holds a control character \(\\n\)"),
    ({"quantity": "radiance\r"}, r"defaults: 'quantity' holds a control character \(\\r\)"),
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


# Every field its own value, so that a value read into another field's place
# shows: the plane irradiance sensor (its half-angle fixed at 90), the
# Fournier-Forand phase function and the semi-empirical sky.
DISTINCT = {
    "rootname": "distinct", "title": "Every field its own value", "auxfile": "aux line",
    "ztop": 2.5, "z2deep": 41.0, "Rtop": 0.21, "Rwall": 0.33,
    "xD": 1.75, "yD": -3.25, "zD": 6.5, "thetaD": 97.0, "phiD": 151.0, "isensor": 3,
    "FOVhalf": 90.0, "quantity": "plane irradiance",
    "iphase": 4, "a": 0.125, "b": 0.275, "n": 1.1, "mu": 3.6,
    "windspeed": 4.5, "wavenm": 510.0, "iskymodel": 2, "winddir": 250.0, "thetasun": 12.0, "phisun": 34.0,
    "sky_kept": [0.77],
    "ntheta": 5, "thetabnd": [0.0, 7.0, 21.0, 44.0, 66.0, 90.0],
    "nphi": 6, "phibnd": [20.0, 80.0, 140.0, 200.0, 260.0, 320.0],
    "nRays": 700, "iseed": 4321, "epsRaywt": 2e-6,
}


@pytest.mark.parametrize("which", ["example", "distinct"])
def test_read_defaults_is_what_a_run_takes_as_its_inputs(tmp_path, which):
    path = EXAMPLE_DEFAULTS
    if which == "distinct":
        path = tmp_path / "distinct.txt"
        korva.write_defaults(path, DISTINCT)
    d = korva.read_defaults(path)
    if which == "distinct":
        assert d == DISTINCT
    result = korva.run(defaults=path, rays=300, streams="reference")
    # The run takes every value the file gives by the same name, unchanged;
    # the file's other values are no input of a run (the kept ones, and the
    # Sun, whose angles the run steps through itself).
    shared = {k: v for k, v in d.items() if k in result.inputs and k != "nRays"}
    assert shared == {k: result.inputs[k] for k in shared}
    assert len(shared) >= 27
    left_out = {"auxfile", "sky_kept", "thetasun", "phisun"}
    if d["iskymodel"] == 1:
        left_out.add("wavenm")  # the idealized sky has no wavelength
    assert set(d) - set(result.inputs) == left_out
    # nRays is the run's own (rays=300); everything else as read.
    assert result.inputs["nRays"] == 300 and d["nRays"] != 300


def test_result_angles_are_the_sun_geometries_in_degrees():
    result = korva.run(rays=200, streams="reference")
    # The zenith Sun, then zenith angles 10 to 80 by 10, each at azimuths 0
    # to 360 by 15.
    theta = [0.0] + [10.0 * k for k in range(1, 9) for _ in range(25)]
    phi = [0.0] + [15.0 * m for _ in range(1, 9) for m in range(25)]
    assert result.thetasun.tolist() == theta
    assert result.phisun.tolist() == phi


def test_wind_direction_is_optional_in_old_files_and_written_by_korva(tmp_path):
    d = korva.read_defaults(EXAMPLE_DEFAULTS)
    d["winddir"] = 135.0
    path = tmp_path / "turned.txt"
    korva.write_defaults(path, d)
    assert korva.read_defaults(path)["winddir"] == 135.0
    # A file written before the wind could turn has three values on that line.
    lines = path.read_text().splitlines()
    k = next(i for i, line in enumerate(lines) if line.split()[:4] == ["5", "550", "1", "135"])
    lines[k] = "   5.0  550.0  1             windspeed wavenm iskymodel"
    path.write_text("\n".join(lines) + "\n")
    assert korva.read_defaults(path)["winddir"] == 0.0
    assert korva.run({"winddir": 90.0}, defaults=path, rays=200).inputs["winddir"] == 90.0
