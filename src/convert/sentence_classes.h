// The byte classes the sentence-case readers tell apart, derived from the
// character classes of case_map.h when the program is compiled: the ranges
// the vector readers compare against, and the table the bytewise reader
// looks bytes up in. The checks below hold them to those classes.
#pragma once

#include <array>
#include <initializer_list>

#include "convert/case_map.h"

namespace vorbix::sentence_blocks {

// A run of consecutive byte values.
struct ByteRange {
  unsigned char first;
  unsigned char count;
  constexpr bool holds(unsigned c) const { return c >= first && c < first + count; }
};

// The bytes of which `in` holds, from the first to the last.
constexpr ByteRange range_of(bool (*in)(unsigned char)) {
  unsigned first = 0;
  while (first < 256 && !in(static_cast<unsigned char>(first))) ++first;
  unsigned end = first;
  while (end < 256 && in(static_cast<unsigned char>(end))) ++end;
  return {static_cast<unsigned char>(first), static_cast<unsigned char>(end - first)};
}

// Whether `range` holds exactly the bytes of which `in` holds.
constexpr bool is_exactly(ByteRange range, bool (*in)(unsigned char)) {
  for (unsigned c = 0; c < 256; ++c)
    if (range.holds(c) != in(static_cast<unsigned char>(c))) return false;
  return true;
}

constexpr bool is_space_but_blank(unsigned char c) { return is_space(c) && c != ' '; }

constexpr ByteRange lower_letters = range_of(is_lower);
constexpr ByteRange digits = range_of(is_digit);
constexpr ByteRange spaces_but_blank = range_of(is_space_but_blank);  // tab to carriage return
static_assert(is_exactly(lower_letters, is_lower));
static_assert(is_exactly(digits, is_digit));
static_assert(is_exactly(spaces_but_blank, is_space_but_blank));

// Setting the case bit maps the upper-case letters onto the lower-case
// ones and no other byte into them, so one range test on a byte with the
// bit set finds the letters, and setting it on a letter lowers it.
constexpr unsigned char case_bit = 'a' - 'A';
constexpr bool case_bit_finds_the_letters() {
  for (unsigned c = 0; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    const auto with_bit = static_cast<unsigned char>(byte | case_bit);
    if (is_lower(with_bit) != is_letter(byte)) return false;
    if (is_letter(byte) && with_bit != to_lower(byte)) return false;
  }
  return true;
}
static_assert(case_bit_finds_the_letters());

// Where a scan may stop (anywhere but skipped space), the bytes that leave
// a sentence start pending, the control and punctuation characters, are
// those that are no letter, digit or byte 128 to 255: bytes the vector
// readers find without a test of their own.
constexpr bool ends_state(unsigned char c) { return !is_letter(c) && !is_digit(c) && c < 128; }
constexpr bool ends_state_is_control_or_punctuation() {
  for (unsigned c = 0; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_space(byte) && byte != '\n') continue;
    if (ends_state(byte) != (is_control(byte) || is_punctuation(byte))) return false;
  }
  return true;
}
static_assert(ends_state_is_control_or_punctuation());

// The bytewise reader's table: each byte's classes as flags.
enum ByteClass : unsigned char {
  line_feed_class = 1,
  skipped_class = 2,      // space other than the line feed
  stop_class = 4,         // '.' or '!'
  question_class = 8,     // '?'
  letter_class = 16,
  ends_state_class = 32,
};

constexpr std::array<unsigned char, 256> byte_classes = [] {
  std::array<unsigned char, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    unsigned classes = 0;
    if (byte == '\n') classes |= line_feed_class;
    if (is_space(byte) && byte != '\n') classes |= skipped_class;
    if (byte == '.' || byte == '!') classes |= stop_class;
    if (byte == '?') classes |= question_class;
    if (is_letter(byte)) classes |= letter_class;
    if (ends_state(byte)) classes |= ends_state_class;
    table[c] = static_cast<unsigned char>(classes);
  }
  return table;
}();
static_assert(byte_classes['\n'] == (line_feed_class | ends_state_class));
static_assert(byte_classes['\t'] == (skipped_class | ends_state_class));
static_assert(byte_classes['?'] == (question_class | ends_state_class));
static_assert(byte_classes['Q'] == letter_class && byte_classes['7'] == 0 && byte_classes[0xe9] == 0);

// The bytewise reader's table for the modern rules: the classes above and
// the i's, which the modern rules add.
constexpr unsigned char i_class = 1u << 6;

constexpr std::array<unsigned char, 256> modern_byte_classes = [] {
  std::array<unsigned char, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    unsigned classes = byte_classes[c];
    if (to_lower(byte) == 'i') classes |= i_class;
    table[c] = static_cast<unsigned char>(classes);
  }
  return table;
}();
// The vector readers find the i's with the case bit set.
constexpr bool case_bit_finds_the_i() {
  for (unsigned c = 0; c < 256; ++c)
    if (((c | case_bit) == 'i') != (to_lower(static_cast<unsigned char>(c)) == 'i')) return false;
  return true;
}
static_assert(case_bit_finds_the_i());

// A reader with a byte shuffle (AVX2) tells the classes by a table lookup:
// a byte's class bits are those of its low half in one table and of its
// high half in the other, each class a set of high halves times a set of
// low halves. Bytes 128 to 255 look up nothing.
struct NibbleTables {
  std::array<unsigned char, 16> low{};
  std::array<unsigned char, 16> high{};
};

// The classes the readers read, the letters too: two sets of halves each,
// told apart by one shift. Each class has the place in its byte that the
// reader's shifts bring to the top, where a movemask reads it (the line
// feed is there already). The i's only the modern rules read.
enum NibbleClass : unsigned char {
  digit_bit = 0,
  stop_bit = 1,          // '.' and '!'
  question_bit = 2,
  i_bit = 3,             // 'i' and 'I'
  letter_bit = 5,        // 'A' to 'O' and 'a' to 'o', and with the bit below:
  other_letter_bit = 4,  // 'P' to 'Z' and 'p' to 'z'
  tab_to_cr_bit = 6,     // the space but the blank and the line feed
  line_feed_bit = 7,
};

constexpr NibbleTables nibble_tables = [] {
  NibbleTables t;
  auto add = [&t](unsigned bit, std::initializer_list<unsigned> highs, std::initializer_list<unsigned> lows) {
    for (unsigned h : highs) t.high[h] = static_cast<unsigned char>(t.high[h] | 1u << bit);
    for (unsigned l : lows) t.low[l] = static_cast<unsigned char>(t.low[l] | 1u << bit);
  };
  add(digit_bit, {3}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  add(stop_bit, {2}, {0x1, 0xe});
  add(question_bit, {3}, {0xf});
  add(i_bit, {4, 6}, {0x9});
  add(letter_bit, {4, 6}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xa, 0xb, 0xc, 0xd, 0xe, 0xf});
  add(other_letter_bit, {5, 7}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xa});
  add(tab_to_cr_bit, {0}, {0x9, 0xb, 0xc, 0xd});
  add(line_feed_bit, {0}, {0xa});
  return t;
}();
static_assert(letter_bit == other_letter_bit + 1 && 1u << letter_bit == case_bit);
static_assert(tab_to_cr_bit == line_feed_bit - 1);

constexpr bool nibble_tables_tell_the_classes() {
  for (unsigned c = 0; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    const unsigned classes = c < 128 ? nibble_tables.low[c & 15] & nibble_tables.high[c >> 4] : 0;
    auto has = [classes](unsigned bit) { return (classes >> bit & 1) != 0; };
    if (has(digit_bit) != is_digit(byte)) return false;
    if (has(stop_bit) != (byte == '.' || byte == '!')) return false;
    if (has(question_bit) != (byte == '?')) return false;
    if (has(i_bit) != (to_lower(byte) == 'i')) return false;
    if ((has(letter_bit) || has(other_letter_bit)) != is_letter(byte)) return false;
    if (has(tab_to_cr_bit) != (is_space_but_blank(byte) && byte != '\n')) return false;
    if (has(line_feed_bit) != (byte == '\n')) return false;
  }
  return true;
}
static_assert(nibble_tables_tell_the_classes());

}  // namespace vorbix::sentence_blocks
