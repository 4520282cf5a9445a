// Fixed-capacity, 1-based arrays and blank-padded texts of the run state.
//
// The run records keep the documented 1-based indexing so that every formula
// reads as written (`thetabnd(i + 1)`, `skyomega(1, 1)`). Indexing is checked in
// debug builds only: the tracer's hot loop must not pay for it.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <string>
#include <string_view>

#include "numerics/utf8.hpp"

namespace korva {

// Capacity of the sky-quad arrays: bands x sectors.
inline constexpr int kMaxBands = 30;
inline constexpr int kMaxSectors = 30;

// One-dimensional array indexed 1..N.
template <typename T, int N>
class Array1 {
 public:
  static constexpr int kSize = N;

  T& operator()(int i) {
    assert(i >= 1 && i <= N);
    return data_[static_cast<std::size_t>(i - 1)];
  }
  const T& operator()(int i) const {
    assert(i >= 1 && i <= N);
    return data_[static_cast<std::size_t>(i - 1)];
  }
  void fill(const T& v) { data_.fill(v); }
  bool operator==(const Array1&) const = default;

 private:
  std::array<T, N> data_{};
};

// Per-quad array indexed (band i, sector j), each from 1.
template <typename T>
class QuadArray {
 public:
  T& operator()(int i, int j) {
    assert(i >= 1 && i <= kMaxBands && j >= 1 && j <= kMaxSectors);
    return data_[index(i, j)];
  }
  const T& operator()(int i, int j) const {
    assert(i >= 1 && i <= kMaxBands && j >= 1 && j <= kMaxSectors);
    return data_[index(i, j)];
  }
  void fill(const T& v) { data_.fill(v); }
  // Adds o quad by quad, each element converted to T as `+=` converts it.
  template <typename U>
  QuadArray& operator+=(const QuadArray<U>& o) {
    for (int i = 1; i <= kMaxBands; ++i) {
      for (int j = 1; j <= kMaxSectors; ++j) (*this)(i, j) += o(i, j);
    }
    return *this;
  }
  bool operator==(const QuadArray&) const = default;

 private:
  static std::size_t index(int i, int j) {
    return static_cast<std::size_t>(i - 1) * kMaxSectors + static_cast<std::size_t>(j - 1);
  }
  std::array<T, static_cast<std::size_t>(kMaxBands) * kMaxSectors> data_{};
};

// Text of exactly N characters, blank-padded on the right; only the blank
// counts as fill (a trailing tab is text).
template <int N>
class Text {
 public:
  static constexpr int kWidth = N;

  Text() { chars_.fill(' '); }
  explicit Text(std::string_view s) { assign(s); }

  // Takes the first N bytes of s, fewer when the N-th would split a UTF-8
  // character, and blank-fills the rest. CRs at the very end of a full text
  // go: written as a line, they would be read back as its line ending.
  void assign(std::string_view s) {
    chars_.fill(' ');
    std::size_t n = utf8_cut(s, std::size_t{N});
    if (n == std::size_t{N}) {
      while (n > 0 && s[n - 1] == '\r') --n;
    }
    for (std::size_t k = 0; k < n; ++k) chars_[k] = s[k];
  }
  Text& operator=(std::string_view s) {
    assign(s);
    return *this;
  }

  // All N characters, trailing blanks included.
  std::string_view full() const { return {chars_.data(), chars_.size()}; }
  // The characters up to the last non-blank one.
  std::string_view trimmed() const { return full().substr(0, length()); }
  // Position of the last non-blank character (1-based), 0 when all blank.
  int length() const {
    for (int k = N; k >= 1; --k) {
      if (chars_[static_cast<std::size_t>(k - 1)] != ' ') return k;
    }
    return 0;
  }
  bool operator==(const Text&) const = default;

 private:
  std::array<char, N> chars_;
};

}  // namespace korva
