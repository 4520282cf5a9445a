"""The lab's tools: a result as an xarray Dataset, through NetCDF and back, and
a sweep of one parameter as one Dataset with a progress bar."""
import sys

import numpy as np
import pytest

import korva
from conftest import SOURCE_DIR

xr = pytest.importorskip("xarray")

RUN = {"rays": 300, "seed": 1}


@pytest.fixture(scope="module")
def result():
    return korva.run({"zD": 4.0}, **RUN)


def test_to_xarray_labels_every_estimate(result):
    ds = result.to_xarray()
    assert ds.estimate.dims == ("sun_zenith", "sun_azimuth")
    assert ds.estimate.shape == (9, 25)
    assert list(ds.sun_zenith.values) == [0, 10, 20, 30, 40, 50, 60, 70, 80]
    assert ds.sun_azimuth.values[-1] == 360
    for theta, phi, estimate, nsun in zip(result.thetasun, result.phisun, result.estimate,
                                          result.nsunquad):
        cell = ds.sel(sun_zenith=theta, sun_azimuth=phi)
        assert cell.estimate.item() == estimate and cell.nsunquad.item() == nsun
    assert (ds.estimate.sel(sun_zenith=0) == result.estimate[0]).all()  # no azimuth overhead
    assert ds.estimate.attrs["units"] == result.units
    assert "standard error (1 sigma)" in ds.standard_error.attrs["long_name"]
    assert ds.attrs["input_zD"] == 4.0
    assert ds.attrs["provenance_commit"] == result.provenance["commit"]
    assert ds.attrs["provenance_estimator"] == "analog"


def test_netcdf_round_trip(result, tmp_path):
    pytest.importorskip("netCDF4")
    path = tmp_path / "run.nc"
    result.to_netcdf(path)
    with xr.open_dataset(path) as back:
        back.load()
    ds = result.to_xarray()
    for name in ("estimate", "standard_error", "nsunquad", "ed_air"):
        np.testing.assert_array_equal(back[name].values, ds[name].values, err_msg=name)
        assert back[name].attrs == ds[name].attrs, name
    assert back.attrs == ds.attrs


@pytest.mark.parametrize("progress", [True, False])
def test_sweep_adds_the_parameter_as_a_dimension(capsys, progress):
    swept = korva.sweep("xD", [0.5, 2.0, 4.0], {"zD": 4.0}, progress=progress, **RUN)
    assert swept.estimate.dims == ("xD", "sun_zenith", "sun_azimuth")
    assert swept.estimate.shape == (3, 9, 25)
    assert list(swept.xD.values) == [0.5, 2.0, 4.0]
    assert swept.xD.attrs["units"] == "m"  # the parameter table's unit of xD
    one = korva.run({"zD": 4.0, "xD": 2.0}, **RUN)
    np.testing.assert_array_equal(swept.estimate.sel(xD=2.0).values,
                                  one.to_xarray().estimate.values)
    assert list(swept.rays_started.values) == [300, 300, 300]
    assert swept.attrs["swept_parameter"] == "xD" and "input_xD" not in swept.attrs
    err = capsys.readouterr().err
    assert ("3/3" in err) == progress
    assert ("0/3" in err) == progress


def test_a_swept_coordinate_carries_its_units_and_none_when_it_has_none():
    units = {p["name"]: p["unit"] for p in korva.parameters()}
    swept = korva.sweep("wavenm", [443, 550], progress=False, **RUN)
    assert swept.wavenm.attrs == {"units": units["wavenm"]} and units["wavenm"] == "nm"
    swept = korva.sweep("Rwall", [0.1, 0.3], progress=False, **RUN)
    assert units["Rwall"] == "" and "units" not in swept.Rwall.attrs


def test_sweep_refuses_a_parameter_set_twice():
    with pytest.raises(ValueError, match="both swept and set"):
        korva.sweep("xD", [1.0], {"xD": 2.0}, **RUN)


def test_plot_sweep_draws_the_sweep_from_netcdf_or_results_files(tmp_path):
    pytest.importorskip("netCDF4")
    sys.path.insert(0, str(SOURCE_DIR / "tools"))
    import plot_sweep

    sun = (40.0, 180.0)
    swept = korva.sweep("xD", [1.0, 3.0], progress=False, **RUN)
    swept.to_netcdf(tmp_path / "sweep.nc")
    name, values, curves, units, _ = plot_sweep.from_netcdf(tmp_path / "sweep.nc", [sun])
    assert (name, list(values), units) == ("xD", [1.0, 3.0], swept.estimate.attrs["units"])
    cell = swept.sel(sun_zenith=sun[0], sun_azimuth=sun[1])
    np.testing.assert_array_equal(curves[sun][0], cell.estimate.values)
    np.testing.assert_array_equal(curves[sun][1], cell.standard_error.values)

    # The same runs' results files, given in any order, draw the same curve.
    paths = []
    for x in (3.0, 1.0):
        paths.append(tmp_path / f"run{x}.json")
        korva.run({"xD": x}, **RUN).write(tmp_path, results=paths[-1])
    name, values, again, _, _ = plot_sweep.from_results(paths, "xD", [sun])
    assert list(values) == [1.0, 3.0]
    np.testing.assert_array_equal(again[sun][0].astype(np.float32),
                                  curves[sun][0].astype(np.float32))

    assert plot_sweep.main([str(tmp_path / "sweep.nc"), "--out", str(tmp_path / "p")]) == 0
    assert (tmp_path / "p.png").stat().st_size > 1000
    assert plot_sweep.main([str(paths[0])]) == 2  # results files need --param


@pytest.mark.parametrize("threads", [None, 2])
def test_run_shows_its_progress_on_standard_error_when_asked(capsys, threads):
    korva.run({"zD": 4.0}, rays=3000, seed=1, threads=threads, progress=True)
    out, err = capsys.readouterr()
    # The last report counts every ray, and the line is ended.
    assert "traced 3000 of 3000 rays" in err and err.endswith("\n"), err
    assert "traced" not in out
    korva.run({"zD": 4.0}, rays=3000, seed=1, threads=threads)
    assert "traced" not in capsys.readouterr().err  # not unless asked


def test_a_result_shows_a_short_summary(result):
    estimate, error = np.asarray(result.estimate), np.asarray(result.standard_error)
    kept = (estimate != 0) & np.isfinite(error)
    rel = error[kept] / np.abs(estimate[kept])
    errors = f"median {np.median(rel):.3g}, largest {np.max(rel):.3g}"
    text = repr(result)
    assert text.startswith(f"<korva.Result {result.quantity} [{result.units}], 201 Sun positions, "
                           "300 rays, completed;")
    assert errors in text
    page = result._repr_html_()
    assert page.startswith("<div>") and "<table>" in page
    # Texts of the run are escaped: units such as W/(m^2 sr nm) hold no markup,
    # but a title may.
    assert f"<td style=\"text-align:left\">{errors}</td>" in page
    assert "300" in page and "completed" in page and result.units in page
    titled = korva.run({"zD": 4.0, "title": "a <b> & c"}, **RUN)
    assert "a &lt;b&gt; &amp; c" in titled._repr_html_()
