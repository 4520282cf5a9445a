"""Runs in one process share nothing: not the tables built on first use, not
the error handler's counts, not the random streams; nor do runs on several
Python threads at once."""
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import korva
from conftest import OTHER_SCENE, cli_results, same_statistics

A = {"nRays": 10000, "iseed": 11}  # two chunks of per-ray streams: standard errors
B = {**OTHER_SCENE, "nRays": 3000, "iseed": 5}


def identical(r, s):
    return (np.array_equal(r.estimate, s.estimate)
            and np.array_equal(r.standard_error, s.standard_error, equal_nan=True)
            and np.array_equal(r.nsunquad, s.nsunquad) and np.array_equal(r.ed_air, s.ed_air)
            and r.inputs == s.inputs and same_statistics(r.statistics, s.statistics))


@pytest.mark.parametrize("streams", ["reference", "per-ray"])
def test_a_b_a_gives_a_twice(layout, streams):
    first = korva.run(A, streams=streams)
    other = korva.run(B, streams=streams)
    again = korva.run(A, streams=streams)
    assert np.isfinite(first.standard_error).all()
    assert identical(first, again)
    assert not np.array_equal(first.estimate, other.estimate)
    # B after A is B in a process of its own.
    alone = cli_results(layout, B, ["--streams", streams])
    want = np.array([r["estimate"] for r in alone["records"]], dtype=np.float32)
    assert np.array_equal(other.estimate.astype(np.float32), want)
    assert same_statistics(other.statistics, alone["statistics"])


def test_runs_on_several_threads_at_once_give_their_results_alone():
    jobs = [(A, "reference"), (B, "per-ray"), (A, "per-ray"), (B, "reference")]
    alone = [korva.run(p, streams=s) for p, s in jobs]
    # Twice over, so that every job overlaps others.
    with ThreadPoolExecutor(max_workers=len(jobs)) as pool:
        together = list(pool.map(lambda j: korva.run(j[0], streams=j[1]), jobs * 2))
    for k, r in enumerate(together):
        assert identical(r, alone[k % len(jobs)]), jobs[k % len(jobs)]
