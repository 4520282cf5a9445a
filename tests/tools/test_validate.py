"""The validation tool's closed forms against published values and against
each other by independent routes, and its tolerance rule."""

import math
import sys
import unittest
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent.parent.parent / "tools"))

import validate  # noqa: E402
import validate_references as refs  # noqa: E402


class ClosedForms(unittest.TestCase):
    def test_fresnel_transmittance_at_normal_and_grazing_incidence(self):
        normal = 1 - (0.34 / 2.34) ** 2  # ((n - 1) / (n + 1))^2 = 0.0211 reflected
        self.assertAlmostEqual(float(validate.fresnel_transmittance(0.0)), normal, places=12)
        self.assertAlmostEqual(float(validate.fresnel_transmittance(1e-4)), normal, places=8)
        self.assertLess(float(validate.fresnel_transmittance(math.radians(89.999))), 1e-3)

    def test_diffuse_transmittance_of_a_level_surface(self):
        # Published for n = 1.34 under a uniform sky.
        self.assertAlmostEqual(validate.diffuse_transmittance(), 0.9325, delta=5e-5)

    def test_asymptotic_attenuation_of_isotropic_scattering(self):
        # Tabulated roots (van de Hulst 1980; Case and Zweifel 1967).
        for omega0, k in ((0.5, 0.95750), (0.9, 0.52543), (0.99, 0.17251)):
            with self.subTest(omega0=omega0):
                self.assertAlmostEqual(validate.asymptotic_k(omega0), k, delta=5e-6)

    def test_sun_quad_transmittance_lies_within_its_band(self):
        bands = {0: (0, 2), 30: (28, 32), 60: (58, 62), 80: (79, 81)}
        for theta, (lo, hi) in bands.items():
            with self.subTest(theta=theta):
                t = validate.sun_quad_transmittance(theta)
                ends = validate.fresnel_transmittance(math.radians(lo)), \
                    validate.fresnel_transmittance(math.radians(hi))
                # A zenith Sun in the cap keeps the cap's unit mean cosine,
                # which leaves it a little below T(0).
                slack = 1 - math.cos(math.radians(hi)) if theta == 0 else 0.0
                self.assertLessEqual(t, max(ends) + 1e-12)
                self.assertGreaterEqual(t, min(ends) - slack)

    def test_kirk_kd_without_scattering_is_the_direct_beam(self):
        mu0 = math.cos(math.asin(math.sin(math.radians(60)) / 1.34))
        self.assertAlmostEqual(validate.kirk_kd(0.3, 0.0, 60.0), 0.3 / mu0, places=12)


class References(unittest.TestCase):
    def test_fournier_forand_is_normalised_with_the_published_backscattering(self):
        # Mobley et al. (2002): n = 1.1, mu = 3.5835 give b_b/b = 0.0183.
        psi = np.logspace(-9, math.log10(math.pi), 400001)
        f = 2 * math.pi * validate.refs.ff_phase(psi, 1.1, 3.5835) * np.sin(psi)
        self.assertAlmostEqual(np.trapz(f, psi), 1.0, delta=1e-4)
        back = psi > math.pi / 2
        self.assertAlmostEqual(np.trapz(f[back], psi[back]), 0.0183, delta=1e-4)

    def test_wall_irradiance_is_the_half_window_over_open_water(self):
        # The same integral over the window's directions in three dimensions,
        # keeping those that arrive from x > 0, weighted by their cosine on the
        # wall's normal.
        vec, w = refs.window_grid(400, 800)
        arriving_from_open_water = -vec[..., 0]  # light travels toward -x
        f = refs.water_radiance_factor(vec[..., 2]) * np.exp(-1e-3 * 2.0 / vec[..., 2])
        direct = float(np.sum(w * f * np.maximum(arriving_from_open_water, 0.0)))
        # The kink of the cosine at the window's middle slows the grid: 2e-5.
        self.assertAlmostEqual(refs.wall_irradiance(2.0, 1e-3), direct, delta=2e-5 * direct)

    def test_surface_return_from_below_is_one_minus_the_reciprocal_transmittance(self):
        # A level surface passes Lambertian light from below with the diffuse
        # transmittance from above over n^2 (reciprocity); the rest returns.
        expected = 1 - validate.diffuse_transmittance() / refs.NWATER**2
        self.assertAlmostEqual(refs.surface_albedo_from_below(2.0, 0.0), expected, delta=2e-6)
        self.assertAlmostEqual(refs.top_irradiance(2.0, 0.0) / math.pi,
                               validate.diffuse_transmittance(), delta=2e-6)

    def test_tsrb_reading_on_the_zenith_and_beyond_the_window(self):
        # On the zenith the reading is n^2 T averaged over the off-axis angle
        # alone, the response's angle linear in its cumulative fraction.
        u = (np.arange(200000) + 0.5) / 200000
        off = np.interp(u, refs.TSRB_CUMULATIVE, np.radians(np.arange(26.0)))
        theta_air = np.arcsin(refs.NWATER * np.sin(off))
        on_axis = refs.NWATER**2 * float(np.mean(refs.fresnel_transmittance(theta_air)))
        self.assertAlmostEqual(refs.tsrb_reading(180.0), on_axis, delta=1e-6)
        # Looking horizontally every direction of the response lies outside the
        # window (at least 65 degrees from the zenith): nothing is seen.
        self.assertEqual(refs.tsrb_reading(90.0), 0.0)

    def test_single_scattering_seen_horizontally_at_the_surface(self):
        # Isotropic scattering seen along a horizontal line just below the
        # surface: (b/c) E0 / (4 pi), E0 the scalar irradiance of the window,
        # int T cos(theta_air) / cos(theta_water) dOmega_air in the air.
        a, b = 0.5, 0.1
        L = refs.single_scattering_radiance(np.array([1.0, 0.0, 0.0]), 0.0, a, b,
                                            lambda psi: np.full_like(psi, 1 / (4 * math.pi)))
        ta, w = refs.gauss(4000, 0.0, math.pi / 2)
        tw = np.arcsin(np.sin(ta) / refs.NWATER)
        e0 = 2 * math.pi * float(np.sum(w * refs.fresnel_transmittance(ta) * np.cos(ta)
                                        / np.cos(tw) * np.sin(ta)))
        self.assertAlmostEqual(L, b / (a + b) * e0 / (4 * math.pi), delta=1e-5 * L)

    def test_forward_rough_sea_without_wind_is_the_band_mean_fresnel_transmittance(self):
        t1, se, t2, _ = refs.rough_sea_forward(58, 62, 0.0, 200_000, seed=1)
        self.assertAlmostEqual(t1, validate.sun_quad_transmittance(60), delta=4 * se + 1e-9)
        self.assertEqual(t2, 0.0)

    def test_complete_rough_sea_without_wind_is_the_band_mean_fresnel_transmittance(self):
        t1, se, t2, _, dropped = refs.rough_sea_complete(58, 62, 0.0, 200_000, seed=1)
        self.assertAlmostEqual(t1, validate.sun_quad_transmittance(60), delta=4 * se + 1e-9)
        self.assertEqual((t2, dropped), (0.0, 0.0))

    def test_complete_rough_sea_adds_the_paths_through_other_waves_at_grazing_suns(self):
        # At 80 degrees and 10 m/s light through more than one facet is some
        # 4 % of what enters; the first facet alone is the shadowed one-facet model.
        t1, t1_se, t2, t2_se, dropped = refs.rough_sea_complete(79, 81, 10.0, 100_000, seed=4)
        one, one_se, _, _ = refs.rough_sea_forward(79, 81, 10.0, 100_000, seed=5, shadowing=True)
        self.assertGreater(t2, 0.03)
        self.assertLess(dropped, 1e-3)
        self.assertGreater(t1 + t2 - one, 4 * math.hypot(math.hypot(t1_se, t2_se), one_se))

    def test_forward_rough_sea_without_shadowing_lights_more_than_the_beam_at_grazing_suns(self):
        # Facets lit by their projected area without shadowing receive more
        # than the beam at 80 degrees; at 30 degrees the two models agree.
        for band, wind, ordered in (((79, 81), 10.0, True), ((28, 32), 5.0, False)):
            lit, lit_se, _, _ = refs.rough_sea_forward(*band, wind, 100_000, seed=2)
            shadowed, sh_se, _, _ = refs.rough_sea_forward(*band, wind, 100_000, seed=3,
                                                           shadowing=True)
            gap = 4 * math.hypot(lit_se, sh_se)
            with self.subTest(band=band):
                if ordered:
                    self.assertGreater(lit - shadowed, gap)
                else:
                    self.assertLess(abs(lit - shadowed), gap)


class Runs(unittest.TestCase):
    def test_every_run_names_its_stream_mode(self):
        per_ray = validate.korva_command("korva", "per-ray", "r.json")
        reference = validate.korva_command("korva", "reference", "r.json")
        self.assertIn("--streams per-ray", " ".join(per_ray))
        self.assertIn("--streams reference", " ".join(reference))
        self.assertNotIn("--threads", reference)

    def test_cases_of_both_modes_cover_the_new_references(self):
        # Building the cases evaluates every reference; the reef, TSRB,
        # Fournier-Forand and rough-sea groups run in both stream modes.
        _, cases = validate.build_cases(quick=True)
        for word in ("reef", "TSRB", "Fournier-Forand", "Rough sea"):
            members = [c for c in cases if word in c.group]
            with self.subTest(group=word):
                self.assertTrue(members)
                self.assertTrue(all(set(c.modes) == set(validate.MODES) for c in members))


class Tolerance(unittest.TestCase):
    def test_mobley_uncertainty_is_spread_plus_last_digit(self):
        self.assertAlmostEqual(validate.mobley_uncertainty("0.413"), 0.03 * 0.413 + 0.0005)
        self.assertAlmostEqual(validate.mobley_uncertainty("1.30e-5"), 0.03 * 1.3e-5 + 0.5e-7)
        self.assertAlmostEqual(validate.mobley_uncertainty("2.27e-3"), 0.03 * 2.27e-3 + 0.5e-5)

    def test_four_standard_errors_plus_reference_uncertainty(self):
        case = validate.Case("g", "c", [], None, reference=1.0, source="", ref_uncertainty=0.02)
        for value, ok in ((1.059, True), (0.941, True), (1.0615, False), (0.9385, False)):
            with self.subTest(value=value):
                case.results["per-ray"] = (value, 0.01, "analog")
                self.assertEqual(case.passed("per-ray"), ok)

    def test_a_monte_carlo_reference_adds_its_own_error(self):
        # 4 sqrt(0.03^2 + 0.04^2) = 0.2.
        case = validate.Case("g", "c", [], None, reference=1.0, source="", ref_se=0.04)
        for value, ok in ((1.199, True), (0.801, True), (1.201, False)):
            with self.subTest(value=value):
                case.results["reference"] = (value, 0.03, "analog")
                self.assertEqual(case.passed("reference"), ok)


if __name__ == "__main__":
    unittest.main()
