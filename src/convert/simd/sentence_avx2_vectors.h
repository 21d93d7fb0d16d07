// The vectors of AVX2 as the sentence-case readers see them (the V of
// simd/sentence_vector_reader.h), shared by the ascii reader and the code
// pages' reader. Included only inside a target region, after
// sentence_vector_reader.h, and in an unnamed namespace, so that nothing
// compiled for AVX2 is shared with the files built without it.
#pragma once

#include <immintrin.h>

namespace vorbix::sentence_blocks {

namespace {

// As with SSE2: lanes of all ones or all zeros, ranges tested with one
// signed comparison after moving the range's first byte to -128.
struct Avx2 {
  using Bytes = __m256i;
  using Lanes = __m256i;
  static constexpr unsigned width = 32;

  static Bytes load(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void store(unsigned char* p, Bytes x) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), x); }
  static Bytes splat(unsigned c) { return _mm256_set1_epi8(static_cast<char>(c)); }
  static Lanes equal(Bytes x, char c) { return _mm256_cmpeq_epi8(x, _mm256_set1_epi8(c)); }
  static Lanes in_range(Bytes x, ByteRange r) {
    return _mm256_cmpgt_epi8(splat(128u + r.count), _mm256_add_epi8(x, splat(128u - r.first)));
  }
  static Bytes with_case_bit(Bytes x) { return _mm256_or_si256(x, splat(case_bit)); }
  static Bytes lower(Bytes x, Lanes letters) {
    return _mm256_or_si256(x, _mm256_and_si256(letters, splat(case_bit)));
  }
  static Lanes high(Bytes x) { return x; }  // a lane's top bit is its bit
  static Lanes either(Lanes a, Lanes b) { return _mm256_or_si256(a, b); }
  static Lanes both(Lanes a, Lanes b) { return _mm256_and_si256(a, b); }
  static Lanes but_not(Lanes a, Lanes b) { return _mm256_andnot_si256(b, a); }
  static Bits bits(Lanes lanes) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(lanes)); }

  // The byte shuffle looks up within each half of 16 lanes. A class bit is
  // moved to the top of its byte, where the movemask reads it: shifting the
  // 16-bit words by at most 7 brings no bit of one byte to the other's top.
  static constexpr bool has_byte_lookup = true;
  static Bytes nibble_table(const std::array<unsigned char, 16>& t) { return row_table(t.data()); }
  // The 16 bytes at `t` in both halves.
  static Bytes row_table(const unsigned char* t) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
  }
  static Bytes lookup(Bytes table, Bytes index) { return _mm256_shuffle_epi8(table, index); }
  static Bytes lookup_low(Bytes table, Bytes x) { return _mm256_shuffle_epi8(table, x); }  // a top bit gives 0
  static Bytes high_nibbles(Bytes x) { return _mm256_and_si256(_mm256_srli_epi16(x, 4), splat(0x0f)); }
  static Bytes both_bytes(Bytes a, Bytes b) { return _mm256_and_si256(a, b); }

  // The 32 lanes of the bits `marked` from bit `at` on, at 0 or 32: each
  // lane takes the byte of the bits that holds its own, and keeps its own
  // bit of it.
  static Lanes lanes_of(Bits marked, unsigned at) {
    const Bytes first_half = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                              2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const Bytes spread = _mm256_shuffle_epi8(_mm256_set1_epi64x(static_cast<long long>(marked)),
                                             _mm256_add_epi8(first_half, splat(at / 8)));
    const Bytes own_bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    return _mm256_cmpeq_epi8(_mm256_and_si256(spread, own_bit), own_bit);
  }
  template <int n>
  static Bytes shifted(Bytes c) {
    return _mm256_slli_epi16(c, n);
  }
  // Doubling with saturation takes a byte from 64 up to the top, and no
  // byte below 64.
  static Lanes top_two(Bytes c) { return _mm256_adds_epu8(c, c); }
  // Adding 127 with saturation brings any bit of a byte to its top.
  static Lanes any_of(Bytes c, unsigned bits) {
    return _mm256_adds_epu8(_mm256_and_si256(c, splat(bits)), splat(0x7f));
  }
  static Lanes none_of(Bytes c, unsigned bits) {
    return _mm256_cmpeq_epi8(_mm256_and_si256(c, splat(bits)), _mm256_setzero_si256());
  }
  static Bytes in_sentence_case(Bytes x, Bytes case_bits, Bits capitals, unsigned at) {
    return _mm256_xor_si256(_mm256_or_si256(x, case_bits), _mm256_and_si256(lanes_of(capitals, at), case_bits));
  }
};

}  // namespace

}  // namespace vorbix::sentence_blocks
