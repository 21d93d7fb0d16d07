// What the stem sweep (stem_sweep.h) keeps and works out from block to
// block: the blocks kept in lower case and as the case rules leave them,
// their bit marks, and the case rules over the marks of a whole block.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/case_map.h"
#include "convert/proper_case_rules.h"
#include "convert/rules.h"
#include "convert/simd/block_marks.h"
#include "convert/simd/vector_path.h"

namespace vorbix::proper {

constexpr std::size_t chunk_blocks = 16;  // blocks taken at a time
constexpr std::size_t kept_blocks = 4 * chunk_blocks;
constexpr std::size_t kept_bytes = kept_blocks * simd::block;

inline std::uint64_t load8(const unsigned char* at) {
  std::uint64_t bytes;
  std::memcpy(&bytes, at, 8);
  return bytes;
}

// The last few blocks of the range, each at its position modulo their
// size, with the first 16 bytes of the block at 0 once more after the end,
// so that eight bytes can be read at any position. The stems read from
// here rather than from the text, so that their reads keep clear of the
// writes that the stems before them have just made to the text: a read
// that overlaps a write still on its way to memory waits for it.
struct KeptBlocks {
  // Left as they come: every byte read is written first, and zeroing them
  // would cost a short run of lines more than its conversion.
  alignas(64) std::array<unsigned char, kept_bytes + 16> bytes;

  unsigned char* slot(std::size_t k) { return bytes.data() + k % kept_blocks * simd::block; }
  std::uint64_t window(std::size_t at) const { return load8(bytes.data() + at % kept_bytes); }
  // After blocks are kept: the first bytes again after the end.
  void kept() { std::memcpy(bytes.data() + kept_bytes, bytes.data(), 16); }
};

// The position of the lowest bit set in `word`, 63 or 64 for none. With
// `bit_instructions` (where the code is built for them), the instruction
// that counts the zeros of any word, out of the compiler's sight: it knows
// what countr_zero() gives for none, and would branch on the word being
// zero. Else the top bit set, so that the compiler knows the word is not
// zero and makes no branch for it.
template <bool bit_instructions>
[[gnu::always_inline]] inline int lowest_bit(std::uint64_t word) {
#if VORBIX_HAS_AVX2
  if constexpr (bit_instructions) {
    std::uint64_t zeros;
    asm("tzcnt %1, %0" : "=r"(zeros) : "r"(word) : "cc");
    return static_cast<int>(zeros);
  }
#endif
  return std::countr_zero(word | std::uint64_t{1} << 63);
}

// The breaks of the blocks kept, one bit a byte in a row, twice over, so
// that the 57 bits or more from any byte are read with one load: a stem's
// length is where its first break lies.
struct KeptBreaks {
  std::array<std::uint64_t, 2 * kept_blocks> bits;

  void keep(std::size_t k, std::uint64_t breaks) { bits[k % kept_blocks] = bits[k % kept_blocks + kept_blocks] = breaks; }
  // The bytes from `at`, a stem's start, to its first break: 57 or more
  // when none lies within the 57 bytes from `at`.
  template <bool bit_instructions>
  std::size_t stem_length(std::size_t at) const {
    const std::size_t bit = at % kept_bytes;
    std::uint64_t word;
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(bits.data()) + bit / 8, 8);
    return static_cast<std::size_t>(lowest_bit<bit_instructions>(word >> (bit % 8)));
  }
};

// The starts of a block written to KeptState::starts whatever their number:
// most blocks have fewer.
constexpr std::size_t starts_written_always = 6;

struct KeptState {
  KeptBlocks lowered;
  KeptBlocks converted;
  // By block modulo their number; the last stands at first for what lies
  // before the first (the sweep sets it).
  std::array<simd::Marks, kept_blocks> marks;
  // The starts of a chunk's stems to look up, as offsets from its start,
  // and room for those written past the last.
  std::array<std::uint16_t, chunk_blocks * simd::block + starts_written_always> starts;
  KeptBreaks breaks;
};

// A block's starts of stems, from its breaks and the block before. A
// stem's end is its first break: the sweep needs no mark of the ends.
[[gnu::always_inline]] inline void mark_stem_bounds(simd::Marks& now, const simd::Marks& before) {
  const std::uint64_t break_before = now.breaks << 1 | before.breaks >> 63;
  now.starts = ~now.breaks & break_before;
}

// Bits of the positions `j` bytes on, and `j` bytes back, across blocks.
constexpr std::uint64_t ahead(std::uint64_t now, std::uint64_t next, int j) { return now >> j | next << (64 - j); }
constexpr std::uint64_t behind(std::uint64_t before, std::uint64_t now, int j) {
  return now << j | before >> (64 - j);
}

// The stems of the block before that reach into the next: those that
// begin with "mc", and the postal fragments.
struct CaseCarry {
  std::uint64_t mc = 0;
  std::uint64_t postal = 0;
};

// The ASCII letters of a block's marks.
struct AsciiLetters {
  [[gnu::always_inline]] static std::uint64_t of(const simd::Marks& marks) { return marks.letters; }
};

// mc_prefix for the stems of block `now`: the third byte of those that
// begin with "mc" and a letter, as `Letters::of` the marks tells. Few
// blocks hold one, and so the cheap part of the test comes first, for
// the whole block, and the letters are read after.
template <typename Letters>
[[gnu::always_inline]] inline std::uint64_t mc_prefix_flips(const simd::Marks& now, const simd::Marks& next,
                                                            std::uint64_t& carried) {
  const std::uint64_t mc = now.starts & now.m & ahead(now.c, next.c, 1);
  if ((mc | carried) == 0) [[likely]]
    return 0;
  const std::uint64_t mc_here = mc & ahead(Letters::of(now), Letters::of(next), 2);
  const std::uint64_t flips = behind(carried, mc_here, 2);
  carried = mc_here;
  return flips;
}

// postal_fragment for the stems of block `now`: the letters of those of
// letter, digit, letter or digit, letter, digit. Worked out for every
// block: whether a block holds a digit is as hard to foretell in names
// and addresses as it is cheap to do without.
[[gnu::always_inline]] inline std::uint64_t postal_fragment_flips(const simd::Marks& now, const simd::Marks& next,
                                                                  std::uint64_t& carried) {
  const std::uint64_t letter_digit_letter =
      now.letters & ahead(now.digits, next.digits, 1) & ahead(now.letters, next.letters, 2);
  const std::uint64_t digit_letter_digit =
      now.digits & ahead(now.letters, next.letters, 1) & ahead(now.digits, next.digits, 2);
  const std::uint64_t postal_here =
      now.starts & ahead(now.breaks, next.breaks, 3) & (letter_digit_letter | digit_letter_digit);
  const std::uint64_t flips =
      now.letters & (postal_here | behind(carried, postal_here, 1) | behind(carried, postal_here, 2));
  carried = postal_here;
  return flips;
}

// capital_first (but single_letter_after_apostrophe), mc_prefix and
// postal_fragment for every stem of block `now` at once, as the bytes to
// flip from lower case. The first two rules take the letters that
// `Letters::of` the marks tells, the ASCII ones or more; postal_fragment
// the ASCII ones alone.
template <typename Letters = AsciiLetters>
[[gnu::always_inline]] inline std::uint64_t case_flips(const simd::Marks& before, const simd::Marks& now,
                                                       const simd::Marks& next, CaseCarry& carry) {
  const std::uint64_t single = now.starts & ahead(now.breaks, next.breaks, 1);
  const std::uint64_t after_apostrophe = behind(before.apostrophes, now.apostrophes, 1);
  const std::uint64_t capitals = now.starts & Letters::of(now) & ~(single & after_apostrophe);
  return capitals | mc_prefix_flips<Letters>(now, next, carry.mc) | postal_fragment_flips(now, next, carry.postal);
}

// The stems of block `now` that may have a form: all but those whose first
// byte (or, with `tells_pairs`, first two bytes) begins no form of their
// length, as the marks know. The lengths two and three are told apart,
// the commonest of the short words and the codes.
// `letters_only`: all bits when only small letters begin forms, else none.
template <bool tells_pairs>
[[gnu::always_inline]] inline std::uint64_t stems_to_look_up(const simd::Marks& now, const simd::Marks& next,
                                                             std::uint64_t letters_only) {
  const std::uint64_t break_1 = ahead(now.breaks, next.breaks, 1);
  const std::uint64_t break_2 = ahead(now.breaks, next.breaks, 2);
  const std::uint64_t break_3 = ahead(now.breaks, next.breaks, 3);
  const std::uint64_t two = break_2 & ~break_1;
  const std::uint64_t three = break_3 & ~(break_1 | break_2);
  // The pairs, where the path tells them, know all that the first bytes know.
  const std::uint64_t none =
      (tells_pairs ? (two & ~now.pair_two) | (three & ~now.pair_three) | (~(two | three) & ~now.pair_other)
                   : (two & now.no_two) | (three & now.no_three) | (~(two | three) & now.no_other)) |
      (~now.letters & letters_only);
  return now.starts & ~none;
}

// a + b + carry, the carry out handed on to the next block.
inline std::uint64_t add_with_carry(std::uint64_t a, std::uint64_t b, std::uint64_t& carry) {
  std::uint64_t sum, total;
  const bool out = __builtin_add_overflow(a, b, &sum);
  const bool out_of_carry = __builtin_add_overflow(sum, carry, &total);
  carry = out | out_of_carry;
  return total;
}

// The stem-shape rules of the modern rules, each as a mask of all bits or none.
struct ShapeRules {
  std::uint64_t unit_letter;
  std::uint64_t postal_code_without_blank;
  static ShapeRules of(const Rules& rules) {
    return {rules.unit_letter ? ~std::uint64_t{0} : 0, rules.postal_code_without_blank ? ~std::uint64_t{0} : 0};
  }
};

// The stems of the block before that reach into the next: the runs of
// digits from a stem's start, as the carry of their sum, and the postal
// codes without their blank.
struct ShapeCarry {
  std::uint64_t digit_run = 0;
  std::uint64_t postal = 0;
};

// unit_letter and postal_code_without_blank for every stem of block `now`
// at once, as the bytes to flip from lower case. The first letter of a
// postal code is capital_first's. A unit letter is any that `Letters::of`
// the marks tells; a postal code's are ASCII.
template <typename Letters = AsciiLetters>
[[gnu::always_inline]] inline std::uint64_t shape_flips(const simd::Marks& now, const simd::Marks& next,
                                                        const ShapeRules& rules, ShapeCarry& carry) {
  // Adding a stem's first digit to the digits carries through its run of
  // digits to the byte after them, across blocks too.
  const std::uint64_t digit_starts = now.starts & now.digits;
  const std::uint64_t after_digits = add_with_carry(now.digits, digit_starts, carry.digit_run) & ~now.digits;
  const std::uint64_t unit = after_digits & Letters::of(now) & ahead(now.breaks, next.breaks, 1);
  const std::uint64_t postal_here = now.starts & now.letters & ahead(now.digits, next.digits, 1) &
                                    ahead(now.letters, next.letters, 2) & ahead(now.digits, next.digits, 3) &
                                    ahead(now.letters, next.letters, 4) & ahead(now.digits, next.digits, 5) &
                                    ahead(now.breaks, next.breaks, 6);
  const std::uint64_t postal = behind(carry.postal, postal_here, 2) | behind(carry.postal, postal_here, 4);
  carry.postal = postal_here;
  return (unit & rules.unit_letter) | (postal & rules.postal_code_without_blank);
}

// zip_code_follows() in the eight bytes from a code's first: its line ends
// at the window's end, or, when line feeds end lines, after a line feed.
template <bool feeds_end_lines>
bool zip_code_follows(std::uint64_t window) {
  bool same_line = true;
  if constexpr (feeds_end_lines) {
    for (std::size_t i = 2; i < zip_code_reach; ++i) same_line &= static_cast<unsigned char>(window >> (8 * i)) != '\n';
  }
  return same_line && is_digit(static_cast<unsigned char>(window >> (8 * zip_code_reach)));
}

// Stores the first `count` bytes of `bytes`; out of line, so that the
// usual eight-byte store needs no copy of its word in memory.
void store_first_bytes(unsigned char* at, std::uint64_t bytes, std::size_t count);

}  // namespace vorbix::proper
