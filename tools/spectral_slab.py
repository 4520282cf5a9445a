#!/usr/bin/python3
"""Which spectral scheme is safe: a slab study, independent of Korva's code.

Photons enter a non-absorbing slab of isotropic scatterers at normal incidence;
the transmittance is estimated for five bands whose scattering coefficients are
0.5 to 2 times a traced one (optical depths 2.5 to 10), from one set of traced
paths, two ways:

  plain  every path traced with the middle band's optics, each band's weight
         the ratio of its path density to the traced one;
  hero   the traced band of each photon chosen by stratification (photon k
         takes band k mod 5), each band's weight its path density over the
         mean of all bands' densities (the balance heuristic over the bands,
         as hero-wavelength spectral sampling weights them).

Truth: an analog run of each band's own optics (2,000,000 photons).

    tools/spectral_slab.py [PHOTONS]

Plain reweighting misses the band of twice the traced scattering by factors
of 0.4 to 1.4 over four seeds, with standard errors that understate the miss
(its weights have heavy tails); the hero scheme's weights are bounded by the
number of bands times the band's own analog weight, and every band comes out
within its error (about 1 %)."""
import sys

import numpy as np

L = 1.0  # slab thickness [m]


def trace(c, rng, max_events=2000):
    """Per photon: the scatterings k, the path length s and whether it left
    through the bottom, for free paths drawn with the coefficient c (one a
    photon). With pure scatterers a path's density is c^k exp(-c s) times
    direction factors that every band shares."""
    n = len(c)
    z, mu, k, s = np.zeros(n), np.ones(n), np.zeros(n), np.zeros(n)
    alive, through = np.ones(n, bool), np.zeros(n, bool)
    for _ in range(max_events):
        idx = np.nonzero(alive)[0]
        if idx.size == 0:
            break
        step = -np.log(rng.random(idx.size)) / c[idx]
        znew = z[idx] + mu[idx] * step
        top, bottom = znew < 0, znew > L
        s[idx] += np.where(bottom, (L - z[idx]) / mu[idx],
                           np.where(top, -z[idx] / mu[idx], step))
        through[idx[bottom]] = True
        alive[idx[top | bottom]] = False
        on = idx[~(top | bottom)]
        z[on] = znew[~(top | bottom)]
        k[on] += 1
        mu[on] = 1 - 2 * rng.random(on.size)
    return k, s, through


def log_density(c, k, s):
    return k * np.log(c) - c * s


def estimate(seed, photons, bands, traced, scheme):
    rng = np.random.default_rng(seed)
    if scheme == "plain":
        c = np.full(photons, bands[traced])
    else:
        c = np.asarray(bands)[np.arange(photons) % len(bands)]
    k, s, through = trace(c, rng)
    out = []
    all_bands = np.stack([log_density(b, k, s) for b in bands])
    top = all_bands.max(axis=0)
    for j in range(len(bands)):
        if scheme == "plain":
            w = np.exp(all_bands[j] - log_density(bands[traced], k, s))
        else:
            w = np.exp(all_bands[j] - top) / np.exp(all_bands - top).mean(axis=0)
        x = w * through
        out.append((x.mean(), x.std(ddof=1) / np.sqrt(photons)))
    return out


def main(argv):
    photons = int(argv[1]) if len(argv) > 1 else 200_000
    bands = [5.0 * f for f in (0.5, 0.71, 1.0, 1.41, 2.0)]
    truth = [trace(np.full(2_000_000, b), np.random.default_rng(999 + j))[2].mean()
             for j, b in enumerate(bands)]
    print("b L:", " ".join(f"{b * L:6.2f}" for b in bands))
    print("truth:", " ".join(f"{t:.5f}" for t in truth))
    for scheme in ("plain", "hero"):
        for seed in range(4):
            rows = estimate(seed, photons, bands, 2, scheme)
            print(f"{scheme:5s} seed {seed}: " + " ".join(
                f"{e / t:.3f}+-{se / t:.3f}" for (e, se), t in zip(rows, truth)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
