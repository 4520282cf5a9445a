#include "trace/streams.hpp"

#include <immintrin.h>

namespace korva {
namespace {

constexpr int kN = PerRayStreams::kBlocks;
static_assert(kN == 8, "the AVX2 rounds hold one word of eight blocks per register");

// lo and hi: the low and high 32 bits of m * x, lane by lane.
[[gnu::target("avx2"), gnu::always_inline]] inline void mulhilo(__m256i m, __m256i x, __m256i& lo,
                                                                __m256i& hi) {
  const __m256i even = _mm256_mul_epu32(m, x);
  const __m256i odd = _mm256_mul_epu32(m, _mm256_srli_epi64(x, 32));
  lo = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
  hi = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}

}  // namespace

// One block at a time, as Random123 computes it.
void philox_blocks_portable(const r123::Philox4x32::ctr_type& ctr,
                            const r123::Philox4x32::key_type& key,
                            std::array<std::uint32_t, 32>& out) {
  r123::Philox4x32 philox;
  r123::Philox4x32::ctr_type c = ctr;
  for (int b = 0; b < kN; ++b) {
    const r123::Philox4x32::ctr_type block = philox(c, key);
    for (int k = 0; k < 4; ++k) out[static_cast<std::size_t>(4 * b + k)] = block[k];
    ++c[2];
  }
}

// The eight blocks side by side: register Xk holds word k of every block.
// A round's widening multiplies take the even lanes, then the odd ones
// shifted down; their low and high halves are blended back into lanes. The
// integer arithmetic is Random123's, so the words are the same.
[[gnu::target("avx2")]] void philox_blocks_avx2(const r123::Philox4x32::ctr_type& ctr,
                                                const r123::Philox4x32::key_type& key,
                                                std::array<std::uint32_t, 32>& out) {
  const __m256i m0 = _mm256_set1_epi32(static_cast<int>(0xD2511F53U));
  const __m256i m1 = _mm256_set1_epi32(static_cast<int>(0xCD9E8D57U));
  __m256i x0 = _mm256_set1_epi32(static_cast<int>(ctr[0]));
  __m256i x1 = _mm256_set1_epi32(static_cast<int>(ctr[1]));
  __m256i x2 = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(ctr[2])),
                                _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  __m256i x3 = _mm256_set1_epi32(static_cast<int>(ctr[3]));
  std::uint32_t k0 = key[0];
  std::uint32_t k1 = key[1];
  for (int round = 0; round < 10; ++round) {
    __m256i lo0;
    __m256i hi0;
    __m256i lo1;
    __m256i hi1;
    mulhilo(m0, x0, lo0, hi0);
    mulhilo(m1, x2, lo1, hi1);
    x0 = _mm256_xor_si256(_mm256_xor_si256(hi1, x1), _mm256_set1_epi32(static_cast<int>(k0)));
    x2 = _mm256_xor_si256(_mm256_xor_si256(hi0, x3), _mm256_set1_epi32(static_cast<int>(k1)));
    x1 = lo1;
    x3 = lo0;
    k0 += 0x9E3779B9U;
    k1 += 0xBB67AE85U;
  }
  // Words back into block order: a 4 x 4 transpose in each 128-bit half
  // (blocks 0-3 and 4-7).
  const __m256i t0 = _mm256_unpacklo_epi32(x0, x1);  // b0w0 b0w1 b1w0 b1w1 | b4.. b5..
  const __m256i t1 = _mm256_unpackhi_epi32(x0, x1);  // b2w0 b2w1 b3w0 b3w1 | b6.. b7..
  const __m256i t2 = _mm256_unpacklo_epi32(x2, x3);
  const __m256i t3 = _mm256_unpackhi_epi32(x2, x3);
  const __m256i b01 = _mm256_unpacklo_epi64(t0, t2);  // block 0 | block 4
  const __m256i b11 = _mm256_unpackhi_epi64(t0, t2);  // block 1 | block 5
  const __m256i b21 = _mm256_unpacklo_epi64(t1, t3);  // block 2 | block 6
  const __m256i b31 = _mm256_unpackhi_epi64(t1, t3);  // block 3 | block 7
  auto* o = reinterpret_cast<__m256i*>(out.data());
  _mm256_storeu_si256(o + 0, _mm256_permute2x128_si256(b01, b11, 0x20));  // blocks 0, 1
  _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(b21, b31, 0x20));  // blocks 2, 3
  _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(b01, b11, 0x31));  // blocks 4, 5
  _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(b21, b31, 0x31));  // blocks 6, 7
}

}  // namespace korva

namespace korva {

PhiloxBlocks* const philox_blocks = [] {
  __builtin_cpu_init();  // this runs before main, perhaps before the runtime's own set-up
  return __builtin_cpu_supports("avx2") ? philox_blocks_avx2 : philox_blocks_portable;
}();

}  // namespace korva
