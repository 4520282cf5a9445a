// FNV-1a, 64 bits: a fast hash that any flipped bit, cut or added byte
// changes. It catches accidents, not intent.
#pragma once

#include <cstdint>
#include <string_view>

namespace korva {

inline constexpr std::uint64_t kFnv1aBasis = 14695981039346656037ULL;

inline std::uint64_t fnv1a(std::string_view bytes, std::uint64_t h = kFnv1aBasis) {
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  return h;
}

}  // namespace korva
