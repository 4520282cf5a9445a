#include "run/driver.hpp"

#include <cmath>
#include <fstream>
#include <iostream>

#include "numerics/errors.hpp"
#include "numerics/freeform.hpp"
#include "report/lazy_file.hpp"
#include "report/track_file.hpp"
#include "run/skygrid.hpp"
#include "setup/defaults_file.hpp"
#include "trace/raytrace.hpp"

namespace korva {

std::vector<SunGeometry> sun_geometries() {
  std::vector<SunGeometry> out;
  out.reserve(201);
  for (int k = 0; k <= 8; ++k) {
    const auto thetasun = static_cast<float>(10 * k);
    // The zenith Sun has the single azimuth 0; others run 0..360 by 15, the
    // azimuth growing as a real by its step on every pass.
    const int step = k == 0 ? 1 : 15;
    const int maximum = k == 0 ? 0 : 360;
    const int passes = (maximum + step) / step;
    float phisun = 0.0F;
    for (int pass = 0; pass < passes; ++pass) {
      out.push_back({thetasun, phisun});
      phisun += static_cast<float>(step);
    }
  }
  return out;
}

OutputPaths output_paths(const std::filesystem::path& output_root, const Text<32>& rootname) {
  const std::string root(rootname.trimmed());
  return {output_root / "Printout" / (root + "_Printout.txt"),
          output_root / "Ray_tracks" / (root + "_ray_tracks.txt"),
          output_root / "Efiles" / (root + "_table.txt"),
          output_root / "Printout" / (root + "_anomalies.txt")};
}

void derive_optics(RunState& s) {
  Crdetect& d = s.crdetect;
  d.FOVhalf = d.FOVhalf * s.crtemp.deg2rad;
  s.comegad.omegaD = (1.0F - static_cast<float>(std::cos(d.FOVhalf))) * s.crtemp.twopi;
  s.criop.c = s.criop.a + s.criop.b;
  s.criop.omega0 = s.criop.b / s.criop.c;
}

std::vector<SunRecord> sun_loop(RunState& s, const SunEstimator& transwt) {
  std::vector<SunRecord> table;
  table.reserve(201);
  for (const SunGeometry& sun : sun_geometries()) {
    s.crsurf.thetasun = sun.thetasun;
    s.crsurf.phisun = sun.phisun;
    const float estimate = transwt(s);
    table.push_back({sun.thetasun, sun.phisun, estimate,
                     s.ciweight.nsum(s.cqasky.irsun, s.cqasky.issun), s.crsurf.Edtotl});
  }
  return table;
}

namespace {

std::ofstream open_output(const std::filesystem::path& path) {
  std::ofstream out(path);
  if (!out) {
    throw FileError("cannot create " + path.string() + "; check that the folder " +
                    path.parent_path().string() + " exists and is writable");
  }
  return out;
}

}  // namespace

void run_korva(const RunOptions& options, RunState& s) {
  store_builtins(s);

  std::ifstream defaults(options.defaults_file);
  if (!defaults) {
    throw FileError("cannot open the defaults file " + options.defaults_file.string() +
                    "; run korva in a folder that holds it");
  }
  FreeFormReader reader(defaults, options.defaults_file.string());
  read_defaults(reader, s);
  s.crtemp.maxhours = 10.0F;  // the run-time limit of every run

  const OutputPaths paths = output_paths(options.output_root, s.ctitle.rootname);
  std::ofstream tracks;
  if (s.cfiles.itrack == 1) {
    tracks = open_output(paths.tracks);
    write_track_header(tracks, s);
  }

  derive_sky_grid(s);
  derive_optics(s);

  LazyFile anomalies(paths.anomalies);
  TraceSinks sinks;
  sinks.console = &std::cout;
  sinks.tracks = s.cfiles.itrack == 1 ? &tracks : nullptr;
  sinks.anomalies = &anomalies;
  sinks.ntrack = s.cfiles.ntrack;
  ErrorHandler errors(std::cout);
  sinks.errors = &errors;
  Samplers samplers;
  raytrace(s, sinks, samplers);
  if (tracks.is_open() && !tracks.flush()) throw FileError("cannot write " + paths.tracks.string());
}

}  // namespace korva
