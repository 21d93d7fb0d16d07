// The sentence-case reader of a code page with AVX2 (code_page_sentence.h):
// the ascii reader's steps (simd/sentence_vector_reader.h), and in a step
// that holds a byte from 128 up the letters of the paired rows told by
// two byte shuffles: they take their case with the ascii letters' bit, in
// the same store, and two shuffles more tell the other letters, which are
// put in case from the tables after the block is stored, where the store
// left them as they were.
#include "convert/code_page_sentence.h"
#include "convert/sentence_readers.h"

#if defined(VORBIX_SENTENCE_VECTORS)
#include <immintrin.h>


#include "convert/sentence_classes.h"
#include "convert/sentence_marks.h"

VORBIX_SENTENCE_TARGET_BEGIN("avx2,bmi,bmi2")
#include "convert/simd/sentence_vector_reader.h"
#include "convert/simd/sentence_avx2_vectors.h"

namespace vorbix::sentence_blocks {

namespace {

// The bits by which the rows tell the 32 bytes `x`: each byte's entry is
// looked up by its low half, `low`, and holds the bit of its high half,
// `bits` (none below 8).
struct RowIndex {
  __m256i low, bits;
  explicit RowIndex(__m256i x)
      : low(_mm256_and_si256(x, Avx2::splat(0x0f))),
        bits(_mm256_shuffle_epi8(_mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128,  //
                                                  0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128),
                                 Avx2::high_nibbles(x))) {}
  // The lanes that the rows `rows` do not hold.
  __m256i not_in(__m256i rows) const {
    return _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(rows, low), bits), _mm256_setzero_si256());
  }
};

// The letters of the paired rows `paired` among the 32 bytes `x` add
// their case bit to `case_bits`; the letters of the rows `others` are
// given back, a bit each. Both are told by the same index, and every
// step with a byte from 128 up takes both: cheaper than a branch on the
// count of the others.
inline Bits add_high_letters(__m256i x, __m256i paired, __m256i others, __m256i& case_bits) {
  const RowIndex index(x);
  case_bits = _mm256_or_si256(case_bits, _mm256_andnot_si256(index.not_in(paired), Avx2::splat(case_bit)));
  return static_cast<std::uint32_t>(~Avx2::bits(index.not_in(others)));
}

}  // namespace

Bits mark_code_page_avx2(const CodePageLetters& letters, unsigned char* bytes, std::size_t count, Carries& carries,
                         BlockMarks* marks) {
  constexpr unsigned parts = block_size / Avx2::width;
  const __m256i paired = Avx2::row_table(letters.paired), other_letters = Avx2::row_table(letters.others);
  Carries c = carries;
  Bits rare = 0;
  Bits last = 0;
  for (unsigned char* block = bytes; block != bytes + count * block_size; block += block_size) {
    const auto b = static_cast<std::size_t>(block - bytes) / block_size;
    BlockMasks m{};
    __m256i x[parts];
    __m256i case_bits[parts];
    for (unsigned p = 0; p < parts; ++p) classify_bytes<Avx2>(block, p * Avx2::width, x[p], case_bits[p], m);
    m.letters = ~Bits{0};  // the case bits tell the letters when the block is stored
    // The other letters, which are few in text of those.
    Bits others = 0;
    if (Avx2::bits(_mm256_or_si256(x[0], x[1])) != 0) [[unlikely]] {
      for (unsigned p = 0; p < parts; ++p)
        others |= add_high_letters(x[p], paired, other_letters, case_bits[p]) << (p * Avx2::width);
    }
    const BlockMarks block_marks = mark_block(c, m);
    if (leaves_work(block_marks)) [[unlikely]] {
      keep_for_the_run(marks[b], block_marks);
      rare |= Bits{1} << b;
    }
    last = block_marks.landings;
    for (unsigned p = 0; p < parts; ++p)
      Avx2::store(block + p * Avx2::width,
                  Avx2::in_sentence_case(x[p], case_bits[p], block_marks.capitals, p * Avx2::width));
    for (; others != 0; others &= others - 1) [[unlikely]] {
      const unsigned at = static_cast<unsigned>(__builtin_ctzll(others));
      block[at] = (block_marks.capitals >> at & 1) ? letters.upper[block[at]] : letters.lower[block[at]];
    }
  }
  carries = c;
  if (count > 0) marks[count - 1].landings = last;
  return rare;
}

}  // namespace vorbix::sentence_blocks
VORBIX_SENTENCE_TARGET_END

#endif
