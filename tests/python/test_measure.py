"""korva.run(measure=...) and korva.sweep(..., measure=...): the quantity by its
field name, as --measure gives it."""
import json

import numpy as np
import pytest

import korva
from conftest import cli

RUN = {"rays": 800, "seed": 7}


def test_ed_by_name_is_the_run_of_its_parameters():
    named = korva.run(measure="Ed", **RUN)
    by_hand = korva.run({"isensor": 3, "thetaD": 180, "phiD": 0}, **RUN)
    np.testing.assert_array_equal(named.estimate, by_hand.estimate)
    np.testing.assert_array_equal(named.standard_error, by_hand.standard_error)
    assert named.measure == "Ed"
    assert named.measure_quantity == "downwelling plane irradiance"
    assert named.quantity == "plane irradiance"
    assert named.inputs["title"].startswith("Ed, downwelling plane irradiance: ")
    assert by_hand.measure is None and by_hand.measure_quantity is None
    assert "measure=" not in by_hand.provenance["invocation"]
    assert "measure='Ed'" in named.provenance["invocation"]


def test_the_command_line_gives_the_same_results(layout):
    named = korva.run(measure="E_wall", defaults=layout / "work" / "defaults_wall.txt", **RUN)
    status, _, err = cli(["--batch", "--quiet", "--measure", "E_wall", "--set", "nRays=800",
                          "--set", "iseed=7", "--results", "../r.json"], layout / "work")
    assert status == 0, err
    doc = json.loads((layout / "r.json").read_text())
    assert doc["measure"] == "E_wall"
    assert doc["measure_quantity"] == "plane irradiance facing the wall"
    # The file holds the shortest text of each single-precision estimate.
    np.testing.assert_array_equal(np.array([r["estimate"] for r in doc["records"]], np.float32),
                                  named.estimate.astype(np.float32))
    assert doc["inputs"]["title"] == named.inputs["title"]


def test_a_sweep_measures_by_name():
    swept = korva.sweep("zD", [4.0, 6.0], measure="Eu", **RUN)
    one = korva.run({"zD": 6.0}, measure="Eu", **RUN)
    np.testing.assert_array_equal(swept.estimate.sel(zD=6.0).values,
                                  one.to_xarray().estimate.values)
    assert one.to_xarray().attrs["measure"] == "Eu"


def test_wrong_measures_raise_by_kind():
    with pytest.raises(TypeError, match="measure must be text"):
        korva.run(measure=3, **RUN)
    with pytest.raises(ValueError, match=r"did you mean Eod\?"):
        korva.run(measure="Eodd", **RUN)
    with pytest.raises(ValueError, match="--measure Ed sets isensor, thetaD and phiD"):
        korva.run({"thetaD": 90}, measure="Ed", **RUN)
