#include "convert/code_page_case.h"

#if VORBIX_HAS_AVX512

#include <immintrin.h>

namespace vorbix::simd {
namespace {

#define VORBIX_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline

// The whole table in four registers: a byte's low seven bits pick its
// entry out of the lower or the upper half, and its top bit which half.
struct WholeTable {
  __m512i lower_half[2], upper_half[2];

  VORBIX_AVX512 explicit WholeTable(const unsigned char* map)
      : lower_half{_mm512_loadu_si512(map), _mm512_loadu_si512(map + 64)},
        upper_half{_mm512_loadu_si512(map + 128), _mm512_loadu_si512(map + 192)} {}

  VORBIX_AVX512 __m512i operator()(__m512i v) const {
    const __m512i low = _mm512_permutex2var_epi8(lower_half[0], v, lower_half[1]);
    const __m512i high = _mm512_permutex2var_epi8(upper_half[0], v, upper_half[1]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
  }
};

}  // namespace

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::size_t map_code_page_avx512(unsigned char* bytes,
                                                                                        std::size_t length,
                                                                                        const CodePageCase& table) {
  const WholeTable map(table.map.data());
  std::size_t at = 0;
  for (; length - at >= 128; at += 128) {
    const __m512i first = _mm512_loadu_si512(bytes + at);
    const __m512i second = _mm512_loadu_si512(bytes + at + 64);
    _mm512_storeu_si512(bytes + at, map(first));
    _mm512_storeu_si512(bytes + at + 64, map(second));
  }
  // The last bytes, fewer than two steps, through masked loads and stores.
  for (; at < length; at += 64) {
    const std::size_t left = length - at;
    const __mmask64 lanes = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
    const __m512i v = _mm512_maskz_loadu_epi8(lanes, bytes + at);
    _mm512_mask_storeu_epi8(bytes + at, lanes, map(v));
  }
  return length;
}

}  // namespace vorbix::simd

#endif
