// What sentence case (sentence_in_place.cpp) and proper case
// (proper_in_place.cpp) share to convert a UTF-8 run as its own image: the
// bytes from 128 up found 64 at a time, and the accented Latin letters
// (U+00C0 to U+00FF, two bytes after pair_lead) taken out in vector steps.
// Each puts them back in its own way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/character_image.h"

#if defined(__SSE2__) && !defined(VORBIX_NO_VECTORS)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(VORBIX_NO_VECTORS)
#include <immintrin.h>
#define VORBIX_IN_PLACE_PAIR_STEPS 1
#endif

namespace vorbix::in_place {

#if !defined(__SSE2__) || defined(VORBIX_NO_VECTORS)
constexpr std::uint64_t high_bits = 0x8080808080808080u;
#endif

// The bytes from 128 up among the 64 at `p`, a bit each, the first byte's
// the lowest.
inline std::uint64_t high_bytes(const unsigned char* p) {
#if defined(__SSE2__) && !defined(VORBIX_NO_VECTORS)
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
  if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) return 0;
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(a))) |
         static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(b))) << 16 |
         static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(c))) << 32 |
         static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(d))) << 48;
#else
  std::uint64_t words[8];
  std::memcpy(words, p, 64);
  if (((words[0] | words[1] | words[2] | words[3] | words[4] | words[5] | words[6] | words[7]) & high_bits) == 0)
    return 0;
  std::uint64_t mask = 0;
  // The top bit of each byte gathered into the word's byte of bits.
  for (unsigned w = 0; w < 8; ++w)
    mask |= (((words[w] & high_bits) >> 7) * 0x0102040810204080u >> 56) << (8 * w);
  return mask;
#endif
}

// The same for the `count` (below 64) bytes at `p`.
inline std::uint64_t high_bytes(const unsigned char* p, std::size_t count) {
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < count; ++i) mask |= static_cast<std::uint64_t>(p[i] >> 7) << i;
  return mask;
}


// The lead byte of the letters taken.
constexpr unsigned char pair_lead = 0xC3;

#if VORBIX_IN_PLACE_PAIR_STEPS
__attribute__((target("avx2"), always_inline)) inline __m256i load_32(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Which of the 32 bytes at `p` may follow the first byte of a character
// in UTF-8: 80 to BF, all bits set.
__attribute__((target("avx2"), always_inline)) inline __m256i continuations(const unsigned char* p) {
  return _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0xC0)), load_32(p));
}

// The top bits of the 64 bytes of `low` and `high`, the first byte's the lowest.
__attribute__((target("avx2"), always_inline)) inline std::uint64_t high_bits_of(__m256i low, __m256i high) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(low))) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

// The bytes of `x` moved up by `n` (1 to 4), the last of `before` first.
template <int n>
__attribute__((target("avx2"), always_inline)) inline __m256i bytes_before(__m256i x, __m256i before) {
  return _mm256_alignr_epi8(x, _mm256_permute2x128_si256(before, x, 0x21), 16 - n);
}

// The vectors that take_pair_steps uses, made once.
struct PairStepVectors {
  __m256i table, bit_of_high, low4, lead, letters, zero;
};

// One step of take_pair_steps: the 32 bytes at `p`, loaded as `a`, which
// hold a byte from 128 up, with `leads_before` the leads of the step
// before (the top byte's tells whether its last byte was one); gives this
// step's leads.
__attribute__((target("avx2"), always_inline)) inline __m256i take_pair_step(unsigned char* p, __m256i a,
                                                                             unsigned char* copy,
                                                                             const PairStepVectors& v,
                                                                             __m256i leads_before) {
  const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  const __m256i entry = _mm256_shuffle_epi8(v.table, _mm256_and_si256(next, v.low4));
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(next, 4), v.low4);
  const __m256i leads = _mm256_andnot_si256(
      _mm256_cmpeq_epi8(_mm256_and_si256(entry, _mm256_shuffle_epi8(v.bit_of_high, high)), v.zero),
      _mm256_cmpeq_epi8(a, v.lead));
  const __m256i seconds = bytes_before<1>(leads, leads_before);
  const __m256i taken = _mm256_or_si256(leads, seconds);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(copy),
                      _mm256_and_si256(taken, _mm256_or_si256(a, _mm256_and_si256(seconds, _mm256_set1_epi8(0x20)))));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_blendv_epi8(a, v.letters, taken));
  return leads;
}

// The letters after pair_lead whose second byte `classes` takes (bit n of
// the entry for its low four bits, where its high four bits are 8 + n), in
// the first `length` bytes at `p` but the last 32 or fewer, replaced by two
// bytes 'x'; into `copy` only the letters taken, the lead and the second
// byte in its small form (bit 0x20 set), and 0 for every other byte, so
// that a byte from 128 up there is one of theirs. Gives how many steps of
// 32 bytes held a byte from 128 up, told two steps at a time.
__attribute__((target("avx2"))) inline std::size_t take_pair_steps(unsigned char* p, std::size_t length,
                                                                   const unsigned char* classes, unsigned char* copy) {
  const PairStepVectors v{
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(classes))),
      _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 0, 0, 0,
                       0),
      _mm256_set1_epi8(0x0F),
      _mm256_set1_epi8(static_cast<char>(pair_lead)),
      _mm256_set1_epi8(image::other_letter),
      _mm256_setzero_si256()};
  __m256i leads_before = v.zero;
  std::size_t s = 0, count = 0;
  auto* const out = reinterpret_cast<__m256i*>(copy);
  // Two steps a turn of the loop, which in accented text nearly always
  // both hold a letter; each step reads the byte after it.
  for (; s + 64 < length; s += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + s));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + s + 32));
    // No lead before: an ASCII byte is no second byte.
    if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) == 0) {
      _mm256_storeu_si256(out + s / 32, v.zero);
      _mm256_storeu_si256(out + s / 32 + 1, v.zero);
      leads_before = v.zero;
      continue;
    }
    count += 2;
    leads_before = take_pair_step(p + s, a, copy + s, v, leads_before);
    leads_before = take_pair_step(p + s + 32, b, copy + s + 32, v, leads_before);
  }
  for (; s + 32 < length; s += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + s));
    if (_mm256_movemask_epi8(a) == 0) {
      _mm256_storeu_si256(out + s / 32, v.zero);
      leads_before = v.zero;
      continue;
    }
    ++count;
    leads_before = take_pair_step(p + s, a, copy + s, v, leads_before);
  }
  std::memset(copy + s, 0, length - s);
  if (_mm256_movemask_epi8(leads_before) < 0) {  // the last lead's second byte
    copy[s] = p[s] | 0x20;
    p[s] = image::other_letter;
  }
  return count;
}


// One step of put_pair_steps over the 32 bytes at `p`, the letters taken
// from them at `held` (the lead and the second byte in its small form,
// every other byte 0): each of those bytes goes back, the second byte in
// its capital form where the run left a capital at the lead before it
// ('X' has no bit 0x20, and the lead, which has none either, comes
// through the masking of that bit unchanged). `before` carries the run's
// bytes of the step before. No test for a step with none held: most steps
// hold some, and one with none stores the bytes it reads.
__attribute__((target("avx2"), always_inline)) inline void put_pair_step(unsigned char* p, const unsigned char* held,
                                                                         __m256i& before) {
  const __m256i h = load_32(held);
  const __m256i c = load_32(p);
  const __m256i capital = _mm256_andnot_si256(bytes_before<1>(c, before), _mm256_set1_epi8(0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_blendv_epi8(c, _mm256_andnot_si256(capital, h), h));
  before = c;
}

// The letters taken from the `length` bytes at `p` into `held`, put back
// once every other character is back.
__attribute__((target("avx2"))) inline void put_pair_steps(unsigned char* p, std::size_t length,
                                                           const unsigned char* held) {
  __m256i before = _mm256_setzero_si256();
  std::size_t s = 0;
  // Two steps a turn of the loop: in accented text nearly every step
  // holds a letter, and the loop's own instructions count.
  for (; s + 64 <= length; s += 64) {
    put_pair_step(p + s, held + s, before);
    put_pair_step(p + s + 32, held + s + 32, before);
  }
  for (; s + 32 <= length; s += 32) put_pair_step(p + s, held + s, before);
  if (s == length) return;
  unsigned char text[32] = {}, was[32] = {};
  std::memcpy(text, p + s, length - s);
  std::memcpy(was, held + s, length - s);
  put_pair_step(text, was, before);
  std::memcpy(p + s, text, length - s);
}
#endif

}  // namespace vorbix::in_place
