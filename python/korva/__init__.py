"""Korva in process: what an underwater light sensor beside a coral reef wall
reads, for 201 Sun positions, by backward Monte Carlo ray tracing.

run() makes one run and returns its estimate table as numpy arrays;
Result.to_xarray() and Result.to_netcdf() give it as labelled arrays; sweep()
runs one parameter over several values into one Dataset; read_defaults() and
write_defaults() handle defaults files; parameters() lists the run parameters;
sun_track() gives a day's Sun positions for run(suns=...).
"""

import json
import sys
from collections.abc import Iterable, Mapping

from ._korva import (Result, __version__, parameters, read_defaults, run, stop, sun_track,
                     write_defaults)

__all__ = ["Result", "__version__", "parameters", "read_defaults", "run", "stop", "sun_track",
           "sweep", "write_defaults"]

# The table's Sun geometries: the zenith Sun, then zenith angles 10 to 80
# degrees by 10 at azimuths 0 to 360 by 15 [deg].
SUN_ZENITHS = [0.0] + [10.0 * k for k in range(1, 9)]
SUN_AZIMUTHS = [15.0 * k for k in range(25)]


def _attribute(value):
    """A value NetCDF can hold as an attribute: numbers and texts as they are,
    anything else (None, lists, dicts, booleans) as its JSON text."""
    if isinstance(value, bool) or value is None or isinstance(value, (list, dict)):
        return json.dumps(value)
    return value


def _attributes(result):
    attrs = {"quantity": result.quantity, "units": result.units, "ended": result.ended,
             "streams": result.streams, "threads": result.threads,
             "korva_version": result.version}
    if result.measure is not None:
        attrs["measure"] = result.measure
        attrs["measure_quantity"] = result.measure_quantity
    if result.spectral is not None:
        # Where a spectral run's optics and sky came from.
        attrs["spectral_water"] = result.spectral["water"]
        attrs["spectral_sky"] = result.spectral["sky"]
    for group, values in (("input", result.inputs), ("provenance", result.provenance)):
        for name, value in values.items():
            attrs[f"{group}_{name}"] = _attribute(value)
    return attrs


def _grid(result, values, fill):
    """The 201 table values on (sun_zenith, sun_azimuth), each value a number
    or a record's row (of bands): the zenith Sun has no azimuth, so its one
    value stands at every azimuth."""
    import numpy as np

    grid = np.full((len(SUN_ZENITHS), len(SUN_AZIMUTHS)) + values.shape[1:], fill,
                   dtype=values.dtype)
    rows = {z: k for k, z in enumerate(SUN_ZENITHS)}
    columns = {a: k for k, a in enumerate(SUN_AZIMUTHS)}
    for theta, phi, value in zip(result.thetasun, result.phisun, values):
        if theta == 0.0:
            grid[0, :] = value
        else:
            grid[rows[float(theta)], columns[float(phi)]] = value
    return grid


def _utc(times):
    """datetimes as numpy's datetime64 in UTC (one without a zone taken as UTC)."""
    import datetime

    import numpy as np

    return np.array([t.astimezone(datetime.timezone.utc).replace(tzinfo=None)
                     if t.tzinfo is not None else t for t in times], dtype="datetime64[ns]")


# PAR and the daily light integral of the plane irradiance looking up, by
# the CF standard names; the other quantities have no standard name.
_PAR_IN_WATER = "downwelling_photosynthetic_photon_flux_in_sea_water"
_PAR_IN_AIR = "surface_downwelling_photosynthetic_photon_flux_in_air"


def _cf_units(units):
    """The results file's photon units in CF's notation: umol/(m^2 s sr) as
    umol m-2 s-1 sr-1."""
    return {"umol/(m^2 s)": "umol m-2 s-1", "umol/(m^2 s sr)": "umol m-2 s-1 sr-1"}[units]


def _spectral_variables(self, dims, place):
    """A spectral run's variables on the record dimensions `dims` and
    wavelength, each record's values put in place by `place`: the spectrum
    and its standard errors, each band's optics and sky, PAR in the water and
    above it, and the daily light integrals as scalars: (data, coordinates),
    both empty for a run of one wavelength."""
    import numpy as np

    if self.wavelengths is None:
        return {}, {}
    bands = self.spectral["bands"]

    def band_values(key):
        return np.array([np.nan if b[key] is None else b[key] for b in bands], dtype=float)

    quantity = self.measure_quantity or self.quantity
    data = {
        "spectrum": (dims + ("wavelength",), place(self.spectrum, np.nan),
                     {"units": self.units, "long_name": f"{quantity} by wavelength"}),
        "spectrum_standard_error": (
            dims + ("wavelength",), place(self.spectrum_standard_error, np.nan),
            {"units": self.units,
             "long_name": f"standard error (1 sigma) of the {quantity} by wavelength"}),
    }
    for key, name, units, long_name in (
            ("a", "band_a", "m-1", "absorption coefficient of the water"),
            ("b_water", "band_b_water", "m-1", "scattering coefficient of pure sea water"),
            ("b_particles", "band_b_particles", "m-1", "scattering coefficient of particles"),
            ("Rtop", "band_rtop", "1", "reflectance of the reef top"),
            ("Rwall", "band_rwall", "1", "reflectance of the wall"),
            ("Ed_direct_air", "band_ed_direct_air", "W/(m^2 nm)",
             "direct Sun irradiance onto the sea surface"),
            ("Ed_diffuse_air", "band_ed_diffuse_air", "W/(m^2 nm)",
             "diffuse sky irradiance onto the sea surface")):
        data[name] = ("wavelength", band_values(key), {"units": units, "long_name": long_name})
    if self.par is not None:
        units = _cf_units(self.par_units)
        par = {"units": units,
               "long_name": f"photosynthetically available radiation (400-700 nm) of the "
                            f"{quantity}"}
        error = {"units": units, "long_name": f"standard error (1 sigma) of the {par['long_name']}"}
        # Ed by name, or a plane sensor (isensor 3) facing straight up.
        if self.measure == "Ed" or (self.inputs["isensor"] == 3 and self.inputs["thetaD"] == 180):
            par["standard_name"] = _PAR_IN_WATER
            error["standard_name"] = f"{_PAR_IN_WATER} standard_error"
        par["ancillary_variables"] = "par_standard_error"
        data["par"] = (dims, place(self.par, np.nan), par)
        data["par_standard_error"] = (dims, place(self.par_standard_error, np.nan), error)
        data["par_air"] = (dims, place(self.par_air, np.nan),
                           {"units": "umol m-2 s-1", "standard_name": _PAR_IN_AIR,
                            "long_name": "photosynthetically available radiation (400-700 nm) "
                                         "of the downwelling plane irradiance above the surface"})
    day = "mol m-2 d-1" if self.par_units == "umol/(m^2 s)" else "mol m-2 d-1 sr-1"
    for name, value, units, long_name in (
            ("dli", self.dli, day, f"daily light integral of the {quantity}"),
            ("dli_standard_error", self.dli_standard_error, day,
             f"standard error (1 sigma) of the daily light integral of the {quantity}"),
            ("dli_air", self.dli_air, "mol m-2 d-1",
             "daily light integral of the downwelling plane irradiance above the surface")):
        if value is not None:
            data[name] = ((), value, {"units": units, "long_name": long_name})
    coords = {"wavelength": ("wavelength", self.wavelengths,
                             {"units": "nm", "standard_name": "radiation_wavelength",
                              "long_name": "wavelength of the band"})}
    return data, coords


def _to_xarray(self):
    """The estimates and standard errors as an xarray Dataset on the
    coordinates sun_zenith and sun_azimuth [deg] (the zenith Sun's values stand
    at every azimuth; Sun directions off the grid, as given with suns=, on a
    dimension sun with those coordinates, and time when suns= gave each its
    time), with Nsunquad and Ed(air); the inputs (input_*), the
    provenance (provenance_*) and the run's units, streams and ending as
    attributes.

    A spectral run adds the coordinate wavelength [nm] (standard_name
    radiation_wavelength), spectrum and spectrum_standard_error on the Sun
    coordinates and wavelength (the estimate's units, per nm), each band's
    optics and sky (band_a, band_b_water, band_b_particles [m-1], band_rtop,
    band_rwall, band_ed_direct_air, band_ed_diffuse_air [W/(m^2 nm)]), the
    sources as the attributes spectral_water and spectral_sky, and when the
    bands span 400-700 nm par, par_standard_error and par_air [umol m-2 s-1;
    umol m-2 s-1 sr-1 for a radiance sensor] with CF names (par of Ed as
    downwelling_photosynthetic_photon_flux_in_sea_water, par_air as
    surface_downwelling_photosynthetic_photon_flux_in_air; other quantities
    a long_name alone), and the scalars dli, dli_standard_error and dli_air
    [mol m-2 d-1] when the run has them. Needs Debian's python3-xarray."""
    import xarray as xr

    estimate_attrs = {"units": self.units, "long_name": self.quantity}
    on_grid = len(self.thetasun) == 201 and all(
        float(t) in SUN_ZENITHS and float(p) in SUN_AZIMUTHS
        for t, p in zip(self.thetasun, self.phisun))
    if not on_grid:
        # Sun directions of the caller's (suns=) or a computed Sun: one
        # record per direction, in order, labelled by its zenith and azimuth.
        data = {
            "estimate": ("sun", self.estimate, estimate_attrs),
            "standard_error": ("sun", self.standard_error,
                               {"units": self.units,
                                "long_name": f"standard error (1 sigma) of the {self.quantity}"}),
            "nsunquad": ("sun", self.nsunquad, {"long_name": "rays tallied in the Sun's sky quad"}),
            "ed_air": ("sun", self.ed_air,
                       {"units": "W/(m^2 nm)",
                        "long_name": "Sun and sky irradiance onto the sea surface"}),
        }
        coords = {"sun_zenith": ("sun", self.thetasun, {"units": "degree",
                                                        "long_name": "Sun zenith angle"}),
                  "sun_azimuth": ("sun", self.phisun,
                                  {"units": "degree",
                                   "long_name": "Sun azimuth from +x (away from the wall)"})}
        if self.times is not None:
            # A day's track: each record at its time, as UTC without a zone
            # (numpy's datetime64 holds none).
            coords["time"] = ("sun", _utc(self.times), {"long_name": "time (UTC)"})
        spectral, wavelength = _spectral_variables(self, ("sun",), lambda values, fill: values)
        return xr.Dataset({**data, **spectral}, coords={**coords, **wavelength},
                          attrs=_attributes(self))
    dims = ("sun_zenith", "sun_azimuth")
    data = {
        "estimate": (dims, _grid(self, self.estimate, float("nan")), estimate_attrs),
        "standard_error": (dims, _grid(self, self.standard_error, float("nan")),
                           {"units": self.units,
                            "long_name": f"standard error (1 sigma) of the {self.quantity}"}),
        "nsunquad": (dims, _grid(self, self.nsunquad, -1),
                     {"long_name": "rays tallied in the Sun's sky quad"}),
        "ed_air": (dims, _grid(self, self.ed_air, float("nan")),
                   {"units": "W/(m^2 nm)",
                    "long_name": "Sun and sky irradiance onto the sea surface"}),
    }
    coords = {"sun_zenith": ("sun_zenith", SUN_ZENITHS, {"units": "degree",
                                                         "long_name": "Sun zenith angle"}),
              "sun_azimuth": ("sun_azimuth", SUN_AZIMUTHS,
                              {"units": "degree",
                               "long_name": "Sun azimuth from +x (away from the wall)"})}
    spectral, wavelength = _spectral_variables(self, dims,
                                               lambda values, fill: _grid(self, values, fill))
    return xr.Dataset({**data, **spectral}, coords={**coords, **wavelength},
                      attrs=_attributes(self))


def _to_netcdf(self, path):
    """Writes to_xarray() to a NetCDF file (Debian's python3-netcdf4)."""
    self.to_xarray().to_netcdf(path)


def _summary(result):
    """(label, text) pairs of what a glance at a run should tell."""
    median, largest = result._relative_errors()
    title = result.inputs.get("title", "")
    quantity = result.quantity
    if result.measure is not None:
        quantity = f"{result.measure}, {result.measure_quantity}"
    return [("quantity", f"{quantity} [{result.units}]"),
            ("title", str(title).strip()),
            ("Sun positions", str(len(result.estimate))),
            ("rays", str(result.statistics.get("rays_started", ""))),
            ("ended", result.ended),
            ("tracing", f"{result.streams} streams, {result.threads} thread(s), "
                        f"{result.estimator} estimator, {result.sun_model} Sun, "
                        f"{result.trace_seconds:.3g} s"),
            ("relative standard error", f"median {median:.3g}, largest {largest:.3g}")]


def _repr(self):
    median, largest = self._relative_errors()
    return (f"<korva.Result {self.quantity} [{self.units}], {len(self.estimate)} Sun positions, "
            f"{self.statistics.get('rays_started', '')} rays, {self.ended}; relative standard "
            f"error median {median:.3g}, largest {largest:.3g}>")


def _repr_html(self):
    """The summary as a small table, for a notebook."""
    import html

    rows = "".join(f"<tr><th style=\"text-align:left\">{html.escape(label)}</th>"
                   f"<td style=\"text-align:left\">{html.escape(text)}</td></tr>"
                   for label, text in _summary(self))
    return f"<div><strong>korva.Result</strong><table>{rows}</table></div>"


Result.to_xarray = _to_xarray
Result.to_netcdf = _to_netcdf
Result.__repr__ = _repr
Result._repr_html_ = _repr_html


def _progress(stream, name, done, total):
    width = 30
    filled = width * done // total
    stream.write(f"\rsweep {name}: [{'#' * filled}{'.' * (width - filled)}] {done}/{total}")
    if done == total:
        stream.write("\n")
    stream.flush()


def sweep(name, values, params=None, *, progress=None, **kwargs):
    """Runs korva.run once for each value of the run parameter `name` (the
    other parameters and keywords the same for every run, target_error
    included) and returns one xarray Dataset with `name` as a new dimension
    before sun_zenith and sun_azimuth. The attributes are the first run's,
    without the swept input; the per-run statistics rays_started and ended are
    variables along `name`; the swept coordinate carries the parameter's
    units. progress: a bar on standard error; None shows it when standard
    error is a terminal.

    A run that stops (Ctrl-C, the notebook's interrupt, korva.stop()) ends
    the whole sweep: once it has stopped, KeyboardInterrupt is raised, rather
    than a Dataset mixing stopped and completed values."""
    # The arguments' types first, as run() checks its own: TypeError naming
    # the argument (ValueError is for a wrong value).
    if not isinstance(name, str):
        raise TypeError(f"name must be text, not {type(name).__name__}")
    if isinstance(values, (str, bytes)) or not isinstance(values, Iterable):
        raise TypeError(f"values must be a sequence of values, not {type(values).__name__}")
    if params is not None and not isinstance(params, Mapping):
        raise TypeError(f"params must be a dict of run parameters by name, not "
                        f"{type(params).__name__}")
    if progress is not None and not isinstance(progress, bool):
        raise TypeError(f"progress must be True, False or None, not {type(progress).__name__}")

    import numpy as np
    import xarray as xr

    values = list(values)
    if not values:
        raise ValueError(f"sweep {name}: give at least one value")
    params = dict(params or {})
    if name in params:
        raise ValueError(f"sweep {name}: {name} is both swept and set in params")
    show = sys.stderr.isatty() if progress is None else progress
    datasets, rays, ended = [], [], []
    for k, value in enumerate(values):
        if show:
            _progress(sys.stderr, name, k, len(values))
        result = run({**params, name: value}, **kwargs)
        if result.ended == "stopped":
            # The run in flight has let go; the values after it are not run.
            if show:
                sys.stderr.write("\n")
            raise KeyboardInterrupt(f"sweep {name}: stopped at {name}={value!r}, "
                                    f"{k} of {len(values)} values finished")
        datasets.append(result.to_xarray())
        rays.append(result.statistics["rays_started"])
        ended.append(result.ended)
    if show:
        _progress(sys.stderr, name, len(values), len(values))
    swept = xr.concat(datasets, dim=name, combine_attrs="override")
    unit = next((p["unit"] for p in parameters() if p["name"] == name), "")
    swept = swept.assign_coords({name: (name, np.asarray(values), {"units": unit} if unit else {})})
    swept["rays_started"] = ((name,), np.asarray(rays))
    swept["ended"] = ((name,), np.asarray(ended))
    attrs = dict(datasets[0].attrs)
    attrs.pop(f"input_{name}", None)
    attrs["swept_parameter"] = name
    swept.attrs = attrs
    return swept
