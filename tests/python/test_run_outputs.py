"""What a run says about itself and where its files go: a title changed by
parameters says so, and missing output folders are made inside an existing
one."""
import pytest

import korva


@pytest.mark.parametrize("params, title_end", [
    ({}, "clear sky"),
    ({"nRays": 500, "iseed": 2}, "clear sky"),  # the sample, not the scene
    ({"zD": 4, "a": 0.2}, "(modified: zD, a)"),
])
def test_the_title_says_which_parameters_changed(params, title_end):
    result = korva.run({"nRays": 500, **params})
    assert result.inputs["title"].endswith(title_end)
    assert len(result.inputs["title"]) <= 80


def test_write_makes_the_output_folders(tmp_path):
    result = korva.run(rays=300, seed=1)
    result.write(tmp_path)
    for name in ("Printout/wall_example_Printout.txt", "Efiles/wall_example_table.txt",
                 "Ray_tracks/wall_example_ray_tracks.txt"):
        assert (tmp_path / name).is_file(), name
    # Python runs that write as they go make them too.
    out = tmp_path / "out"
    out.mkdir()
    korva.run(rays=300, seed=1, output_dir=out)
    assert (out / "Efiles" / "wall_example_table.txt").is_file()
