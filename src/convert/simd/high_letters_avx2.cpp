#include "convert/high_letters.h"

#if VORBIX_HAS_AVX2

#include <immintrin.h>

namespace vorbix::proper {

namespace {

__attribute__((target("avx2"))) inline __m256i rows_of(const unsigned char* rows) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(rows)));
}

// The lanes of `x` whose row `rows` holds, by its low halves `low` and its
// high halves' bits `bits`: an entry's bit, if any, carried to the top by
// a saturating add.
__attribute__((target("avx2"))) inline std::uint64_t in_rows(__m256i rows, __m256i low, __m256i bits) {
  const __m256i entry = _mm256_and_si256(_mm256_shuffle_epi8(rows, low), bits);
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_adds_epu8(entry, _mm256_set1_epi8(0x7f))));
}

}  // namespace

__attribute__((target("avx2"))) void flip_high_letters_avx2(const unsigned char* bytes, std::size_t first,
                                                            std::size_t count, const simd::Marks* marks,
                                                            HighLetters& high, std::uint64_t* flips) {
  // The bit of each byte's high half, 8 to 15, in the rows' entries; none below 8.
  const __m256i bit_of_high = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128,  //
                                               0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m256i paired_rows = rows_of(high.rows->paired), other_rows = rows_of(high.rows->others);
  const __m256i low4 = _mm256_set1_epi8(0x0f);
  for (std::size_t k = 0; k < count; ++k) {
    const __m256i x[2] = {_mm256_load_si256(reinterpret_cast<const __m256i*>(bytes + 64 * k)),
                          _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes + 64 * k + 32))};
    // A block of ASCII has nothing to do, and is told by its top bits alone.
    if (_mm256_movemask_epi8(_mm256_or_si256(x[0], x[1])) == 0) continue;
    std::uint64_t paired = 0, others = 0, small = 0;
    __m256i low[2], bits[2];
    for (unsigned part = 0; part < 2; ++part) {
      const unsigned shift = 32 * part;
      low[part] = _mm256_and_si256(x[part], low4);
      bits[part] = _mm256_shuffle_epi8(bit_of_high, _mm256_and_si256(_mm256_srli_epi16(x[part], 4), low4));
      paired |= in_rows(paired_rows, low[part], bits[part]) << shift;
      // Bit 0x20 of each byte moved to its top.
      small |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(x[part], 2)))}
               << shift;
    }
    // The other letters are few even in text of letters from 128 up: their
    // bits are made only for a block that holds one.
    const __m256i other_entries = _mm256_or_si256(_mm256_and_si256(_mm256_shuffle_epi8(other_rows, low[0]), bits[0]),
                                                  _mm256_and_si256(_mm256_shuffle_epi8(other_rows, low[1]), bits[1]));
    if (!_mm256_testz_si256(other_entries, other_entries)) [[unlikely]]
      others = in_rows(other_rows, low[0], bits[0]) | in_rows(other_rows, low[1], bits[1]) << 32;
    const std::uint64_t letters = paired | others;
    if (letters == 0) continue;
    const std::size_t block = first + k;
    const simd::Marks& was = marks[(block - 1) % kept_blocks];
    const simd::Marks& now = marks[block % kept_blocks];
    const simd::Marks& next = marks[(block + 1) % kept_blocks];
    // As put_letter in code_page_proper.cpp: a capital as its word's first
    // byte, after a break but the apostrophe (a carriage return here
    // stands before a line feed); after an apostrophe unless the stem ends
    // after it; after the c of "Mc" at a word's start. A letter here is no
    // break, so it begins a word where it begins a stem (the starts, which
    // the sweep has marked), and the m of "Mc" begins a stem too.
    const std::uint64_t after_apostrophe = behind(was.apostrophes, now.apostrophes, 1);
    const std::uint64_t single = after_apostrophe & ahead(now.breaks, next.breaks, 1);
    const std::uint64_t mc = behind(was.starts & was.m, now.starts & now.m, 2) & behind(was.c, now.c, 1);
    const std::uint64_t capitals = (now.starts & ~single) | mc;
    // A unit letter: the digits before it are read after the sweep.
    const std::uint64_t raised = high.unit_letter ? behind(was.digits, now.digits, 1) & letters : 0;
    if ((raised | others) != 0) high.fixes[high.fix_count++] = {block, raised, others & ~raised, capitals};
    flips[k] |= paired & ~raised & ~(capitals ^ small);
  }
}

}  // namespace vorbix::proper

#endif
