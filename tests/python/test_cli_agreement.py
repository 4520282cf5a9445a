"""korva.run gives bitwise what `korva --batch` gives for the same inputs and
seed, in both stream modes, and writes the same files when asked."""
import numpy as np
import pytest

import korva
from conftest import OTHER_SCENE, cli, cli_results, same_statistics

SCENES = {"example": {}, "other": OTHER_SCENE}


@pytest.mark.parametrize("streams", ["reference", "per-ray"])
@pytest.mark.parametrize("scene", sorted(SCENES))
def test_estimates_and_counts_equal_the_command_lines(layout, streams, scene):
    params = {**SCENES[scene], "nRays": 10000, "iseed": 7}  # two chunks of per-ray streams
    # Per-ray results do not depend on the thread count: let it use every core.
    got = korva.run(params, defaults=layout / "work" / "defaults_wall.txt", streams=streams)
    assert not any(p.is_file() for p in layout.rglob("*") if p.name != "defaults_wall.txt")
    expected = cli_results(layout, params, ["--streams", streams])

    records = expected["records"]
    assert len(got.estimate) == len(records) == 201
    for name, column in [("thetasun", got.thetasun), ("phisun", got.phisun),
                         ("estimate", got.estimate), ("ed_air", got.ed_air)]:
        # The table holds 32-bit reals; the results file their shortest decimals.
        want = np.array([r[name] for r in records], dtype=np.float32)
        assert np.array_equal(column.astype(np.float32), want), name
        assert np.array_equal(column, want.astype(np.float64)), name
    assert np.array_equal(got.nsunquad, [r["nsunquad"] for r in records])
    # A standard error needs two batches of rays: null in the file, nan here.
    errors = [np.nan if r["standard_error"] is None else r["standard_error"] for r in records]
    assert np.array_equal(got.standard_error, errors, equal_nan=True)
    assert got.inputs == expected["inputs"]
    assert same_statistics(got.statistics, expected["statistics"])
    assert got.statistics["ended"] == "completed"
    assert got.streams == streams == expected["korva"]["mode"]
    assert got.units == expected["units"]["estimate"]


# One stream-mode and estimator rule for both: the same arguments and seed
# give the same numbers. A thread count given at all means per-ray streams,
# whose estimator is local unless analog is asked for.
@pytest.mark.parametrize("cli_args, kwargs, mode, estimator", [
    ([], {}, "reference", "analog"),
    (["--threads", "1"], {"threads": 1}, "per-ray", "local"),
    (["--threads", "2"], {"threads": 2}, "per-ray", "local"),
    (["--streams", "per-ray"], {"streams": "per-ray"}, "per-ray", "local"),
    (["--threads", "1", "--estimator", "analog"], {"threads": 1, "estimator": "analog"},
     "per-ray", "analog"),
    (["--streams", "reference", "--threads", "1"], {"streams": "reference", "threads": 1},
     "reference", "analog"),
])
def test_the_same_arguments_choose_the_same_streams(layout, cli_args, kwargs, mode, estimator):
    params = {"nRays": 3000, "iseed": 9}
    expected = cli_results(layout, params, cli_args)
    got = korva.run(params, defaults=layout / "work" / "defaults_wall.txt", **kwargs)
    assert got.streams == expected["korva"]["mode"] == mode
    assert got.estimator == expected["provenance"]["estimator"] == estimator
    want = np.array([r["estimate"] for r in expected["records"]], dtype=np.float32)
    assert np.array_equal(got.estimate.astype(np.float32), want)


@pytest.mark.parametrize("target_sun", [None, (40, 180)])
def test_an_error_target_stops_where_the_command_line_stops(layout, target_sun):
    params = {"nRays": 400000, "iseed": 5}
    extra = ["--streams", "per-ray", "--target-error", "0.3"]
    if target_sun:
        extra += ["--target-sun", "%d,%d" % target_sun]
    expected = cli_results(layout, params, extra)
    got = korva.run(params, defaults=layout / "work" / "defaults_wall.txt", target_error=0.3,
                    target_sun=target_sun, streams="per-ray")
    assert got.ended == expected["statistics"]["ended"]
    assert got.statistics["rays_started"] < 400000
    assert same_statistics(got.statistics, expected["statistics"])
    want = np.array([r["estimate"] for r in expected["records"]], dtype=np.float32)
    assert np.array_equal(got.estimate.astype(np.float32), want)


@pytest.mark.parametrize("streams", ["reference", "per-ray"])
def test_files_equal_the_command_lines(layout, tmp_path, streams):
    params = {"nRays": 2000, "iseed": 3}
    cli_results(layout, params, ["--streams", streams])
    mine = tmp_path / "mine"
    for sub in ("Printout", "Ray_tracks", "Efiles"):
        (mine / sub).mkdir(parents=True)
    result = korva.run(params, defaults=layout / "work" / "defaults_wall.txt", streams=streams,
                       threads=1, output_dir=mine)
    for sub, name in [("Efiles", "wall_example_table.txt"),
                      ("Ray_tracks", "wall_example_ray_tracks.txt")]:
        assert (mine / sub / name).read_bytes() == \
            (layout / "output" / sub / name).read_bytes(), name

    # The printout differs only in its wall-clock times.
    def untimed(path):
        return [line for line in path.read_text().splitlines() if "time" not in line
                and " hr " not in line]
    name = "Printout/wall_example_Printout.txt"
    assert untimed(mine / name) == untimed(layout / "output" / name)

    # write() later gives the same files again, and the results file.
    again = tmp_path / "again"
    for sub in ("Printout", "Ray_tracks", "Efiles"):
        (again / sub).mkdir(parents=True)
    result.write(again, results=again / "run.csv")
    assert (again / "Efiles" / "wall_example_table.txt").read_bytes() == \
        (mine / "Efiles" / "wall_example_table.txt").read_bytes()
    rows = (again / "run.csv").read_text().splitlines()
    assert rows[-202] == "thetasun,phisun,estimate,standard_error,nsunquad,ed_air"
    estimates = np.array([r.split(",")[2] for r in rows[-201:]], dtype=np.float32)
    assert np.array_equal(estimates, result.estimate.astype(np.float32))


def test_parameters_are_the_command_lines(layout):
    """parameters() lists what --help lists for --set, with units and ranges."""
    from conftest import cli
    _, out, _ = cli(["--help"], layout)
    listed = out.split("Parameters for --set:")[1].split("\n\n")[0].replace("\n", " ")
    names = [n.strip() for n in listed.split(",")]
    params = korva.parameters()
    assert [p["name"] for p in params] == names
    by_name = {p["name"]: p for p in params}
    assert by_name["thetaD"]["unit"] == "deg" and by_name["thetaD"]["range"] == "0 to 180"
    assert by_name["a"]["unit"] == "1/m"
    assert all(p["range"] for p in params)


def test_the_reference_stream_refuses_local_estimates(layout):
    with pytest.raises(ValueError, match="--estimator local needs the per-ray mode"):
        korva.run({"nRays": 100}, defaults=layout / "work" / "defaults_wall.txt",
                  estimator="local")
    with pytest.raises(ValueError, match="estimator must be 'analog' or 'local'"):
        korva.run({"nRays": 100}, defaults=layout / "work" / "defaults_wall.txt",
                  threads=1, estimator="next")


def test_every_option_of_the_table_is_an_option_and_a_keyword(layout):
    """Each option that shapes a trace is reached both ways: --help lists its
    spelling, and run() reads its keyword (a value of no kind is refused in
    the keyword's own words, not as an unknown argument)."""
    status, out, _ = cli(["--help"], layout / "work")
    assert status == 0
    rows = korva._korva._options()
    assert len(rows) >= 11
    for option, keyword in rows:
        assert "\n  %s " % option in out, option
        with pytest.raises((TypeError, ValueError)) as raised:
            korva.run(rays=10, **{keyword: object()})
        assert str(raised.value).startswith(keyword), (keyword, str(raised.value))
