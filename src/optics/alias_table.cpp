#include "optics/alias_table.hpp"

#include <stdexcept>

namespace korva {

AliasTable::AliasTable(const std::vector<double>& weights)
    : entries_(weights.size()), n_(static_cast<double>(weights.size())) {
  double total = 0.0;
  for (const double w : weights) {
    if (!(w >= 0.0)) throw std::invalid_argument("alias table: a weight is negative or NaN");
    total += w;
  }
  if (!(total > 0.0)) throw std::invalid_argument("alias table: the weights sum to 0");
  const auto n = static_cast<double>(weights.size());
  // Each outcome's share in cells: small ones (below 1) are filled from
  // large ones, one cell at a time.
  std::vector<double> share(weights.size());
  std::vector<std::int32_t> small;
  std::vector<std::int32_t> large;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    share[i] = weights[i] * n / total;
    (share[i] < 1.0 ? small : large).push_back(static_cast<std::int32_t>(i));
  }
  while (!small.empty() && !large.empty()) {
    const std::int32_t s = small.back();
    small.pop_back();
    const std::int32_t l = large.back();
    entries_[static_cast<std::size_t>(s)] = {static_cast<float>(share[static_cast<std::size_t>(s)]),
                                             l};
    share[static_cast<std::size_t>(l)] -= 1.0 - share[static_cast<std::size_t>(s)];
    if (share[static_cast<std::size_t>(l)] < 1.0) {
      large.pop_back();
      small.push_back(l);
    }
  }
  // What is left holds a full cell up to rounding.
  for (const std::int32_t i : small) entries_[static_cast<std::size_t>(i)] = {1.0F, i};
  for (const std::int32_t i : large) entries_[static_cast<std::size_t>(i)] = {1.0F, i};
}

}  // namespace korva
