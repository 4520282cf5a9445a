// The defaults file's layout, described once: its lines in order, when each
// is present, and for every value its name, its type and where it lives. The
// file's reader and writer, Python's read_defaults and write_defaults and the
// results file's inputs all walk this description, so a field is added or
// moved in one place.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "run/state.hpp"

namespace korva {

// Values the file carries that no run uses; they are held so that a rewrite
// puts them back in their places.
struct DefaultsKept {
  Text<32> phase5_text;                      // text line present only for phase code 5
  float idealized_extra = 0.0F;              // third value of the idealized sky line
  float semi_empirical_extra = 0.0F;         // third value of the semi-empirical sky line
  float computed_sun_lead = 0.0F;            // first value of the computed-Sun sky line
  std::array<float, 3> computed_sun_tail{};  // last three values of that line
  // What follows each number group's values on its line (the example's
  // explanations), by group, so that a rewrite keeps it.
  std::map<std::string, std::string> comments;
};

// A blank-padded text of the run state, whatever its width.
class TextRef {
 public:
  template <int N>
  TextRef(Text<N>& text)  // NOLINT(google-explicit-constructor): a view of any Text
      : text_(&text),
        width_(N),
        full_([](const void* t) { return static_cast<const Text<N>*>(t)->full(); }),
        assign_([](void* t, std::string_view v) { static_cast<Text<N>*>(t)->assign(v); }) {}

  int width() const { return width_; }
  std::string_view full() const { return full_(text_); }
  std::string_view trimmed() const;
  void assign(std::string_view v) const { assign_(text_, v); }

 private:
  void* text_;
  int width_;
  std::string_view (*full_)(const void*);
  void (*assign_)(void*, std::string_view);
};

// A sky-grid boundary list: its count, held apart, and count + extra values.
struct ListRef {
  std::int32_t* count;
  float* first;      // the first value; the others follow it
  int extra;         // values beyond the count (ntheta bands have ntheta + 1 bounds)
  int capacity;      // the most values the run state holds
  const char* noun;  // what the count counts, for messages ("theta bands")
  int size() const { return *count + extra; }
};

// Where one value lives, by type: a real, a 32- or 64-bit whole number, a
// text or a boundary list.
using FieldRef = std::variant<float*, std::int32_t*, std::int64_t*, TextRef, ListRef>;

// The visitor of a FieldRef made of one lambda per type.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// A check run on the values read so far: a one-line message, or nothing.
using LayoutCheck = std::optional<std::string> (*)(const RunState&);

struct DefaultsField {
  // The value's name in Python's dicts and the results file. The kept values
  // of a sky line share "sky_kept", where Python gathers them in a list.
  const char* name;
  FieldRef (*ref)(RunState&, DefaultsKept&);
  // What the reader's messages call it ("the root name", "the kept value");
  // nullptr: its name.
  const char* label = nullptr;
  // Runs when the reader has the value; for a list, count_check runs on the
  // count before the values are read, so that they fit.
  LayoutCheck check = nullptr;
  const char* count_name = nullptr;  // a list's count ("ntheta")
  LayoutCheck count_check = nullptr;
  // Carried only for the rewrite: no run uses it, and Python's
  // write_defaults takes it as blank or 0 when the dict leaves it out.
  bool kept = false;
  // The last value of its line that older files do not have: read only when
  // the line holds another number there, else 0.
  bool trailing = false;

  const char* reader_label() const { return label != nullptr ? label : name; }
  // Whether it is one of the kept values Python lists under "sky_kept".
  bool sky_kept() const { return kept && std::string_view(name) == "sky_kept"; }
};

// One line of the file: a free-form number group, whose key names the comment
// kept for the rewrite, or a text line of one text field, which the rewrite
// writes in full or cut to its trimmed length.
struct DefaultsLine {
  enum class Kind { group, text, trimmed_text };
  Kind kind;
  const char* key;
  bool (*present)(const RunState&);  // nullptr: always
  std::vector<DefaultsField> fields;

  bool in(const RunState& s) const { return present == nullptr || present(s); }
};

// The file's lines in order.
const std::vector<DefaultsLine>& defaults_layout();

// The inputs a run has besides the file's (set by the dialogue or derived on
// set-up: phasename, Ccos, cloudcover, jday, gmt, maxhours), as fields.
const std::vector<DefaultsField>& other_inputs();

// The field of that name in the file's layout or among the other inputs
// (std::logic_error for an unknown name: callers name fields in code).
const DefaultsField& input_field(std::string_view name);

// The value as the results file and Python's dicts give it: a text trimmed
// and made valid UTF-8 (`*replaced` says whether bytes were replaced), a
// real as the shortest decimal that reads back as it, a whole number as it
// is, a list as a list of reals.
nlohmann::ordered_json field_value(const DefaultsField& f, const RunState& s,
                                   const DefaultsKept& kept, bool* replaced = nullptr);

// Puts the value under its name into `out`, a list's count first under its
// own name.
void put_field(nlohmann::ordered_json& out, const DefaultsField& f, const RunState& s,
               const DefaultsKept& kept, bool* replaced = nullptr);

// The whole file by name, in the file's order, as Python's read_defaults
// gives it: every present value, the kept values of the sky line as one list
// "sky_kept" after the line's other values, a list preceded by its count.
nlohmann::ordered_json defaults_values(const RunState& s, const DefaultsKept& kept);

}  // namespace korva
