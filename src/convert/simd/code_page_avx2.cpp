/*
 * Maps the case of code page text in place, in whole steps. The entry function picks the code
 * compiled for the table's number of rows, which spreads the table over registers once and then
 * runs over the bytes. ASCII letters are found by a range test, other bytes by a lookup in the
 * rows, and both change by xor. The count returned is of bytes done; a tail shorter than a step is
 * left untouched.
 */
#include "convert/code_page_case.h"

#if VORBIX_HAS_AVX2

#include <immintrin.h>

namespace vorbix::simd {
namespace {

#define VORBIX_AVX2 __attribute__((target("avx2"), always_inline)) inline

// `rows`: how many of the table's rows are in use, so that each is a
// register of its own.
template <int rows>
struct CodePageSteps {
  __m256i ascii_from, letters, case_bit, low_bits, high_bits;
  // At least one element, since an array may not have none; with no rows it is neither filled nor
  // read.
  __m256i row[rows > 0 ? rows : 1], flip[rows > 0 ? rows : 1];

  VORBIX_AVX2 explicit CodePageSteps(const CodePageCase& t)
      : ascii_from(_mm256_set1_epi8(static_cast<char>(t.ascii_from + 128))),
        letters(_mm256_set1_epi8(static_cast<char>(-128 + 26))),
        case_bit(_mm256_set1_epi8(0x20)),
        low_bits(_mm256_set1_epi8(0x0F)),
        high_bits(_mm256_set1_epi8(static_cast<char>(0xF0))) {
    for (int r = 0; r < rows; ++r) {
      row[r] = _mm256_set1_epi8(static_cast<char>(t.row[static_cast<std::size_t>(r)]));
      flip[r] = _mm256_broadcastsi128_si256(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.flip[static_cast<std::size_t>(r)].data())));
    }
  }

  VORBIX_AVX2 std::size_t run(unsigned char* p, std::size_t length) const {
    std::size_t at = 0;
    for (; length - at >= code_page_step; at += code_page_step) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
      // One signed comparison tests both ends of the range, as the subtraction wraps: with
      // `ascii_from` 0x61, 0x61 gives -128 and 0x7A gives -103, both below -102, while 0x7B gives
      // -102 and 0x60 gives 127.
      const __m256i letter = _mm256_cmpgt_epi8(letters, _mm256_sub_epi8(v, ascii_from));
      __m256i out = _mm256_xor_si256(v, _mm256_and_si256(letter, case_bit));
      // ASCII alone skips the lookups, which changes nothing as long as the rows' high halves are
      // from 0x80 up.
      if (rows > 0 && _mm256_movemask_epi8(v) != 0) {
        // Each row looked up by the low four bits, kept where the high four match.
        const __m256i low = _mm256_and_si256(v, low_bits);
        const __m256i high = _mm256_and_si256(v, high_bits);
        __m256i flips = _mm256_setzero_si256();
        for (int r = 0; r < rows; ++r)
          flips = _mm256_or_si256(flips, _mm256_and_si256(_mm256_cmpeq_epi8(high, row[r]),
                                                          _mm256_shuffle_epi8(flip[r], low)));
        out = _mm256_xor_si256(out, flips);
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + at), out);
    }
    return at;
  }
};

}  // namespace

__attribute__((target("avx2"))) std::size_t map_code_page_avx2(unsigned char* bytes, std::size_t length,
                                                                const CodePageCase& table) {
  switch (table.rows) {
    case 0: return CodePageSteps<0>(table).run(bytes, length);
    case 1: return CodePageSteps<1>(table).run(bytes, length);
    case 2: return CodePageSteps<2>(table).run(bytes, length);
    case 3: return CodePageSteps<3>(table).run(bytes, length);
    case 4: return CodePageSteps<4>(table).run(bytes, length);
    case 5: return CodePageSteps<5>(table).run(bytes, length);
    case 6: return CodePageSteps<6>(table).run(bytes, length);
    case 7: return CodePageSteps<7>(table).run(bytes, length);
    default: return CodePageSteps<8>(table).run(bytes, length);
  }
}

}  // namespace vorbix::simd

#endif
