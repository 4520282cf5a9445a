"""Independent references for the validation suite (tools/validate.py).

Closed forms and quadratures of radiative transfer, and a small forward Monte
Carlo of the rough sea surface, written from the physics alone: nothing here
calls or reads Korva's code. Directions in water use Korva's frame: z is depth
(positive down), x points from the reef wall into open water.
"""

import functools
import math

import numpy as np

NWATER = 1.34
THETA_CRIT = math.asin(1.0 / NWATER)  # edge of Snell's window in water [rad]


# --- the level surface -------------------------------------------------------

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


def fresnel_cosines(cos_i, cos_t, n1, n2):
    """Fresnel reflectance of unpolarized light going from index n1 into n2,
    from the cosines of incidence and refraction."""
    rs = (n1 * cos_i - n2 * cos_t) / (n1 * cos_i + n2 * cos_t)
    rp = (n2 * cos_i - n1 * cos_t) / (n2 * cos_i + n1 * cos_t)
    return 0.5 * (rs * rs + rp * rp)


def water_radiance_factor(mu_w):
    """In-water radiance of a downward direction whose cosine from the nadir is
    mu_w, per unit sky radiance under a uniform sky seen through a level
    surface: n^2 T inside Snell's window, 0 outside (no light comes from below
    in non-scattering water over black depths)."""
    mu_w = np.asarray(mu_w, dtype=float)
    sin_w = np.sqrt(np.clip(1.0 - mu_w * mu_w, 0.0, 1.0))
    inside = sin_w * NWATER < 1.0
    theta_air = np.arcsin(np.minimum(NWATER * sin_w, 1.0))
    return np.where(inside & (mu_w > 0), NWATER**2 * fresnel_transmittance(theta_air), 0.0)


@functools.lru_cache(maxsize=None)
def _legendre(n):
    return np.polynomial.legendre.leggauss(n)


def gauss(n, lo, hi):
    """Gauss-Legendre nodes and weights on (lo, hi)."""
    x, w = _legendre(n)
    return 0.5 * (hi - lo) * x + 0.5 * (hi + lo), 0.5 * (hi - lo) * w


def window_grid(n_mu=400, n_phi=400):
    """Quadrature over Snell's window: downward directions (travel) with
    cos(nadir angle) from cos(theta_crit) to 1; returns the unit vectors and
    solid-angle weights."""
    mu, wmu = gauss(n_mu, math.cos(THETA_CRIT), 1.0)
    phi, wphi = gauss(n_phi, 0.0, 2 * math.pi)
    M, P = np.meshgrid(mu, phi, indexing="ij")
    S = np.sqrt(1 - M * M)
    vec = np.stack([S * np.cos(P), S * np.sin(P), M], axis=-1)
    return vec, np.outer(wmu, wphi)


def uniform_sky_radiance(theta_bounds_deg):
    """Radiance of Korva's uniform sky per unit Ed(air): the sky is scaled so
    that its quads, each weighted by its band's mean cosine (1 for the polar
    cap), give Ed(air); the cap's weight 1 makes the sum a little above pi."""
    mu = np.cos(np.radians(theta_bounds_deg))
    cap = 2 * math.pi * (1 - mu[1])
    bands = np.sum((mu[1:-1] + mu[2:]) / 2 * (mu[1:-1] - mu[2:])) * 2 * math.pi
    return 1.0 / (cap + bands)


def cone_directions(axis_theta, axis_phi, fov_deg, n_r=4, n_az=8):
    """Directions of a top-hat radiance sensor's cone with their weights: the
    response is cosine-weighted, sin^2 of the off-axis angle uniform up to
    sin^2 FOVhalf (Gauss in sin^2), azimuth uniform."""
    s2, ws2 = gauss(n_r, 0.0, math.sin(math.radians(fov_deg)) ** 2)
    az = (np.arange(n_az) + 0.5) * 2 * math.pi / n_az
    dirs, weights = [], []
    for q, wq in zip(s2, ws2):
        for a in az:
            dirs.append(rotate(axis_theta, axis_phi, math.asin(math.sqrt(q)), a))
            weights.append(wq / n_az)
    w = np.array(weights)
    return np.array(dirs), w / w.sum()


def rotate(theta, phi, theta_off, phi_off):
    """Unit vector at (theta_off, phi_off) about the axis (theta, phi)."""
    axis = np.array([math.sin(theta) * math.cos(phi), math.sin(theta) * math.sin(phi),
                     math.cos(theta)])
    helper = np.array([0.0, 0.0, 1.0]) if abs(axis[2]) < 0.9 else np.array([1.0, 0.0, 0.0])
    e1 = np.cross(axis, helper)
    e1 /= np.linalg.norm(e1)
    e2 = np.cross(axis, e1)
    return (math.cos(theta_off) * axis + math.sin(theta_off) * (math.cos(phi_off) * e1
                                                                + math.sin(phi_off) * e2))


# --- the reef ----------------------------------------------------------------

def wall_irradiance(depth, a, n_mu=400):
    """Irradiance on the reef wall (the plane x = 0, facing +x) at `depth` per
    unit sky radiance, uniform sky, level surface, non-scattering water of
    absorption a. The wall sees the half of Snell's window over open water
    (x > 0): E = int n^2 T(theta_air) exp(-a depth / mu) u_x dOmega over the
    directions arriving from there. With u_x = sin(theta_w) cos(psi) the
    azimuth integral over the half window is 2, leaving
    2 int n^2 T exp(-a depth/mu) sin^2(theta_w) dtheta_w over (0, theta_crit)."""
    th, w = gauss(n_mu, 0.0, THETA_CRIT)
    mu = np.cos(th)
    f = water_radiance_factor(mu) * np.exp(-a * depth / mu) * np.sin(th) ** 2
    return 2.0 * float(np.sum(w * f))


def wall_radiance(rwall, x_detector, z_detector, axis_theta, axis_phi, fov_deg, a, ztop):
    """Radiance of a Lambertian wall of reflectance rwall seen by a top-hat
    radiance sensor at (x_detector, 0, z_detector) looking along its axis, per
    unit sky radiance: R E(depth) / pi at each point the cone meets, attenuated
    by exp(-a d) over the distance d from the detector."""
    dirs, weights = cone_directions(axis_theta, axis_phi, fov_deg)
    total = 0.0
    for d, w in zip(dirs, weights):
        if d[0] >= 0:
            raise ValueError("the sensor's cone must point at the wall")
        dist = x_detector / -d[0]
        depth = z_detector + dist * d[2]
        if depth <= ztop:
            raise ValueError("the sensor's cone must meet the wall below the reef top")
        total += w * math.exp(-a * dist) * rwall * wall_irradiance(depth, a) / math.pi
    return total


def top_irradiance(ztop, a, n_mu=400):
    """Downward plane irradiance on the reef top at depth ztop per unit sky
    radiance, uniform sky, level surface, before any light comes back from the
    surface: int n^2 T exp(-a ztop / mu) mu dOmega over Snell's window."""
    mu, w = gauss(n_mu, math.cos(THETA_CRIT), 1.0)
    return 2 * math.pi * float(np.sum(w * water_radiance_factor(mu) * np.exp(-a * ztop / mu) * mu))


def surface_albedo_from_below(ztop, a, n_mu=400):
    """Fraction of the light leaving a Lambertian reef top upward that the
    level surface sends back down onto it, with absorption over the round trip
    of 2 ztop / mu: int 2 mu R(mu) exp(-2 a ztop / mu) dmu, R the Fresnel
    reflectance from below (1 beyond the critical angle)."""
    total = 0.0
    for lo, hi in ((0.0, math.cos(THETA_CRIT)), (math.cos(THETA_CRIT), 1.0)):
        mu, w = gauss(n_mu, lo, hi)
        sin_t = np.minimum(NWATER * np.sqrt(1 - mu * mu), 1.0)
        cos_t = np.sqrt(1 - sin_t * sin_t)
        r = np.where(sin_t >= 1.0, 1.0, fresnel_cosines(mu, cos_t, NWATER, 1.0))
        total += float(np.sum(w * 2 * mu * r * np.exp(-2 * a * ztop / np.maximum(mu, 1e-300))))
    return total


def top_radiance(rtop, height, fov_deg, ztop, a):
    """Radiance of a Lambertian reef top of reflectance rtop at depth ztop seen
    from `height` above it by a top-hat radiance sensor looking straight down,
    per unit sky radiance, far from the reef's edge: R Ed / pi, where Ed sums
    the light through the surface and every return from the surface, the
    geometric series of an infinite plane under a level surface,
    Ed = Ed0 / (1 - R r_s)."""
    ed = top_irradiance(ztop, a) / (1 - rtop * surface_albedo_from_below(ztop, a))
    dirs, weights = cone_directions(0.0, 0.0, fov_deg)
    atten = float(np.sum(weights * np.exp(-a * height / dirs[:, 2])))
    return atten * rtop * ed / math.pi


# --- the TSRB sensor -----------------------------------------------------------

# The sensor's angular response as its maker characterised it: the fraction
# of the response within each off-axis angle, 0 to 25 degrees by 1 degree.
TSRB_CUMULATIVE = (0.0, 0.011312, 0.0446613, 0.0977818, 0.167598, 0.249856, 0.341808,
                   0.440393, 0.542227, 0.64353, 0.739478, 0.824003, 0.892851, 0.941734,
                   0.967461, 0.974273, 0.980315, 0.983092, 0.985282, 0.987286, 0.990051,
                   0.990227, 0.990564, 0.992356, 0.995, 1.0)


def tsrb_reading(axis_nadir_deg, a=0.0, depth=0.0, n_u=4000, n_az=360):
    """TSRB reading per unit sky radiance under a uniform sky through a level
    surface, the sensor at `depth` looking up along the direction axis_nadir_deg
    from the nadir (180: the zenith): the in-water radiance n^2 T (0 outside
    Snell's window) averaged over the response. Between the tabulated angles
    the response's cumulative fraction is taken as linear in the angle; the
    reading is the mean over that distribution and a uniform azimuth."""
    cum = np.array(TSRB_CUMULATIVE)
    angles = np.radians(np.arange(len(cum), dtype=float))
    u = (np.arange(n_u) + 0.5) / n_u
    off = np.interp(u, cum, angles)
    az = (np.arange(n_az) + 0.5) * 2 * math.pi / n_az
    ax = math.radians(axis_nadir_deg)
    # Cosine of the nadir angle of the viewing direction; the light travels the
    # other way, so its cosine from the nadir is minus that.
    O, A = np.meshgrid(off, az, indexing="ij")
    cz = math.cos(ax) * np.cos(O) - math.sin(ax) * np.sin(O) * np.cos(A)
    mu_light = -cz
    f = water_radiance_factor(mu_light)
    if a > 0:
        f = f * np.exp(-a * depth / np.maximum(mu_light, 1e-12))
    return float(np.mean(f))


# --- the Fournier-Forand phase function ---------------------------------------

def ff_phase(psi, n, mu):
    """Fournier-Forand phase function [1/sr] (Fournier and Forand 1994, in the
    form of Mobley et al. 2002, Appl. Opt. 41(6)) at scattering angles psi [rad]."""
    psi = np.asarray(psi, dtype=float)
    nu = (3 - mu) / 2
    s2 = np.sin(psi / 2) ** 2
    delta = 4 * s2 / (3 * (n - 1) ** 2)
    d180 = 4 / (3 * (n - 1) ** 2)
    dn = delta ** nu
    with np.errstate(divide="ignore", invalid="ignore"):
        main = (nu * (1 - delta) - (1 - dn) + (delta * (1 - dn) - nu * (1 - delta)) / s2) / (
            4 * math.pi * (1 - delta) ** 2 * dn)
    back = (1 - d180**nu) / (16 * math.pi * (d180 - 1) * d180**nu) * (3 * np.cos(psi) ** 2 - 1)
    return main + back


def single_scattering_radiance(view, z_detector, a, b, phase, n_mu=300, n_phi=600):
    """Radiance seen along the unit vector `view` (the direction the sensor
    looks; z down) at depth z_detector, per unit sky radiance, in single
    scattering under a uniform sky through a level surface. The line of sight
    runs to the surface and, if it meets it outside Snell's window, on after
    the total reflection there (a view inside the window is not handled);
    along each leg the light of the window, n^2 T exp(-c z / mu'), is scattered
    into the line of sight with b phase(psi), and attenuated by exp(-c s) on
    the way back. The path integral along a leg is done in closed form for
    each direction of the window."""
    c = a + b
    vec, w = window_grid(n_mu, n_phi)
    mu_l = vec[..., 2]
    source = water_radiance_factor(mu_l) * w
    legs = []
    v = np.asarray(view, dtype=float)
    if v[2] >= 0:
        legs.append((v, z_detector, math.inf, 0.0))
    else:
        if math.sqrt(1 - v[2] ** 2) * NWATER < 1:
            raise ValueError("a view inside Snell's window sees the sky itself")
        s1 = z_detector / -v[2]
        legs.append((v, z_detector, s1, 0.0))
        legs.append((np.array([v[0], v[1], -v[2]]), 0.0, math.inf, s1))
    total = 0.0
    for d, z0, length, before in legs:
        # Light travelling along `vec` scattered into the travel direction -d.
        cos_psi = np.clip(-(vec @ d), -1.0, 1.0)
        k = 1.0 + d[2] / mu_l  # path along the leg, in units of c, per unit s
        along = np.exp(-c * z0 / mu_l) * np.where(
            np.isinf(length), 1.0 / (c * k), -np.expm1(-c * length * k) / (c * k))
        total += math.exp(-c * before) * b * float(np.sum(source * phase(np.arccos(cos_psi))
                                                          * along))
    return total


# --- the rough sea: a forward Monte Carlo ----------------------------------------

def sun_photons(rng, theta_lo_deg, theta_hi_deg, photons, azimuths):
    """Sun photons spread evenly in radiance over the band (theta_lo, theta_hi)
    of zenith angles, over all azimuths or the 15-degree sectors about
    `azimuths`: their cosines mu and travel directions (rows, z down).
    Uniform radiance over the band: photons through a horizontal plane have a
    density in mu proportional to mu, so mu^2 is uniform."""
    mu_hi, mu_lo = math.cos(math.radians(theta_lo_deg)), math.cos(math.radians(theta_hi_deg))
    mu = np.sqrt(mu_lo**2 + (mu_hi**2 - mu_lo**2) * rng.random(photons))
    if azimuths is None:
        phi = 2 * math.pi * rng.random(photons)
    else:
        centre = np.radians(np.asarray(azimuths, dtype=float))[
            rng.integers(0, len(azimuths), photons)]
        phi = centre + math.radians(15.0) * (rng.random(photons) - 0.5)
    st = np.sqrt(1 - mu * mu)
    return mu, np.stack([-st * np.cos(phi), -st * np.sin(phi), mu], axis=-1)


def rough_sea_forward(theta_lo_deg, theta_hi_deg, wind, photons, seed, shadowing=False,
                      azimuths=None, max_bounces=10):
    """Plane irradiance just below a wind-roughened surface per unit Ed(air),
    for a Sun spread evenly in radiance over the band (theta_lo, theta_hi) of
    zenith angles and all azimuths: a forward Monte Carlo of Sun photons.

    Model: facet slopes Gaussian with the Cox-Munk clean-surface variances
    0.00316 W (along the wind, +x) and 0.00192 W (across); the Sun lights each
    facet in proportion to its area projected across the beam, and not from
    behind; the light splits by the Fresnel reflectance of unpolarized light,
    the transmitted part entering the water and adding to Ed(0-) (no light
    leaves the water again in this model). Without shadowing every facet is
    lit, so at grazing Suns the facets receive more than the beam brings
    (their mean projected area exceeds the horizontal area); with shadowing
    the lit facets are drawn by their projected area and share exactly the
    beam's power, the hidden part going to none. A reflected photon that still
    points down meets another facet (drawn by projected area, up to
    max_bounces times). Not modelled: masking of the light leaving a facet,
    and transmitted light that meets the surface again from below.

    azimuths: None for a Sun at every azimuth, else the centres [deg] of the
    15-degree sectors it is spread over (equal shares), measured from the
    direction the wind blows toward.

    Returns (t1, t1_se, t2, t2_se): the part transmitted at the first facet
    and the part transmitted after reflections that still pointed down, each
    with its standard error."""
    rng = np.random.default_rng(seed)
    su, sc = math.sqrt(0.00316 * wind), math.sqrt(0.00192 * wind)
    mu, d = sun_photons(rng, theta_lo_deg, theta_hi_deg, photons, azimuths)
    if shadowing:
        n_up = draw_facets(rng, d, su, sc)
        weight = np.ones(photons)
    else:
        # Every facet lit: facets from the slope law, each photon weighted by
        # its facet's projected area over the horizontal area it covers.
        sx, sy = su * rng.standard_normal(photons), sc * rng.standard_normal(photons)
        norm = np.sqrt(sx * sx + sy * sy + 1)
        n_up = np.stack([sx, sy, -np.ones(photons)], axis=-1) / norm[:, None]
        weight = np.maximum(-np.einsum("ij,ij->i", d, n_up), 0.0) * norm / mu
    idx = np.arange(photons)  # the photon each live part belongs to
    first = np.zeros(photons)
    later = np.zeros(photons)
    for bounce in range(max_bounces + 1):
        if bounce > 0:
            n_up = draw_facets(rng, d, su, sc)  # unit normals pointing up into the air
        cos_i = np.abs(np.einsum("ij,ij->i", d, n_up))
        sin_t = np.sqrt(np.clip(1 - cos_i**2, 0, 1)) / NWATER
        cos_t = np.sqrt(1 - sin_t**2)
        r = fresnel_cosines(cos_i, cos_t, 1.0, NWATER)
        np.add.at(first if bounce == 0 else later, idx, weight * (1 - r))
        d = d + 2 * cos_i[:, None] * n_up
        weight = weight * r
        down = (d[:, 2] > 0) & (weight > 0)
        d, weight, idx = d[down], weight[down], idx[down]
        if idx.size == 0:
            break
    root_n = math.sqrt(photons)
    return (float(first.mean()), float(first.std(ddof=1) / root_n),
            float(later.mean()), float(later.std(ddof=1) / root_n))


def smith_masked(rng, d, su, sc, into_air):
    """Whether each part leaving the surface along d (rows, z down) meets
    another wave: always when it points back at the surface, else with the
    probability Lambda / (1 + Lambda) of Smith's masking function for the
    Gaussian slopes (variance along the part's azimuth)."""
    mu = -d[:, 2] if into_air else d[:, 2]
    s2 = (su * d[:, 0]) ** 2 + (sc * d[:, 1]) ** 2
    with np.errstate(divide="ignore", invalid="ignore"):
        nu = mu / np.sqrt(2 * s2)
        lam = (np.exp(-nu * nu) / (nu * math.sqrt(math.pi)) - np.vectorize(math.erfc, otypes=[float])(nu)) / 2
    lam = np.where((s2 > 0) & (mu > 0), np.nan_to_num(lam, nan=0.0, posinf=0.0), 0.0)
    return (mu <= 0) | (rng.random(len(d)) * (1 + lam) < lam)


def rough_sea_complete(theta_lo_deg, theta_hi_deg, wind, photons, seed, azimuths=None,
                       max_facets=40):
    """Plane irradiance just below a wind-roughened surface per unit Ed(air)
    for a Sun spread evenly in radiance over the band (theta_lo, theta_hi) of
    zenith angles (and all azimuths, or the 15-degree sectors about
    `azimuths`): a forward Monte Carlo of Sun photons through the complete
    surface.

    Model: facet slopes Gaussian with the Cox-Munk clean-surface variances
    0.00316 W (along the wind, +x) and 0.00192 W (across); a photon meets a
    facet in proportion to its area projected across the photon's path and
    never from behind, from the air or from the water; it is reflected with
    the Fresnel reflectance of unpolarized light, else refracted; every part
    leaving a facet meets another wave when it points back at the surface, and
    otherwise with Smith's masking probability, and goes on there; a part
    leaving into the water unmasked adds to Ed(0-), one leaving into the air
    unmasked goes to the sky. Each photon follows one path (the branch chosen
    by the Fresnel reflectance, masking by its probability), so a photon ends
    whole in the water or in the sky; after max_facets facets it is dropped
    (counted).

    Returns (t1, t1_se, t2, t2_se, dropped): the share entering the water
    straight through the first facet and the share entering by every other
    path, each with its standard error, and the share dropped."""
    rng = np.random.default_rng(seed)
    su, sc = math.sqrt(0.00316 * wind), math.sqrt(0.00192 * wind)
    mu, d = sun_photons(rng, theta_lo_deg, theta_hi_deg, photons, azimuths)
    in_air = np.ones(photons, dtype=bool)  # the next facet is met from the air
    idx = np.arange(photons)
    direct = np.zeros(photons)
    later = np.zeros(photons)
    for facet in range(max_facets):
        # Facets facing the photon: for one in the water, those facing -d's reverse.
        n_up = draw_facets(rng, np.where(in_air[:, None], d, -d), su, sc)
        m = np.where(in_air[:, None], n_up, -n_up)  # the normal on the photon's side
        c = -np.einsum("ij,ij->i", d, m)
        eta = np.where(in_air, 1 / NWATER, NWATER)
        sin_t2 = eta * eta * np.clip(1 - c * c, 0, 1)
        tir = sin_t2 >= 1
        cos_t = np.sqrt(np.clip(1 - sin_t2, 0, 1))
        r = np.where(tir, 1.0,
                     fresnel_cosines(c, cos_t, np.where(in_air, 1.0, NWATER),
                                     np.where(in_air, NWATER, 1.0)))
        refract = rng.random(len(d)) >= r
        t = eta[:, None] * d + (eta * c - cos_t)[:, None] * m
        rr = d + 2 * c[:, None] * m
        d = np.where(refract[:, None], t, rr)
        in_air = in_air != refract  # a refraction changes the medium
        again = np.empty(len(d), dtype=bool)
        again[in_air] = smith_masked(rng, d[in_air], su, sc, True)
        again[~in_air] = smith_masked(rng, d[~in_air], su, sc, False)
        entered = ~again & ~in_air
        if facet == 0:
            np.add.at(direct, idx[entered], 1.0)
        else:
            np.add.at(later, idx[entered], 1.0)
        d, in_air, idx = d[again], in_air[again], idx[again]
        if idx.size == 0:
            break
    root_n = math.sqrt(photons)
    return (float(direct.mean()), float(direct.std(ddof=1) / root_n),
            float(later.mean()), float(later.std(ddof=1) / root_n), idx.size / photons)


def draw_facets(rng, d, su, sc):
    """Facet normals for photons travelling along d (rows, z down), chosen by
    the facet's area projected across d, by rejection from the slope law."""
    m = len(d)
    normals = np.empty((m, 3))
    todo = np.arange(m)
    while todo.size:
        sx = su * rng.standard_normal(todo.size)
        sy = sc * rng.standard_normal(todo.size)
        # Surface z = -(sx x + sy y) in depth; upward normal (sx, sy, -1)/norm
        # in Korva's frame (z down).
        norm = np.sqrt(sx * sx + sy * sy + 1)
        nvec = np.stack([sx, sy, -np.ones_like(sx)], axis=-1) / norm[:, None]
        dd = d[todo]
        seen = -np.einsum("ij,ij->i", dd, nvec) * norm  # projected area over horizontal area
        bound = dd[:, 2] + 6 * np.sqrt((dd[:, 0] * su) ** 2 + (dd[:, 1] * sc) ** 2)
        ok = rng.random(todo.size) * bound <= seen
        normals[todo[ok]] = nvec[ok]
        todo = todo[~ok]
    return normals
