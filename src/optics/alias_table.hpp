// One draw from a discrete distribution in constant time, by Walker's alias
// method (built as Vose builds it): cell i of n equal cells of [0, 1) keeps
// the lower part `keep` of itself for outcome i and gives the rest to its
// alias. The position of u within the part it fell in is a second deviate,
// uniform in [0, 1), so one uniform deviate gives both the outcome and where
// in the outcome's interval the draw lies.
#pragma once

#include <cstdint>
#include <vector>

namespace korva {

class AliasTable {
 public:
  AliasTable() = default;
  // Weights of the outcomes, not negative, not all 0; they need not sum to 1.
  explicit AliasTable(const std::vector<double>& weights);

  // The outcome for the uniform deviate u in [0, 1), and in t the deviate
  // uniform in [0, 1) that is left (a u of 1 stays in the last cell).
  // Written without a branch on which part u fell in: that is as good as a
  // coin toss, which a branch predictor cannot learn.
  int pick(double u, double& t) const {
    int i = static_cast<int>(u * n_);
    i = i < size() ? i : size() - 1;
    const double f = u * n_ - i;
    const Entry& e = entries_[static_cast<std::size_t>(i)];
    const auto keep = static_cast<double>(e.keep);
    const int other = static_cast<int>(f >= keep);  // 0 or 1, by arithmetic
    const auto alias = static_cast<double>(other);
    t = (f - alias * keep) / (keep + alias * (1.0 - 2.0 * keep));
    // The cell's own outcome or its alias, also by arithmetic: a conditional
    // here compiles to a jump.
    return i + other * (e.alias - i);
  }

  int size() const { return static_cast<int>(entries_.size()); }

 private:
  struct Entry {
    float keep = 1.0F;  // single precision: a cell is 8 bytes, and tables stay in cache
    std::int32_t alias = 0;
  };
  std::vector<Entry> entries_;
  double n_ = 0;  // the number of outcomes
};

}  // namespace korva
