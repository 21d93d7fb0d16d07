// The sentence-case reader of a code page with AVX2 (code_page_sentence.h):
// the ascii reader's steps (simd/sentence_vector_reader.h), and in a step
// that holds a byte from 128 up the letters of the paired rows told by
// two byte shuffles: they take their case with the ascii letters' bit, in
// the same store. Any other letter is put in case from the tables after
// the block is stored, where the store left it as it was; where such
// bytes are more than two, two shuffles more tell the letters among them.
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

// Whether more than two bits of `bits` are set.
inline bool more_than_two(Bits bits) {
  const Bits past_one = bits & (bits - 1);
  return (past_one & (past_one - 1)) != 0;
}

// The lanes of the 32 bytes `x` that the rows `rows` do not hold: a byte's
// rows are looked up by its low half, and in the entry is the bit of its
// high half (none below 8).
inline __m256i not_in_rows(__m256i rows, __m256i x) {
  const __m256i bit_of_high = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128,  //
                                               0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m256i entry = _mm256_shuffle_epi8(rows, _mm256_and_si256(x, Avx2::splat(0x0f)));
  const __m256i bit = _mm256_shuffle_epi8(bit_of_high, Avx2::high_nibbles(x));
  return _mm256_cmpeq_epi8(_mm256_and_si256(entry, bit), _mm256_setzero_si256());
}

// The letters of the paired rows `paired` among the 32 bytes `x` add
// their case bit to `case_bits`; the other bytes from 128 up are given
// back, a bit each.
inline Bits add_paired_letters(__m256i x, __m256i paired, __m256i& case_bits) {
  const __m256i not_paired = not_in_rows(paired, x);
  case_bits = _mm256_or_si256(case_bits, _mm256_andnot_si256(not_paired, Avx2::splat(case_bit)));
  return Avx2::bits(_mm256_and_si256(not_paired, x));
}

// Which of the bytes `candidates` of a block's parts `x` the rows `others` hold.
inline Bits among_rows(const __m256i* x, __m256i others, Bits candidates) {
  const Bits held = static_cast<std::uint32_t>(~Avx2::bits(not_in_rows(others, x[0]))) |
                    Bits{static_cast<std::uint32_t>(~Avx2::bits(not_in_rows(others, x[1])))} << Avx2::width;
  return candidates & held;
}

}  // namespace

Bits mark_code_page_avx2(const CodePageLetters& letters, unsigned char* bytes, std::size_t count, Carries& carries,
                         BlockMarks* marks) {
  constexpr unsigned parts = block_size / Avx2::width;
  const __m256i paired = Avx2::row_table(letters.paired);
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
    // The other letters: among the bytes from 128 up but the paired
    // letters, which are few in text of those, or else of no class.
    Bits others = 0;
    if (Avx2::bits(_mm256_or_si256(x[0], x[1])) != 0) [[unlikely]] {
      for (unsigned p = 0; p < parts; ++p)
        others |= add_paired_letters(x[p], paired, case_bits[p]) << (p * Avx2::width);
      if (more_than_two(others)) others = among_rows(x, Avx2::row_table(letters.others), others);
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
