// The sentence-case reader of a code page with AVX2 (code_page_sentence.h):
// the ascii reader's steps (simd/sentence_vector_reader.h), and in a step
// that holds a byte from 128 up the letters of the paired rows told by a
// byte shuffle, their high halves' bits coming from the reader's own
// lookup: they take their case with the ascii letters' bit, in the same
// store. A shuffle more tells the other letters, which are put in case
// from the tables after the block is stored, where the store left them as
// they were; a block without any skips that.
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

// The ascii reader's vectors, but that the table of the high halves also
// holds each row's bit in its entries 8 to 15, which no class reads (the
// table of the low halves gives the bytes from 128 up nothing): the
// lookup the reader makes of every byte's high half then gives the rows'
// index its bits as well.
struct CodePageAvx2 : Avx2 {
  static Bytes nibble_table(const std::array<unsigned char, 16>& t) {
    if (&t != &nibble_tables.high) return Avx2::nibble_table(t);
    const Bytes row_bits = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128,  //
                                            0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128);
    return _mm256_or_si256(Avx2::nibble_table(t), row_bits);
  }
};

// The bits by which the rows tell the 32 bytes `x`: each byte's entry is
// looked up by its low half, `low`, and holds the bit of its high half,
// `bits`, from the same lookup as the reader's classes. The index of a
// byte below 128 has its top bit set, and looks up nothing.
struct RowIndex {
  __m256i low, bits;
  explicit RowIndex(__m256i x)
      : low(_mm256_xor_si256(x, Avx2::splat(0x80))),
        bits(Avx2::lookup(CodePageAvx2::nibble_table(nibble_tables.high), Avx2::high_nibbles(x))) {}
  // Each lane's bit where the rows `rows` hold its byte, and 0 elsewhere.
  __m256i in(__m256i rows) const { return _mm256_and_si256(_mm256_shuffle_epi8(rows, low), bits); }
};

// The letters of the paired rows among the 32 bytes told by `index` take
// the case bit in `case_bits`, which holds the ascii letters' bits and
// nothing for bytes from 128 up: one comparison and a blend.
inline __m256i with_paired_letters(const RowIndex& index, __m256i paired, __m256i case_bits) {
  const __m256i not_paired = _mm256_cmpeq_epi8(index.in(paired), _mm256_setzero_si256());
  return _mm256_blendv_epi8(Avx2::splat(case_bit), case_bits, not_paired);
}

// A bit for each lane of `in_rows` that is not 0: adding 127 with
// saturation brings any of its bits to the top of the byte.
inline Bits nonzero_lanes(__m256i in_rows) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_adds_epu8(in_rows, Avx2::splat(0x7f))));
}

}  // namespace

Bits mark_code_page_avx2(const CodePageLetters& letters, unsigned char* bytes, std::size_t count, Carries& carries,
                         BlockMarks* marks) {
  constexpr unsigned parts = block_size / Avx2::width;
  static_assert(parts == 2);
  const __m256i paired = Avx2::row_table(letters.paired), other_letters = Avx2::row_table(letters.others);
  Carries c = carries;
  Bits rare = 0;
  Bits last = 0;
  for (unsigned char* block = bytes; block != bytes + count * block_size; block += block_size) {
    const auto b = static_cast<std::size_t>(block - bytes) / block_size;
    BlockMasks m{};
    __m256i x[parts];
    __m256i case_bits[parts];
    for (unsigned p = 0; p < parts; ++p) classify_bytes<CodePageAvx2>(block, p * Avx2::width, x[p], case_bits[p], m);
    end_classes(m);
    m.letters = ~Bits{0};  // the case bits tell the letters when the block is stored
    // The letters from 128 up. Where they are, most blocks hold one, and
    // the branch is foretold; the other letters are few even there, so
    // their bits are made only for a block that holds one.
    Bits others = 0;
    if (Avx2::bits(_mm256_or_si256(x[0], x[1])) != 0) {
      const RowIndex index[parts] = {RowIndex(x[0]), RowIndex(x[1])};
      __m256i other[parts];
      for (unsigned p = 0; p < parts; ++p) {
        case_bits[p] = with_paired_letters(index[p], paired, case_bits[p]);
        other[p] = index[p].in(other_letters);
      }
      const __m256i any = _mm256_or_si256(other[0], other[1]);
      if (!_mm256_testz_si256(any, any)) [[unlikely]]
        for (unsigned p = 0; p < parts; ++p) others |= nonzero_lanes(other[p]) << (p * Avx2::width);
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
