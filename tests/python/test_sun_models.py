"""The point Sun, given Sun directions and a day's track, from Python and the
command line alike: the same refusals, the same records."""
import json

import numpy as np
import pytest

import korva
from conftest import cli

NEEDS_LOCAL = ("--sun point needs the local estimator in the per-ray mode (--estimator local "
               "with --streams per-ray or --threads N): a crossing can never meet a point Sun")


@pytest.mark.parametrize("kwargs", [{}, {"threads": 1, "estimator": "analog"}])
def test_point_sun_is_refused_without_local_estimates(kwargs, layout):
    with pytest.raises(ValueError) as e:
        korva.run({"nRays": 100}, sun="point", **kwargs)
    assert str(e.value) == NEEDS_LOCAL
    args = ["--batch", "--set", "nRays=100", "--sun", "point"]
    if kwargs:
        args += ["--threads", "1", "--estimator", "analog"]
    status, out, err = cli(args, layout / "work")
    assert status != 0
    assert err.strip() == "korva: input error: " + NEEDS_LOCAL
    assert not list((layout / "output" / "Efiles").iterdir())


def test_given_suns_point_sun_and_the_results_file_agree(layout):
    suns = [(40.0, 180.0), (33.25, 17.5), (0.0, 0.0)]
    result = korva.run({"nRays": 3000}, threads=1, sun="point", suns=suns, seed=5)
    assert result.sun_model == "point"
    assert result.provenance["sun_model"] == "point"
    assert list(zip(result.thetasun, result.phisun)) == suns
    assert np.all(result.estimate > 0)
    # The command line with the same directions in a file gives the same records.
    (layout / "work" / "suns.txt").write_text("# three\n40 180\n33.25, 17.5\n\n0 0  # zenith\n")
    status, out, err = cli(["--batch", "--set", "nRays=3000", "--set", "iseed=5", "--threads",
                            "1", "--sun", "point", "--suns", "suns.txt", "--results", "r.json",
                            "--quiet"], layout / "work")
    assert status == 0, err
    records = json.loads((layout / "work" / "r.json").read_text())["records"]
    assert [(r["thetasun"], r["phisun"]) for r in records] == suns
    assert [np.float32(r["estimate"]) for r in records] == [np.float32(e) for e in result.estimate]


@pytest.mark.parametrize("suns, says", [
    ([(95, 0)], "suns[0]: the zenith angle 95 is not in [0, 90) degrees"),
    ([(10, 0), (10, 400)], "suns[1]: the azimuth 400 is not in [0, 360] degrees"),
    ([(10, 0, 3)], "suns[0]: give (zenith, azimuth) in degrees, not (10, 0, 3)"),
    ([], "suns: no Sun direction given"),
])
def test_bad_suns_are_refused(suns, says):
    with pytest.raises(ValueError) as e:
        korva.run({"nRays": 100}, threads=1, suns=suns)
    assert str(e.value) == says


@pytest.mark.parametrize("target, says", [
    ((40, 180), "--target-sun 40,180: not one of the Sun directions given (--suns)"),
    ((33.25, 17.5), None),  # one of them, though not of the 201
])
def test_a_target_sun_is_one_of_the_given_directions(layout, target, says):
    (layout / "work" / "suns.txt").write_text("33.25 17.5\n0 0\n")
    status, _, err = cli(["--batch", "--quiet", "--set", "nRays=3000", "--threads", "1", "--suns",
                          "suns.txt", "--target-error", "0.5", "--target-sun", "%g,%g" % target],
                         layout / "work")
    run = dict(threads=1, suns=[(33.25, 17.5), (0, 0)], target_error=0.5, target_sun=target)
    if says is None:
        assert status == 0, err
        result = korva.run({"nRays": 3000}, **run)
        assert result.statistics["target_criterion"] == "the Sun geometry 33.25,17.5"
        return
    with pytest.raises(ValueError) as e:
        korva.run({"nRays": 3000}, **run)
    assert str(e.value).startswith(says)
    assert status == 2 and err == f"korva: input error: {e.value}\n"
    assert not list((layout / "output" / "Efiles").iterdir())


def test_sun_track_and_its_file_agree(layout):
    track = korva.sun_track("2026-03-20", 0.0, 0.0, 0.0, 30)
    # Equinox on the equator: up about 06:00 to 18:00 UTC, overhead near noon.
    assert 22 <= len(track) <= 26
    noon = min(track, key=lambda p: p[1])
    assert noon[1] < 4.0  # the Sun moves 3.75 degrees in 15 minutes
    assert abs(noon[0].hour * 60 + noon[0].minute - 12 * 60 + 7) <= 30  # the equation of time
    morning = track[2]
    assert morning[0].tzinfo is not None and morning[2] == pytest.approx(90.0, abs=1.0)
    status, out, err = cli(["--sun-track", "2026-03-20,0,0,0,30", "track.txt"], layout / "work")
    assert status == 0, err
    lines = [line for line in (layout / "work" / "track.txt").read_text().splitlines()
             if not line.startswith("#")]
    assert len(lines) == len(track)
    for line, (time, zenith, azimuth) in zip(lines, track):
        z, a, _, stamp = line.split()
        assert float(np.float32(z)) == zenith and float(np.float32(a)) == azimuth
        assert stamp == time.strftime("%Y-%m-%dT%H:%MZ")
    status, out, err = cli(["--sun-track", "2026-03-20,0,0,x,30", "t.txt"], layout / "work")
    assert status != 0 and 'the bearing "x" is not a decimal number' in err
    assert not (layout / "work" / "t.txt").exists()


@pytest.mark.parametrize("args, says", [
    (("9999-12-31", 0, -180, 0, 30),
     "the date 9999-12-31 at longitude -180 has times in the year 10000 (UTC)"),
    (("0001-01-01", 0, 180, 0, 30), "the date 0001-01-01 at longitude 180 has times in the year 0"),
])
def test_sun_track_times_stay_within_the_years_1_to_9999(args, says):
    with pytest.raises(ValueError) as e:
        korva.sun_track(*args)
    assert str(e.value).startswith(says)
    assert korva.sun_track(args[0], 0, 0, 0, 30)  # at Greenwich the day fits


def test_computed_sun_records_say_the_sun_their_sky_used():
    params = {"iskymodel": 3, "jday": 172, "gmt": 2, "latitude": -23.4, "longitude": 151.9,
              "nRays": 1000}
    result = korva.run(params, threads=1, sun="point")
    zenith = result.provenance["computed_sun"]["zenith_deg"]
    assert 20 < zenith < 80
    assert len(result.thetasun) == 201
    assert set(np.float32(result.thetasun)) == {np.float32(zenith)}
    grid = korva.run({"nRays": 100}, threads=1)
    assert list(result.phisun) == list(grid.phisun)


def test_given_suns_as_labelled_arrays():
    xr = pytest.importorskip("xarray")
    suns = [(12.5, 300.0), (40.0, 180.0)]
    data = korva.run({"nRays": 1000}, threads=1, suns=suns).to_xarray()
    assert isinstance(data, xr.Dataset)
    assert data.estimate.dims == ("sun",)
    assert list(zip(data.sun_zenith.values, data.sun_azimuth.values)) == suns


def test_a_days_track_as_labelled_arrays_carries_its_times(tmp_path):
    xr = pytest.importorskip("xarray")
    track = korva.sun_track("2026-03-20", -18.0, 147.0, 90.0, 120)
    result = korva.run({"nRays": 300}, threads=1, suns=track)
    assert result.times == [t for t, _, _ in track]
    data = result.to_xarray()
    assert data.time.dims == ("sun",)
    utc = [np.datetime64(t.replace(tzinfo=None), "ns") for t, _, _ in track]
    assert list(data.time.values) == utc
    assert list(zip(data.sun_zenith.values, data.sun_azimuth.values)) == \
        [(np.float64(np.float32(z)), np.float64(np.float32(a))) for _, z, a in track]
    # The times label the records and change nothing else.
    same = korva.run({"nRays": 300}, threads=1, suns=[(z, a) for _, z, a in track])
    assert same.times is None and "time" not in same.to_xarray().coords
    np.testing.assert_array_equal(result.estimate, same.estimate)
    pytest.importorskip("netCDF4")
    data.to_netcdf(tmp_path / "day.nc")
    with xr.open_dataset(tmp_path / "day.nc") as back:
        assert list(back.time.values) == utc


def test_a_track_mixing_timed_and_untimed_directions_is_refused():
    track = korva.sun_track("2026-03-20", -18.0, 147.0, 90.0, 120)
    with pytest.raises(ValueError, match=r"suns\[1\]: give every direction with its time"):
        korva.run({"nRays": 100}, threads=1, suns=[track[0], track[1][1:]])
