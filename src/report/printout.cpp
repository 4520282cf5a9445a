/*
 * Reports a run in two places, the printout's stream and the console, each with its own layout of
 * the inputs but largely the same closing statistics. Construction writes the banner, inputs()
 * describes the set-up and ends the console text with a request to wait, and the two notices
 * explain an early end. close() comes last: it writes the summary from the run's final counters
 * and then commits the file, if there is one. Values come from the shared RunState, which only the
 * closing step changes, by storing the elapsed time.
 */
#include "report/printout.hpp"

#include <cmath>

#include "numerics/fixed_format.hpp"
#include "run/detectors.hpp"
#include "run/phase_laws.hpp"
#include "run/skygrid.hpp"

namespace korva {
namespace {

constexpr int kBoxWidth = 45;
constexpr const char* kEdition = "Coral Wall Reef Edition 0.1.0 (2026-12-15)";

// Text may have at most kBoxWidth characters, since the subtraction is unsigned and would wrap
// round. An odd blank goes to the right: the 42 characters of kEdition leave 3 blanks, 1 before
// and 2 after.
std::string centred(const std::string& text) {
  const std::size_t left = (kBoxWidth - text.size()) / 2;
  return std::string(left, ' ') + text + std::string(kBoxWidth - text.size() - left, ' ');
}

// Up to ten values a line, each "%8.2f" in degrees, after five blanks: the
// radians the run works in turned back, as the printout has always shown them.
void boundary_rows(std::ostream& out, const RunState& s, bool theta) {
  // A run of ntheta bands has ntheta + 1 edges, while phi closes on itself, so nphi edges are
  // enough for nphi sectors.
  const int count = theta ? s.cigrid.ntheta + 1 : s.cigrid.nphi;
  // Boundaries are numbered from 1. With 23 of them the rows start at 1, 11 and 21 and hold 10, 10
  // and 3 values.
  for (int first = 1; first <= count; first += 10) {
    out << std::string(5, ' ');
    for (int k = first; k <= std::min(count, first + 9); ++k) {
      const float v = theta ? s.derived.grid.thetabnd(k) : s.derived.grid.phibnd(k);
      out << fmt_f(v * Constants::rad2deg, 8, 2);
    }
    out << '\n';
  }
}

// FOVhalf is held in radians and is the one angle converted here; thetaD and phiD are printed as
// stored.
void console_inputs(std::ostream& out, const RunState& s, const std::string& path) {
  const Crdetect& d = s.crdetect;
  const Criop& w = s.criop;
  out << banner() << '\n'
      << "  RUN TITLE:  " << s.ctitle.title.full() << '\n'
      << "\n  Printout will be written to file " << path << "\n\n"
      << "  Coral Wall Reef Specifications:\n\n"
      << "    The reef top is at ztop =" << fmt_f(s.ccoral.ztop, 6, 2) << " m, and x <= 0\n"
      << "    The reef wall is at x = 0 and z >= " << fmt_f(s.ccoral.ztop, 6, 2) << " m\n"
      << "    The reef top reflectance Rtop =" << fmt_f(s.ccoral.Rtop, 7, 2) << '\n'
      << "    The reef wall Reflectance Rwall = " << fmt_f(s.ccoral.Rwall, 7, 2) << '\n'
      << "\n  Detector specifications:\n\n"
      << "    Location (xD,yD,zD) =  " << fmt_f(d.xD, 8, 3) << ",  " << fmt_f(d.yD, 8, 3) << ",  "
      << fmt_f(d.zD, 8, 3) << " m\n"
      << "    Orientation (thetaD, phiD) =  " << fmt_f(d.thetaD, 6, 1) << ", "
      << fmt_f(d.phiD, 6, 1) << '\n'
      << "    Type: " << d.quantity.trimmed() << '\n'
      << "    In-water field-of-view half-angle ="
      << fmt_f(s.derived.FOVhalf * Constants::rad2deg, 7, 1) << '\n'
      << "\n  IOP specifications:\n"
      << "\n    a, b, c, omega0 = " << fmt_f(w.a, 8, 3) << fmt_f(w.b, 8, 3)
      << fmt_f(s.derived.c, 8, 3) << fmt_f(s.derived.omega0, 8, 3) << '\n'
      << "    Phase function:  " << s.ctitle.phasename.trimmed() << '\n';
  // The lookup can give null for an iphase; the law's own line is then left out and the rest of
  // the report goes on.
  if (const PhaseLaw* law = phase_law(s.citype.iphase)) out << law->summary_line(w);
  // The flush at the end brings the waiting message to the screen before the long tracing starts;
  // in a buffer it could stay unseen until much later.
  out << "    water index of refraction =" << fmt_f(s.crnreal.nwater, 6, 3) << '\n'
      << "\n  Statistical parameters:\n\n"
      << "    nRays =" << fmt_count(s.citype.nRays, 10) << "   iseed =" << fmt_d(s.citype.iseed, 12)
      << "   epsRaywt =" << fmt_pe(s.crtemp.epsRaywt, 9, 2) << '\n'
      << "    Rays going below depth z2deep =" << fmt_f(s.ccoral.z2deep, 8, 2) << " m are killed\n"
      << "\n  Program running (max time =" << fmt_f(s.crtemp.maxhours, 9, 2)
      << " hours) Please wait...\n\n"
      << std::flush;
}

// The fuller account of the set-up: reflectances get three decimals where the console has two, the
// IOPs five where it has three, and the wind and the sky grid appear only here. The time limit, in
// turn, is only in the console's text.
void printout_inputs(std::ostream& out, const RunState& s) {
  const Crdetect& d = s.crdetect;
  const Criop& w = s.criop;
  out << "\n RUN TITLE:  " << s.ctitle.title.full() << '\n'
      << "\n CORAL REEF SPECIFICATIONS:\n\n"
      << "    The reef top is at ztop =" << fmt_f(s.ccoral.ztop, 6, 2) << " m, and x <= 0\n"
      << "    The reef wall is at x = 0 and z >= " << fmt_f(s.ccoral.ztop, 6, 2) << " m\n"
      << "\n    The reflectance of the reef top is   Rtop =" << fmt_f(s.ccoral.Rtop, 7, 3) << '\n'
      << "    The reflectance of the reef wall is Rwall =" << fmt_f(s.ccoral.Rwall, 7, 3) << '\n'
      << "\n    Rays going below depth z2deep =" << fmt_f(s.ccoral.z2deep, 8, 2)
      << " m are dropped\n"
      << "\n DETECTOR SPECIFICATIONS:\n"
      << "\n    Detector location (x,y,z) =  " << fmt_f(d.xD, 8, 3) << ",  " << fmt_f(d.yD, 8, 3)
      << ",  " << fmt_f(d.zD, 8, 3) << "  m\n"
      << "\n    Detector orientation (theta, phi) =" << fmt_f(d.thetaD, 7, 1) << ","
      << fmt_f(d.phiD, 7, 1) << " (theta = 0 is looking downward)\n\n";
  // Without an entry for isensor the description is skipped, its line end included.
  if (const DetectorType* type = detector_type(d.isensor)) {
    out << type->printout;
    if (type->isensor == Isensor::kRadiance) {
      // The cone's solid angle is 2 pi (1 - cos(half-angle)): a half-angle of 10 degrees gives
      // 6.28319 * 0.015192 = 0.09546. The cosine needs the radians, so only the printed angle is
      // converted. Both values continue the line that type->printout began.
      out << fmt_f(s.derived.FOVhalf * Constants::rad2deg, 7, 1) << " and solid angle ="
          << fmt_f(Constants::twopi * (1.0F - std::cos(s.derived.FOVhalf)), 8, 5);
    }
    out << '\n';
  }
  out << "\n IOP SPECIFICATIONS:\n"
      << "\n    a, b, c, omega0 =" << fmt_f(w.a, 12, 5) << fmt_f(w.b, 12, 5)
      << fmt_f(s.derived.c, 12, 5) << fmt_f(s.derived.omega0, 12, 5) << "\n\n"
      << "    Phase function:  " << s.ctitle.phasename.full() << "\n\n";
  if (const PhaseLaw* law = phase_law(s.citype.iphase)) out << law->inputs_line(w);
  out << "    water index of refraction =" << fmt_f(s.crnreal.nwater, 6, 3) << '\n'
      << "\n SEA SURFACE and SKY QUAD SPECIFICATIONS:\n"
      << "\n    Windspeed =" << fmt_f(s.crsurf.windspeed, 6, 1) << " m/s\n";
  // A level sea has no direction.
  if (s.crsurf.windspeed > 0.0F) {
    out << "    Wind direction =" << fmt_f(s.crsurf.winddir, 6, 1)
        << " deg (the azimuth it blows toward; 0 is away from the reef wall)\n";
  }
  out << "\n    Sky grid theta boundaries =\n";
  boundary_rows(out, s, true);
  out << "\n    Sky grid phi boundaries =\n";
  boundary_rows(out, s, false);
  out << "\n    Check on sky solid angles (sum/2pi = 1) =" << fmt_f(sky_solid_angle_check(s), 8, 5)
      << '\n'
      << "\n STATISTICS SPECIFICATIONS:\n"
      << "\n    nRays =" << fmt_count(s.citype.nRays, 12)
      << " = number of rays initialized from the sensor\n"
      << "    iseed =" << fmt_d(s.citype.iseed, 12) << " = seed for random number generation\n"
      << "    epsRayWeight ="
      << fmt_pe(s.crtemp.epsRaywt, 9, 2)
      // "less that" (sic): a fixed output text, kept as scripts match it.
      << " : Rays with weights less that this value are killed\n"
      << '\n';
}

}  // namespace

// The top rule has three blanks before it to lie over the inside of the box, whose rows begin with
// two blanks and a bar. The text ends after one newline; callers add the blank line below.
std::string banner() {
  // Free-form lines: one blank column before the box's own text.
  return "   " + std::string(kBoxWidth, '_') + "\n" + "  |" + std::string(kBoxWidth, ' ') + "|\n" +
         "  |" + centred("Korvana (KORVA) Model") + "|\n" + "  |" + centred(kEdition) + "|\n" +
         "  |" + std::string(kBoxWidth, '_') + "|\n";
}

// Parts of a second are cut off, not rounded: 3725.9 gives total 3725, hours 1, minutes 62 - 60 =
// 2 and seconds 5. Hours are not folded into days, so 30 hours stay 30.
Duration split_elapsed(float elapsed) {
  Duration d;
  d.total = static_cast<std::int64_t>(elapsed);
  d.hours = d.total / 3600;
  d.minutes = d.total / 60 - 60 * d.hours;
  d.seconds = static_cast<std::int64_t>(elapsed - 3600.0F * static_cast<float>(d.hours) -
                                        60.0F * static_cast<float>(d.minutes));
  return d;
}

// The path is kept even when to_file is false, because inputs() still shows it on the console. The
// file is set up before the banner, the first thing written through stream().
Printout::Printout(const std::filesystem::path& path, bool to_file) : path_(path) {
  if (to_file) file_.emplace(path);
  stream() << banner() << '\n';
}

void Printout::inputs(const RunState& s, std::ostream& console) {
  console_inputs(console, s, path_.string());
  printout_inputs(stream(), s);
}

// The text is built once, so that both places show the same words and the same limit.
void Printout::notice(const RunState& s, std::ostream& console) {
  // "Elasped" (sic): a fixed output text, kept as scripts match it.
  const std::string text = "\n Elasped wall clock time exceeded the maximum allowed for the run (" +
                           fmt_f(s.crtemp.maxhours, 7, 2) + " hours)\n";
  stream() << text;
  console << text;
}

// Call this once tracing has ended: nstarted is read at the moment of the call, and the message
// gives it as the final number of rays used.
void Printout::stop_notice(const RunState& s, std::ostream& console) {
  const std::string text = "\n Ray tracing was stopped on request after " +
                           free_int(s.results.cnphot.nstarted) + " of " + free_int(s.citype.nRays) +
                           " rays; the results use the rays traced\n";
  stream() << text;
  console << text;
}

// The summary has to come before the commit, or the file would be finished without its statistics.
// Nothing else in this class's code here commits it, so a run that leaves without close() does not
// get that far.
void Printout::close(RunState& s, std::ostream& console, const TraceOptions& trace) {
  summary(s, console, trace);
  if (file_) file_->commit();
}

void Printout::summary(RunState& s, std::ostream& console, const TraceOptions& trace) {
  std::ostream& p = stream();
  const GridTotals totals = grid_totals(s);
  const double w = totals.weight;
  const std::int64_t n = totals.count;
  p << "\n SUMMARY STATISTICS:\n";
  console << "\n  SUMMARY STATISTICS:\n";
  // The total weight is printed as the fraction with no scaling here; it is narrowed to float only
  // for the formatter, as the total itself is a double.
  const std::string fraction =
      "\n    The fraction of the power emitted by the detector that left the sea surface for "
      "tallying is " +
      fmt_pe(static_cast<float>(w), 10, 3) + "\n";
  // The path count is kept exactly; a float count would stop at 2^24.
  const std::string counts =
      "\n" + fmt_count(s.results.cnphot.nstarted, 15) +
      " rays were started from the point source\n" + fmt_count(s.results.cnphot.npaths_count, 15) +
      " rays were traced to completion\n" + fmt_count(n, 15) +
      " rays passed through the surface to be tallied\n" + fmt_count(s.results.ciweight.ntir, 15) +
      " rays were completely internally reflected at the sea surface\n" +
      fmt_count(s.results.cnphot.nwallref, 15) + " rays were reflected by the reef wall\n" +
      fmt_count(s.results.cnphot.ntopref, 15) + " rays were reflected by the reef top\n" +
      fmt_count(s.results.cnphot.ntoodeep, 15) + " rays went too deep and were killed\n" +
      fmt_count(s.results.ciweight.nanomal, 15) + " anomalous trajectories were not tallied\n";
  p << fraction;
  console << fraction;
  p << counts;
  console << counts;
  // With local estimates the tallied count above also includes contributions made at vertices, so
  // it is no longer a plain number of surface crossings; this line tells the reader so.
  if (trace.estimator == Estimator::kLocal) {
    const std::string local =
        "\n    Local estimates at every vertex (--estimator local): the rays tallied count "
        "them with the crossings\n";
    p << local;
    console << local;
  }
  if (trace.sun_model == SunModel::kPoint) {
    const std::string point =
        "\n    The direct Sun as a point (--sun point): evaluated in its exact direction at "
        "every vertex; its quad holds the diffuse sky alone\n";
    p << point;
    console << point;
  }

  // The timer is read once and stored in the run state, so both outputs, and whoever reads the
  // state afterwards, have the same time. The clock text below is made from that stored value.
  s.results.ctime.elapsed = s.timer.elaptime();
  const Duration t = split_elapsed(s.results.ctime.elapsed);
  const std::string clock =
      fmt_d(t.hours, 6) + " hr " + fmt_d(t.minutes, 3) + " min " + fmt_d(t.seconds, 3) + " sec\n";
  // The 49 blanks put the second equals sign under the first, which follows 49 characters of text.
  // The console's shorter wording needs 38, so a change to either sentence must change its count
  // too.
  p << "\n Total ray tracing (wall clock) computation time = " << fmt_d(t.total, 7) << " sec\n"
    << std::string(49, ' ') << "=  " << clock;
  console << "\n  Total ray tracing (wall clock) time = " << fmt_d(t.total, 7) << " sec\n"
          << std::string(38, ' ') << "=  " << clock;
}

}  // namespace korva
