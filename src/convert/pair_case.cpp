#include "convert/pair_case.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "convert/case_map.h"

namespace vorbix {

PairCase pair_case(const std::function<Unit(Unit)>& table, bool to_upper_case) {
  PairCase pairs;
  pairs.ascii_from = to_upper_case ? 'a' : 'A';
  // The ASCII letters must map as the steps map them, and nothing else of ASCII.
  for (Unit u = 0; u < 0x80; ++u) {
    const auto c = static_cast<unsigned char>(u);
    if (table(u) != (to_upper_case ? to_upper(c) : to_lower(c))) return pairs;
  }
  std::vector<unsigned char> flipped, kept, elsewhere;
  for (unsigned second = 0x80; second < 0xC0; ++second) {
    const Unit u = ((pairs.lead & 0x1Fu) << 6) | (second & 0x3Fu);
    // Bit 0x20 of the code point is bit 0x20 of the second byte.
    if (table(u) == u)
      kept.push_back(static_cast<unsigned char>(second));
    else if (table(u) == (u ^ 0x20u))
      flipped.push_back(static_cast<unsigned char>(second));
    else
      elsewhere.push_back(static_cast<unsigned char>(second));
  }
  if (!flipped.empty()) {
    pairs.first = flipped.front();
    pairs.count = static_cast<unsigned char>(flipped.back() - flipped.front() + 1);
  }
  std::size_t kept_within = 0;
  for (unsigned char second : kept) {
    if (second < pairs.first || second >= pairs.first + pairs.count) continue;
    if (kept_within == pairs.kept.size()) return pairs;
    pairs.kept[kept_within++] = second;
  }
  if (elsewhere.size() > pairs.elsewhere.size()) return pairs;
  for (std::size_t i = 0; i < elsewhere.size(); ++i) pairs.elsewhere[i] = elsewhere[i];
  const Unit prefix = ((pairs.prefix[0] & 0x0Fu) << 12) | ((pairs.prefix[1] & 0x3Fu) << 6);
  pairs.has_prefix = true;
  for (Unit u = prefix; u < prefix + 0x40; ++u) pairs.has_prefix = pairs.has_prefix && table(u) == u;
  pairs.usable = true;
  return pairs;
}

namespace simd {

// The top bit of each byte of `word` that is one of the 26 ASCII letters
// from `from`: each byte's low seven bits moved up so that the top bit
// tells whether it reaches `from`, and whether it passes the last letter.
constexpr std::uint64_t ascii_letters(std::uint64_t word, unsigned char from) {
  constexpr std::uint64_t ones = 0x0101010101010101u, low_bits = 0x7F7F7F7F7F7F7F7Fu;
  const std::uint64_t low = word & low_bits;
  const std::uint64_t reaches = low + ones * (0x80u - from);
  const std::uint64_t passes = low + ones * (0x80u - from - 26u);
  return reaches & ~passes & ~word & ~low_bits;
}
static_assert(ascii_letters(0x5B5A41407A61C1DAu, 'A') == 0x0080800000000000u);
static_assert(ascii_letters(0x7B7A61605A41E1FAu, 'a') == 0x0080800000000000u);

// The same decisions as the vector steps, in words of eight bytes: the
// ASCII letters of a step mapped branch-free, and only its bytes from 128
// up looked at one by one.
std::size_t map_pairs_portable(unsigned char* p, std::size_t length, const PairCase& pairs) {
  constexpr std::uint64_t high_bits = 0x8080808080808080u;
  auto is_kept = [&](unsigned char c) { return c == pairs.kept[0] || c == pairs.kept[1]; };
  auto is_elsewhere = [&](unsigned char c) { return c == pairs.elsewhere[0] || c == pairs.elsewhere[1]; };
  auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  const unsigned char prefix_lead = pairs.prefix[0], prefix_second = pairs.prefix[1];
  std::size_t at = 0;
  while (length - at >= pair_step) {
    unsigned char* s = p + at;
    auto back = [&](std::size_t i, std::size_t n) { return i >= n ? s[i - n] : 0; };
    std::uint64_t words[pair_step / 8];
    std::memcpy(words, s, pair_step);
    std::uint32_t flips = 0;
    for (std::size_t w = 0; w < pair_step / 8; ++w) {
      for (std::uint64_t m = words[w] & high_bits; m != 0; m &= m - 1) {
        const std::size_t i = 8 * w + static_cast<std::size_t>(__builtin_ctzll(m)) / 8;
        const unsigned char c = s[i];
        if (c == pairs.lead) continue;
        if (back(i, 1) == pairs.lead && continuation(c)) {
          if (is_elsewhere(c)) return at;
          if (static_cast<unsigned char>(c - pairs.first) < pairs.count && !is_kept(c)) flips |= std::uint32_t{1} << i;
          continue;
        }
        const bool in_prefix = c == prefix_lead || (back(i, 1) == prefix_lead && c == prefix_second) ||
                               (back(i, 2) == prefix_lead && back(i, 1) == prefix_second && continuation(c));
        if (!pairs.has_prefix || !in_prefix) return at;
      }
    }
    for (std::uint64_t& word : words) word ^= ascii_letters(word, pairs.ascii_from) >> 2;
    std::memcpy(s, words, pair_step);
    for (; flips != 0; flips &= flips - 1) s[__builtin_ctz(flips)] ^= 0x20;
    const unsigned char last = s[pair_step - 1];
    if (last == pairs.lead || (pairs.has_prefix && last == prefix_lead))
      at += pair_step - 1;
    else if (pairs.has_prefix && last == prefix_second && s[pair_step - 2] == prefix_lead)
      at += pair_step - 2;
    else
      at += pair_step;
  }
  return at;
}

}  // namespace simd

namespace {

using Steps = std::size_t (*)(unsigned char*, std::size_t, const PairCase&);

Steps steps_of(VectorPath path) {
  if (!vector_path_available(path)) return nullptr;
  switch (path) {
    case VectorPath::portable: return simd::map_pairs_portable;
#if VORBIX_HAS_SSE2
    case VectorPath::sse2: return simd::map_pairs_sse2;
#endif
#if VORBIX_HAS_AVX2
    case VectorPath::avx2: return simd::map_pairs_avx2;
    // UTF-8 keeps the AVX2 steps there; the code pages take their own (code_page_case.h).
    case VectorPath::avx512: return simd::map_pairs_avx2;
#endif
    default: return nullptr;
  }
}

VectorPath chosen_path = widest_vector_path();
Steps chosen = steps_of(chosen_path);

}  // namespace

std::size_t map_pairs(unsigned char* bytes, std::size_t length, const PairCase& pairs) {
  return chosen(bytes, length, pairs);
}

bool use_case_path(VectorPath path) {
  const Steps steps = steps_of(path);
  if (steps == nullptr) return false;
  chosen_path = path;
  chosen = steps;
  return true;
}

void use_best_case_path() { use_case_path(widest_vector_path()); }

VectorPath chosen_case_path() { return chosen_path; }

}  // namespace vorbix
