// The byte tables of the fast path, each derived from the sets of bytes
// it stands for when the program is compiled, and checked there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "convert/proper_case_rules.h"

namespace vorbix::simd {

// The bytes that break a stem: the separators and the line-end bytes.
constexpr std::array<bool, 256> is_break = [] {
  std::array<bool, 256> table = proper::is_separator;
  table['\r'] = table['\n'] = true;
  return table;
}();

// The breaks as 16-byte vectors find them with compares alone: blank and
// double quote differ in one bit, and comma, hyphen, full stop and slash
// are the four bytes from 0x2c, so two tests cover six bytes. The vector
// code makes exactly these tests.
constexpr unsigned char blank_or_quote_bit = 0x02, blank_or_quote = 0x22;
constexpr unsigned char comma_to_slash_mask = 0xfc, comma_to_slash = 0x2c;
constexpr std::string_view breaks_tested_alone = "'*\\\r\n";
constexpr bool break_by_compares(unsigned char b) {
  return (b | blank_or_quote_bit) == blank_or_quote || (b & comma_to_slash_mask) == comma_to_slash ||
         breaks_tested_alone.find(static_cast<char>(b)) != std::string_view::npos;
}

// The breaks as 32-byte vectors find them, with two lookups of 16 entries:
// every high half of a break byte has a class bit of its own, and the
// entry of a low half holds the classes of the high halves it breaks with.
// A byte breaks when its two entries share a bit.
struct NibbleClasses {
  std::array<std::uint8_t, 16> low{};
  std::array<std::uint8_t, 16> high{};
};
constexpr NibbleClasses nibble_classes = [] {
  NibbleClasses classes;
  unsigned next_bit = 1;
  for (std::size_t h = 0; h < 16; ++h) {
    for (std::size_t l = 0; l < 16; ++l) {
      if (!is_break[h << 4 | l]) continue;
      if (classes.high[h] == 0) {
        classes.high[h] = static_cast<std::uint8_t>(next_bit);
        next_bit <<= 1;
      }
      classes.low[l] = static_cast<std::uint8_t>(classes.low[l] | classes.high[h]);
    }
  }
  return classes;
}();

// The same lookups as the 32-byte vectors mark a block with them: the
// breaks by the top three bits, a bit for each high half of a break byte
// as in nibble_classes, so that a byte breaks just when its classes reach
// first_break; and a bit each below them for the digits, the apostrophe,
// "m" and "c" in either case, each found by a shift of the top bits.
struct MarkClasses {
  static constexpr std::uint8_t first_break = 0x20, digit = 0x10, apostrophe = 0x08, m = 0x04, c = 0x02;
  NibbleClasses halves;
  // The classes of byte `b`.
  constexpr std::uint8_t of(unsigned char b) const {
    return static_cast<std::uint8_t>(halves.low[b & 0x0f] & halves.high[b >> 4]);
  }
};
constexpr MarkClasses mark_classes = [] {
  MarkClasses classes;
  unsigned next_bit = MarkClasses::first_break;
  for (std::size_t h = 0; h < 16; ++h) {
    for (std::size_t l = 0; l < 16; ++l) {
      if (!is_break[h << 4 | l]) continue;
      if (classes.halves.high[h] == 0) {
        classes.halves.high[h] = static_cast<std::uint8_t>(next_bit);
        next_bit <<= 1;
      }
      classes.halves.low[l] = static_cast<std::uint8_t>(classes.halves.low[l] | classes.halves.high[h]);
    }
  }
  // The bytes from high half `high_from` to `high_to`, every other one, and
  // from low half `low_from` to `low_to`.
  auto mark = [&](std::uint8_t bit, unsigned high_from, unsigned high_to, unsigned low_from, unsigned low_to) {
    for (unsigned h = high_from; h <= high_to; h += 2) classes.halves.high[h] |= bit;
    for (unsigned l = low_from; l <= low_to; ++l) classes.halves.low[l] |= bit;
  };
  mark(MarkClasses::digit, '0' >> 4, '0' >> 4, 0, 9);
  mark(MarkClasses::apostrophe, '\'' >> 4, '\'' >> 4, '\'' & 0x0f, '\'' & 0x0f);
  mark(MarkClasses::m, 'M' >> 4, 'm' >> 4, 'm' & 0x0f, 'm' & 0x0f);
  mark(MarkClasses::c, 'C' >> 4, 'c' >> 4, 'c' & 0x0f, 'c' & 0x0f);
  return classes;
}();
constexpr bool marks_by_classes() {
  for (unsigned i = 0; i < 256; ++i) {
    const auto b = static_cast<unsigned char>(i);
    const std::uint8_t classes = mark_classes.of(b);
    if ((classes >= MarkClasses::first_break) != is_break[b]) return false;
    if (((classes & MarkClasses::digit) != 0) != (b >= '0' && b <= '9')) return false;
    if (((classes & MarkClasses::apostrophe) != 0) != (b == '\'')) return false;
    if (((classes & MarkClasses::m) != 0) != (b == 'm' || b == 'M')) return false;
    if (((classes & MarkClasses::c) != 0) != (b == 'c' || b == 'C')) return false;
  }
  return true;
}

constexpr bool matches_breaks(bool (*test)(unsigned char)) {
  for (unsigned b = 0; b < 256; ++b) {
    if (test(static_cast<unsigned char>(b)) != is_break[b]) return false;
  }
  return true;
}
static_assert(matches_breaks(break_by_compares), "the compares must find the breaks and nothing else");
static_assert(matches_breaks([](unsigned char b) {
                return (nibble_classes.low[b & 0x0f] & nibble_classes.high[b >> 4]) != 0;
              }),
              "at most eight high halves, and the lookups find the breaks and nothing else");
static_assert(marks_by_classes(), "at most three high halves of breaks, and each class finds its bytes alone");

// 0x20, the bit that tells case, in each byte of eight whose bit is set in the index.
constexpr std::array<std::uint64_t, 256> spread = [] {
  std::array<std::uint64_t, 256> table{};
  for (std::size_t bits = 0; bits < 256; ++bits) {
    for (std::size_t i = 0; i < 8; ++i) {
      if (bits >> i & 1) table[bits] |= std::uint64_t{0x20} << (8 * i);
    }
  }
  return table;
}();
static_assert(spread[0] == 0 && spread[0x81] == 0x2000000000000020 && spread[0xff] == 0x2020202020202020);

// The first n bytes of a word, n from 0 to 8.
constexpr std::array<std::uint64_t, 9> first_bytes_mask = [] {
  std::array<std::uint64_t, 9> masks{};
  for (std::size_t n = 1; n < 8; ++n) masks[n] = (std::uint64_t{1} << (8 * n)) - 1;
  masks[8] = ~std::uint64_t{0};
  return masks;
}();
static_assert(first_bytes_mask[0] == 0 && first_bytes_mask[3] == 0xffffff && first_bytes_mask[7] == 0xffffffffffffff);

}  // namespace vorbix::simd
