// The sentence-case reader with SSE2, 16 bytes at a time.
#include "convert/sentence_readers.h"

#if defined(VORBIX_SENTENCE_VECTORS)
#include <emmintrin.h>

#include "convert/sentence_classes.h"
#include "convert/sentence_marks.h"

VORBIX_SENTENCE_TARGET_BEGIN("sse2")
#include "convert/simd/sentence_vector_reader.h"

namespace vorbix::sentence_blocks {

namespace {

// Lanes are bytes of all ones or all zeros. A range is tested with one
// signed comparison: adding 128 - first maps first..first+count-1 onto
// -128..-128+count-1.
struct Sse2 {
  using Bytes = __m128i;
  using Lanes = __m128i;
  static constexpr unsigned width = 16;

  static Bytes load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void store(unsigned char* p, Bytes x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x); }
  static Bytes splat(unsigned c) { return _mm_set1_epi8(static_cast<char>(c)); }
  static Lanes equal(Bytes x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); }
  static Lanes in_range(Bytes x, ByteRange r) {
    return _mm_cmplt_epi8(_mm_add_epi8(x, splat(128u - r.first)), splat(128u + r.count));
  }
  static Bytes with_case_bit(Bytes x) { return _mm_or_si128(x, splat(case_bit)); }
  static Bytes lower(Bytes x, Lanes letters) { return _mm_or_si128(x, _mm_and_si128(letters, splat(case_bit))); }
  static Lanes high(Bytes x) { return x; }  // a lane's top bit is its bit
  static Lanes either(Lanes a, Lanes b) { return _mm_or_si128(a, b); }
  static Lanes both(Lanes a, Lanes b) { return _mm_and_si128(a, b); }
  static Lanes but_not(Lanes a, Lanes b) { return _mm_andnot_si128(b, a); }
  static constexpr bool has_byte_lookup = false;
  static constexpr bool has_masked_capitals = false;
  static Bits bits(Lanes lanes) { return static_cast<std::uint16_t>(_mm_movemask_epi8(lanes)); }
};

}  // namespace

Bits mark_sse2(unsigned char* bytes, std::size_t count, Carries& carries, BlockMarks* marks) {
  return mark_blocks<Sse2, BlockMasks>(bytes, count, carries, marks);
}

Bits mark_sse2(unsigned char* bytes, std::size_t count, ModernCarries& carries, ModernMarks* marks) {
  return mark_blocks<Sse2, ModernMasks>(bytes, count, carries, marks);
}

}  // namespace vorbix::sentence_blocks
VORBIX_SENTENCE_TARGET_END

#endif
