// Stretches of ASCII copied whole, for the character image: from the text
// to its image, and back from the image to the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(VORBIX_NO_VECTORS)
#include <emmintrin.h>
#endif

namespace vorbix {

// Copies `from` to `to` 64 bytes a step while the step of `text` (at the
// same offset; it may be `from`) holds no byte from 128 up, up to
// `length`; gives the count of bytes copied, a multiple of 64.
inline std::size_t copy_while_ascii(const unsigned char* text, const char* from, char* to, std::size_t length) {
  std::size_t n = 0;
  for (; n + 64 <= length; n += 64) {
#if defined(__SSE2__) && !defined(VORBIX_NO_VECTORS)
    const auto* t = reinterpret_cast<const __m128i*>(text + n);
    const __m128i a = _mm_loadu_si128(t), b = _mm_loadu_si128(t + 1);
    const __m128i c = _mm_loadu_si128(t + 2), d = _mm_loadu_si128(t + 3);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) break;
    std::memcpy(to + n, from + n, 64);
#else
    std::uint64_t words[8];
    std::memcpy(words, text + n, 64);
    std::uint64_t any = 0;
    for (std::uint64_t w : words) any |= w;
    if ((any & 0x8080808080808080u) != 0) break;
    std::memcpy(to + n, from + n, 64);
#endif
  }
  return n;
}

}  // namespace vorbix
