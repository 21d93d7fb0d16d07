#include "convert/high_letters.h"

#if VORBIX_HAS_AVX2

#include <immintrin.h>

namespace vorbix::proper {

namespace {

__attribute__((target("avx2"))) inline __m256i rows_of(const unsigned char* rows) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(rows)));
}

// The lanes of `x` whose row `rows` holds, by its low halves `low` and its
// high halves' bits `bits`.
__attribute__((target("avx2"))) inline std::uint64_t in_rows(__m256i rows, __m256i low, __m256i bits) {
  const __m256i entry = _mm256_shuffle_epi8(rows, low);
  return ~static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(entry, bits), _mm256_setzero_si256())));
}

}  // namespace

__attribute__((target("avx2"))) void mark_high_letters_avx2(const unsigned char* bytes, std::size_t count,
                                                            std::size_t first, const simd::Marks* marks,
                                                            const simd::Marks& before, HighLetters& high,
                                                            std::uint64_t past) {
  // The bit of each byte's high half, 8 to 15, in the rows' entries; none below 8.
  const __m256i bit_of_high = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128,  //
                                               0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m256i paired_rows = rows_of(high.rows->paired), other_rows = rows_of(high.rows->others);
  const __m256i low4 = _mm256_set1_epi8(0x0f);
  const simd::Marks* last = &before;
  for (std::size_t k = 0; k < count; ++k) {
    const simd::Marks& now = marks[k];
    const simd::Marks& was = *last;
    last = &now;
    std::uint64_t paired = 0, others = 0, small = 0;
    for (unsigned part = 0; part < 2; ++part) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 64 * k + 32 * part));
      const unsigned shift = 32 * part;
      const __m256i low = _mm256_and_si256(x, low4);
      const __m256i bits = _mm256_shuffle_epi8(bit_of_high, _mm256_and_si256(_mm256_srli_epi16(x, 4), low4));
      paired |= in_rows(paired_rows, low, bits) << shift;
      others |= in_rows(other_rows, low, bits) << shift;
      // Bit 0x20 of each byte moved to its top.
      small |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(x, 2)))} << shift;
    }
    paired &= ~past;
    others &= ~past;
    std::uint64_t& flips = high.flips[(first + k) % kept_blocks];
    const std::uint64_t letters = paired | others;
    if (letters == 0) {
      flips = 0;
      continue;
    }
    // The breaks are the bytes after which a word begins, with the
    // apostrophe, and the carriage return, which here stands before a line
    // feed.
    const std::uint64_t firsts = behind(was.breaks & ~was.apostrophes, now.breaks & ~now.apostrophes, 1);
    std::uint64_t raise_was = was.apostrophes | was.c, raise_now = now.apostrophes | now.c;
    if (high.unit_letter) {
      raise_was |= was.digits;
      raise_now |= now.digits;
    }
    const std::uint64_t raised = behind(raise_was, raise_now, 1) & letters;
    const std::uint64_t left = others & ~raised;
    if ((raised | left) != 0) high.fixes[high.fix_count++] = {first + k, raised, left, firsts};
    flips = paired & ~raised & ~(firsts ^ small);
  }
}

}  // namespace vorbix::proper

#endif
