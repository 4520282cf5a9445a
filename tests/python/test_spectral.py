"""A spectral run from Python: the bands' estimates, PAR and the band optics
as the command line gives them for the same inputs and seed, PAR recomputed
from the spectrum, and the labelled arrays and their NetCDF file."""
import numpy as np
import pytest

import korva
from conftest import cli_results

# A site and hour with the Sun up, for the clear-sky model's spectrum.
SITE = {"jday": 172, "gmt": 2, "latitude": -18, "longitude": 147}
BANDS = [400, 500, 600, 700]

# CODATA 2018 (exact in the SI): Planck's constant [J s], the speed of light
# [m/s], Avogadro's number [1/mol].
PLANCK, LIGHT, AVOGADRO = 6.62607015e-34, 299792458.0, 6.02214076e23


@pytest.fixture(scope="module")
def spectral():
    return korva.run({**SITE, "nRays": 3000, "iseed": 5}, threads=2, wavelengths=BANDS,
                     bio_optical={"chl": 0.2}, measure="Ed")


def par_of(nm, e):
    """PAR [umol photons m^-2 s^-1] of the spectral irradiance e [W m^-2
    nm^-1] at nm spanning 400-700 nm exactly: photons of energy h c / lambda,
    trapezoids between the bands."""
    photons = e * (nm * 1e-9) / (PLANCK * LIGHT) / AVOGADRO * 1e6  # umol m^-2 s^-1 nm^-1
    return np.sum(0.5 * (photons[..., 1:] + photons[..., :-1]) * np.diff(nm), axis=-1)


def test_the_bands_are_the_command_lines(layout, spectral):
    # Per-ray streams give the same numbers on any number of threads.
    expected = cli_results(layout, {**SITE, "nRays": 3000, "iseed": 5},
                           ["--threads", "3", "--wavelengths", "400:700:100",
                            "--bio-optical", "chl=0.2", "--measure", "Ed"])
    records = expected["records"]
    assert np.array_equal(spectral.wavelengths, expected["wavelengths_nm"])
    assert spectral.spectrum.shape == spectral.spectrum_standard_error.shape == (201, 4)
    for name in ("spectrum", "spectrum_standard_error"):
        assert np.array_equal(getattr(spectral, name), [r[name] for r in records]), name
    for name in ("par", "par_standard_error", "par_air"):
        assert getattr(spectral, name).shape == (201,)
        assert np.array_equal(getattr(spectral, name), [r[name] for r in records]), name
    assert spectral.par_units == expected["units"]["par"] == "umol/(m^2 s)"
    assert spectral.spectral["bands"] == expected["spectral"]["bands"]
    assert spectral.spectral["sky"] == expected["spectral"]["sky"]
    assert "bio-optical model" in spectral.spectral["water"]
    # No day of timed records: no daily light integral.
    assert spectral.dli is spectral.dli_standard_error is spectral.dli_air is None


def test_par_is_the_spectrum_in_photons_over_400_to_700_nm(spectral):
    nm = spectral.wavelengths
    assert np.allclose(spectral.par, par_of(nm, spectral.spectrum), rtol=1e-9, atol=0)
    # Above the surface the idealized sky is each band's direct and diffuse
    # irradiance, the same for every Sun (summed by the sky in 32 bits).
    bands = spectral.spectral["bands"]
    air = np.array([b["Ed_direct_air"] + b["Ed_diffuse_air"] for b in bands])
    assert np.allclose(spectral.par_air, par_of(nm, air), rtol=1e-6, atol=0)


@pytest.mark.parametrize("wavelengths, bands, has_par", [
    (None, None, False),
    ("450:550:50", [450, 500, 550], False),  # short of 400-700 nm: no PAR
    ([380, 550, 720], [380, 550, 720], True),
])
def test_what_a_run_has_by_its_bands(wavelengths, bands, has_par):
    result = korva.run(SITE, rays=300, seed=2, threads=1, suns=[(30, 0), (50, 90)],
                       wavelengths=wavelengths)
    dataset = result.to_xarray()
    if bands is None:
        for name in ("wavelengths", "spectrum", "spectrum_standard_error", "par", "spectral",
                     "dli"):
            assert getattr(result, name) is None, name
        assert set(dataset.data_vars) == {"estimate", "standard_error", "nsunquad", "ed_air"}
        assert "wavelength" not in dataset.dims
        assert not any(a.startswith("spectral_") for a in dataset.attrs)
        return
    assert np.array_equal(result.wavelengths, bands)
    assert result.spectrum.shape == (2, len(bands))
    assert dataset["spectrum"].dims == ("sun", "wavelength")
    assert (result.par is not None) == has_par == ("par" in dataset)
    assert result.provenance["wavelengths"] == ",".join(str(b) for b in bands)


def test_labelled_arrays_and_their_netcdf_file(tmp_path, spectral):
    xr = pytest.importorskip("xarray")
    dataset = spectral.to_xarray()
    wavelength = dataset["wavelength"]
    assert np.array_equal(wavelength, BANDS)
    assert wavelength.attrs["units"] == "nm"
    assert wavelength.attrs["standard_name"] == "radiation_wavelength"
    assert dataset["spectrum"].dims == ("sun_zenith", "sun_azimuth", "wavelength")
    # Each record's row at its Sun: 10 degrees at 60 degrees azimuth.
    k = np.flatnonzero((spectral.thetasun == 10) & (spectral.phisun == 60))[0]
    for name in ("spectrum", "spectrum_standard_error"):
        cell = dataset[name].sel(sun_zenith=10.0, sun_azimuth=60.0)
        assert np.array_equal(cell, getattr(spectral, name)[k]), name
    assert dataset["par"].sel(sun_zenith=10.0, sun_azimuth=60.0) == spectral.par[k]
    assert dataset["par"].attrs["standard_name"] == \
        "downwelling_photosynthetic_photon_flux_in_sea_water"
    assert dataset["par"].attrs["units"] == dataset["par_air"].attrs["units"] == "umol m-2 s-1"
    assert dataset["par_air"].attrs["standard_name"] == \
        "surface_downwelling_photosynthetic_photon_flux_in_air"
    assert np.array_equal(dataset["band_a"], [b["a"] for b in spectral.spectral["bands"]])

    spectral.to_netcdf(tmp_path / "run.nc")
    with xr.open_dataset(tmp_path / "run.nc") as back:
        assert np.array_equal(back["wavelength"], BANDS)
        assert back["wavelength"].attrs["standard_name"] == "radiation_wavelength"
        assert np.array_equal(back["spectrum"], dataset["spectrum"], equal_nan=True)
        assert np.array_equal(back["par"], dataset["par"], equal_nan=True)
        assert back.attrs["spectral_sky"] == spectral.spectral["sky"]


@pytest.mark.parametrize("measure, units", [("Lu", "umol m-2 s-1 sr-1"),
                                            ("Eu", "umol m-2 s-1")])
def test_par_of_other_quantities_has_no_standard_name(measure, units):
    result = korva.run(SITE, rays=300, seed=2, threads=1, suns=[(30, 0)], wavelengths="400:700:150",
                       measure=measure)
    par = result.to_xarray()["par"].attrs
    assert "standard_name" not in par
    assert par["units"] == units
    assert par["long_name"].endswith(f"of the {result.measure_quantity}")


@pytest.mark.parametrize("wavelengths, kind, message", [
    (True, TypeError, "wavelengths must be a text such as '400:700:10' or a list of numbers, "
                      "not bool"),
    ({400: 1}, TypeError, "or a list of numbers, not dict"),
    ([400, True], TypeError, "wavelengths must be a number, not bool"),
    ([], ValueError, "no wavelength given"),
])
def test_bad_wavelengths_are_named(wavelengths, kind, message):
    with pytest.raises(kind) as raised:
        korva.run(SITE, rays=100, threads=1, wavelengths=wavelengths)
    assert message in str(raised.value)
