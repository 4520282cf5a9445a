"""korva.run(checkpoint=, resume=): a run continued from its checkpoint gives
the numbers of the run never stopped; other inputs are refused by name."""
import numpy as np
import pytest

import korva


def test_resumed_run_equals_the_run_never_stopped(tmp_path):
    ckpt = tmp_path / "run.ckpt"
    # Saved at every unit boundary: the file holds the state before the last unit.
    whole = korva.run(rays=50000, seed=5, threads=1, checkpoint=str(ckpt), checkpoint_every=0)
    assert ckpt.exists()
    resumed = korva.run(rays=50000, seed=5, threads=2, resume=str(ckpt))
    assert resumed.ended == whole.ended
    np.testing.assert_array_equal(resumed.estimate, whole.estimate)
    np.testing.assert_array_equal(resumed.standard_error, whole.standard_error)
    assert resumed.statistics["rays_tallied"] == whole.statistics["rays_tallied"]
    assert resumed.statistics["paths_traced"] == whole.statistics["paths_traced"]


@pytest.mark.parametrize("kwargs, says", [
    (dict(rays=50000, seed=6, streams="per-ray"), "iseed is 6"),
    (dict(rays=50000, seed=5, streams="reference"), "per-ray mode"),
])
def test_checkpoint_that_does_not_fit_is_refused(tmp_path, kwargs, says):
    ckpt = tmp_path / "run.ckpt"
    korva.run(rays=50000, seed=5, threads=1, checkpoint=str(ckpt), checkpoint_every=0)
    before = ckpt.read_bytes()
    with pytest.raises(ValueError, match=says):
        korva.run(resume=str(ckpt), **kwargs)
    assert ckpt.read_bytes() == before


def test_a_folder_to_resume_is_an_os_error(tmp_path):
    with pytest.raises(OSError, match="a folder, not a checkpoint file"):
        korva.run(rays=2000, streams="per-ray", resume=str(tmp_path))
