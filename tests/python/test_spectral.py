"""A spectral run from Python: the bands' estimates, PAR and the band optics
as the command line gives them for the same inputs and seed, and PAR
recomputed from the spectrum."""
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
    if bands is None:
        for name in ("wavelengths", "spectrum", "spectrum_standard_error", "par", "spectral",
                     "dli"):
            assert getattr(result, name) is None, name
        return
    assert np.array_equal(result.wavelengths, bands)
    assert result.spectrum.shape == (2, len(bands))
    assert (result.par is not None) == has_par
    assert result.provenance["wavelengths"] == ",".join(str(b) for b in bands)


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
