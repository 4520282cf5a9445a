/*
 * Runs the set-up dialogue that fills a RunState from a defaults file and the user's answers.
 * runinput first reads the chosen file into the state, then hands the same state and Console to
 * one question step after another; a step shows the current value and reads a replacement when it
 * is refused. Numbers go straight into the state through pointers taken from the parameter table
 * and are checked afterwards, so a refused value stays there until the next answer overwrites it.
 * Order matters: the defaults come before every question that shows them, and the reef before the
 * detector location that is checked against it. A check of the whole state comes before the offer
 * to rewrite the defaults file.
 */
#include "setup/runinput.hpp"

#include <fstream>

#include "numerics/fixed_format.hpp"
#include "optics/phase_functions.hpp"
#include "platform/errors.hpp"
#include "run/detectors.hpp"
#include "run/phase_laws.hpp"
#include "setup/accepted_defaults.hpp"
#include "setup/defaults_file.hpp"
#include "setup/parameters.hpp"

namespace korva {
namespace {

// Value texts and names of the sky questions.
const char* const kSkyModels[] = {"a semi-empirical sky model based on RADTRAN",
                                  "an idealized sky model"};
const char* const kSkyTypes[] = {"a uniform background sky", "a heavily overcast background sky"};

// Brings a name to exactly 43 characters, the length of the longest entry, "a semi-empirical sky
// model based on RADTRAN". "an idealized sky model" has 22 and gains 21 spaces. A longer name
// would be cut by the resize, so the width has to grow with any longer entry.
std::string pad43(const char* name) {
  std::string s(name);
  s.resize(43, ' ');
  return s;
}

// Where the parameter table keeps the named parameters, as fields to read.
std::vector<Console::Field> table_fields(RunState& s, std::initializer_list<const char*> names) {
  // The fields hold pointers into `s`, so the run state must outlive the read that uses them.
  std::vector<Console::Field> out;
  // The order of the names is the order in which the user types the values. A name missing from
  // the table throws std::logic_error, and a text parameter must not be passed, since it has no
  // number to point at.
  for (const char* name : names) {
    const Parameter& p = run_parameter(name);
    if (p.kind == ValueKind::real) {
      out.push_back({p.name, &p.real(s)});
    } else if (p.narrow()) {
      // The two widths need separate branches because the pointer type tells the reader how many
      // bits to store; nRays is the 64-bit case.
      out.push_back({p.name, &p.whole(s)});
    } else {
      out.push_back({p.name, &p.count(s)});
    }
  }
  return out;
}

// Shows `prompt` and reads the named parameters, in order, as one group.
void read_values(RunState& s, Console& con, const std::function<void()>& prompt,
                 std::initializer_list<const char*> names) {
  // Nothing is checked here, and the parameter's side_effect is not called either: the values just
  // land in the run state. Callers test them afterwards and do any follow-up themselves, as
  // ask_detector_type does with apply_detector_type.
  con.numbers(prompt, table_fields(s, names));
}

// "   invalid zenith angle: 200  try again": a refused value by the name the
// dialogue gives it.
std::string invalid_value(const RunState& s, const char* name) {
  // The refused value is read back from the run state, so this has to be called after the value is
  // stored and before the next one replaces it.
  const Parameter& p = run_parameter(name);
  return std::string("   invalid ") + p.asked_as + ": " + p.value_text(s) + "  try again";
}

// "Invalid wavelength. Try again.": a refused answer of the sea-surface and
// sky questions.
std::string invalid_entry(const char* name) {
  return std::string("Invalid ") + run_parameter(name).asked_as + ". Try again.";
}

// The empty lines of one entry: after the value is read, and before and
// after the refusal.
struct Blanks {
  bool after_read = false;
  bool before_refusal = false;
  bool after_refusal = false;
};

// Asks parameter `name` until the parameter table allows its value, writing
// `refusal` before each new question.
void ask_until_allowed(RunState& s, Console& con, const char* name,
                       const std::function<void()>& prompt, Blanks blanks,
                       const std::function<std::string()>& refusal) {
  // Tests the parameter's own range and nothing else; rules that join several parameters are left
  // to callers such as ask_reef and ask_location.
  const Parameter& p = run_parameter(name);
  for (;;) {
    read_values(s, con, prompt, {name});
    if (blanks.after_read) con.empty();
    // The value is already stored when it is tested, so on return the run state holds the accepted
    // one and the caller has nothing to copy.
    if (p.allowed.allows(p.value(s))) return;
    if (blanks.before_refusal) con.empty();
    // The refusal is a function rather than a finished string because its text may quote the value
    // read in this round, which does not exist when the caller sets up the question.
    con.say(refusal());
    if (blanks.after_refusal) con.empty();
  }
}

// Whether the parameter table allows the value the run state holds.
bool allowed_now(const RunState& s, const char* name) {
  const Parameter& p = run_parameter(name);
  return p.allowed.allows(p.value(s));
}

// Chooses and reads the defaults file.
std::filesystem::path choose_defaults(RunState& s, Console& con, const std::string& first,
                                      DefaultsKept& kept) {
  // The name starts as the caller's suggestion, and each typed name becomes the one shown for
  // confirmation in the next round.
  std::string name = first;
  con.empty();
  for (;;) {
    con.say(" Default parameter values will be read from a file named:");
    con.empty();
    con.fixed("     " + name.substr(0, static_cast<std::size_t>(lenstr(name, 250))));
    con.empty();
    con.say(" Is this file OK? (y/n) ");
    // Any answer but n accepts the name, so a typed name is confirmed before the file is opened.
    if (con.answer() != 'n') break;
    con.empty();
    con.say(" Enter the desired file name");
    name = con.text(250, "a file name", name);
  }
  // Cut by the same lenstr length as the name shown above, so the path opened is the one the user
  // confirmed.
  const std::filesystem::path path = name.substr(0, static_cast<std::size_t>(lenstr(name, 250)));
  // Reading happens once, after the loop: a failure in it does not lead back to the file question.
  // What is put in `kept` is needed again by rewrite_defaults at the end of runinput.
  kept = read_defaults_file(path, s);
  return path;
}

// Shows a text parameter's default and, when it is not OK, asks for another
// until the parameter takes it. `name` is the text as the questions name it
// ("root name"), `entered` as the prompt does ("rootname").
void ask_text(RunState& s, Console& con, const char* parameter, const std::string& shown,
              const std::string& name, const std::string& entered, int width) {
  con.empty();
  con.say(" The default " + name + " for this run is ");
  con.empty();
  con.fixed("     " + shown);
  con.empty();
  con.say("----> Is this OK? (y/n) ");
  // An accepted default stays as it was read; it does not pass through set_text here.
  if (con.answer() != 'n') return;
  for (;;) {
    con.empty();
    con.say("----> Enter a " + entered + " for this run (max " + std::to_string(width) +
            " characters)");
    con.empty();
    // `shown` is passed in every round, so after a refused text it is still the original default
    // and not the refused one.
    const std::string text = con.text(width, "a " + name, shown);
    // set_text both checks and stores, so an empty result means the text is already in the run
    // state.
    const auto problem = run_parameter(parameter).set_text(s, text);
    if (!problem) return;
    con.say("   invalid " + name + ": " + *problem + "  try again");
  }
}

void ask_rootname(RunState& s, Console& con) {
  // The default is copied into a std::string of its own before the questions start, so storing a
  // new root name cannot alter the text still being shown.
  ask_text(s, con, "rootname", std::string(s.ctitle.rootname.full()), "root name", "rootname", 32);
}

void ask_title(RunState& s, Console& con) {
  ask_text(s, con, "title", std::string(s.ctitle.title.full()), "title", "title", 80);
}

void ask_reef(RunState& s, Console& con) {
  Ccoral& r = s.ccoral;
  con.empty();
  con.say(" The coral wall reef parameters are");
  con.empty();
  con.fixed("     ztop =" + fmt_f(r.ztop, 10, 3) + " z2deep =" + fmt_f(r.z2deep, 10, 3) +
            " Rtop =" + fmt_f(r.Rtop, 10, 3) + " and Rwall =" + fmt_f(r.Rwall, 10, 3));
  con.empty();
  con.empty();
  con.say("----> Are these OK? (y/n) ");
  // An accepted default the run cannot use is asked again, as a typed one is.
  bool ask = con.answer() == 'n';
  // The check runs before anything is asked when the default was accepted: a good default leaves
  // in the first round, a bad one turns `ask` on and gets both prompts in the second.
  for (;;) {
    if (ask) {
      read_values(s, con,
                  [&con] {
                    con.say("----> Enter the new values of ztop and z2deep: ");
                    con.empty();
                  },
                  {"ztop", "z2deep"});
      read_values(s, con,
                  [&con] {
                    con.say("----> Enter the new values of Rtop and Rwall: ");
                    con.empty();
                  },
                  {"Rtop", "Rwall"});
    }
    // The four values are judged together, after both groups are read, because the reef top is
    // compared with the kill depth. Whichever value is at fault, all four are asked again.
    const auto problem = reef_problem(s);
    if (!problem) return;
    con.say("   invalid reef parameters: " + *problem + "  try again");
    ask = true;
  }
}

void ask_location(RunState& s, Console& con) {
  Crdetect& d = s.crdetect;
  con.empty();
  con.say(" The default detector location is");
  con.empty();
  con.fixed("     (xD, yD, zD) = (" + fmt_f(d.xD, 8, 3) + ", " + fmt_f(d.yD, 8, 3) + ", " +
            fmt_f(d.zD, 8, 3) + ") ");
  con.empty();
  con.say("----> Is this OK? (y/n) ");
  bool ask = con.answer() == 'n';
  for (;;) {
    if (ask) {
      read_values(s, con,
                  [&con] {
                    con.say("----> Enter the new values of (xD, yD, zD): ");
                    con.empty();
                  },
                  {"xD", "yD", "zD"});
    }
    // Set before the check so that both ways round the loop, the `continue` below and the general
    // refusal, ask for new coordinates.
    ask = true;
    // Reads the reef top and the kill depth as well as the detector position, so ask_reef must
    // have settled those first.
    const auto problem = location_problem(s);
    if (!problem) return;
    // Inside the reef, which fills x < 0 below the reef top.
    if (d.xD < 0.0F && d.zD > s.ccoral.ztop) {
      // Depth grows downwards, so zD > ztop means below the reef top. With ztop = 2, a detector at
      // xD = -1, zD = 3 gets this message with its coordinates; one refused at xD = 1 gets the
      // general message with the reason from location_problem.
      con.empty();
      con.say("   invalid detector location (below the top or left of the coral reef wall):");
      con.fixed("     (xD,yD,zD) =" + fmt_f(d.xD, 6, 2) + ", " + fmt_f(d.yD, 6, 2) + ", " +
                fmt_f(d.zD, 6, 2) + ")");
      continue;
    }
    con.say("   invalid detector location: " + *problem + "  try again");
  }
}

void ask_orientation(RunState& s, Console& con) {
  Crdetect& d = s.crdetect;
  con.empty();
  con.say(" The default detector orientation is");
  con.empty();
  con.fixed("       nadir angle thetaD:  " + fmt_f(d.thetaD, 6, 1) + " deg");
  con.fixed("     azimuthal angle phiD:  " + fmt_f(d.phiD, 6, 1) + " deg");
  con.empty();
  con.say("----> Is this OK? (y/n) ");
  if (con.answer() != 'n') {
    // Accepted defaults are tested too, thetaD first, and phiD is looked at only when thetaD has
    // no problem. A failure of either drops into the loop below, which asks for both.
    auto problem = run_parameter("thetaD").problem_in(s);
    if (!problem) problem = run_parameter("phiD").problem_in(s);
    if (!problem) return;
    con.say("   invalid detector orientation: " + *problem + "  try again");
  }
  // After a refused phiD both angles are asked again.
  for (;;) {
    ask_until_allowed(
        s, con, "thetaD",
        [&con] {
          con.say("----> Enter the new value of thetaD (" + run_parameter("thetaD").limits() +
                  "): ");
          con.say("      (thetaD = 0 is looking straight down)");
          con.empty();
        },
        {true, true, false}, [&s] { return invalid_value(s, "thetaD"); });
    // A plain read instead of ask_until_allowed, which would repeat phiD alone and not return to
    // thetaD.
    read_values(
        s, con,
        [&con] {
          con.say("----> Enter the new value of phiD (" + run_parameter("phiD").limits() + "): ");
          con.say("      (phiD = 0 is looking away from the reef wall)");
          con.empty();
        },
        {"phiD"});
    con.empty();
    if (allowed_now(s, "phiD")) return;
    con.empty();
    con.say(invalid_value(s, "phiD"));
  }
}

void ask_half_angle(RunState& s, Console& con) {
  // Used for the radiance sensor alone; the other detector types fix their half-angle, and it is
  // set by apply_detector_type.
  ask_until_allowed(
      s, con, "FOVhalf",
      [&con] {
        con.say("----> Enter the new value of FOV half-angle (" +
                run_parameter("FOVhalf").limits() + "): ");
        con.empty();
      },
      {true, true, false}, [&s] { return invalid_value(s, "FOVhalf"); });
}

void ask_detector_type(RunState& s, Console& con) {
  Crdetect& d = s.crdetect;
  con.empty();
  con.say(" The default detector type is");
  con.empty();
  // A code without a detector type gives a null pointer: nothing is described, but the question is
  // still put, and accepting it leads to the isensor refusal below.
  if (const DetectorType* type = detector_type(d.isensor)) {
    con.fixed(std::string(type->dialogue));
    if (type->isensor == Isensor::kRadiance) {
      con.fixed("     a field-of-view half-angle in water =" + fmt_f(d.FOVhalf, 6, 2));
    }
  }
  con.empty();
  con.say("----> Is this OK? (y/n) ");
  if (con.answer() != 'n') {
    // An accepted type the run cannot use, or a half-angle its type does not
    // fix, is asked again; a radiance sensor's half-angle alone.
    if (!allowed_now(s, "isensor")) {
      con.say(invalid_value(s, "isensor"));
    } else if (d.isensor != Isensor::kRadiance && fixed_half_angle(d.isensor) != d.FOVhalf) {
      // The comparison is exact, so a stored half-angle that differs at all from the one its type
      // fixes is refused. Control then falls through to the type menu, because choosing a type is
      // what sets its half-angle.
      con.say(invalid_value(s, "FOVhalf"));
    } else if (d.isensor == Isensor::kRadiance && !allowed_now(s, "FOVhalf")) {
      con.say(invalid_value(s, "FOVhalf"));
      // The type itself is good here, so the menu and apply_detector_type are skipped and only the
      // angle is replaced.
      ask_half_angle(s, con);
      return;
    } else {
      return;
    }
  }
  ask_until_allowed(
      s, con, "isensor",
      [&con] {
        con.say("----> Select the new detector type: ");
        for (const DetectorType& type : detector_types()) con.say(std::string(type.menu));
        con.empty();
      },
      {true, true, false}, [&s] { return invalid_value(s, "isensor"); });
  // Must follow the type question, since it depends on the type just stored.
  if (d.isensor == Isensor::kRadiance) ask_half_angle(s, con);
  // Replaces what the previous type left behind: the quantity named in the output and, unless the
  // new type is the radiance sensor, the half-angle. Called before the new isensor is stored, it
  // would apply the old type's settings.
  apply_detector_type(d);
}

void ask_water(RunState& s, Console& con) {
  Criop& w = s.criop;
  con.empty();
  con.say(" The default absorption and scattering coefficients are");
  con.empty();
  con.fixed("  a = " + fmt_f(w.a, 8, 4) + " 1/m and b = " + fmt_f(w.b, 8, 4) + " 1/m");
  con.empty();
  con.say("----> Are these OK? (y/n) ");
  // Doubles as the loop's switch: the user's n, or the n set after a refusal, brings up the
  // prompt, while any other answer goes straight to the check.
  char ch = con.answer();
  for (;;) {
    if (ch == 'n') {
      read_values(s, con, [&con] { con.say("----> Enter the new a and b values: "); }, {"a", "b"});
    }
    // Checked for an accepted default too.
    if (!water_problem(w.a, w.b)) return;
    con.say("invalid entry. ");
    // Tells the two causes apart. With a = 0 and b = 0 each value is allowed alone, so the fault
    // must be the zero sum; with a = -0.1 the value itself is outside its range.
    if (allowed_now(s, "a") && allowed_now(s, "b")) {
      con.say("a and b cannot both be 0");  // no attenuation: rays would have no free path
    } else {
      con.say("a and b must be nonnegative");
    }
    con.say("Try again");
    ch = 'n';
  }
}

void ask_phase_function(RunState& s, Console& con) {
  Criop& w = s.criop;
  // A reference into the run state, so after the menu question the tests below see the newly
  // chosen law and not the default.
  std::int32_t& iphase = s.citype.iphase;
  con.empty();
  con.say(" The default phase function is");
  con.empty();
  // A law that is unknown or has no dialogue text is passed over silently; the check on iphase
  // further down deals with a code that is not allowed.
  if (const PhaseLaw* law = phase_law(iphase); law != nullptr && !law->dialogue.empty()) {
    con.say(std::string(law->dialogue));
  }
  con.empty();
  con.say("----> Is this OK? (y/n) ");
  if (con.answer() == 'n') {
    ask_until_allowed(
        s, con, "iphase",
        [&con] {
          con.say("----> Select the type of phase function: ");
          for (const PhaseLaw& law : phase_laws()) {
            // Laws that are not traced are left off the menu.
            if (law.traced) con.say(std::string(law.menu));
          }
          con.empty();
        },
        {false, true, false},
        [&iphase] { return "   invalid value " + free_int(iphase) + "  try again"; });
  }
  // Reached with a bad code only when the default was accepted, since ask_until_allowed returns
  // with an allowed one. Unlike the other questions this one ends the run; the exception's text is
  // empty because the message has just been written.
  if (!allowed_now(s, "iphase")) {
    con.say("error:  iphase = " + free_int(iphase));
    throw Stop("");
  }
  // Which parameters are asked depends on the law settled above, so a law that does not use g
  // leaves it unasked and unchecked here.
  if (phase_law_uses(iphase, "g")) {
    con.empty();
    con.fixed("  The default g factor for the OTHG phase function is g = " + fmt_f(w.g, 7, 4));
    con.empty();
    con.say("----> Is this OK? (y/n) ");
    // |g| >= 1 has no distribution; an accepted default too is asked again.
    bool ask = con.answer() == 'n';
    for (;;) {
      if (ask) {
        read_values(s, con, [&con] { con.say("----> Enter new g value: "); }, {"g"});
      }
      // Tested in every round, the first included. An accepted g = 1 is therefore refused, and
      // `ask` then turns the prompt on.
      const auto problem = run_parameter("g").problem_in(s);
      if (!problem) break;
      con.say("   invalid g: " + *problem + "  try again");
      ask = true;
    }
  }
  if (phase_law_uses(iphase, "n")) {
    con.empty();
    con.say(" The default n and mu parameters for the Fournier-Forand phase function are");
    con.fixed("  n, mu =" + fmt_f(w.n, 7, 4) + fmt_f(w.mu, 7, 4));
    con.empty();
    con.say("----> Are these OK ? (y/n) ");
    if (con.answer() == 'n') {
      for (;;) {
        read_values(s, con, [&con] { con.say("----> Enter the new n and mu values "); },
                    {"n", "mu"});
        // Parameters without a distribution would break the sampler.
        const auto problem = fournier_forand_problem(w.n, w.mu);
        if (!problem) break;
        con.say("   invalid n and mu: " + *problem + "  try again");
      }
    }
  }
  // Taken last, when the law and its parameters are final; set earlier, it could describe the
  // defaults that were just replaced.
  s.ctitle.phasename = phase_name(s);
}

void show_grid(const RunState& s, Console& con) {
  // Prints values numbered from 1, ten to a line, each 6 wide after a 6-space indent. A count of
  // 25 gives lines starting at 1, 11 and 21, the last cut to five values by std::min.
  auto rows = [&con](auto value, int count) {
    for (int first = 1; first <= count; first += 10) {
      std::string line(6, ' ');
      for (int k = first; k <= std::min(count, first + 9); ++k) line += fmt_f(value(k), 6, 1);
      con.fixed(line);
    }
  };
  con.empty();
  con.say(" The sky theta boundaries are");
  con.empty();
  // One more boundary than ntheta, because that many bands have an edge at both ends; for phi
  // exactly nphi values are listed.
  rows([&s](int k) { return s.crgrid.thetabnd(k); }, s.cigrid.ntheta + 1);
  con.empty();
  con.say(" The sky phi boundaries are");
  con.empty();
  rows([&s](int k) { return s.crgrid.phibnd(k); }, s.cigrid.nphi);
}

void ask_statistics(RunState& s, Console& con) {
  Citype& t = s.citype;
  con.empty();
  con.say(" The default number of rays to be started,");
  con.say(" seed for random number generation, and");
  con.say(" minimum ray weight are");
  con.empty();
  con.fixed("    nRays =" + fmt_count(t.nRays, 12) + "   seed =" + fmt_d(t.iseed, 12) +
            "   epsphot =" + fmt_pe(s.crtemp.epsRaywt, 9, 2));
  con.empty();
  con.say("----> Are these OK? (y/n) ");
  bool ask = con.answer() == 'n';
  // As with the reef, an accepted default goes through the same checks as typed values. nRays is
  // tested first, so when both it and epsRaywt are bad the user hears of nRays alone in that
  // round.
  for (;;) {
    if (ask) {
      // The three values are read as one group, so a refusal of either tested value means typing
      // the seed again too.
      read_values(s, con, [&con] { con.say("----> Enter the new values "); },
                  {"nRays", "iseed", "epsRaywt"});
    }
    ask = true;
    if (!allowed_now(s, "nRays")) {
      con.say(invalid_value(s, "nRays"));
    } else if (const auto problem = run_parameter("epsRaywt").problem_in(s)) {
      con.say(std::string("   invalid ") + run_parameter("epsRaywt").asked_as + ": " + *problem +
              "  try again");
    } else {
      return;
    }
  }
}

}  // namespace

void airh2obc(RunState& s, Console& con) {
  Crsurf& sky = s.crsurf;
  con.say(" Select the wind speed and a model for the incident sky radiance");
  con.empty();
  // Widens a shown value to 120 characters for con.changer; anything longer would be cut.
  auto pad = [](std::string v) {
    v.resize(120, ' ');
    return v;
  };
  // Here as for the wavelength, an accepted default the run cannot use is
  // asked again as a typed one is.
  // A question of the table's parameter `name`, its current value shown as
  // `value`: asked until allowed when the default is refused or not allowed.
  auto question = [&s, &con, &pad](const char* name, const std::string& value,
                                   const std::function<void()>& prompt, Blanks blanks,
                                   const std::function<std::string()>& refusal) {
    // The question is put first in every case; the second test matters when the user keeps the
    // default, and sends a value outside its range to the same prompt as a refusal.
    if (con.changer(run_parameter(name).asked_as, pad(value)) == 'n' || !allowed_now(s, name)) {
      ask_until_allowed(s, con, name, prompt, blanks, refusal);
    }
  };
  // Comes before the wind direction, which is asked only for a speed above 0. The shown speed is
  // cut to a whole number: a default of 7.8 appears as 7, though accepting it keeps 7.8 in the run
  // state.
  question(
      "windspeed", fmt_d(static_cast<std::int64_t>(sky.windspeed), 2),
      [&con] {
        con.say(" Please enter the wind speed:");
        con.empty();
      },
      {true, false, false}, [] { return std::string(" Invalid windspeed entered.  Try again."); });
  // A level sea has no direction: only a wind turns the slopes.
  if (sky.windspeed > 0.0F) {
    question(
        "winddir", fmt_f(sky.winddir, 5, 1) + " deg",
        [&con] {
          con.say(" Enter the direction the wind blows toward in degrees (" +
                  run_parameter("winddir").limits() + ")");
          con.say(" (0 is away from the reef wall; 90 is along it, toward +y):");
          con.empty();
        },
        {false, false, true}, [] { return invalid_entry("winddir"); });
  }
  // Any code other than the idealized one, an unknown one included, makes the semi-empirical sky
  // the suggested model.
  bool ideal = s.cisurf.iskymodel == Iskymodel::kIdealized;
  con.say(" There are two sky models available:");
  con.empty();
  for (int k = 1; k <= 2; ++k) {
    con.fixed("     (" + fmt_d(k, 2) + ")  " + pad43(kSkyModels[k - 1]));
  }
  con.empty();
  int model = ideal ? 2 : 1;
  // With two choices, 3 - model gives the other one: 1 becomes 2 and 2 becomes 1. A refusal thus
  // needs no further question.
  if (con.changer("sky model", pad(pad43(kSkyModels[model - 1]))) == 'n') model = 3 - model;

  if (model == 1) {
    con.say(" The sky radiance distribution will be computed from semi-empirical models");
    con.say("     based on the location of the Sun and the percent cloud cover");
    con.empty();
    // Supplies the date, place and time, which this branch does not ask for.
    preset_semi_empirical_sky(s);
    // A code no sky model has is taken as the plain semi-empirical sky.
    if (!allowed_now(s, "iskymodel") || s.cisurf.iskymodel == Iskymodel::kIdealized) {
      // Reached when the user switches over from the idealized sky, or with an unknown code. Any
      // other allowed code is left as it was read.
      s.cisurf.iskymodel = Iskymodel::kSemiEmpirical;
    }
    question(
        "cloudcover", fmt_f(sky.cloudcover, 3, 0) + ". %",
        [&con] {
          con.say(" Enter the cloud cover in percent (" + run_parameter("cloudcover").limits() +
                  ")");
          con.say(" (0 is clear sky; 100 is heavy overcast):");
          con.empty();
        },
        {false, false, true}, [] { return invalid_entry("cloudcover"); });
    question(
        "wavenm", fmt_f(sky.wavenm, 6, 1) + " nm",
        [&con] {
          con.say(" Enter the wavelength in nm (" + run_parameter("wavenm").limits() + "):");
          con.empty();
        },
        {false, false, true}, [] { return invalid_entry("wavenm"); });
  } else {
    con.say(" The sky distribution will be computed from a simple analytical model. ");
    con.empty();
    con.say(" There are two background sky types available:");
    s.cisurf.iskymodel = Iskymodel::kIdealized;
    for (int k = 1; k <= 2; ++k) {
      con.fixed("     (" + fmt_d(k, 2) + ")  " + pad43(kSkyTypes[k - 1]));
    }
    con.empty();
    int type = 1;  // every run offers the uniform background first
    // The same swap as for the sky model: refusing type 1 selects type 2.
    if (con.changer("sky type", pad(pad43(kSkyTypes[type - 1]))) == 'n') type = 3 - type;
    // The two background skies are the two values Ccos may take.
    const Allowed& ccos = run_parameter("Ccos").allowed;
    // The value comes from the table's own ends, so it needs no range check. With ends of 0 and
    // 1.25, the uniform sky stores 0 and the overcast one 1.25.
    sky.Ccos = static_cast<float>(type == 1 ? ccos.lo : ccos.hi);
    question(
        "Edtotl", fmt_f(sky.Edtotl, 7, 2),
        [&con] { con.say(" Enter the total (Sun+sky) Ed in  W/m^2/nm: "); }, {true, false, true},
        [] { return invalid_entry("Edtotl"); });
    question(
        "Rsky", fmt_f(sky.Rsky, 7, 4),
        [&con] {
          con.say(" Enter the ratio of the background sky irradiance to the total irradiance Ed, " +
                  run_parameter("Rsky").limits());
          con.say(" (0 is the Sun in a black sky; 1 is \"no sun visible\"):");
        },
        {true, false, true}, [] { return invalid_entry("Rsky"); });
  }
  // Cleared after either sky model, so Sun angles read from the defaults file do not carry over.
  sky.thetasun = 0.0F;
  sky.phisun = 0.0F;
  con.empty();
  con.say(" All Sun polar and azimuthal angles will be computed");
}

std::filesystem::path runinput(RunState& s, Console& con, const std::string& defaults_name) {
  con.empty();
  con.say(" Input for Korvana (KORVA) Code");
  con.fixed("   Coral wall reef edition of the Korvana model (KORVA_SV)");
  con.empty();
  con.say(" Enter y, Y, or a carriage return for \"yes\"");
  con.say(" Enter n or N for \"no\"");

  // Carries what read_defaults_file kept across the whole dialogue to rewrite_defaults, so it has
  // to live in this function.
  DefaultsKept kept;
  // Must come first: it fills the run state whose values the later questions show as defaults.
  const std::filesystem::path path = choose_defaults(s, con, defaults_name, kept);
  ask_rootname(s, con);
  ask_title(s, con);
  ask_reef(s, con);
  ask_location(s, con);
  ask_orientation(s, con);
  ask_detector_type(s, con);
  ask_water(s, con);
  ask_phase_function(s, con);
  airh2obc(s, con);
  show_grid(s, con);
  ask_statistics(s, con);
  // Not asked in the dialogue: it replaces whatever limit the run state held, and is set before
  // the final check and the possible rewrite.
  s.crtemp.maxhours = kMaxHours;
  // What the questions leave unchecked (a sky-model code) stops here rather
  // than in the run.
  if (auto p = run_state_problem(s)) throw InputError(*p);

  con.empty();
  con.say("---->Do you want to overwrite the old defaults file (y/n)?");
  // Here only y acts, whereas the other questions treat anything but n as consent, so an
  // unexpected answer leaves the file as it was. Coming after the check above, a rewrite is not
  // reached with values that the check refused.
  if (con.answer() == 'y') rewrite_defaults(path, s, kept);
  return path;
}

}  // namespace korva
