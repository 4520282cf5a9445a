"""The validation tool's closed forms against published values, and its
tolerance rule."""

import math
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent.parent / "tools"))

import validate  # noqa: E402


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


class Tolerance(unittest.TestCase):
    def test_mobley_uncertainty_is_spread_plus_last_digit(self):
        self.assertAlmostEqual(validate.mobley_uncertainty("0.413"), 0.03 * 0.413 + 0.0005)
        self.assertAlmostEqual(validate.mobley_uncertainty("1.30e-5"), 0.03 * 1.3e-5 + 0.5e-7)
        self.assertAlmostEqual(validate.mobley_uncertainty("2.27e-3"), 0.03 * 2.27e-3 + 0.5e-5)

    def test_four_standard_errors_plus_reference_uncertainty(self):
        case = validate.Case("g", "c", [], None, reference=1.0, source="", ref_uncertainty=0.02)
        case.se = 0.01
        for value, ok in ((1.059, True), (0.941, True), (1.0615, False), (0.9385, False)):
            with self.subTest(value=value):
                case.value = value
                self.assertEqual(case.passed(), ok)


if __name__ == "__main__":
    unittest.main()
