/*
 * Supplies the Sun directions of a run and evaluates an estimate for each. Directions come from a
 * text file, from the caller, or, when none are given, from a built-in table. Whatever the source,
 * they reach the loop as one ordered list, and the order sets the record numbers. The loop hands a
 * single sky record to the estimator on every turn, then reads back the Sun's quad and the
 * irradiance that the estimator left there. Bad input ends in an exception naming the file, line
 * or text concerned.
 */
#include "sky/sun_loop.hpp"

#include "sky/sun_track.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/fixed_format.hpp"
#include "numerics/freeform.hpp"
#include "numerics/utf8.hpp"
#include "platform/errors.hpp"
#include "sky/sunang.hpp"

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
    // Counts both ends of the azimuth range: (360 + 15) / 15 = 25 passes, and (0 + 1) / 1 = 1 for
    // the zenith Sun. With eight other zenith angles that makes 1 + 8 * 25 = 201 entries, the size
    // reserved above.
    const int passes = (maximum + step) / step;
    float phisun = 0.0F;
    for (int pass = 0; pass < passes; ++pass) {
      out.push_back({thetasun, phisun});
      phisun += static_cast<float>(step);
    }
  }
  return out;
}

std::vector<SunGeometry> sun_geometries(const std::vector<SunDirection>& given) {
  // An empty list means the built-in table, so a caller that wants no directions at all cannot say
  // so here. Given directions are copied in order, duplicates included, and are not range checked
  // at this point.
  if (given.empty()) return sun_geometries();
  std::vector<SunGeometry> out;
  out.reserve(given.size());
  for (const SunDirection& d : given) out.push_back({d.zenith, d.azimuth});
  return out;
}

void check_sun_direction(const SunDirection& d, const std::string& where) {
  // The test is written as a negated "in range" so that a NaN, which fails every comparison, is
  // rejected too. A zenith of 90 is refused while an azimuth of 360 is accepted.
  if (!(d.zenith >= 0.0F && d.zenith < 90.0F)) {
    throw InputError(where + ": the zenith angle " + free_real(d.zenith) +
                     " is not in [0, 90) degrees");
  }
  if (!(d.azimuth >= 0.0F && d.azimuth <= 360.0F)) {
    throw InputError(where + ": the azimuth " + free_real(d.azimuth) +
                     " is not in [0, 360] degrees");
  }
}

std::vector<SunDirection> read_suns_file(const std::filesystem::path& path,
                                         std::vector<double>* times) {
  // Stays true while every direction so far has carried a readable time. The times are either one
  // per direction or none, so a caller can pair them by index.
  bool timed = true;
  if (times != nullptr) times->clear();
  std::ifstream in(path);
  if (!in) throw FileError("cannot read the Sun directions file " + path.string(), true);
  // Lines as the defaults file's: bounded (/dev/zero has no line end), a
  // byte-order mark before the first skipped, CRs before the LF dropped.
  FreeFormReader reader(in, "--suns " + path.string());
  std::vector<SunDirection> out;
  while (!reader.at_end()) {
    const std::string line = reader.read_line("a Sun direction");
    const std::string where = "--suns " + path.string() + " line " + std::to_string(reader.line());
    // Without a '#', find gives npos and substr keeps the whole line.
    std::string text = line.substr(0, line.find('#'));
    // Commas become blanks before the split, so "30,90", "30, 90" and "30 90" all give the same
    // two values.
    std::replace(text.begin(), text.end(), ',', ' ');
    std::istringstream fields(text);
    std::vector<std::string> values;
    for (std::string v; fields >> v;) values.push_back(v);
    if (values.empty()) continue;
    if (values.size() != 2) {
      throw InputError(where + ": \"" + shown_controls(line) +
                       "\": give two values, the zenith angle and the azimuth in degrees");
    }
    float got[2] = {0.0F, 0.0F};
    for (int k = 0; k < 2; ++k) {
      const std::string& v = values[static_cast<std::size_t>(k)];
      // Decimal, as every number korva reads: no hex, inf or nan.
      const std::optional<float> value = decimal_real<float>(v);
      if (!value) {
        throw InputError(where + ": \"" + shown_controls(v) + "\" is not a number (the " +
                         (k == 0 ? "zenith angle" : "azimuth") + " in degrees)");
      }
      got[k] = *value;
    }
    const SunDirection d{got[0], got[1]};
    check_sun_direction(d, where);
    // Tested before the push, so exactly kMostSunDirections directions are accepted and the next
    // one throws.
    if (out.size() == kMostSunDirections) {
      throw InputError(where + ": more than " + std::to_string(kMostSunDirections) +
                       " Sun directions; split them over several runs");
    }
    out.push_back(d);
    if (times != nullptr && timed) {
      const std::size_t hash = line.find('#');
      std::string label = hash == std::string::npos ? "" : line.substr(hash + 1);
      // For a blank label find_first_not_of gives npos and this erases everything. The next line
      // then adds 1 to npos, which wraps to 0, and erasing from 0 in an empty string is valid.
      label.erase(0, label.find_first_not_of(" \t"));
      label.erase(label.find_last_not_of(" \t\r") + 1);
      const std::optional<double> t = track_time_seconds(label);
      if (t) {
        times->push_back(*t);
      } else {
        // One direction without a time drops the times already gathered and stops the collecting
        // for the rest of the file. A partial list would no longer line up with the directions.
        timed = false;
        times->clear();
      }
    }
  }
  // A read error is looked for before the empty list, so that a failing device is reported as such
  // and not as a file without directions.
  if (in.bad()) throw FileError("cannot read the Sun directions file " + path.string(), false);
  if (out.empty()) throw InputError("--suns " + path.string() + ": no Sun direction in the file");
  return out;
}

SunDirection sun_used(const RunState& s, const SunGeometry& g) {
  SunDirection d{g.thetasun, g.phisun};
  // Only the zenith is replaced; the azimuth stays the record's. The computed angle depends on the
  // run state alone, so it is the same for every record of the run.
  if (s.cisurf.iskymodel == Iskymodel::kComputedSun) {
    d.zenith = sunang(s.cisurf.jday, s.crsurf.gmt, Constants::rad2deg, s.crsurf.longitude,
                      s.crsurf.latitude, nullptr)
                   .zenith;
  }
  return d;
}

SunGeometry parse_sun_geometry(const std::string& text) {
  // The "/" ends the group after the text, so that a third value, which
  // would otherwise be dropped, can be seen.
  std::istringstream in(text + " /\n");
  FreeFormReader reader(in, "--target-sun");
  SunGeometry sun{-1.0F, -1.0F};
  // NaN marks "no third value": it is still there after the group unless the text supplied another
  // number.
  float more = std::numeric_limits<float>::quiet_NaN();
  {
    FreeFormReader::Group g(reader);
    g.get("the Sun's zenith angle", sun.thetasun);
    g.get("the Sun's azimuth", sun.phisun);
    g.get("nothing more", more);
  }
  if (!std::isnan(more)) {
    throw InputError("--target-sun " + text + ": give two values, the zenith and the azimuth");
  }
  return sun;
}

std::vector<SunRecord> sun_loop(const RunState& s, const std::vector<SunDirection>& suns,
                                const SunEstimator& transwt) {
  std::vector<SunRecord> table;
  table.reserve(201);
  // One record serves all turns, so whatever the estimator does not overwrite carries over from
  // the turn before. Its record index starts at 0 and grows at the end of each turn.
  Cqasky sky;
  for (const SunGeometry& sun : sun_geometries(suns)) {
    sky.thetasun = sun.thetasun;
    sky.phisun = sun.phisun;
    // Must come before the push below, which uses the irsun, issun and edair that this call leaves
    // in the sky.
    const float estimate = transwt(s, sky);
    table.push_back({sun.thetasun, sun.phisun, estimate,
                     s.results.ciweight.nsum(sky.irsun, sky.issun), sky.edair});
    const SunDirection used = sun_used(s, sun);
    // An exact comparison is enough, since sun_used returns the record's own floats unless the Sun
    // is computed. When they agree, `used` stays empty.
    if (used.zenith != sun.thetasun || used.azimuth != sun.phisun) table.back().used = used;
    ++sky.record;
  }
  return table;
}

}  // namespace korva
