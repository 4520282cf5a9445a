/*
 * Describes the defaults file as a table of lines and fields, each field with a function that
 * finds its place in the run state or among the kept values. Reading and writing the file walk
 * this one table in order, so both follow the same layout. A line's condition is tested against
 * the state, which while reading holds the values of the lines before it. The rest looks inputs up
 * by name and turns them into JSON, including a few inputs that have no place in the file.
 */
#include "setup/defaults_layout.hpp"

#include <stdexcept>

#include "numerics/fixed_format.hpp"
#include "numerics/utf8.hpp"
#include "optics/phase_functions.hpp"
#include "run/phase_laws.hpp"
#include "run/skygrid.hpp"
#include "setup/defaults_file.hpp"

namespace korva {
namespace {

using nlohmann::ordered_json;
using Ref = FieldRef (*)(RunState&, DefaultsKept&);

// Table rows: a named value, a kept value of a sky line, a text line.
DefaultsField value(const char* name, Ref ref, LayoutCheck check = nullptr) {
  // The reference is a plain function pointer, so the lambdas in the table must not capture
  // anything; they get the state and the kept values as arguments.
  return {name, ref, nullptr, check, nullptr, nullptr, false};
}
// A field the line may leave out. read_defaults() sets it to 0 when no number comes next, so a
// surface line "5 550 1" or "5 550 1 calm" gives winddir 0. Only a float is reset that way; a
// field of another type would keep its old value.
DefaultsField trailing(const char* name, Ref ref) {
  DefaultsField f = value(name, ref);
  f.trailing = true;
  return f;
}
// A number the file carries in a sky line and that is held in DefaultsKept, so that a rewrite can
// put it back in its place. All such fields share one name, so they cannot be told apart by it.
DefaultsField sky_kept(Ref ref) {
  return {"sky_kept", ref, "the kept value", nullptr, nullptr, nullptr, true};
}
// The name is the key in the JSON output, while the label is the wording for a reader's messages.
// With `kept` set, the field is marked as one whose text is carried along.
DefaultsField text(const char* name, const char* label, Ref ref, LayoutCheck check = nullptr,
                   bool kept = false) {
  return {name, ref, label, check, nullptr, nullptr, kept};
}
// A count followed by that many values. read_defaults() runs count_check right after the count and
// before any value, because the count decides how many are stored; `check` runs once the whole
// list is in.
DefaultsField list(const char* name, const char* count_name, Ref ref, LayoutCheck count_check,
                   LayoutCheck check) {
  return {name, ref, nullptr, check, count_name, count_check, false};
}

using Kind = DefaultsLine::Kind;

// Judges the name without its trailing blanks, the form write_defaults() also puts out, and adds
// the name to the message: a/b is refused with ("a/b") at the end.
std::optional<std::string> root_name_check(const RunState& s) {
  auto p = rootname_problem(s.ctitle.rootname.trimmed());
  if (p) *p += " (\"" + std::string(s.ctitle.rootname.trimmed()) + "\")";
  return p;
}

// The order of the rows is the order of the lines in the file, and the order of the fields that of
// the values on a line. A conditional line must stand after the value that decides it: the g,
// fournier_forand and phase-text lines after iphase, the three sky lines after iskymodel. Placed
// earlier, it would be decided on what the state held before the file was read.
const std::vector<DefaultsLine>& layout_table() {
  // Built once, on first use, and shared by all states, since each row gets its state as an
  // argument. References to its fields stay valid until the program ends.
  static const std::vector<DefaultsLine> table = {
      {Kind::trimmed_text,
       "the root name",
       nullptr,
       {text(
           "rootname", "the root name",
           [](RunState& s, DefaultsKept&) -> FieldRef { return TextRef(s.ctitle.rootname); },
           root_name_check)}},
      {Kind::text,
       "the title",
       nullptr,
       {text("title", "the title",
             [](RunState& s, DefaultsKept&) -> FieldRef { return TextRef(s.ctitle.title); })}},
      {Kind::text,
       "the auxiliary file line",
       nullptr,
       {text(
           "auxfile", "the auxiliary file line",
           [](RunState& s, DefaultsKept&) -> FieldRef { return TextRef(s.cfiles.auxfile); },
           nullptr, true)}},
      {Kind::group,
       "reef",
       nullptr,
       {value("ztop", [](RunState& s, DefaultsKept&) -> FieldRef { return &s.ccoral.ztop; }),
        value("z2deep", [](RunState& s, DefaultsKept&) -> FieldRef { return &s.ccoral.z2deep; }),
        value("Rtop", [](RunState& s, DefaultsKept&) -> FieldRef { return &s.ccoral.Rtop; }),
        value("Rwall", [](RunState& s, DefaultsKept&) -> FieldRef { return &s.ccoral.Rwall; })}},
      {Kind::group,
       "detector",
       nullptr,
       {value("xD", [](RunState& s, DefaultsKept&) -> FieldRef { return &s.crdetect.xD; }),
        value("yD", [](RunState& s, DefaultsKept&) -> FieldRef { return &s.crdetect.yD; }),
        value("zD", [](RunState& s, DefaultsKept&) -> FieldRef { return &s.crdetect.zD; }),
        value("thetaD", [](RunState& s, DefaultsKept&) -> FieldRef { return &s.crdetect.thetaD; }),
        value("phiD", [](RunState& s, DefaultsKept&) -> FieldRef { return &s.crdetect.phiD; }),
        value("isensor",
              [](RunState& s, DefaultsKept&) -> FieldRef { return &s.crdetect.isensor; }),
        value("FOVhalf",
              [](RunState& s, DefaultsKept&) -> FieldRef { return &s.crdetect.FOVhalf; })}},
      {Kind::text,
       "the quantity name",
       nullptr,
       {text("quantity", "the quantity name",
             [](RunState& s, DefaultsKept&) -> FieldRef { return TextRef(s.crdetect.quantity); })}},
      {Kind::group,
       "water",
       nullptr,
       {value("iphase", [](RunState& s, DefaultsKept&) -> FieldRef { return &s.citype.iphase; }),
        value("a", [](RunState& s, DefaultsKept&) -> FieldRef { return &s.criop.a; }),
        value("b", [](RunState& s, DefaultsKept&) -> FieldRef { return &s.criop.b; })}},
      {Kind::group,
       "g",
       [](const RunState& s) { return phase_input_used(s, "g"); },
       {value("g", [](RunState& s, DefaultsKept&) -> FieldRef { return &s.criop.g; })}},
      {Kind::group,
       "fournier_forand",
       [](const RunState& s) { return phase_input_used(s, "n"); },
       {value("n", [](RunState& s, DefaultsKept&) -> FieldRef { return &s.criop.n; }),
        value(
            "mu", [](RunState& s, DefaultsKept&) -> FieldRef { return &s.criop.mu; },
            [](const RunState& s) { return fournier_forand_problem(s.criop.n, s.criop.mu); })}},
      {Kind::text,
       "the phase-function text",
       [](const RunState& s) { return phase_input_used(s, "phase_text"); },
       {text(
           "phase_text", "the phase-function text",
           [](RunState&, DefaultsKept& k) -> FieldRef { return TextRef(k.phase5_text); }, nullptr,
           true)}},
      {Kind::group,
       "surface",
       nullptr,
       {value("windspeed",
              [](RunState& s, DefaultsKept&) -> FieldRef { return &s.crsurf.windspeed; }),
        value("wavenm", [](RunState& s, DefaultsKept&) -> FieldRef { return &s.crsurf.wavenm; }),
        value("iskymodel",
              [](RunState& s, DefaultsKept&) -> FieldRef { return &s.cisurf.iskymodel; }),
        trailing("winddir",
                 [](RunState& s, DefaultsKept&) -> FieldRef { return &s.crsurf.winddir; })}},
      {Kind::group,
       "sky_idealized",
       [](const RunState& s) { return s.cisurf.iskymodel == Iskymodel::kIdealized; },
       {value("thetasun",
              [](RunState& s, DefaultsKept&) -> FieldRef { return &s.crsurf.thetasun; }),
        value("phisun", [](RunState& s, DefaultsKept&) -> FieldRef { return &s.crsurf.phisun; }),
        sky_kept([](RunState&, DefaultsKept& k) -> FieldRef { return &k.idealized_extra; }),
        value("Rsky", [](RunState& s, DefaultsKept&) -> FieldRef { return &s.crsurf.Rsky; }),
        value("Edtotl", [](RunState& s, DefaultsKept&) -> FieldRef { return &s.crsurf.Edtotl; })}},
      {Kind::group,
       "sky_semi_empirical",
       [](const RunState& s) { return s.cisurf.iskymodel == Iskymodel::kSemiEmpirical; },
       {value("thetasun",
              [](RunState& s, DefaultsKept&) -> FieldRef { return &s.crsurf.thetasun; }),
        value("phisun", [](RunState& s, DefaultsKept&) -> FieldRef { return &s.crsurf.phisun; }),
        sky_kept([](RunState&, DefaultsKept& k) -> FieldRef { return &k.semi_empirical_extra; })}},
      {Kind::group,
       "sky_computed_sun",
       [](const RunState& s) { return s.cisurf.iskymodel == Iskymodel::kComputedSun; },
       {sky_kept([](RunState&, DefaultsKept& k) -> FieldRef { return &k.computed_sun_lead; }),
        value("latitude",
              [](RunState& s, DefaultsKept&) -> FieldRef { return &s.crsurf.latitude; }),
        value("longitude",
              [](RunState& s, DefaultsKept&) -> FieldRef { return &s.crsurf.longitude; }),
        sky_kept([](RunState&, DefaultsKept& k) -> FieldRef { return &k.computed_sun_tail[0]; }),
        sky_kept([](RunState&, DefaultsKept& k) -> FieldRef { return &k.computed_sun_tail[1]; }),
        sky_kept([](RunState&, DefaultsKept& k) -> FieldRef { return &k.computed_sun_tail[2]; })}},
      {Kind::group,
       "theta",
       nullptr,
       {list(
           "thetabnd", "ntheta",
           [](RunState& s, DefaultsKept&) -> FieldRef {
             // Bands need one boundary more than their number, hence the 1 and the room for
             // kMaxBands + 1 values: ntheta = 3 is followed by 4 boundaries.
             return ListRef{&s.cigrid.ntheta, &s.crgrid.thetabnd(1), 1, kMaxBands + 1,
                            "theta bands"};
           },
           [](const RunState& s) { return sky_band_count_problem(s.cigrid.ntheta); },
           [](const RunState& s) { return sky_theta_bounds_problem(s.cigrid, s.crgrid); })}},
      {Kind::group,
       "phi",
       nullptr,
       {list(
           "phibnd", "nphi",
           [](RunState& s, DefaultsKept&) -> FieldRef {
             // Sectors have as many boundaries as their number, hence the 0: nphi = 4 is followed
             // by 4 values.
             return ListRef{&s.cigrid.nphi, &s.crgrid.phibnd(1), 0, kMaxSectors, "phi sectors"};
           },
           [](const RunState& s) { return sky_sector_count_problem(s.cigrid.nphi); },
           [](const RunState& s) { return sky_phi_bounds_problem(s.cigrid, s.crgrid); })}},
      {Kind::group,
       "rays",
       nullptr,
       {value("nRays", [](RunState& s, DefaultsKept&) -> FieldRef { return &s.citype.nRays; }),
        value("iseed", [](RunState& s, DefaultsKept&) -> FieldRef { return &s.citype.iseed; }),
        value("epsRaywt",
              [](RunState& s, DefaultsKept&) -> FieldRef { return &s.crtemp.epsRaywt; })}},
  };
  return table;
}

// A float as the shortest decimal that reads back as it (0.1, not
// 0.10000000149011612).
double shortest(float v) {
  // The way through text is what shortens the value; a direct conversion to double would keep the
  // float's binary error and print all its digits. std::stod throws on text that is not a number,
  // so this relies on free_real() giving one.
  return std::stod(free_real(v));
}

}  // namespace

// Drops only blanks at the end, so leading blanks and tabs stay. In "reef  " the last other
// character is at 3, which leaves 4 characters; a text of blanks alone gives an empty view.
std::string_view TextRef::trimmed() const {
  const std::string_view t = full();
  const auto last = t.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : t.substr(0, last + 1);
}

const std::vector<DefaultsLine>& defaults_layout() {
  return layout_table();
}

// Inputs without a line in the defaults file, so reading or writing that file does not touch them
// through the table. accept_defaults() sets phasename, maxhours and, for the idealized sky, Ccos.
// Names here must differ from those in the layout, which input_field() searches first.
const std::vector<DefaultsField>& other_inputs() {
  static const std::vector<DefaultsField> table = {
      text("phasename", nullptr,
           [](RunState& s, DefaultsKept&) -> FieldRef { return TextRef(s.ctitle.phasename); }),
      value("Ccos", [](RunState& s, DefaultsKept&) -> FieldRef { return &s.crsurf.Ccos; }),
      value("cloudcover",
            [](RunState& s, DefaultsKept&) -> FieldRef { return &s.crsurf.cloudcover; }),
      value("jday", [](RunState& s, DefaultsKept&) -> FieldRef { return &s.cisurf.jday; }),
      value("gmt", [](RunState& s, DefaultsKept&) -> FieldRef { return &s.crsurf.gmt; }),
      value("maxhours", [](RunState& s, DefaultsKept&) -> FieldRef { return &s.crtemp.maxhours; }),
  };
  return table;
}

// Finds a field whether or not its line applies to the current run, so "g" is found even when the
// phase function does not use it. The first match wins: thetasun stands on two sky lines, but both
// refer to the same member. A list is found by its own name, thetabnd, and not by its count's
// name, ntheta.
const DefaultsField& input_field(std::string_view name) {
  for (const DefaultsLine& line : defaults_layout()) {
    for (const DefaultsField& f : line.fields) {
      if (name == f.name) return f;
    }
  }
  for (const DefaultsField& f : other_inputs()) {
    if (name == f.name) return f;
  }
  // The names asked for are expected to be in the tables, so an unknown one is reported as a
  // program error and not as bad input.
  throw std::logic_error("no input named " + std::string(name));
}

ordered_json field_value(const DefaultsField& f, const RunState& s, const DefaultsKept& kept,
                         bool* replaced) {
  // The references are only read here.
  const FieldRef ref = f.ref(const_cast<RunState&>(s), const_cast<DefaultsKept&>(kept));
  // Whole numbers stay integers in the JSON, and only floats pass through shortest().
  return std::visit(Overloaded{[](float* v) { return ordered_json(shortest(*v)); },
                               [](std::int32_t* v) { return ordered_json(*v); },
                               [](std::int64_t* v) { return ordered_json(*v); },
                               [replaced](const TextRef& t) {
                                 // The JSON library's dump() throws by default on a string that is
                                 // not valid UTF-8, and a text read from a file may hold any
                                 // bytes, so it goes through utf8_valid() first. The blanks that
                                 // fill the fixed width are dropped.
                                 return ordered_json(utf8_valid(t.trimmed(), replaced));
                               },
                               [](const ListRef& l) {
                                 // Started as an array so that an empty list comes out as [] and
                                 // not as null.
                                 ordered_json out = ordered_json::array();
                                 for (int k = 0; k < l.size(); ++k)
                                   out.push_back(shortest(l.first[k]));
                                 return out;
                               }},
                    ref);
}

void put_field(ordered_json& out, const DefaultsField& f, const RunState& s,
               const DefaultsKept& kept, bool* replaced) {
  // A list's count is a field of its own only in the JSON. ordered_json keeps the order of
  // insertion, so writing the count first puts ntheta before thetabnd, as in the file.
  if (f.count_name != nullptr) {
    const FieldRef ref = f.ref(const_cast<RunState&>(s), const_cast<DefaultsKept&>(kept));
    out[f.count_name] = *std::get<ListRef>(ref).count;
  }
  out[f.name] = field_value(f, s, kept, replaced);
}

// Gives only the lines that apply to this state, so the keys vary with the phase function and the
// sky model: g is missing when the phase function does not use it.
ordered_json defaults_values(const RunState& s, const DefaultsKept& kept) {
  ordered_json out;
  for (const DefaultsLine& line : defaults_layout()) {
    if (!line.in(s)) continue;
    // Kept values share one name and would overwrite each other as separate keys, so they are
    // gathered per line, in line order. The computed-Sun line gives four, the lead and the three
    // tail values, while latitude and longitude between them go out under their own names.
    ordered_json sky_kept = ordered_json::array();
    for (const DefaultsField& f : line.fields) {
      if (f.sky_kept()) {
        sky_kept.push_back(field_value(f, s, kept));
      } else {
        put_field(out, f, s, kept);
      }
    }
    // Skipped for lines without kept values, as an empty array from a later line, such as theta,
    // would replace the sky line's values. At most one sky line applies, since each asks for a
    // different iskymodel, so the key is set at most once.
    if (!sky_kept.empty()) out["sky_kept"] = sky_kept;
  }
  return out;
}

}  // namespace korva
