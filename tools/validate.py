#!/usr/bin/python3
"""Korva against the closed forms and published reference solutions of
underwater radiative transfer.

Runs `korva --batch` in the per-ray mode on all cores, one scene per defaults
file in a temporary working layout, with fixed seeds, and compares the
estimates (with their standard errors) with each case's reference. The full
suite writes docs/validation.md and docs/images/validation.png; --quick runs a
few cases with fewer rays, prints the table and exits with status 1 when an
estimate leaves its reference by more than its tolerance.

Every scene puts the detector 10 km from a black reef (Rtop = Rwall = 0), so
the reef never takes part, in water whose kill depth lies 50 m or more below
the detector; the sea surface is level (wind 0) and the sky is the idealized
one: uniform (Rsky = 1) or the Sun alone (Rsky = 0), with a total plane
irradiance Ed(air) = 1 above the surface.

Usage: validate.py [--quick] [--korva PATH] [--threads N] [--report FILE]
                   [--figure FILE] [--keep DIR]
"""

import argparse
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parent.parent
NWATER = 1.34

# Sky grid of every scene: a 2-degree polar cap and narrow bands around the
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


# --- closed forms ----------------------------------------------------------

def fresnel_transmittance(theta_air):
    """Transmittance of a level air-water surface for unpolarized light
    arriving from the air at theta_air (radians)."""
    ta = np.asarray(theta_air, dtype=float)
    tw = np.arcsin(np.sin(ta) / NWATER)
    s, d = ta + tw, ta - tw
    normal = ((NWATER - 1) / (NWATER + 1)) ** 2
    with np.errstate(divide="ignore", invalid="ignore"):
        r = 0.5 * ((np.sin(d) / np.sin(s)) ** 2 + (np.tan(d) / np.tan(s)) ** 2)
    return 1.0 - np.where(ta < 1e-7, normal, r)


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
    """One korva run: a detector in a water body under one sky."""
    name: str
    title: str
    zD: float
    looks_up: bool
    isensor: int
    iphase: int
    a: float
    b: float
    rsky: float
    rays: int
    quick_rays: int
    seed: int
    fov: float = 90.0
    eps: float = 1e-6
    z2deep: float = 0.0  # 0: 50 m below the detector

    def defaults_text(self, rays):
        z2deep = self.z2deep or self.zD + 50.0
        thetaD = 180.0 if self.looks_up else 0.0
        theta = " ".join(f"{v:g}" for v in THETA_BOUNDS)
        phi = " ".join(f"{v:g}" for v in PHI_BOUNDS)
        return (
            f"{self.name}\n{self.title}\nvalidation\n"
            f"   0.0  {z2deep:g}  0.0  0.0     ztop z2deep Rtop Rwall (a black reef)\n"
            f"   10000.0  0.0  {self.zD:g}  {thetaD:g}  0.0  {self.isensor}  {self.fov:g}"
            "     xD yD zD thetaD phiD isensor FOVhalf (10 km from the reef)\n"
            "validation quantity\n"
            f"   {self.iphase}  {self.a:g}  {self.b:g}     iphase a b\n"
            "   0.0  550.0  1     windspeed wavenm iskymodel (level surface, idealized sky)\n"
            f"   0.0  0.0  0.0  {self.rsky:g}  1.0     thetasun phisun (kept) Rsky Edtotl\n"
            f"   {len(THETA_BOUNDS) - 1}  {theta}\n"
            f"   {len(PHI_BOUNDS)}  {phi}\n"
            f"   {rays}  {self.seed}  {self.eps:g}     nRays iseed epsRaywt\n")


class KorvaError(Exception):
    """A run that did not give usable results."""


def run_scene(korva, scene, rays, threads, workdir):
    """Runs one scene in its own working layout; returns the parsed results."""
    base = Path(workdir) / scene.name
    wall = base / "wall"
    for sub in ("wall", "output/Printout", "output/Ray_tracks", "output/Efiles"):
        (base / sub).mkdir(parents=True, exist_ok=True)
    (wall / "defaults_wall.txt").write_text(scene.defaults_text(rays), encoding="utf-8")
    results = base / "output" / "results.json"
    cmd = [str(korva), "--batch", "--quiet", "--threads", str(threads),
           "--results", str(results)]
    proc = subprocess.run(cmd, cwd=wall, capture_output=True, text=True)
    if proc.returncode != 0:
        raise KorvaError(f"{scene.name}: korva exited with status {proc.returncode}: "
                         f"{proc.stderr.strip() or proc.stdout.strip()}")
    data = json.loads(results.read_text(encoding="utf-8"))
    stats = data["statistics"]
    if stats["ended"] != "completed":
        raise KorvaError(f"{scene.name}: tracing ended early ({stats['ended']})")
    if stats["wall_reflections"] or stats["top_reflections"]:
        raise KorvaError(f"{scene.name}: rays reached the reef, which should be out of reach")
    return data


def sun_value(data, theta_sun):
    """Estimate per unit Ed(air) and its standard error for the Sun at
    theta_sun. The scenes are symmetric about the vertical, so the 24 Sun
    azimuths give 24 estimates from disjoint quads; their mean is taken (the
    standard error as if independent, which slightly overstates it)."""
    rows = [r for r in data["records"]
            if r["thetasun"] == theta_sun and r["phisun"] < 360.0]
    if not rows:
        raise KorvaError(f"no Sun geometry at {theta_sun} degrees")
    values = [r["estimate"] / r["ed_air"] for r in rows]
    errors = [r["standard_error"] / r["ed_air"] for r in rows]
    return (sum(values) / len(values),
            math.sqrt(sum(e * e for e in errors)) / len(errors))


def sky_value(data, per_radiance=False):
    """Estimate under the sky without a Sun, per unit Ed(air), or per unit sky
    radiance (Ed(air) / pi for the uniform sky)."""
    r = data["records"][0]
    scale = r["ed_air"] / math.pi if per_radiance else r["ed_air"]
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
    ref_uncertainty: float = 0.0
    quick: bool = False
    checked: bool = True  # False: plausibility only
    value: float = math.nan
    se: float = math.nan

    def tolerance(self):
        return 4 * self.se + self.ref_uncertainty

    def passed(self):
        return abs(self.value - self.reference) <= self.tolerance()


def mobley_uncertainty(value_text):
    """3 % of the value for the spread of the published models, plus half a unit
    of the last quoted digit."""
    value = float(value_text)
    mantissa = value_text.lower().split("e")[0]
    decimals = len(mantissa.split(".")[1]) if "." in mantissa else 0
    exponent = int(value_text.lower().split("e")[1]) if "e" in value_text.lower() else 0
    return MOBLEY_SPREAD * value + 0.5 * 10.0 ** (exponent - decimals)


def build_cases():
    """The scenes to run and the cases compared."""
    scenes = {}

    def scene(**kw):
        s = Scene(**kw)
        scenes[s.name] = s
        return s.name

    # Clear water just below a level surface: almost no attenuation on the
    # way up (a = 0.001 1/m over 1 mm), and no scattering.
    sun_only = scene(name="sun_flat", title="Sun alone, level surface, plane irradiance at 1 mm",
                     zD=0.001, looks_up=True, isensor=3, iphase=0, a=1e-3, b=0.0, rsky=0.0,
                     rays=20_000_000, quick_rays=2_000_000, seed=1101, z2deep=10.0)
    uniform_ed = scene(name="uniform_ed", title="Uniform sky, level surface, Ed at 1 mm",
                       zD=0.001, looks_up=True, isensor=3, iphase=0, a=1e-3, b=0.0, rsky=1.0,
                       rays=2_000_000, quick_rays=200_000, seed=1201, z2deep=10.0)
    uniform_l = scene(name="uniform_zenith", title="Uniform sky, level surface, zenith radiance",
                      zD=0.001, looks_up=True, isensor=1, fov=1.0, iphase=0, a=1e-3, b=0.0,
                      rsky=1.0, rays=1_000_000, quick_rays=100_000, seed=1301, z2deep=10.0)

    cases = []
    group = "Closed forms: level surface, clear water"
    td = diffuse_transmittance()
    cases.append(Case(group, "Ed(0-)/Ed(air), uniform sky", [uniform_ed],
                      lambda r: sky_value(r[uniform_ed]), td,
                      f"diffuse transmittance of a level surface, n = 1.34 "
                      f"(Fresnel integral {td:.5f}; published 0.9325)", quick=True))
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
                      ref_uncertainty=4e-6 * NWATER**2 * cone, quick=True))
    for theta in (0, 30, 60, 80):
        ref = sun_quad_transmittance(theta)
        point = float(fresnel_transmittance(math.radians(theta)))
        cases.append(Case(group, f"Ed(0-)/Ed(air), Sun at {theta} deg", [sun_only],
                          lambda r, t=theta: sun_value(r[sun_only], t), ref,
                          f"Fresnel transmittance T({theta}) = {point:.5f}, averaged over the "
                          "Sun's quad", quick=True))

    group = "Closed form: isotropic scattering, omega0 = 0.9, far from the surface"
    depths = (10.0, 15.0)
    iso = [scene(name=f"iso_ed_{int(z)}", title=f"Isotropic scattering, Ed at {z:g} m",
                 zD=z, looks_up=True, isensor=3, iphase=1, a=0.1, b=0.9, rsky=1.0,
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
                      f"({kinf:.5f}; published 0.52543)", quick=True))

    # Mobley et al. Problem 2: Petzold particles, c = 1 1/m, the Sun at 60
    # degrees in a black sky; values per unit irradiance normal to the Sun,
    # that is per 0.5 of plane irradiance.
    mobley = {
        (0.9, "Ed"): ("0.413", "0.187", "0.0685"),
        (0.9, "Eou"): ("0.0931", "0.0463", "0.0165"),
        (0.2, "Ed"): ("0.162", "2.27e-3", "1.30e-5"),
    }
    rays = {(0.9, "Ed"): 1_500_000, (0.9, "Eou"): 2_400_000, (0.2, "Ed"): 4_000_000}
    quick = {(0.9, "Ed", 1): 150_000, (0.2, "Ed", 1): 1_000_000}
    ed_runs = {}
    for (w0, kind), values in mobley.items():
        group = f"{MOBLEY}, omega0 = {w0:g}"
        for tau, text in zip((1, 5, 10), values):
            name = scene(name=f"mobley_{kind.lower()}_{int(w0 * 10)}_{tau}",
                         title=f"Petzold, omega0 = {w0:g}, {kind} at tau = {tau}",
                         zD=float(tau), looks_up=kind == "Ed", isensor=3 if kind == "Ed" else 4,
                         iphase=3, a=round(1 - w0, 3), b=w0, rsky=0.0,
                         rays=20_000_000 if w0 == 0.2 and tau > 1 else rays[(w0, kind)],
                         quick_rays=quick.get((w0, kind, tau), 0),
                         seed=3000 + int(w0 * 100) + 10 * tau + (kind == "Eou"),
                         eps=1e-9 if w0 == 0.2 else 1e-6)
            if kind == "Ed":
                ed_runs[(w0, tau)] = name
            cases.append(Case(group, f"{kind}/Ed(air) at tau = {tau}", [name],
                              lambda r, n=name: sun_value(r[n], 60.0), float(text) / 0.5,
                              f"{text} / 0.5", mobley_uncertainty(text) / 0.5,
                              quick=bool(quick.get((w0, kind, tau), 0))))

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
        diff = c.value - c.reference
        pct = 100 * diff / c.reference
        nse = diff / c.se if c.se > 0 else math.inf
        verdict = ("yes" if c.passed() else "**no**") if c.checked else "-"
        rows.append((c.label, fmt(c.reference), c.source, fmt_estimate(c.value, c.se),
                     f"{pct:+.2f}", f"{nse:+.1f}", verdict))
    return rows


def markdown_table(cases):
    head = ("Case", "Reference", "Source", "Korva ± SE", "Diff. %", "Diff. / SE", "Within tolerance")
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    lines += ["| " + " | ".join(row) + " |" for row in table_rows(cases)]
    return "\n".join(lines)


def plain_table(cases):
    lines = []
    for c, row in zip(cases, table_rows(cases)):
        lines.append(f"  {row[0]:<48} ref {row[1]:>10}  korva {row[3]:>24}  "
                     f"{row[4]:>7} %  {row[5]:>6} SE  {row[6]}")
    return "\n".join(lines)


def groups(cases):
    out = {}
    for c in cases:
        out.setdefault(c.group, []).append(c)
    return out


def write_report(path, cases, scenes, rays_used, info, figure):
    parts = [
        "# Validation of Korva",
        "",
        "Korva's estimates against closed forms of radiative transfer and the published "
        "reference solutions of Mobley et al. (1993). Made by `make validate` "
        "(`tools/validate.py`), which builds nothing itself: it runs the built "
        f"`korva --batch` in the per-ray mode on all cores with fixed seeds. Korva "
        f"{info['version']}, {info['threads']} threads, {info['minutes']:.1f} minutes.",
        "",
        "## How the scenes are set up",
        "",
        "- The detector is 10 km from the reef, whose top and wall are black "
        "(`Rtop` = `Rwall` = 0); every run checks that no ray reached it. Rays are killed "
        "50 m below the detector (10 m in the clear-water scenes): infinitely deep water "
        "for these cases.",
        "- The sea surface is level (wind speed 0). The sky is the idealized one with a total "
        "plane irradiance `Edtotl` = 1 above the surface: uniform (`Ccos` = 0, `Rsky` = 1) or "
        "the Sun alone in a black sky (`Rsky` = 0). Estimates are per unit Ed(air); Mobley's "
        "values, per unit irradiance normal to the Sun at 60 degrees, are divided by "
        "Ed(air) = cos 60° = 0.5.",
        "- Korva spreads the direct Sun evenly in radiance over the sky quad that holds it. "
        "The grid has a 2-degree polar cap and 4-degree bands around 30° and 60° and a "
        "2-degree band around 80°, with 24 sectors of 15° centred on the Sun azimuths. The "
        "Fresnel references are the closed-form transmittance averaged over the Sun's quad "
        "in the same way (the point value is given beside it).",
        "- Every scene is symmetric about the vertical, so the 24 Sun azimuths at one "
        "zenith angle give 24 estimates from disjoint quads; the tables give their mean, "
        "with the standard error of a mean of independent estimates.",
        "- Plane irradiance Ed: detector type 3 looking up; upwelling scalar irradiance Eou: "
        "type 4 (hemispherical scalar) looking down; zenith radiance: type 1 with a 1° "
        "half-angle looking up. Optical depth tau = c z with c = 1 1/m.",
        "- Standard errors come from the spread of the estimates of each run's units of 8192 "
        "rays (see the README). An estimate is within tolerance when it differs from its "
        "reference by at most 4 standard errors plus the reference's own uncertainty. For "
        "Mobley's values the uncertainty is 3 % of the value (the spread among the published "
        "models) plus half a unit of the last quoted digit.",
        "",
        f"![Korva against the references]({os.path.relpath(figure, Path(path).parent)})",
        "",
    ]
    for name, members in groups(cases).items():
        parts += [f"## {name}", "", markdown_table(members), ""]
    dim = [c for c in cases if c.label.startswith("Ed/Ed(air) at tau = 10") and "0.2" in c.group]
    deep_dim = (f"{100 * dim[0].se / dim[0].value:.0f} % with {rays_used[dim[0].scenes[0]]:,} rays"
                if dim else "not run here")
    parts += [
        "## Runs",
        "",
        "| Scene | Rays | Seed | Ray-weight cut-off |",
        "|---|---|---|---|",
    ]
    for s in scenes.values():
        if s.name in rays_used:
            parts.append(f"| {s.title} | {rays_used[s.name]:,} | {s.seed} | {s.eps:g} |")
    parts += [
        "",
        "## Notes",
        "",
        "- Korva traces backward towards a Sun that is a single quad of the sky grid, and "
        "draws free paths with the attenuation coefficient c, weighting by omega0 at each "
        "scattering. Where few rays reach the Sun's quad with much weight (Ed at tau = 10 "
        "for omega0 = 0.2, about 2.6e-5 of Ed(air)) the standard error stays large: "
        f"{deep_dim}.",
        "- Spreading the Sun over its 4-degree band (58° to 62°) leaves a bias that grows "
        "with depth. Averaging exp(-Kd mu0 z / mu) over the band, with mu the cosine of the "
        "refracted direction, puts it at about +0.6 % for Ed at tau = 10 and +0.2 % at "
        "tau = 5 for omega0 = 0.2, and below 0.05 % for omega0 = 0.9.",
        "- Kirk's parameterisation gives the mean Kd of the euphotic zone for the Petzold "
        "(San Diego Harbor) phase function; it is shown for plausibility only.",
        "- Not modelled, hence not validated: polarisation, inelastic scattering (Raman, "
        "fluorescence) and a stratified water column (one set of a, b and phase function "
        "for the whole depth).",
        "",
    ]
    Path(path).parent.mkdir(parents=True, exist_ok=True)
    tmp = Path(str(path) + ".tmp")
    tmp.write_text("\n".join(parts), encoding="utf-8")
    tmp.replace(path)


def write_figure(path, cases):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(10, 5.5))
    labels = []
    x = 0
    colours = ["tab:blue", "tab:orange", "tab:green", "tab:red", "tab:purple", "tab:brown"]
    for k, (name, members) in enumerate(groups(cases).items()):
        colour = colours[k % len(colours)]
        for j, c in enumerate(members):
            ratio = c.value / c.reference
            err = c.se / abs(c.reference)
            band = c.ref_uncertainty / abs(c.reference)
            if band > 0:
                ax.add_patch(plt.Rectangle((x - 0.35, 1 - band), 0.7, 2 * band,
                                           color="0.85", zorder=0))
            marker = "o" if c.checked else "D"
            ax.errorbar(x, ratio, yerr=err, fmt=marker, color=colour, capsize=3,
                        label=name if j == 0 else None, mfc="white" if not c.checked else colour)
            labels.append(c.label)
            x += 1
        x += 0.5
    ax.axhline(1.0, color="black", lw=0.8)
    positions = []
    x = 0
    for members in groups(cases).values():
        positions += [x + i for i in range(len(members))]
        x += len(members) + 0.5
    ax.set_xticks(positions)
    ax.set_xticklabels(labels, rotation=70, ha="right", fontsize=7)
    ax.set_ylabel("Korva / reference")
    ax.set_title("Korva against closed forms, Mobley et al. (1993) and Kirk's Kd\n"
                 "error bars: 1 standard error; grey: the reference's own uncertainty",
                 fontsize=10)
    ax.legend(fontsize=7, loc="best")
    ax.grid(axis="y", alpha=0.3)
    fig.tight_layout()
    Path(path).parent.mkdir(parents=True, exist_ok=True)
    tmp = Path(str(path) + ".tmp.png")
    fig.savefig(tmp, dpi=110, metadata={"Software": None})
    tmp.replace(path)
    plt.close(fig)


# --- main ------------------------------------------------------------------

def default_korva():
    for candidate in (ROOT / "build" / "korva", ROOT / "build-test" / "korva"):
        if candidate.exists():
            return candidate
    return ROOT / "build" / "korva"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true",
                        help="a few cases with fewer rays; print the table, write nothing")
    parser.add_argument("--korva", type=Path, default=None,
                        help="the korva program (default build/korva, else build-test/korva)")
    parser.add_argument("--threads", type=int, default=0, help="threads per run (0: all cores)")
    parser.add_argument("--report", type=Path, default=None,
                        help="the Markdown report (default docs/validation.md; none in --quick)")
    parser.add_argument("--figure", type=Path, default=None,
                        help="the figure (default docs/images/validation.png; none in --quick)")
    parser.add_argument("--keep", type=Path, default=None,
                        help="keep the working layouts in this folder")
    args = parser.parse_args(argv)

    # Absolute: the runs start in folders of their own.
    korva = Path(args.korva).resolve() if args.korva else default_korva()
    if not Path(korva).is_file():
        print(f"validate.py: no korva program at {korva}; build it (make build) or give "
              "--korva PATH", file=sys.stderr)
        return 2
    report = args.report or (None if args.quick else ROOT / "docs" / "validation.md")
    figure = args.figure or (None if args.quick else ROOT / "docs" / "images" / "validation.png")

    scenes, cases = build_cases()
    if args.quick:
        cases = [c for c in cases if c.quick]
    needed = {n for c in cases for n in c.scenes}
    rays_used = {n: (scenes[n].quick_rays if args.quick else scenes[n].rays) for n in needed}

    start = time.monotonic()
    results = {}
    workdir = args.keep or Path(tempfile.mkdtemp(prefix="korva-validate-"))
    try:
        for name in [n for n in scenes if n in needed]:
            t0 = time.monotonic()
            results[name] = run_scene(korva, scenes[name], rays_used[name], args.threads, workdir)
            print(f"  {name}: {rays_used[name]:,} rays, {time.monotonic() - t0:.1f} s",
                  file=sys.stderr, flush=True)
    except KorvaError as e:
        print(f"validate.py: {e}", file=sys.stderr)
        return 1
    finally:
        if args.keep is None:
            shutil.rmtree(workdir, ignore_errors=True)

    for c in cases:
        c.value, c.se = c.measure(results)
    for name, members in groups(cases).items():
        print(name)
        print(plain_table(members))
    failed = [c for c in cases if c.checked and not c.passed()]
    info = {"version": next(iter(results.values()))["korva"]["version"],
            "threads": next(iter(results.values()))["korva"]["threads"],
            "minutes": (time.monotonic() - start) / 60}
    if figure is not None:
        write_figure(figure, cases)
    if report is not None:
        write_report(report, cases, scenes, rays_used, info, figure or Path("validation.png"))
    if failed:
        print(f"validate.py: {len(failed)} estimate(s) outside tolerance: "
              + "; ".join(c.label for c in failed), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
