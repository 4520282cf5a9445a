#include "setup/defaults_file.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <variant>

#include "numerics/fixed_format.hpp"
#include "numerics/utf8.hpp"
#include "platform/atomic_file.hpp"
#include "platform/errors.hpp"

namespace korva {

std::optional<std::string> rootname_problem(std::string_view name) {
  if (name.find_first_not_of(" .") == std::string_view::npos) {
    return "the root name must hold more than blanks and dots";
  }
  if (name.find_first_of("/\\") != std::string_view::npos) {
    return "the root name must be a plain file name, without / or \\";
  }
  // Control characters (a stray CR, say) would end up in the output file names.
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return "the root name must not hold control characters";
  }
  return std::nullopt;
}

std::optional<std::string> one_line_problem(std::string_view text, std::string_view what) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7F) {
      return std::string(what) + " holds a control character (" +
             shown_controls(std::string_view(&c, 1)) +
             "); give one line of printable text, without line breaks";
    }
  }
  return std::nullopt;
}

namespace {

// Whether a line's rest holds a number next (after blanks and a separator).
bool starts_with_number(std::string_view rest) {
  const auto first = rest.find_first_not_of(" \t,");
  if (first == std::string_view::npos) return false;
  const char c = rest[first];
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Whether any word of a line (between blanks and commas) is a number.
bool holds_a_number(std::string_view line) {
  for (std::size_t start = 0; start < line.size();) {
    const std::size_t end = std::min(line.find_first_of(" \t,", start), line.size());
    if (decimal_real<double>(line.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

// A number group that, when it ends, keeps what follows its values as the
// comment of `key`.
class KeptGroup : public FreeFormReader::Group {
 public:
  KeptGroup(FreeFormReader& in, DefaultsKept& kept, const char* key)
      : FreeFormReader::Group(in), kept_(kept), key_(key) {}
  // Only a comment that cannot be read as values is kept (set off by a blank
  // and starting with a letter): the rewrite puts it after the values, where
  // a number, a separator or a glued character would join them.
  ~KeptGroup() {
    const std::string_view r = rest();
    const auto first = r.find_first_not_of(" \t");
    if (first == 0 || first == std::string_view::npos) return;
    const unsigned char c = static_cast<unsigned char>(r[first]);
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return;
    kept_.comments[key_] = std::string(r);
  }
  KeptGroup(const KeptGroup&) = delete;
  KeptGroup& operator=(const KeptGroup&) = delete;

 private:
  DefaultsKept& kept_;
  const char* key_;
};

}  // namespace

DefaultsKept read_defaults(FreeFormReader& in, RunState& s) {
  DefaultsKept kept;
  auto check = [&in, &s](LayoutCheck c) {
    if (c == nullptr) return;
    if (auto p = c(s)) in.fail(*p);
  };
  bool first_group = true;
  for (const DefaultsLine& line : defaults_layout()) {
    if (!line.in(s)) continue;
    if (line.kind != DefaultsLine::Kind::group) {
      const DefaultsField& f = line.fields.front();
      const TextRef text = std::get<TextRef>(f.ref(s, kept));
      text.assign(in.read_line(f.reader_label()));
      check(f.check);
      // What the line keeps goes into the run's files as a line of its own.
      if (auto p = one_line_problem(text.full(), f.reader_label())) in.fail(*p);
      continue;
    }
    KeptGroup g(in, kept, line.key);
    try {
      for (const DefaultsField& f : line.fields) {
        if (f.trailing && !starts_with_number(g.rest())) {
          std::visit(Overloaded{[](float* v) { *v = 0.0F; }, [](auto) {}}, f.ref(s, kept));
          continue;
        }
        std::visit(Overloaded{[&](float* v) { g.get(f.reader_label(), *v); },
                              [&](std::int32_t* v) { g.get(f.reader_label(), *v); },
                              [&](std::int64_t* v) { g.get(f.reader_label(), *v); },
                              [](const TextRef&) {},  // texts have lines of their own
                              [&](const ListRef& l) {
                                // The count sizes the rest of the group.
                                g.get(f.count_name, *l.count);
                                check(f.count_check);
                                for (int k = 0; k < l.size(); ++k) g.get(f.name, l.first[k]);
                              }},
                   f.ref(s, kept));
        check(f.check);
      }
    } catch (const UnreadableValue& e) {
      // The first lines are texts, which take anything: the first line of
      // numbers tells a file of another kind, with no number on it, from a
      // defaults file with a typo in one of its values.
      if (!first_group || holds_a_number(g.line())) throw;
      std::string names;
      for (const DefaultsField& f : line.fields) names += std::string(" ") + f.reader_label();
      throw InputError(in.source() + " is not a Korva defaults file (line " +
                       std::to_string(in.line()) + ": " + e.reason() +
                       "); give one whose first line of numbers holds" + names);
    }
    first_group = false;
  }
  return kept;
}

}  // namespace korva

namespace korva {
namespace {

// One free-form group line: a blank, then the values separated by blanks,
// then the comment the file had after them.
class GroupLine {
 public:
  explicit GroupLine(std::ostream& out, const DefaultsKept& kept, const char* key) : out_(out) {
    const auto it = kept.comments.find(key);
    if (it != kept.comments.end()) comment_ = it->second;
  }
  ~GroupLine() { out_ << comment_ << '\n'; }
  GroupLine(const GroupLine&) = delete;
  GroupLine& operator=(const GroupLine&) = delete;
  GroupLine& operator<<(float v) {
    out_ << ' ' << free_real(v);
    return *this;
  }
  GroupLine& operator<<(std::int32_t v) { return *this << static_cast<std::int64_t>(v); }
  GroupLine& operator<<(std::int64_t v) {
    out_ << ' ' << free_int(v);
    return *this;
  }

 private:
  std::ostream& out_;
  std::string comment_;
};

}  // namespace

DefaultsKept read_defaults_file(const std::filesystem::path& path, RunState& s) {
  std::ifstream in(path);
  std::error_code ec;
  if (!in || std::filesystem::is_directory(path, ec)) {
    throw FileError("cannot open the defaults file " + path.string() +
                        "; check its name, or run korva in the folder that holds it "
                        "(--defaults names another)",
                    !std::filesystem::exists(path));
  }
  FreeFormReader reader(in, path.string());
  return read_defaults(reader, s);
}

void write_defaults(std::ostream& out, const RunState& s, const DefaultsKept& kept) {
  // The references are only read here.
  auto& state = const_cast<RunState&>(s);
  auto& kept_values = const_cast<DefaultsKept&>(kept);
  for (const DefaultsLine& line : defaults_layout()) {
    if (!line.in(s)) continue;
    if (line.kind != DefaultsLine::Kind::group) {
      const TextRef text = std::get<TextRef>(line.fields.front().ref(state, kept_values));
      out << (line.kind == DefaultsLine::Kind::trimmed_text ? text.trimmed() : text.full()) << '\n';
      continue;
    }
    GroupLine g(out, kept, line.key);
    for (const DefaultsField& f : line.fields) {
      std::visit(Overloaded{[&g](const auto* v) { g << *v; }, [](const TextRef&) {},
                            [&g](const ListRef& l) {
                              g << *l.count;
                              for (int k = 0; k < l.size(); ++k) g << l.first[k];
                            }},
                 f.ref(state, kept_values));
    }
  }
}

void rewrite_defaults(const std::filesystem::path& path, const RunState& s,
                      const DefaultsKept& kept) {
  AtomicFile file(path);
  write_defaults(file.stream(), s, kept);
  file.commit();
}

}  // namespace korva
