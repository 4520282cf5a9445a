#!/usr/bin/python3
"""Korva against the closed forms and published reference solutions of
underwater radiative transfer.

Runs `korva --batch` with fixed seeds, one scene per defaults file in a
temporary working layout, and compares the estimates (with their standard
errors) with each case's reference. Every run names its random-stream mode on
the command line (`--streams per-ray --threads 1` or `--streams reference`);
the cases marked for both modes are run in each, the others in the per-ray
mode. The mode and the estimator each table rests on are read back from the
results files. The full suite writes docs/validation.md and
docs/images/validation.png; --quick runs a few cases with fewer rays, prints
the table and exits with status 1 when an estimate leaves its reference by
more than its tolerance.

The references are closed forms, quadratures and a forward Monte Carlo of
the rough sea in tools/validate_references.py, which calls no Korva code, and
the published values of Mobley et al. (1993).

Usage: validate.py [--quick] [--korva PATH] [--jobs N] [--report FILE]
                   [--figure FILE] [--keep DIR]
"""

import argparse
import concurrent.futures
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

import numpy as np

import validate_references as refs
from validate_references import NWATER, fresnel_transmittance

ROOT = Path(__file__).resolve().parent.parent
MODES = ("per-ray", "reference")
BOTH = MODES

# Sky grid of most scenes: a 2-degree polar cap and narrow bands around the
# Sun zenith angles that are compared (30, 60 and 80 degrees), so that the
# Sun, spread over its quad, stays close to a point; 24 sectors of 15 degrees
# centred on the Sun azimuths 0, 15, ..., 345.
THETA_BOUNDS = [0, 2, 5, 15, 25, 28, 32, 35, 45, 55, 58, 62, 65, 75, 79, 81, 85, 90]
PHI_BOUNDS = [7.5 + 15 * k for k in range(24)]

MOBLEY = ("Mobley et al. (1993), Appl. Opt. 32(36), Table 5, Problem 2")
# The issue quotes single values; the paper compares seven independent codes
# whose irradiances agree to within a few percent. We allow 3 % of the value
# for that spread, plus half a unit of the last quoted digit.
MOBLEY_SPREAD = 0.03
KIRK = "Kirk (1984), Limnol. Oceanogr. 29(2): G(mu0) = 0.425 mu0 - 0.190"
# Fournier-Forand parameters whose backscattering fraction, 0.0183, is the
# Petzold average particle's (Mobley et al. 2002).
FF_N, FF_MU = 1.1, 3.5835


# --- closed forms ----------------------------------------------------------

def zenith_cone_transmittance(fov_deg, a, z):
    """Fresnel transmittance and attenuation over 1 mm averaged over a radiance
    sensor's cone looking up (uniform in solid angle in the water)."""
    mu = np.linspace(math.cos(math.radians(fov_deg)), 1.0, 200001)[1:-1]
    theta_air = np.arcsin(np.minimum(NWATER * np.sqrt(1.0 - mu * mu), 1.0))
    return float(np.mean(fresnel_transmittance(theta_air) * np.exp(-a * z / mu)))


def sun_quad_transmittance(theta_sun_deg):
    """Plane irradiance just below a level surface per unit Ed(air) for the Sun
    as Korva places it: spread evenly in radiance over the sky quad that holds
    it, with the quad's radiance set from the band's mean cosine (1 for the
    polar cap). For a quad of the band (mu2, mu1) this is
    int T(mu) mu dmu / (mucen (mu1 - mu2)), a cosine-weighted mean of the
    Fresnel transmittance."""
    bounds = np.radians(THETA_BOUNDS)
    k = int(np.searchsorted(bounds, math.radians(theta_sun_deg), side="left"))
    k = max(k, 1)
    mu1, mu2 = math.cos(bounds[k - 1]), math.cos(bounds[k])
    mu = np.linspace(mu2, mu1, 20001)
    t = fresnel_transmittance(np.arccos(mu))
    integral = np.trapz(t * mu, mu)
    mucen = 1.0 if k == 1 else (mu1 + mu2) / 2
    return integral / (mucen * (mu1 - mu2))


def diffuse_transmittance():
    """Plane-irradiance transmittance of a level surface under a uniform sky:
    2 int T(theta) cos(theta) sin(theta) dtheta over the hemisphere."""
    mu = np.linspace(0.0, 1.0, 200001)
    return float(np.trapz(2 * fresnel_transmittance(np.arccos(mu)) * mu, mu))


def asymptotic_k(omega0):
    """Asymptotic diffuse attenuation per unit c for isotropic scattering: the
    root k in (0, 1) of (omega0 / 2k) ln((1 + k) / (1 - k)) = 1."""
    lo, hi = 1e-9, 1.0 - 1e-15
    for _ in range(200):
        k = (lo + hi) / 2
        if omega0 / (2 * k) * math.log((1 + k) / (1 - k)) > 1:
            hi = k
        else:
            lo = k
    return (lo + hi) / 2


def kirk_kd(a, b, theta_sun_deg):
    """Kirk's mean diffuse attenuation of the euphotic zone for the Sun at
    theta_sun_deg in air: Kd = (a^2 + G(mu0) a b)^0.5 / mu0, mu0 the cosine of
    the refracted Sun direction."""
    mu0 = math.cos(math.asin(math.sin(math.radians(theta_sun_deg)) / NWATER))
    g = 0.425 * mu0 - 0.190
    return math.sqrt(a * a + g * a * b) / mu0


# --- scenes and runs -------------------------------------------------------

@dataclass
class Scene:
    """One korva run: a detector in a water body under one sky. Unless a scene
    says otherwise the detector is 10 km from a black reef (Rtop = Rwall = 0)
    and looks up."""
    name: str
    title: str
    zD: float
    isensor: int
    iphase: int
    a: float
    b: float
    rsky: float
    rays: int
    quick_rays: int
    seed: int
    thetaD: float = 180.0
    phiD: float = 0.0
    xD: float = 10000.0
    fov: float = 90.0
    eps: float = 1e-6
    z2deep: float = 0.0  # 0: 50 m below the detector
    ztop: float = 0.0
    rtop: float = 0.0
    rwall: float = 0.0
    wind: float = 0.0
    ff: tuple = ()  # (n, mu) of the Fournier-Forand phase function, iphase 4
    reference_rays: int = 0  # rays in the reference mode (0: as many as per-ray)
    reef: bool = False  # rays are meant to reach the reef

    def rays_for(self, mode, quick):
        if quick:
            return self.quick_rays
        return self.reference_rays if mode == "reference" and self.reference_rays else self.rays

    def defaults_text(self, rays):
        z2deep = self.z2deep or self.zD + 50.0
        theta = " ".join(f"{v:g}" for v in THETA_BOUNDS)
        phi = " ".join(f"{v:g}" for v in PHI_BOUNDS)
        ff = f"   {self.ff[0]:g}  {self.ff[1]:g}     n mu\n" if self.iphase == 4 else ""
        return (
            f"{self.name}\n{self.title}\nvalidation\n"
            f"   {self.ztop:g}  {z2deep:g}  {self.rtop:g}  {self.rwall:g}"
            "     ztop z2deep Rtop Rwall\n"
            f"   {self.xD:g}  0.0  {self.zD:g}  {self.thetaD:g}  {self.phiD:g}  {self.isensor}"
            f"  {self.fov:g}     xD yD zD thetaD phiD isensor FOVhalf\n"
            "validation quantity\n"
            f"   {self.iphase}  {self.a:g}  {self.b:g}     iphase a b\n"
            f"{ff}"
            f"   {self.wind:g}  550.0  1     windspeed wavenm iskymodel (idealized sky)\n"
            f"   0.0  0.0  0.0  {self.rsky:g}  1.0     thetasun phisun (kept) Rsky Edtotl\n"
            f"   {len(THETA_BOUNDS) - 1}  {theta}\n"
            f"   {len(PHI_BOUNDS)}  {phi}\n"
            f"   {rays}  {self.seed}  {self.eps:g}     nRays iseed epsRaywt\n")


class KorvaError(Exception):
    """A run that did not give usable results."""


def korva_command(korva, mode, results):
    """The command line of one run, with its stream mode and estimator named:
    per-ray streams on one thread (the per-ray results are the same on any
    number of threads, and the suite runs several scenes at once) with the
    local estimate, the per-ray mode's own, or the reference stream, whose
    estimator is the analog one."""
    streams = ["--streams", "per-ray", "--threads", "1", "--estimator", "local"] \
        if mode == "per-ray" else ["--streams", "reference"]
    return [str(korva), "--batch", "--quiet", *streams, "--results", str(results)]


def run_scene(korva, scene, rays, mode, workdir):
    """Runs one scene in one stream mode in its own working layout; returns
    the parsed results."""
    base = Path(workdir) / f"{scene.name}-{mode}"
    wall = base / "wall"
    for sub in ("wall", "output/Printout", "output/Ray_tracks", "output/Efiles"):
        (base / sub).mkdir(parents=True, exist_ok=True)
    (wall / "defaults_wall.txt").write_text(scene.defaults_text(rays), encoding="utf-8")
    results = base / "output" / "results.json"
    proc = subprocess.run(korva_command(korva, mode, results), cwd=wall, capture_output=True,
                          text=True)
    if proc.returncode != 0:
        raise KorvaError(f"{scene.name} ({mode}): korva exited with status {proc.returncode}: "
                         f"{proc.stderr.strip() or proc.stdout.strip()}")
    data = json.loads(results.read_text(encoding="utf-8"))
    if data["korva"]["mode"] != mode:
        raise KorvaError(f"{scene.name}: asked for the {mode} mode, korva ran "
                         f"{data['korva']['mode']}")
    stats = data["statistics"]
    if stats["ended"] != "completed":
        raise KorvaError(f"{scene.name} ({mode}): tracing ended early ({stats['ended']})")
    if not scene.reef and (stats["wall_reflections"] or stats["top_reflections"]):
        raise KorvaError(f"{scene.name} ({mode}): rays reached the reef, which should be out "
                         "of reach")
    return data


def engine_of(data):
    """The stream mode and estimator a results file says it was made with."""
    return data["korva"]["mode"], data["provenance"]["estimator"]


def sun_value(data, theta_sun, azimuths=None):
    """Estimate per unit Ed(air) and its standard error for the Sun at
    theta_sun. The scenes are symmetric about the vertical, so the 24 Sun
    azimuths give 24 estimates from disjoint quads; their mean is taken (the
    standard error as if independent, which slightly overstates it). A rough
    sea is symmetric about the wind only: `azimuths` then picks the Sun
    azimuths [deg] to average."""
    rows = [r for r in data["records"]
            if r["thetasun"] == theta_sun and r["phisun"] < 360.0
            and (azimuths is None or r["phisun"] in azimuths)]
    if not rows:
        raise KorvaError(f"no Sun geometry at {theta_sun} degrees")
    values = [r["estimate"] / r["ed_air"] for r in rows]
    errors = [r["standard_error"] / r["ed_air"] for r in rows]
    return (sum(values) / len(values),
            math.sqrt(sum(e * e for e in errors)) / len(errors))


def sky_value(data, per_radiance=False):
    """Estimate under the sky without a Sun, per unit Ed(air), or per unit sky
    radiance (the uniform sky's radiance is Ed(air) over the grid's sum of
    solid angle times mean cosine, pi but for the polar cap)."""
    r = data["records"][0]
    scale = r["ed_air"] * refs.uniform_sky_radiance(THETA_BOUNDS) \
        if per_radiance else r["ed_air"]
    return r["estimate"] / scale, r["standard_error"] / scale


# --- cases -----------------------------------------------------------------

@dataclass
class Case:
    group: str
    label: str
    scenes: list
    measure: object  # function of the results by scene name -> (value, se)
    reference: float
    source: str
    ref_uncertainty: float = 0.0  # stated uncertainty of the reference (a bound)
    quick: bool = False
    checked: bool = True  # False: plausibility only
    modes: tuple = ("per-ray",)  # the stream modes the case is run in
    quick_modes: tuple = ()  # those of the quick suite (empty: the same)
    ref_se: float = 0.0  # statistical error of a Monte Carlo reference
    results: dict = field(default_factory=dict)  # mode -> (value, se, estimator)

    def tolerance(self, se):
        """Four standard errors of the difference plus the reference's own
        uncertainty."""
        return 4 * math.hypot(se, self.ref_se) + self.ref_uncertainty

    def passed(self, mode):
        value, se, _ = self.results[mode]
        return abs(value - self.reference) <= self.tolerance(se)


def mobley_uncertainty(value_text):
    """3 % of the value for the spread of the published models, plus half a unit
    of the last quoted digit."""
    value = float(value_text)
    mantissa = value_text.lower().split("e")[0]
    decimals = len(mantissa.split(".")[1]) if "." in mantissa else 0
    exponent = int(value_text.lower().split("e")[1]) if "e" in value_text.lower() else 0
    return MOBLEY_SPREAD * value + 0.5 * 10.0 ** (exponent - decimals)


def build_cases(quick=False):
    """The scenes to run and the cases compared."""
    scenes = {}

    def scene(**kw):
        s = Scene(**kw)
        scenes[s.name] = s
        return s.name

    # Clear water just below a level surface: almost no attenuation on the
    # way up (a = 0.001 1/m over 1 mm), and no scattering.
    sun_only = scene(name="sun_flat", title="Sun alone, level surface, plane irradiance at 1 mm",
                     zD=0.001, isensor=3, iphase=0, a=1e-3, b=0.0, rsky=0.0,
                     rays=12_000_000, reference_rays=6_000_000, quick_rays=2_000_000, seed=1101,
                     z2deep=10.0)
    uniform_ed = scene(name="uniform_ed", title="Uniform sky, level surface, Ed at 1 mm",
                       zD=0.001, isensor=3, iphase=0, a=1e-3, b=0.0, rsky=1.0,
                       rays=2_000_000, quick_rays=200_000, seed=1201, z2deep=10.0)
    uniform_l = scene(name="uniform_zenith", title="Uniform sky, level surface, zenith radiance",
                      zD=0.001, isensor=1, fov=1.0, iphase=0, a=1e-3, b=0.0,
                      rsky=1.0, rays=1_000_000, quick_rays=100_000, seed=1301, z2deep=10.0)

    cases = []
    group = "Closed forms: level surface, clear water"
    td = diffuse_transmittance()
    cases.append(Case(group, "Ed(0-)/Ed(air), uniform sky", [uniform_ed],
                      lambda r: sky_value(r[uniform_ed]), td,
                      f"diffuse transmittance of a level surface, n = 1.34 "
                      f"(Fresnel integral {td:.5f}; published 0.9325)", quick=True, modes=BOTH))
    t0 = float(fresnel_transmittance(0.0))
    cone = zenith_cone_transmittance(1.0, a=1e-3, z=0.001)
    # Every ray carries nearly the same weight here, so the standard error is
    # all but 0 and what is left is the arithmetic of the sky model and of
    # the estimate, both 32-bit reals (a few units of 2^-23 each): 4e-6 of the
    # value.
    cases.append(Case(group, "zenith radiance / sky radiance, uniform sky", [uniform_l],
                      lambda r: sky_value(r[uniform_l], per_radiance=True), NWATER**2 * cone,
                      f"n^2 T over the 1-degree cone (n^2 T(0) = {NWATER**2 * t0:.6f}): radiance "
                      "gains n^2 on entering the water; 32-bit sky and estimate, 4e-6",
                      ref_uncertainty=4e-6 * NWATER**2 * cone, quick=True, modes=BOTH))
    for theta in (0, 30, 60, 80):
        ref = sun_quad_transmittance(theta)
        point = float(fresnel_transmittance(math.radians(theta)))
        cases.append(Case(group, f"Ed(0-)/Ed(air), Sun at {theta} deg", [sun_only],
                          lambda r, t=theta: sun_value(r[sun_only], t), ref,
                          f"Fresnel transmittance T({theta}) = {point:.5f}, averaged over the "
                          "Sun's quad", quick=True, modes=BOTH))

    cases += reef_cases(scene)
    cases += tsrb_cases(scene)
    cases += ff_cases(scene, quick)
    cases += rough_sea_cases(scene, quick)

    group = "Closed form: isotropic scattering, omega0 = 0.9, far from the surface"
    depths = (10.0, 15.0)
    iso = [scene(name=f"iso_ed_{int(z)}", title=f"Isotropic scattering, Ed at {z:g} m",
                 zD=z, isensor=3, iphase=1, a=0.1, b=0.9, rsky=1.0,
                 rays=1_200_000, quick_rays=500_000, seed=2100 + int(z)) for z in depths]

    def kd_iso(r):
        (e1, s1), (e2, s2) = sky_value(r[iso[0]]), sky_value(r[iso[1]])
        dz = depths[1] - depths[0]
        return (math.log(e1 / e2) / dz,
                math.sqrt((s1 / e1) ** 2 + (s2 / e2) ** 2) / dz)

    kinf = asymptotic_k(0.9)
    cases.append(Case(group, f"Kd/c from Ed at tau = {depths[0]:g} and {depths[1]:g}", iso,
                      kd_iso, kinf,
                      f"asymptotic k/c, root of (omega0/2k) ln((1+k)/(1-k)) = 1 "
                      f"({kinf:.5f}; published 0.52543)", quick=True, modes=BOTH,
                      quick_modes=("per-ray",)))

    # Mobley et al. Problem 2: Petzold particles, c = 1 1/m, the Sun at 60
    # degrees in a black sky; values per unit irradiance normal to the Sun,
    # that is per 0.5 of plane irradiance.
    mobley = {
        (0.9, "Ed"): ("0.413", "0.187", "0.0685"),
        (0.9, "Eou"): ("0.0931", "0.0463", "0.0165"),
        (0.2, "Ed"): ("0.162", "2.27e-3", "1.30e-5"),
    }
    rays = {(0.9, "Ed"): 1_500_000, (0.9, "Eou"): 2_400_000, (0.2, "Ed"): 4_000_000}
    quick_rays = {(0.9, "Ed", 1): 150_000, (0.2, "Ed", 1): 1_000_000}
    ed_runs = {}
    for (w0, kind), values in mobley.items():
        group = f"{MOBLEY}, omega0 = {w0:g}"
        for tau, text in zip((1, 5, 10), values):
            name = scene(name=f"mobley_{kind.lower()}_{int(w0 * 10)}_{tau}",
                         title=f"Petzold, omega0 = {w0:g}, {kind} at tau = {tau}",
                         zD=float(tau), thetaD=180.0 if kind == "Ed" else 0.0,
                         isensor=3 if kind == "Ed" else 4,
                         iphase=3, a=round(1 - w0, 3), b=w0, rsky=0.0,
                         rays=20_000_000 if w0 == 0.2 and tau > 1 else rays[(w0, kind)],
                         quick_rays=quick_rays.get((w0, kind, tau), 0),
                         seed=3000 + int(w0 * 100) + 10 * tau + (kind == "Eou"),
                         eps=1e-9 if w0 == 0.2 else 1e-6)
            if kind == "Ed":
                ed_runs[(w0, tau)] = name
            cases.append(Case(group, f"{kind}/Ed(air) at tau = {tau}", [name],
                              lambda r, n=name: sun_value(r[n], 60.0), float(text) / 0.5,
                              f"{text} / 0.5", mobley_uncertainty(text) / 0.5,
                              quick=bool(quick_rays.get((w0, kind, tau), 0)),
                              modes=BOTH if w0 == 0.9 else ("per-ray",),
                              quick_modes=("per-ray",)))

    # Kirk's parameterisation: a plausibility line. His Kd is a mean over the
    # euphotic zone; Korva's is taken from just below the surface, where Ed is
    # the Fresnel-transmitted Sun, down to the deepest compared depth.
    group = "Kirk's parameterisation of Kd (plausibility, not pass/fail)"
    ed0 = sun_quad_transmittance(60)
    for w0, tau in ((0.9, 10), (0.2, 5)):
        name = ed_runs[(w0, tau)]

        def kd(r, n=name, z=float(tau)):
            e, s = sun_value(r[n], 60.0)
            return math.log(ed0 / e) / z, s / e / z

        cases.append(Case(group, f"mean Kd, omega0 = {w0:g}, from 0- to tau = {tau}", [name], kd,
                          kirk_kd(round(1 - w0, 3), w0, 60.0),
                          f"{KIRK}, a = {1 - w0:.1f}, b = {w0:g} 1/m, Sun at 60 deg",
                          checked=False))
    return scenes, cases


def reef_cases(scene):
    """A white wall and a grey reef top under a uniform sky in clear water
    (a = 0.001 1/m, no scattering), level surface. Per unit sky radiance."""
    group = "Closed forms: the reef, clear water, uniform sky"
    a = 1e-3
    wall = scene(name="reef_wall", title="Wall of reflectance 1 seen from 1 m, uniform sky",
                 ztop=1.0, z2deep=30.0, rwall=1.0, xD=1.0, zD=3.0, thetaD=90.0, phiD=180.0,
                 isensor=1, fov=2.0, iphase=0, a=a, b=0.0, rsky=1.0, reef=True,
                 rays=3_000_000, quick_rays=400_000, seed=4101)
    top = scene(name="reef_top", title="Reef top of reflectance 0.5 seen from 1 m above",
                ztop=2.0, z2deep=30.0, rtop=0.5, xD=-1000.0, zD=1.0, thetaD=0.0,
                isensor=1, fov=2.0, iphase=0, a=a, b=0.0, rsky=1.0, reef=True,
                rays=1_500_000, quick_rays=200_000, seed=4201)
    wall_ref = refs.wall_radiance(1.0, 1.0, 3.0, math.pi / 2, math.pi, 2.0, a, 1.0)
    top_ref = refs.top_radiance(0.5, 1.0, 2.0, 2.0, a)
    e_wall = refs.wall_irradiance(2.0, 0.0)
    r_s = refs.surface_albedo_from_below(2.0, a)
    return [
        Case(group, "wall radiance / sky radiance, Rwall = 1",
             [wall], lambda r: sky_value(r[wall], per_radiance=True), wall_ref,
             f"wall 1 m away, seen at 3 m (top at 1 m); Lambertian wall: R E/pi, E the "
             f"irradiance of the half of Snell's window over open water, 2 int n^2 T "
             f"sin^2 theta_w dtheta_w = {e_wall:.5f} L (a = 0), with attenuation on both legs",
             quick=True, modes=BOTH),
        Case(group, "reef-top radiance / sky radiance, Rtop = 0.5",
             [top], lambda r: sky_value(r[top], per_radiance=True), top_ref,
             f"top at 2 m seen from 1 m above; Lambertian top far from its edge: R Ed/pi with "
             f"Ed = Ed0/(1 - R r_s), Ed0 the transmitted sky, r_s = {r_s:.5f} the surface's "
             "return from below; the edge 1 km away, below 1e-5", ref_uncertainty=1e-5 * top_ref,
             modes=BOTH),
    ]


def tsrb_cases(scene):
    """The TSRB sensor just below a level surface under a uniform sky."""
    group = "Closed form: the TSRB sensor, uniform sky, level surface"
    cases = []
    for nadir, seed, quick in ((180.0, 5101, False), (140.0, 5201, True)):
        name = scene(name=f"tsrb_{int(nadir)}", title=f"TSRB looking {180 - nadir:g} deg from the "
                     "zenith, uniform sky", zD=0.001, thetaD=nadir, isensor=2, fov=9.0, iphase=0,
                     a=1e-3, b=0.0, rsky=1.0, z2deep=10.0, rays=2_000_000, quick_rays=300_000,
                     seed=seed)
        ref = refs.tsrb_reading(nadir, a=1e-3, depth=0.001)
        what = ("all within Snell's window" if nadir == 180.0 else
                "its response straddles the window's edge (48.3 deg)")
        cases.append(Case(group, f"TSRB reading / sky radiance, {180 - nadir:g} deg from the "
                          "zenith", [name], lambda r, n=name: sky_value(r[n], per_radiance=True),
                          ref, f"n^2 T (0 outside the window) averaged over the sensor's "
                          f"tabulated response; {what}", quick=quick, modes=BOTH))
    return cases


def ff_cases(scene, quick):
    """Single scattering by the Fournier-Forand phase function: omega0 = 1e-4,
    c = 1 1/m, uniform sky, level surface; a radiance sensor looking down sees
    backscattering (132 to 180 deg), one looking up 55 deg from the zenith, just
    outside Snell's window, sees the forward lobe (from 6.7 deg) and, beyond the
    total reflection at the surface, side scattering."""
    group = (f"Single scattering: Fournier-Forand (n = {FF_N:g}, mu = {FF_MU:g}), "
             "omega0 = 1e-4, uniform sky")
    a, b = 0.9999, 1e-4

    def phase(psi):
        return refs.ff_phase(psi, FF_N, FF_MU)

    cases = []
    for nadir, zd, seed, rays, label in ((0.0, 0.2, 6101, 24_000_000, "looking down, 0.2 m"),
                                         (125.0, 1.0, 6201, 3_000_000,
                                          "looking up 55 deg from the zenith, 1 m")):
        name = scene(name=f"ff_{int(nadir)}", title=f"Fournier-Forand single scattering, {label}",
                     zD=zd, thetaD=nadir, isensor=1, fov=1.0, iphase=4, ff=(FF_N, FF_MU), a=a,
                     b=b, rsky=1.0, z2deep=zd + 60.0, eps=1e-9, rays=rays,
                     reference_rays=rays // 2, quick_rays=rays // 10, seed=seed)
        dirs, weights = refs.cone_directions(math.radians(nadir), 0.0, 1.0, n_r=2, n_az=4)
        ref = sum(w * refs.single_scattering_radiance(d, zd, a, b, phase)
                  for d, w in zip(dirs, weights))
        cases.append(Case(group, f"radiance / sky radiance, {label}", [name],
                          lambda r, n=name: sky_value(r[n], per_radiance=True), ref,
                          "single-scattering integral of the phase function over Snell's "
                          "window along the line of sight (quadrature); multiple scattering, "
                          "of order omega0, below 1e-3", ref_uncertainty=1e-3 * ref, modes=BOTH,
                          quick=True, quick_modes=("per-ray",)))
    return cases


def rough_sea_cases(scene, quick):
    """Ed just below a wind-roughened surface, the Sun alone: Korva's backward
    estimate against the forward Monte Carlo of tools/validate_references.py
    through the complete surface (facets met by their projected area from the
    air and from the water, Fresnel at each, Smith's masking of every part
    leaving a facet, masked parts followed on to the next wave). No allowance:
    the two must agree within their statistical errors. At 80 degrees a
    second line compares with the one-facet model without shadowing, for
    information."""
    group = ("Rough sea: Korva's backward Ed(0-) against a forward Monte Carlo of the Sun's "
             "beam through the Cox-Munk surface")
    cases = []
    bands = {30: (28, 32), 40: (35, 45), 60: (58, 62), 70: (65, 75), 80: (79, 81)}
    photons = 200_000 if quick else 2_000_000
    for wind, seed in ((5.0, 7101), (10.0, 7201), (15.0, 7301)):
        name = scene(name=f"rough_{int(wind)}", title=f"Sun alone, wind {wind:g} m/s, Ed at 1 mm",
                     zD=0.001, isensor=3, iphase=0, a=1e-3, b=0.0, rsky=0.0, wind=wind,
                     z2deep=10.0, rays=12_000_000, reference_rays=6_000_000,
                     quick_rays=6_000_000 if wind == 10.0 else 2_000_000, seed=seed)
        for theta, (lo, hi) in bands.items():
            s1, s1_se, s2, s2_se, _ = refs.rough_sea_complete(lo, hi, wind, photons,
                                                              seed=seed + theta)
            cases.append(Case(group, f"Ed(0-)/Ed(air), wind {wind:g} m/s, Sun at {theta} deg",
                              [name], lambda r, n=name, t=theta: sun_value(r[n], t), s1 + s2,
                              f"forward Monte Carlo of the complete surface, {photons:,} "
                              f"photons (first facet {s1:.4f} + every other path {s2:.4f})",
                              ref_se=math.hypot(s1_se, s2_se),
                              quick=wind == 10.0 and theta in (60, 80), modes=BOTH))
        if wind == 10.0:
            # Along and across the wind apart: the mean over all azimuths
            # cannot tell the two slope variances from each other.
            for azimuths, where in (((0.0, 180.0), "along the wind"),
                                    ((90.0, 270.0), "across the wind")):
                s1, s1_se, s2, s2_se, _ = refs.rough_sea_complete(
                    79, 81, wind, photons, seed=seed + int(azimuths[0]) + 1, azimuths=azimuths)
                cases.append(Case(
                    group, f"Ed(0-)/Ed(air), wind {wind:g} m/s, Sun at 80 deg {where}", [name],
                    lambda r, n=name, az=azimuths: sun_value(r[n], 80, az), s1 + s2,
                    f"as above, the Sun at azimuths {azimuths[0]:g} and {azimuths[1]:g} deg",
                    ref_se=math.hypot(s1_se, s2_se), quick=True, modes=BOTH))
        if not quick:
            t1, t1_se, t2, _ = refs.rough_sea_forward(79, 81, wind, photons, seed=seed + 1000)
            cases.append(Case(group, f"Ed(0-)/Ed(air), wind {wind:g} m/s, Sun at 80 deg, "
                              "vs one facet", [name],
                              lambda r, n=name: sun_value(r[n], 80), t1,
                              f"forward Monte Carlo, {photons:,} photons, every facet lit by its "
                              f"projected area, first crossing only; plausibility: without "
                              f"shadowing the facets receive more than the beam brings",
                              ref_se=t1_se, checked=False, modes=BOTH))
    return cases


# --- report ----------------------------------------------------------------

def fmt(v):
    return f"{v:.5g}" if abs(v) >= 1e-3 or v == 0 else f"{v:.3e}"


def fmt_estimate(v, se):
    """The estimate to the digits its standard error supports (two significant
    digits of the error); a common power of ten below 1e-3."""
    scale = 0
    if v != 0 and abs(v) < 1e-3:
        scale = math.floor(math.log10(abs(v)))
    m, s = v / 10.0**scale, se / 10.0**scale
    decimals = max(0, 1 - math.floor(math.log10(s))) if s > 0 else 6
    text = f"{m:.{decimals}f} ± {s:.{decimals}f}"
    return f"({text})e{scale:+03d}" if scale else text


def table_rows(cases):
    rows = []
    for c in cases:
        for mode in MODES:
            if mode not in c.results:
                continue
            value, se, estimator = c.results[mode]
            diff = value - c.reference
            pct = 100 * diff / c.reference
            combined = math.hypot(se, c.ref_se)
            nse = diff / combined if combined > 0 else math.inf
            verdict = ("yes" if c.passed(mode) else "**no**") if c.checked else "-"
            rows.append((c.label, fmt(c.reference), c.source, f"{mode} ({estimator})",
                         fmt_estimate(value, se), f"{pct:+.2f}", f"{nse:+.1f}",
                         f"{c.tolerance(se):.2g}", verdict))
    return rows


def markdown_table(cases):
    head = ("Case", "Reference", "Source", "Stream mode (estimator)", "Korva ± SE", "Diff. %",
            "Diff. / SE", "Tolerance", "Within tolerance")
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    lines += ["| " + " | ".join(row) + " |" for row in table_rows(cases)]
    return "\n".join(lines)


def plain_table(cases):
    lines = []
    for row in table_rows(cases):
        lines.append(f"  {row[0][:56]:<56} {row[3]:<19} ref {row[1]:>10}  korva {row[4]:>24}  "
                     f"{row[5]:>7} %  {row[6]:>6} SE  {row[8]}")
    return "\n".join(lines)


def groups(cases):
    out = {}
    for c in cases:
        out.setdefault(c.group, []).append(c)
    return out


def engines_line(members):
    """Which stream modes and estimators a table rests on, as the results files
    say."""
    modes = [m for m in MODES if any(m in c.results for c in members)]
    estimators = sorted({c.results[m][2] for c in members for m in c.results})
    names = {"per-ray": "per-ray (`--streams per-ray`, direction cosines and Philox streams)",
             "reference": "reference (`--streams reference`, the single documented stream)"}
    return (f"Engine: {' and '.join(names[m] for m in modes)}; estimator: "
            f"{', '.join(f'`{e}`' for e in estimators)}.")


def write_report(path, cases, scenes, rays_used, info, figure):
    both = [name for name, members in groups(cases).items()
            if all(set(c.modes) == set(BOTH) for c in members)]
    single = [name for name in groups(cases) if name not in both]
    parts = [
        "# Validation of Korva",
        "",
        "Korva's estimates against closed forms of radiative transfer, independent "
        "quadratures, a forward Monte Carlo of the rough sea and the published reference "
        "solutions of Mobley et al. (1993). Made by `make validate` (`tools/validate.py`, "
        "its references in `tools/validate_references.py`, which calls no Korva code); it "
        "runs the built `korva --batch` with fixed seeds. Korva "
        f"{info['version']} ({info['commit']}), {info['jobs']} runs at a time on one thread "
        f"each, {info['minutes']:.1f} minutes.",
        "",
        "## Engines and estimators",
        "",
        "Korva has two random-stream modes, and every run here names its own on the command "
        "line: the per-ray mode (`--streams per-ray --threads 1`: each ray its own Philox "
        "stream, directions as unit vectors; its numbers are the same on any number of "
        "threads) and the reference mode (`--streams reference`: the one documented "
        "generator, single-threaded). Each results file says which mode made it and which "
        "estimator it used, and the tables show both for every row, as read back from the "
        "results files. The per-ray runs use the local estimate (`--estimator local`, the "
        "per-ray mode's default: at every vertex of a ray, the weight its next flight would "
        "carry out of the water through each sky quad); the reference mode has only the "
        "analog estimator (`analog`: the weight of the rays leaving the sea surface, tallied "
        "in the sky quads). The per-ray mode's analog estimator is held to the reference "
        "mode record by record by the test suite. These groups are run in both "
        "modes: " + "; ".join(both) + ". These in the per-ray mode only: "
        + "; ".join(single) + " (tens of millions of long paths, which the reference mode "
        "traces about 2.5 times slower).",
        "",
        "## How the scenes are set up",
        "",
        "- Unless a case says otherwise the detector is 10 km from the reef, whose top and "
        "wall are black (`Rtop` = `Rwall` = 0); every such run checks that no ray reached it. "
        "Rays are killed 50 m below the detector (10 m in the clear-water scenes): "
        "infinitely deep water for these cases.",
        "- The sea surface is level (wind speed 0) except in the rough-sea group. The sky is "
        "the idealized one with a total plane irradiance `Edtotl` = 1 above the surface: "
        "uniform (`Ccos` = 0, `Rsky` = 1) or the Sun alone in a black sky (`Rsky` = 0). "
        "Estimates are per unit Ed(air), or per unit sky radiance for radiance sensors under "
        "the uniform sky; Mobley's values, per unit irradiance normal to the Sun at 60 "
        "degrees, are divided by Ed(air) = cos 60° = 0.5.",
        "- Korva spreads the direct Sun evenly in radiance over the sky quad that holds it. "
        "The grid has a 2-degree polar cap and 4-degree bands around 30° and 60° and a "
        "2-degree band around 80°, with 24 sectors of 15° centred on the Sun azimuths. The "
        "Fresnel references are the closed-form transmittance averaged over the Sun's quad "
        "in the same way (the point value is given beside it); the forward Monte Carlo of "
        "the rough sea draws its Sun over the same band.",
        "- The scenes are symmetric about the vertical (about the wind for the rough sea), so "
        "the 24 Sun azimuths at one zenith angle give 24 estimates from disjoint quads; the "
        "tables give their mean, with the standard error of a mean of independent "
        "estimates. Under the uniform sky a rough sea would break that symmetry, but no "
        "uniform-sky scene has wind.",
        "- Plane irradiance Ed: detector type 3 looking up; upwelling scalar irradiance Eou: "
        "type 4 (hemispherical scalar) looking down; radiance: type 1 (top hat) with the "
        "half-angle given; TSRB: type 2. Optical depth tau = c z with c = 1 1/m.",
        "- Standard errors come from the spread of the estimates of each run's units of 8192 "
        "rays ([standard errors](methods/standard-errors.md)). An estimate is within "
        "tolerance when it differs from its reference by at most 4 standard errors of the "
        "difference (Korva's, and the reference's own for the forward Monte Carlo) plus the "
        "reference's stated uncertainty, given in its Source and in the Tolerance column. For"
        " Mobley's values the uncertainty is 3 % of the value (the spread among the published"
        " models) plus half a unit of the last quoted digit.",
        "",
        f"![Korva against the references]({os.path.relpath(figure, Path(path).parent)})",
        "",
    ]
    for name, members in groups(cases).items():
        parts += [f"## {name}", "", engines_line(members), "", markdown_table(members), ""]
    dim = [c for c in cases if c.label.startswith("Ed/Ed(air) at tau = 10") and "0.2" in c.group]
    deep_dim = "not run here"
    if dim and "per-ray" in dim[0].results:
        value, se, _ = dim[0].results["per-ray"]
        rays = rays_used[(dim[0].scenes[0], "per-ray")]
        deep_dim = f"{100 * se / value:.0f} % with {rays:,} rays"
    parts += [
        "## Runs",
        "",
        "| Scene | Stream mode | Rays | Seed | Ray-weight cut-off |",
        "|---|---|---|---|---|",
    ]
    for s in scenes.values():
        for mode in MODES:
            if (s.name, mode) in rays_used:
                parts.append(f"| {s.title} | {mode} | {rays_used[(s.name, mode)]:,} | {s.seed} "
                             f"| {s.eps:g} |")
    parts += ["", "## Notes", ""] + NOTES + [
        "- Korva traces backward towards a Sun that is a single quad of the sky grid, and "
        "draws free paths with the attenuation coefficient c, weighting by omega0 at each "
        "scattering. Where few rays reach the Sun's quad with much weight (Ed at tau = 10 "
        "for omega0 = 0.2, about 2.6e-5 of Ed(air)) the standard error stays large: "
        f"{deep_dim}.",
        "",
    ]
    Path(path).parent.mkdir(parents=True, exist_ok=True)
    tmp = Path(str(path) + ".tmp")
    tmp.write_text("\n".join(parts), encoding="utf-8")
    tmp.replace(path)


NOTES = [
    "- The reef wall: a Lambertian wall of reflectance R lit by an irradiance E on its face "
    "has the radiance R E / pi. The wall (the plane x = 0 below the reef top) faces open "
    "water, so it sees the half of Snell's window that lies over x > 0 and the dark depths; "
    "the reef top lies behind its plane. With the in-water radiance n^2 T(theta_air) L inside "
    "the window, E = int n^2 T L exp(-a z / cos theta_w) sin theta_w cos psi dOmega over that "
    "half, the azimuth psi about the wall's normal giving a factor 2. Light the wall sends "
    "up and the surface sends back down keeps moving away from the wall (a level surface "
    "keeps the horizontal direction), so there is no inter-reflection. Korva reflects "
    "Lambertian about the wall's normal. Under a sky symmetric about the vertical only the "
    "distribution of the reflected ray's depth component matters: a reflection with the "
    "right depth component but another spread in horizontal azimuth would give the same "
    "radiance, so this case checks the reflectance, the geometry and the depth component, "
    "not the azimuthal spread.",
    "- The reef top: the top sees the whole window above it and returns light to itself "
    "through the surface (Fresnel reflection inside the window, total reflection outside "
    "it: r_s, about 0.48), so far from its edge Ed = Ed0 / (1 - R r_s), a geometric series "
    "the case checks with R = 0.5.",
    "- The TSRB sensor: its response is the tabulated fraction within each off-axis angle "
    "(0 to 25 degrees by 1 degree), taken as linear in the angle between the tabulated "
    "points; the reading under a uniform sky is the mean of the in-water radiance over that "
    "response. Looking 40 degrees from the zenith the response straddles the edge of "
    "Snell's window, so the reading depends on the response's shape, not only on its "
    "centre. Korva holds the table in its source (src/optics/tsrb.cpp); the reference "
    "keeps its own copy of the sensor's published table.",
    "- Fournier-Forand: with omega0 = 1e-4 the radiance along a line of sight is single "
    "scattering to within about omega0 (the second order is omega0 times a path integral "
    "of order 1; the stated bound is 1e-3 of the value), so it is a weighted integral of "
    "the phase function itself, evaluated by quadrature of the published closed form "
    "(Fournier and Forand 1994; Mobley et al. 2002), not of the cumulative form Korva "
    "samples from. Looking down tests backscattering (132 to 180 degrees), looking up at "
    "55 degrees the forward lobe from 6.7 degrees on (plus side scattering past the "
    "surface's total reflection): the phase function gives those two ranges of angles "
    "shares of the scattered light (0.0055 and 0.36) some 65 times apart. n = 1.1, "
    "mu = 3.5835 give the Petzold average particle's backscattering fraction, 0.0183.",
    "- The rough sea: the forward Monte Carlo (tools/validate_references.py) sends Sun "
    "photons, spread over the Sun's band as Korva spreads them, through the complete "
    "surface: Cox-Munk facets chosen by their area projected across the photon (never from "
    "behind), from the air and from the water, so that the lit facets share exactly the "
    "beam's power; Fresnel at each facet; Smith's masking of every part leaving a facet, "
    "and a masked part, or one that points back at the surface (a part refracted down at a "
    "steep facet), meets the next wave. It is the reciprocal of Korva's backward surface "
    "and is held to it without allowance. The mean over all Sun azimuths cannot tell the "
    "up- and crosswind slope variances apart, so the Sun at 80 degrees is also compared "
    "along the wind (azimuths 0 and 180) and across it (90 and 270). The lines marked "
    "\"vs one facet\" compare with the model in which every facet is lit by its projected "
    "area and only the first crossing counts, for information: at grazing Suns its facets "
    "receive more than the beam brings. Suns at 85 degrees are not in the 201 positions "
    "of these runs; the test suite checks them against its own forward model.",
    "- Spreading the Sun over its 4-degree band (58° to 62°) leaves a bias that grows "
    "with depth. Averaging exp(-Kd mu0 z / mu) over the band, with mu the cosine of the "
    "refracted direction, puts it at about +0.6 % for Ed at tau = 10 and +0.2 % at "
    "tau = 5 for omega0 = 0.2, and below 0.05 % for omega0 = 0.9.",
    "- Kirk's parameterisation gives the mean Kd of the euphotic zone for the Petzold "
    "(San Diego Harbor) phase function; it is shown for plausibility only.",
    "- Not modelled, hence not validated: polarisation, inelastic scattering (Raman, "
    "fluorescence) and a stratified water column (one set of a, b and phase function "
    "for the whole depth).",
]


def write_figure(path, cases):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(14, 7.5))
    labels, positions = [], []
    x = 0
    colours = ["tab:blue", "tab:orange", "tab:green", "tab:red", "tab:purple", "tab:brown",
               "tab:pink", "tab:olive", "tab:cyan", "tab:gray"]
    shift = {"per-ray": -0.15, "reference": 0.15}
    marker = {"per-ray": "o", "reference": "s"}
    for k, (name, members) in enumerate(groups(cases).items()):
        colour = colours[k % len(colours)]
        for j, c in enumerate(members):
            band = c.ref_uncertainty / abs(c.reference)
            if band > 0:
                ax.add_patch(plt.Rectangle((x - 0.4, 1 - band), 0.8, 2 * band,
                                           color="0.85", zorder=0))
            for mode, (value, se, _) in c.results.items():
                err = math.hypot(se, c.ref_se) / abs(c.reference)
                ax.errorbar(x + shift[mode], value / c.reference, yerr=err, fmt=marker[mode],
                            color=colour, capsize=2, ms=4,
                            mfc=colour if c.checked else "white")
            labels.append(c.label if len(c.label) <= 60 else c.label[:57] + "...")
            positions.append(x)
            x += 1
        ax.plot([], [], "o", color=colour, label=name if len(name) <= 100 else name[:97] + "...")
        x += 0.5
    ax.plot([], [], "o", color="black", mfc="none", label="marker o: per-ray mode")
    ax.plot([], [], "s", color="black", mfc="none", label="marker s: reference mode")
    ax.plot([], [], "D", color="black", mfc="white",
            label="open marker: plausibility only, not pass/fail")
    ax.axhline(1.0, color="black", lw=0.8)
    ax.set_xticks(positions)
    ax.set_xticklabels(labels, rotation=75, ha="right", fontsize=6)
    ax.set_ylabel("Korva / reference (±1 standard error)")
    ax.set_title("Korva against closed forms, quadratures, a forward Monte Carlo, "
                 "Mobley et al. (1993) and Kirk's Kd\n"
                 "error bars: ±1 standard error of the difference; grey: the reference's "
                 "stated uncertainty", fontsize=9)
    ax.legend(fontsize=6, loc="upper left", bbox_to_anchor=(1.01, 1.0), borderaxespad=0)
    ax.grid(axis="y", alpha=0.3)
    fig.tight_layout()
    Path(path).parent.mkdir(parents=True, exist_ok=True)
    tmp = Path(str(path) + ".tmp.png")
    fig.savefig(tmp, dpi=110, metadata={"Software": None})
    tmp.replace(path)
    plt.close(fig)


# --- main ------------------------------------------------------------------

def default_korva():
    for candidate in (ROOT / "build-test" / "korva", ROOT / "build" / "korva"):
        if candidate.exists():
            return candidate
    return ROOT / "build-test" / "korva"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true",
                        help="a few cases with fewer rays; print the table, write nothing")
    parser.add_argument("--korva", type=Path, default=None,
                        help="the korva program (default build-test/korva, else build/korva)")
    parser.add_argument("--jobs", type=int, default=0,
                        help="runs at a time, each on one thread (0: one per core)")
    parser.add_argument("--report", type=Path, default=None,
                        help="the Markdown report (default docs/validation.md; none in --quick)")
    parser.add_argument("--figure", type=Path, default=None,
                        help="the figure (default docs/images/validation.png; none in --quick)")
    parser.add_argument("--keep", type=Path, default=None,
                        help="keep the working layouts in this folder")
    parser.add_argument("--only", default=None, metavar="TEXT",
                        help="only the groups whose title contains TEXT (writes no report)")
    args = parser.parse_args(argv)

    # Absolute: the runs start in folders of their own.
    korva = Path(args.korva).resolve() if args.korva else default_korva()
    if not Path(korva).is_file():
        print(f"validate.py: no korva program at {korva}; build it (make build) or give "
              "--korva PATH", file=sys.stderr)
        return 2
    report = args.report or (None if args.quick else ROOT / "docs" / "validation.md")
    figure = args.figure or (None if args.quick else ROOT / "docs" / "images" / "validation.png")
    jobs = args.jobs or os.cpu_count() or 1

    start = time.monotonic()
    scenes, cases = build_cases(args.quick)
    if args.quick:
        cases = [c for c in cases if c.quick]
        for c in cases:
            c.modes = c.quick_modes or c.modes
    if args.only:
        cases = [c for c in cases if args.only in c.group]
        report = figure = None
    runs = []
    for name in scenes:
        for mode in MODES:
            if any(name in c.scenes and mode in c.modes for c in cases):
                runs.append((name, mode))
    rays_used = {(n, m): scenes[n].rays_for(m, args.quick) for n, m in runs}

    results = {mode: {} for mode in MODES}
    workdir = args.keep or Path(tempfile.mkdtemp(prefix="korva-validate-"))

    def one(run):
        name, mode = run
        t0 = time.monotonic()
        data = run_scene(korva, scenes[name], rays_used[run], mode, workdir)
        print(f"  {name} ({mode}): {rays_used[run]:,} rays, {time.monotonic() - t0:.1f} s",
              file=sys.stderr, flush=True)
        return run, data

    try:
        # The slowest runs first, so that the pool ends together.
        order = sorted(runs, key=lambda r: -rays_used[r] * (2.5 if r[1] == "reference" else 1))
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            for (name, mode), data in pool.map(one, order):
                results[mode][name] = data
    except KorvaError as e:
        print(f"validate.py: {e}", file=sys.stderr)
        return 1
    finally:
        if args.keep is None:
            shutil.rmtree(workdir, ignore_errors=True)

    for c in cases:
        for mode in c.modes:
            value, se = c.measure(results[mode])
            estimators = sorted({engine_of(results[mode][n])[1] for n in c.scenes})
            c.results[mode] = (value, se, "+".join(estimators))
    for name, members in groups(cases).items():
        print(name)
        print(plain_table(members))
    failed = [(c, m) for c in cases if c.checked for m in c.results if not c.passed(m)]
    first = next(iter(results["per-ray"].values()))
    info = {"version": first["korva"]["version"], "commit": first["provenance"]["commit"],
            "jobs": jobs, "minutes": (time.monotonic() - start) / 60}
    if figure is not None:
        write_figure(figure, cases)
    if report is not None:
        write_report(report, cases, scenes, rays_used, info, figure or Path("validation.png"))
    if failed:
        print(f"validate.py: {len(failed)} estimate(s) outside tolerance: "
              + "; ".join(f"{c.label} ({m})" for c, m in failed), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
