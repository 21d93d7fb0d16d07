// The block work of the proper-case fast path, one set of functions per
// instruction set: lowering 64-byte blocks and marking what they hold,
// flipping the case of marked bytes, and finding bare carriage returns.
// The sweep over the stems (convert/stem_sweep.h) uses whichever it is
// built for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "convert/simd/vector_path.h"

namespace vorbix {
struct CodePageRows;
}

namespace vorbix::simd {

constexpr std::size_t block = 64;  // bytes per word of bit marks

// What a block holds once in lower case, one bit a byte. Aligned to a
// power of two, so that finding a block's marks by its number takes a shift.
// Left unset when made, as the sweep keeps many and sets each before use;
// Marks{} has none of anything, before_the_range() stands for what lies
// before the range.
struct alignas(128) Marks {
  std::uint64_t breaks;   // separators, line-end bytes and bytes past the range
  std::uint64_t starts;   // the first byte of a stem
  std::uint64_t letters;  // a to z
  std::uint64_t digits;
  std::uint64_t m;  // "m" and "c", for the mc_prefix rule
  std::uint64_t c;
  std::uint64_t apostrophes;
  // The bytes known to begin no short form of two bytes, of three, or of
  // any other length (long words of the dictionary among them): the
  // stems that begin with them need no lookup. A byte not known is taken
  // to begin forms of every length.
  std::uint64_t no_two;
  std::uint64_t no_three;
  std::uint64_t no_other;
  std::uint64_t looked_up;  // the starts of the stems that may have a form
  // Where the path tells pairs (Avx512Blocks): the bytes that may begin a
  // form of two bytes, of three, or of another length, by themselves and
  // the byte after them, as FormFirsts::pairs say. Unset elsewhere; where
  // they are set, no_two, no_three and no_other are not.
  std::uint64_t pair_two;
  std::uint64_t pair_three;
  std::uint64_t pair_other;
  // Where the sweep takes a code page's letters from 128 up
  // (lower_and_mark_high): the letters of every kind, a to z and those
  // from 128 up with case, for the rules that take them all; and those
  // of the latter whose forms differ by more than bit 0x20, left as they
  // were (the paired ones are in lower case in the block, as the ASCII
  // letters are), set only in the blocks that lower_and_mark_high tells
  // hold one. Unset elsewhere.
  std::uint64_t any_letters;
  std::uint64_t high_others;

  static constexpr Marks before_the_range() {
    Marks marks{};
    marks.breaks = ~std::uint64_t{0};
    return marks;
  }
};

// Which lengths of form the small letters begin, a bit for each class of
// length; the marks of the other bytes know nothing. One table of 16
// entries for each high half (0x60 to 0x7f), so that 32-byte vectors look
// a letter's entry up by its low half.
struct FormFirsts {
  static constexpr std::uint8_t two = 0x80, three = 0x40, other = 0x20;
  static constexpr unsigned char first = 0x60;
  // In the same entries, the same classes `second_shift` bits down for the
  // small letters as second bytes, for the paths that look them up too
  // (Avx2Blocks): which lengths of form have the letter second. A stem
  // whose second byte is a small letter meets only the forms with that
  // letter second, whatever its first byte; a stem whose second byte is
  // none meets forms of any second byte. One lookup finds both.
  static constexpr int second_shift = 3;
  std::array<std::uint8_t, 16> low_half{};   // 0x60 to 0x6f
  std::array<std::uint8_t, 16> high_half{};  // 0x70 to 0x7f
  // The pairs of first and second bytes that begin forms, for the paths
  // that tell pairs, in one table per class of length and grouping: for
  // each small letter (by its low six bits), a bit for each group of
  // second bytes that follows it in some form. A second byte that is a
  // small letter is in one group of each grouping (pair_group); any other
  // second byte, and the end of a form of one byte, in every group at
  // once, so the letter's entry needs but one bit for it. A pair may begin
  // a form when it shares a group in both groupings: two groupings of
  // eight tell most pairs of small letters apart.
  struct PairTables {
    std::array<std::uint8_t, 64> two{};
    std::array<std::uint8_t, 64> three{};
    std::array<std::uint8_t, 64> other{};
  };
  std::array<PairTables, 2> pairs{};
  // The group of a small letter (by its low six bits) in grouping 0 or 1.
  static constexpr std::uint8_t pair_group(int grouping, unsigned char second) {
    return static_cast<std::uint8_t>(1u << (grouping == 0 ? second & 7 : (second >> 3 & 3) | (second & 1) << 2));
  }
  // Whether every form, short or long, begins with a small letter: the
  // stems that begin with another byte then need no lookup either.
  bool only_letters_begin = false;

  // The classes a byte in lower case may begin, every class for all but the small letters.
  constexpr std::uint8_t of(unsigned char b) const {
    if (b < 'a' || b > 'z') return two | three | other;
    return ((b & 0x10) != 0 ? high_half[b & 0x0f] : low_half[b & 0x0f]) & (two | three | other);
  }
};

// Each of these has the same three functions:
//   lower_and_mark(bytes, lowered, marks, count, firsts): `count` blocks
//     from `bytes` in lower case to `lowered` (aligned to 64), with their
//     marks but the starts and the stems looked up, which
//     depend on the blocks around; the marks of the forms' first bytes
//     from `firsts` where the path has byte lookups (their first pairs
//     instead where it tells pairs), none elsewhere;
//   flip_case(lowered, flips, out, count, text, to_text): the blocks with
//     the case of the bytes whose bit is set flipped, from `lowered` to
//     `out` (aligned to 64), the first `to_text` of them to `text` too;
//   find_bare_carriage_return(text, length): the first carriage return
//     that no line feed follows, or `length`.
// They work on several blocks at a time so that the vector constants are
// made once for them all.
struct PortableBlocks {
  static void lower_and_mark(const unsigned char* bytes, unsigned char* lowered, Marks* marks, std::size_t count,
                             const FormFirsts& firsts);
  static void flip_case(const unsigned char* lowered, const std::uint64_t* flips, unsigned char* out,
                        std::size_t count, unsigned char* text, std::size_t to_text);
  static std::size_t find_bare_carriage_return(const unsigned char* text, std::size_t length);
};

#if VORBIX_HAS_SSE2
struct Sse2Blocks {
  static void lower_and_mark(const unsigned char* bytes, unsigned char* lowered, Marks* marks, std::size_t count,
                             const FormFirsts& firsts);
  static void flip_case(const unsigned char* lowered, const std::uint64_t* flips, unsigned char* out,
                        std::size_t count, unsigned char* text, std::size_t to_text);
  static std::size_t find_bare_carriage_return(const unsigned char* text, std::size_t length);
};
#endif

#if VORBIX_HAS_AVX2
// Only to be called where the processor has AVX2.
struct Avx2Blocks {
  // The sweep built for it has the bit instructions: countr_zero of any
  // word, zero too, is one instruction.
  static constexpr bool bit_instructions = true;
  __attribute__((target("avx2"))) static void lower_and_mark(const unsigned char* bytes, unsigned char* lowered,
                                                             Marks* marks, std::size_t count,
                                                             const FormFirsts& firsts);
  // The same, with the letters from 128 up of the code page whose rows
  // are `rows` (high_letters.h) marked too, and the paired ones lowered;
  // a bit for each block (of the first 64) that holds a letter of
  // Marks::high_others.
  __attribute__((target("avx2"))) static std::uint64_t lower_and_mark_high(const unsigned char* bytes, unsigned char* lowered,
                                                                  Marks* marks, std::size_t count,
                                                                  const FormFirsts& firsts, const CodePageRows& rows);
  __attribute__((target("avx2"))) static void flip_case(const unsigned char* lowered, const std::uint64_t* flips,
                                                        unsigned char* out, std::size_t count, unsigned char* text,
                                                        std::size_t to_text);
  __attribute__((target("avx2"))) static std::size_t find_bare_carriage_return(const unsigned char* text,
                                                                               std::size_t length);
};
#endif

#if VORBIX_HAS_AVX512
// Only to be called where the processor has the AVX-512 byte instructions
// and byte permutes (vector_path_available(VectorPath::avx512)).
#define VORBIX_AVX512_TARGET "avx512f,avx512bw,avx512vbmi,avx2,bmi,bmi2,popcnt,lzcnt"
struct Avx512Blocks {
  static constexpr bool tells_pairs = true;  // sets the pair_* marks
  static constexpr bool bit_instructions = true;  // as Avx2Blocks
  __attribute__((target(VORBIX_AVX512_TARGET))) static void lower_and_mark(const unsigned char* bytes,
                                                                          unsigned char* lowered, Marks* marks,
                                                                          std::size_t count,
                                                                          const FormFirsts& firsts);
  __attribute__((target(VORBIX_AVX512_TARGET))) static void flip_case(const unsigned char* lowered,
                                                                     const std::uint64_t* flips, unsigned char* out,
                                                                     std::size_t count, unsigned char* text,
                                                                     std::size_t to_text);
  __attribute__((target(VORBIX_AVX512_TARGET))) static std::size_t find_bare_carriage_return(
      const unsigned char* text, std::size_t length);
};
#endif

}  // namespace vorbix::simd
