// The 32-byte vectors of AVX2 as the block kernels (block_kernels.h) use
// them. Every function is compiled for AVX2 whatever the build's flags, and
// so only to be called where the processor has it.
#pragma once

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace vorbix::simd {

// For byte i of 32: the byte of a 32-bit number that holds bit i, and,
// repeated every eight bytes, bit i of that byte.
constexpr std::array<std::uint8_t, 32> byte_of_bit_table = [] {
  std::array<std::uint8_t, 32> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i / 8);
  return table;
}();
constexpr std::uint64_t bit_of_byte_table = [] {
  std::uint64_t bits = 0;
  for (unsigned i = 0; i < 8; ++i) bits |= std::uint64_t{1} << (8 * i + i);
  return bits;
}();
static_assert(byte_of_bit_table[7] == 0 && byte_of_bit_table[8] == 1 && byte_of_bit_table[31] == 3);
static_assert(bit_of_byte_table == 0x8040201008040201);

#define VORBIX_AVX2_OP __attribute__((target("avx2"), always_inline)) static inline

struct Avx2 {
  using Reg = __m256i;
  static constexpr int width = 32;
  static constexpr std::uint64_t all_bits = 0xffffffff;
  static constexpr bool has_byte_shuffle = true;

  VORBIX_AVX2_OP Reg load(const unsigned char* at) { return _mm256_loadu_si256(reinterpret_cast<const Reg*>(at)); }
  VORBIX_AVX2_OP Reg load_aligned(const unsigned char* at) {
    return _mm256_load_si256(reinterpret_cast<const Reg*>(at));
  }
  VORBIX_AVX2_OP void store_aligned(unsigned char* at, Reg x) { _mm256_store_si256(reinterpret_cast<Reg*>(at), x); }
  VORBIX_AVX2_OP void store(unsigned char* at, Reg x) { _mm256_storeu_si256(reinterpret_cast<Reg*>(at), x); }
  VORBIX_AVX2_OP Reg splat(char b) { return _mm256_set1_epi8(b); }
  VORBIX_AVX2_OP Reg zero() { return _mm256_setzero_si256(); }
  VORBIX_AVX2_OP Reg either(Reg x, Reg y) { return _mm256_or_si256(x, y); }
  VORBIX_AVX2_OP Reg both(Reg x, Reg y) { return _mm256_and_si256(x, y); }
  VORBIX_AVX2_OP Reg and_not(Reg no, Reg yes) { return _mm256_andnot_si256(no, yes); }
  VORBIX_AVX2_OP Reg flip(Reg x, Reg y) { return _mm256_xor_si256(x, y); }
  VORBIX_AVX2_OP Reg minus(Reg x, Reg y) { return _mm256_sub_epi8(x, y); }
  VORBIX_AVX2_OP Reg plus_saturated(Reg x, Reg y) { return _mm256_adds_epu8(x, y); }  // unsigned, at most 0xff
  VORBIX_AVX2_OP Reg equal(Reg x, Reg y) { return _mm256_cmpeq_epi8(x, y); }
  VORBIX_AVX2_OP Reg less(Reg x, Reg y) { return _mm256_cmpgt_epi8(y, x); }  // signed
  VORBIX_AVX2_OP std::uint64_t bits(Reg x) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(x)); }
  VORBIX_AVX2_OP bool any(Reg x) { return !_mm256_testz_si256(x, x); }  // whether a bit is set

  // A table of 16 bytes in each half, for lookup().
  VORBIX_AVX2_OP Reg table(const std::array<std::uint8_t, 16>& entries) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entries.data())));
  }
  // Each byte of `index`, 0 to 15, replaced by its entry of `table`.
  VORBIX_AVX2_OP Reg lookup(Reg table, Reg index) { return _mm256_shuffle_epi8(table, index); }
  VORBIX_AVX2_OP Reg high_halves(Reg x) { return _mm256_and_si256(_mm256_srli_epi16(x, 4), splat(0x0f)); }
  // Each byte of `if_clear` or `if_set`, as the top bit of the byte of `by` says.
  VORBIX_AVX2_OP Reg pick(Reg if_clear, Reg if_set, Reg by) { return _mm256_blendv_epi8(if_clear, if_set, by); }
  // The bytes of `x` from the second on, then the first of `following`.
  VORBIX_AVX2_OP Reg next_bytes(Reg x, Reg following) {
    return _mm256_alignr_epi8(_mm256_permute2x128_si256(x, following, 0x21), x, 1);
  }
  // Every byte's bits `n` places down, as 16-bit lanes: the next byte's
  // low bits come in at the top of the first byte of each lane.
  template <int n>
  VORBIX_AVX2_OP Reg bits_down(Reg x) {
    return _mm256_srli_epi16(x, n);
  }
  // Every byte's bits `n` places up, the top ones lost (as 16-bit lanes, for bytes' top bits only).
  template <int n>
  VORBIX_AVX2_OP Reg top_bits_from(Reg x) {
    return _mm256_slli_epi16(x, n);
  }

  // 0x20 in the bytes whose bit is set in the low 32 of `bits`: each byte
  // takes the byte of the bits that holds its bit, and tests its bit.
  VORBIX_AVX2_OP Reg case_bits(std::uint64_t bits) {
    const Reg byte_of_bit = _mm256_loadu_si256(reinterpret_cast<const Reg*>(byte_of_bit_table.data()));
    const Reg bit = _mm256_set1_epi64x(static_cast<long long>(bit_of_byte_table));
    const Reg spread_bits = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), byte_of_bit);
    return both(equal(both(spread_bits, bit), bit), splat(0x20));
  }
};

#undef VORBIX_AVX2_OP

}  // namespace vorbix::simd
