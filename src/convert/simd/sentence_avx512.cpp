// The sentence-case reader with AVX-512 (byte and word instructions), a
// whole block at a time; used only when the processor has them. Its
// comparisons give the masks themselves: a lane is a bit.
#include "convert/sentence_readers.h"

#if defined(VORBIX_SENTENCE_VECTORS)
#include <immintrin.h>

#include "convert/sentence_classes.h"
#include "convert/sentence_marks.h"

// Runs mark_blocks for both rule sets with vectors as wide as a block, so each block is
// classified, marked and stored in one part.
VORBIX_SENTENCE_TARGET_BEGIN("avx512bw")
#include "convert/simd/sentence_vector_reader.h"

namespace vorbix::sentence_blocks {

namespace {

struct Avx512 {
  using Bytes = __m512i;
  using Lanes = Bits;
  static constexpr unsigned width = 64;

  static Bytes load(const unsigned char* p) { return _mm512_loadu_si512(p); }
  static void store(unsigned char* p, Bytes x) { _mm512_storeu_si512(p, x); }
  static Bytes splat(unsigned c) { return _mm512_set1_epi8(static_cast<char>(c)); }
  static Lanes equal(Bytes x, char c) { return _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(c)); }
  // Bytes below the range wrap to large unsigned values, so one comparison tests both ends: for 10
  // bytes from '0', '/' gives 255 and fails, '9' gives 9 and passes.
  static Lanes in_range(Bytes x, ByteRange r) {
    return _mm512_cmplt_epu8_mask(_mm512_sub_epi8(x, splat(r.first)), splat(r.count));
  }
  static Bytes with_case_bit(Bytes x) { return _mm512_or_si512(x, splat(case_bit)); }
  static Bytes lower(Bytes x, Lanes letters) { return _mm512_mask_mov_epi8(x, letters, with_case_bit(x)); }
  static Lanes high(Bytes x) { return _mm512_movepi8_mask(x); }
  static Lanes either(Lanes a, Lanes b) { return a | b; }
  static Lanes both(Lanes a, Lanes b) { return a & b; }
  static Lanes but_not(Lanes a, Lanes b) { return a & ~b; }
  static constexpr bool has_byte_lookup = false;
  // Nothing is stored before marking, so mark is still given the block's original bytes.
  static constexpr bool has_masked_capitals = true;
  // Subtracting clears the case bit only where it is set, so `capitals` may name only lowered
  // letters: 'a', 0x61, becomes 0x41.
  static Bytes capitalised(Bytes lowered, Bits capitals) {
    return _mm512_mask_sub_epi8(lowered, capitals, lowered, splat(case_bit));
  }
  static Bits bits(Lanes lanes) { return lanes; }
};

}  // namespace

// Bit b of the result tells that block b leaves work, so `count` may be at most 64; the byte after
// the last block is read too.
Bits mark_avx512(unsigned char* bytes, std::size_t count, Carries& carries, BlockMarks* marks) {
  return mark_blocks<Avx512, BlockMasks>(bytes, count, carries, marks);
}

Bits mark_avx512(unsigned char* bytes, std::size_t count, ModernCarries& carries, ModernMarks* marks) {
  return mark_blocks<Avx512, ModernMasks>(bytes, count, carries, marks);
}

}  // namespace vorbix::sentence_blocks
VORBIX_SENTENCE_TARGET_END

#endif
