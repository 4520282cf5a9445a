"""Bad parameters and files raise Python's exception of their kind with the
command line's one-line message."""
import pytest

import korva
from conftest import SOURCE_DIR, cli, settings_args


def bad_settings():
    """The cases shared with the command line's tests: (settings, message part)."""
    cases = []
    for line in (SOURCE_DIR / "tests" / "setup" / "bad_settings.txt").read_text().splitlines():
        if not line or line.startswith("#"):
            continue
        written, message = line.split("\t")
        sets = written.encode().decode("unicode_escape")  # \n and the like: the characters
        params = dict(s.split("=", 1) for s in sets.split(" | "))
        cases.append(pytest.param(params, message, id=written))
    assert len(cases) >= 20
    return cases


@pytest.mark.parametrize("params,message", bad_settings())
def test_bad_parameters_raise_value_error_with_the_clis_line(layout, params, message):
    defaults = layout / "work" / "defaults_wall.txt"
    with pytest.raises(ValueError) as raised:
        korva.run(params, defaults=defaults)
    assert message in str(raised.value)
    status, _, err = cli(["--batch", "--quiet", *settings_args(params)], layout / "work")
    assert status == 2
    assert err == f"korva: input error: {raised.value}\n"


def test_numbers_are_taken_as_set_takes_their_text(layout):
    defaults = layout / "work" / "defaults_wall.txt"
    for params, text in [({"thetaD": 200}, "thetaD=200"), ({"thetaD": 180.5}, "thetaD=180.5"),
                         ({"nRays": 2.5}, "nRays=2.5")]:
        with pytest.raises(ValueError) as raised:
            korva.run(params, defaults=defaults)
        _, _, err = cli(["--batch", "--quiet", "--set", text], layout / "work")
        assert err == f"korva: input error: {raised.value}\n", text
    with pytest.raises(TypeError):
        korva.run({"nRays": True}, defaults=defaults)
    with pytest.raises(TypeError):
        korva.run({"nRays": [1000]}, defaults=defaults)


@pytest.mark.parametrize("kwargs,cli_args,kind", [
    ({"defaults": "missing.txt"}, ["--defaults", "missing.txt"], FileNotFoundError),
    ({"output_dir": "../nowhere"}, ["--output-dir", "../nowhere"], FileNotFoundError),
    ({"params": {"iskymodel": 2}, "data": "no_such_gcirrad.txt"},
     ["--set", "iskymodel=2", "--data", "no_such_gcirrad.txt"], FileNotFoundError),
])
def test_files_raise_os_errors_with_the_clis_line(layout, monkeypatch, kwargs, cli_args, kind):
    monkeypatch.chdir(layout / "work")
    with pytest.raises(kind) as raised:
        korva.run(**{"defaults": "defaults_wall.txt", **kwargs})
    status, _, err = cli(["--batch", "--quiet", *cli_args], layout / "work")
    assert status == 3
    assert err == f"korva: file error: {raised.value}\n"
    assert not any(p.is_file() for p in (layout / "output").rglob("*"))


def test_a_malformed_defaults_file_names_its_line(layout):
    bad = layout / "work" / "bad.txt"
    lines = (layout / "work" / "defaults_wall.txt").read_text().splitlines()
    lines[3] = "   3.0  thirty  0.10  0.15"
    bad.write_text("\n".join(lines) + "\n")
    with pytest.raises(ValueError) as raised:
        korva.run(defaults=bad)
    assert str(raised.value).startswith(f"{bad}, line 4:")
    _, _, err = cli(["--batch", "--defaults", str(bad)], layout / "work")
    assert err == f"korva: input error: {raised.value}\n"


@pytest.mark.parametrize("line,text,message", [
    (4, "   1.0  0.0  5.0  200.0  180.0  1  5.0", "thetaD = 200: thetaD must be 0 to 180"),
    (4, "   1.0  0.0  -2.0  90.0  180.0  1  5.0", "is above the sea surface"),
    (3, "   3.0  30.0  0.10  5", "Rwall = 5: Rwall must be 0 to 1"),
    (7, "   5", "g = 5: g must be above -1 and below 1"),
])
def test_defaults_the_run_cannot_use_are_refused_as_the_cli_refuses_them(layout, line, text,
                                                                         message):
    bad = layout / "work" / "bad.txt"
    lines = (layout / "work" / "defaults_wall.txt").read_text().splitlines()
    lines[line] = text
    bad.write_text("\n".join(lines) + "\n")
    with pytest.raises(ValueError) as raised:
        korva.run(defaults=bad)
    assert message in str(raised.value)
    status, _, err = cli(["--batch", "--quiet", "--defaults", str(bad)], layout / "work")
    assert status == 2
    assert err == f"korva: input error: {raised.value}\n"
    assert not any(p.is_file() for p in (layout / "output").rglob("*"))


@pytest.mark.parametrize("kwargs,kind,message", [
    ({"streams": "fast"}, ValueError, "streams must be 'reference' or 'per-ray'"),
    ({"streams": "reference", "threads": 2}, ValueError, "streams='reference' runs on one thread"),
    ({"threads": -1}, ValueError, "threads must be 0 (all cores) to "),
    ({"target_error": 1.5}, ValueError,
     "--target-error 1.5: the relative error must be above 0 and below 1"),
    ({"target_sun": (40, 180)}, ValueError, "--target-sun needs --target-error"),
    ({"target_error": 0.1, "target_sun": (45, 0)}, ValueError,
     "--target-sun 45,0: not a Sun geometry of the estimate table"),
    ({"params": [("nRays", 10)]}, TypeError, "params must be a dict"),
])
def test_bad_keywords(kwargs, kind, message):
    with pytest.raises(kind) as raised:
        korva.run(**kwargs)
    assert message in str(raised.value)


def test_write_checks_the_results_name(tmp_path):
    result = korva.run(rays=100, seed=1, threads=1)
    with pytest.raises(ValueError, match="must end in .json or .csv"):
        result.write(tmp_path, results=tmp_path / "run.txt")
    with pytest.raises(FileNotFoundError, match="the output folder .*nowhere does not exist"):
        result.write(tmp_path / "nowhere")
