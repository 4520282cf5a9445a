"""Every results file and Python result says where it came from: when, how it
was asked for, what built it, the data file read, the fixed atmosphere, the
computed Sun and the methods."""
import datetime
import hashlib
import json
import math

import korva
from conftest import cli

SEMI_EMPIRICAL = {"iskymodel": 3, "jday": 172, "gmt": 12, "latitude": 0, "longitude": 0,
                  "nRays": 2000, "iseed": 3}


def declination_zenith(jday, latitude):
    """The Sun's zenith at local noon from Cooper's declination (within about
    half a degree of an ephemeris)."""
    declination = 23.45 * math.sin(math.radians(360 * (284 + jday) / 365))
    return abs(latitude - declination)


def test_python_result_has_its_provenance(layout):
    before = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    result = korva.run(SEMI_EMPIRICAL, defaults=layout / "work" / "defaults_wall.txt", seed=4)
    p = result.provenance
    started = datetime.datetime.strptime(p["started_utc"], "%Y-%m-%dT%H:%M:%SZ").replace(
        tzinfo=datetime.timezone.utc)
    assert before <= started <= datetime.datetime.now(datetime.timezone.utc)
    assert p["invocation"].startswith("korva.run(params={")
    assert "seed=4" in p["invocation"] and "'jday': 172" in p["invocation"]
    assert p["version"] == result.version and p["commit"] not in ("", None)
    assert (p["estimator"], p["sun_model"]) == ("analog", "quad")
    with open(p["data_file"]["path"], "rb") as data:
        assert p["data_file"]["sha256"] == hashlib.sha256(data.read()).hexdigest()
    assert p["atmosphere"]["ozone_dobson_units"] == 300
    assert p["atmosphere"]["visibility_km"] == 15
    assert p["atmosphere"]["wind_speed_m_per_s"] == result.inputs["windspeed"]
    assert abs(p["computed_sun"]["zenith_deg"] - declination_zenith(172, 0)) < 0.6


def test_results_files_have_the_same_provenance(layout):
    sets = [a for k, v in SEMI_EMPIRICAL.items() for a in ("--set", f"{k}={v}")]
    args = ["--batch", "--quiet", *sets, "--results", "../run.json"]
    status, _, err = cli(args, layout / "work")
    assert status == 0, err
    p = json.loads((layout / "run.json").read_text())["provenance"]
    assert p["invocation"].endswith(" " + " ".join(args))
    assert p["computed_sun"]["zenith_deg"] > 0 and p["atmosphere"]["air_mass_type"] == 1
    status, _, err = cli([*args[:-1], "../run.csv"], layout / "work")
    assert status == 0, err
    lines = (layout / "run.csv").read_text().splitlines()
    assert f'# provenance data_file.sha256 = "{p["data_file"]["sha256"]}"' in lines
    assert '# provenance estimator = "analog"' in lines

    # The idealized sky reads no data and has no atmosphere or computed Sun.
    status, _, err = cli(["--batch", "--quiet", "--set", "nRays=500", "--results",
                          "../ideal.json"], layout / "work")
    assert status == 0, err
    p = json.loads((layout / "ideal.json").read_text())["provenance"]
    assert p["data_file"] is None and p["atmosphere"] is None and p["computed_sun"] is None
