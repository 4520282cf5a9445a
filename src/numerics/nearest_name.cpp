/*
 * Compares a given name with known ones by edit distance and words the closest as a suggestion.
 * did_you_mean asks nearest_name, which measures with name_distance and drops candidates beyond a
 * limit set by the given name's length.
 */
#include "numerics/nearest_name.hpp"

#include <algorithm>
#include <cctype>

namespace korva {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values, which a plain char may hold.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::size_t name_distance(std::string_view a_text, std::string_view b_text) {
  const std::string a = lower(a_text);
  const std::string b = lower(b_text);
  // Three rows of the edit table: the row before last, the last and this one.
  std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t changed = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + changed});
      // "ab" against "ba" costs 1 through this step, where two changes would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    // After both swaps row holds the oldest line, free to be overwritten.
    std::swap(before, last);
    std::swap(last, row);
  }
  return last[b.size()];
}

std::optional<std::string> nearest_name(std::string_view given,
                                        const std::vector<std::string>& known) {
  const std::size_t allowed = given.size() <= 2 ? 0 : given.size() <= 5 ? 1 : 2;
  const std::string* best = nullptr;
  // Starting one above the limit lets the strict comparison enforce it and keep the first of
  // equals.
  std::size_t best_distance = allowed + 1;
  for (const std::string& name : known) {
    const std::size_t d = name_distance(given, name);
    if (d < best_distance) {
      best = &name;
      best_distance = d;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

std::string did_you_mean(std::string_view given, const std::vector<std::string>& known) {
  const std::optional<std::string> meant = nearest_name(given, known);
  return meant ? " (did you mean " + *meant + "?)" : std::string();
}

}  // namespace korva
