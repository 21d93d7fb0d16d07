// The 16-byte vectors of SSE2, which every x86-64 processor has, as the
// block kernels (block_kernels.h) use them.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "convert/simd/byte_classes.h"

namespace vorbix::simd {

#define VORBIX_SSE2_OP [[gnu::always_inline]] static inline

struct Sse2 {
  using Reg = __m128i;
  static constexpr int width = 16;
  static constexpr std::uint64_t all_bits = 0xffff;
  static constexpr bool has_byte_shuffle = false;  // that came with SSSE3

  VORBIX_SSE2_OP Reg load(const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const Reg*>(at)); }
  VORBIX_SSE2_OP Reg load_aligned(const unsigned char* at) {
    return _mm_load_si128(reinterpret_cast<const Reg*>(at));
  }
  VORBIX_SSE2_OP void store_aligned(unsigned char* at, Reg x) { _mm_store_si128(reinterpret_cast<Reg*>(at), x); }
  VORBIX_SSE2_OP void store(unsigned char* at, Reg x) { _mm_storeu_si128(reinterpret_cast<Reg*>(at), x); }
  VORBIX_SSE2_OP Reg splat(char b) { return _mm_set1_epi8(b); }
  VORBIX_SSE2_OP Reg either(Reg x, Reg y) { return _mm_or_si128(x, y); }
  VORBIX_SSE2_OP Reg both(Reg x, Reg y) { return _mm_and_si128(x, y); }
  VORBIX_SSE2_OP Reg and_not(Reg no, Reg yes) { return _mm_andnot_si128(no, yes); }
  VORBIX_SSE2_OP Reg flip(Reg x, Reg y) { return _mm_xor_si128(x, y); }
  VORBIX_SSE2_OP Reg minus(Reg x, Reg y) { return _mm_sub_epi8(x, y); }
  VORBIX_SSE2_OP Reg equal(Reg x, Reg y) { return _mm_cmpeq_epi8(x, y); }
  VORBIX_SSE2_OP Reg less(Reg x, Reg y) { return _mm_cmpgt_epi8(y, x); }  // signed
  // One bit a byte, the first byte's lowest.
  VORBIX_SSE2_OP std::uint64_t bits(Reg x) { return static_cast<std::uint16_t>(_mm_movemask_epi8(x)); }
  // 0x20 in the bytes whose bit is set in the low 16 of `bits`.
  VORBIX_SSE2_OP Reg case_bits(std::uint64_t bits) {
    return _mm_set_epi64x(static_cast<long long>(spread[bits >> 8 & 0xff]),
                          static_cast<long long>(spread[bits & 0xff]));
  }
};

#undef VORBIX_SSE2_OP

}  // namespace vorbix::simd
