/*
 * Carries one run from set-up to its finished output files. Set-up fills the run state from a
 * defaults file or a console dialogue, and the sky data, output paths and sky grid follow from
 * that state. Rays are traced once; the Sun loop then evaluates every Sun position against that
 * same trace, changing only the Sun in the state between calls. The resulting rows go to the
 * printout, the table file and the console before the files are committed.
 */
#include "run/driver.hpp"

#include <cmath>
#include <fstream>
#include <optional>

#include "numerics/errors.hpp"
#include "numerics/fixed_format.hpp"
#include "numerics/freeform.hpp"
#include "report/atomic_file.hpp"
#include "report/estimate_table.hpp"
#include "report/lazy_file.hpp"
#include "report/printout.hpp"
#include "report/track_file.hpp"
#include "run/skygrid.hpp"
#include "setup/accepted_defaults.hpp"
#include "setup/console.hpp"
#include "setup/defaults_file.hpp"
#include "setup/runinput.hpp"
#include "sky/clear_sky_data.hpp"
#include "sky/sky_radiance.hpp"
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
    // Gives (360 + 15) / 15 = 25 passes for a tilted Sun and (0 + 1) / 1 = 1 for the zenith, so 1
    // + 8 * 25 = 201 rows, the size reserved above.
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
  // Trimming keeps the blank padding of the 32-character text out of the file names: a root of
  // "reef" gives reef_Printout.txt.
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
    // Must run before the row is built, because the row reads the Sun's quad and the irradiance
    // that this call leaves in the state. After the loop the state still holds the last Sun,
    // zenith 80 and azimuth 360.
    const float estimate = transwt(s);
    table.push_back({sun.thetasun, sun.phisun, estimate,
                     s.ciweight.nsum(s.cqasky.irsun, s.cqasky.issun), s.crsurf.Edtotl});
  }
  return table;
}

std::vector<SunRecord> run_korva(const RunOptions& options, RunState& s, std::istream& console_in,
                                 std::ostream& console) {
  store_builtins(s);
  if (options.batch) {
    std::ifstream defaults(options.defaults_file);
    if (!defaults) {
      throw FileError("cannot open the defaults file " + options.defaults_file.string() +
                      "; run korva in a folder that holds it");
    }
    FreeFormReader reader(defaults, options.defaults_file.string());
    read_defaults(reader, s);
    accept_defaults(s);
  } else {
    Console con(console_in, console);
    runinput(s, con, options.defaults_file.string());
  }

  // The semi-empirical sky's data are read before tracing, so that a missing
  // file ends the run before hours of work rather than after.
  std::optional<ClearSkyTable> clear_sky;
  // Only model 1 does without the table. A data file named in the options takes the place of the
  // search through the default candidates.
  if (s.cisurf.iskymodel != 1) {
    clear_sky = lidata(options.data_file.empty() ? find_data_file(default_data_candidates())
                                                 : options.data_file);
  }

  const OutputPaths paths = output_paths(options.output_root, s.ctitle.rootname);
  Printout printout(paths.printout);
  // Stays empty unless tracks are wanted, so each later use tests it first.
  std::optional<AtomicFile> tracks;
  if (s.cfiles.itrack == 1) {
    tracks.emplace(paths.tracks);
    write_track_header(tracks->stream(), s);
  }
  AtomicFile table_file(paths.table);

  derive_sky_grid(s);
  derive_optics(s);
  printout.inputs(s, console);

  LazyFile anomalies(paths.anomalies);
  ErrorHandler errors(console);
  // The sinks hold plain pointers to locals of this function, which must therefore outlive the
  // trace.
  TraceSinks sinks;
  sinks.console = &console;
  sinks.printout = &printout.stream();
  sinks.tracks = tracks ? &tracks->stream() : nullptr;
  sinks.anomalies = &anomalies;
  sinks.errors = &errors;
  sinks.ntrack = s.cfiles.ntrack;
  Samplers samplers;
  // Reaching the time limit is not an error: a notice is printed and the table is made from the
  // rays traced so far.
  if (raytrace(s, sinks, samplers) == TraceEnd::kTimeLimit) printout.notice(s, console);

  // Receives a null pointer for the idealized sky, otherwise the address of the local table, which
  // has to live as long as this object.
  SkyRadiance sky(clear_sky ? &*clear_sky : nullptr);
  const SkyOutputs sky_out{&printout.stream(), &console};
  // Captured by reference and handed to the estimator on every Sun, so the writers may use it only
  // after the loop has run.
  std::string unitstext;
  const std::vector<SunRecord> table =
      sun_loop(s, [&](RunState& st) { return sky.transwt(st, sky_out, unitstext); });

  write_table_listing(printout.stream(), s, table, unitstext, false);
  write_table_file(table_file.stream(), s, table, unitstext);
  write_table_listing(console, s, table, unitstext, true);
  // Commits wait until all listings are written; an exception before this point skips them.
  table_file.commit();
  if (tracks) tracks->commit();
  printout.close(s, console);
  return table;
}

}  // namespace korva
