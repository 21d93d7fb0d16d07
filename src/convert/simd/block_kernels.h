// The block work written once over the vector width. `V` is a vector
// type's traits (Sse2 in sse2.h, Avx2 in avx2.h); the file that includes
// this defines VORBIX_KERNEL as the attributes of the functions built for
// it, so that the AVX2 code is compiled for AVX2 and nothing else is. The
// kernels have internal linkage: each file holds its own.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/simd/block_marks.h"
#include "convert/simd/byte_classes.h"

#ifndef VORBIX_KERNEL
#error "define VORBIX_KERNEL before including block_kernels.h"
#endif

namespace vorbix::simd {
namespace {

// From `low`, `count` bytes on: signed compares after moving the range to the bottom.
template <typename V>
VORBIX_KERNEL typename V::Reg in_range(typename V::Reg x, char low, char count) {
  return V::less(V::minus(x, V::splat(static_cast<char>(low + 128))), V::splat(static_cast<char>(-128 + count)));
}

template <typename V>
VORBIX_KERNEL typename V::Reg is(typename V::Reg x, char b) {
  return V::equal(x, V::splat(b));
}

// One bit a byte for the breaks, the tests that byte_classes.h checks.
template <typename V>
VORBIX_KERNEL std::uint64_t break_bits(typename V::Reg x) {
  if constexpr (V::has_byte_shuffle) {
    const typename V::Reg halves = V::splat(0x0f);
    const typename V::Reg classes = V::both(V::lookup(V::table(nibble_classes.low), V::both(x, halves)),
                                            V::lookup(V::table(nibble_classes.high), V::high_halves(x)));
    return V::bits(V::equal(classes, V::zero())) ^ V::all_bits;
  } else {
    const typename V::Reg blank_or_quote_found =
        is<V>(V::either(x, V::splat(static_cast<char>(blank_or_quote_bit))), static_cast<char>(blank_or_quote));
    const typename V::Reg comma_to_slash_found =
        is<V>(V::both(x, V::splat(static_cast<char>(comma_to_slash_mask))), static_cast<char>(comma_to_slash));
    const typename V::Reg found = V::either(blank_or_quote_found, comma_to_slash_found);
    static_assert(breaks_tested_alone.size() == 5);
    const typename V::Reg alone =
        V::either(V::either(is<V>(x, breaks_tested_alone[0]), is<V>(x, breaks_tested_alone[1])),
                  V::either(is<V>(x, breaks_tested_alone[2]),
                            V::either(is<V>(x, breaks_tested_alone[3]), is<V>(x, breaks_tested_alone[4]))));
    return V::bits(V::either(found, alone));
  }
}

// The halves of a FormFirsts, for lookup by a byte's low half.
template <typename V>
struct FirstsTables {
  typename V::Reg low_half;
  typename V::Reg high_half;
};

// The entries of the small letters in the tables of 32 (0x60 to 0x7f);
// those of other bytes are left to the caller.
template <typename V>
VORBIX_KERNEL typename V::Reg letter_entries(typename V::Reg low, const FirstsTables<V>& tables) {
  // pick() takes the high half's entry by the top bit, where bit 4 goes.
  return V::pick(V::lookup(tables.low_half, low), V::lookup(tables.high_half, low), V::template top_bits_from<3>(low));
}

// The classes a byte allows as the second byte of a stem, `second_shift`
// bits down: every class but for a small letter.
template <typename V>
VORBIX_KERNEL typename V::Reg second_classes(typename V::Reg entries, typename V::Reg letter) {
  return V::pick(V::splat(static_cast<char>(0xff)), entries, letter);
}

// The small letters (`letter`: all bits of their bytes) whose entry
// (`entries`) lacks a class, or whose next byte (`next_classes`, as
// second_classes() gives) does: its bit set in the byte, for every class.
// Other bytes have none.
template <typename V>
VORBIX_KERNEL typename V::Reg classes_begun_by_none(typename V::Reg entries, typename V::Reg letter,
                                                    typename V::Reg next_classes) {
  // The shift of 16-bit lanes brings bits of each byte's neighbour below
  // the classes only.
  static_assert(FormFirsts::second_shift == 3);
  return V::and_not(V::both(entries, V::template top_bits_from<3>(next_classes)), letter);
}

// The bits of one vector's bytes, stored in their place in a mark of the
// block: cheaper than gathering the vectors' bits in a register first.
template <typename V>
VORBIX_KERNEL void put_bits(std::uint64_t& mark, int part, std::uint64_t bits) {
  static_assert(std::endian::native == std::endian::little, "a mark's first bytes hold its first bits");
  std::memcpy(reinterpret_cast<unsigned char*>(&mark) + part * (V::width / 8), &bits, V::width / 8);
}

// The rows of a code page's letters from 128 up (CodePageRows), for
// lookup by a byte's low half; the classes' table of the high halves with
// the bit of each high half from 8 up in the rows' entries, and a bit in
// every ASCII high half's entry.
template <typename V>
struct HighTables {
  typename V::Reg paired;
  typename V::Reg others;
  typename V::Reg high_halves;
};

static_assert([] {
  for (unsigned h = 8; h < 16; ++h)
    if (mark_classes.halves.high[h] != 0) return false;
  return true;
}(), "no byte from 128 up has a class");
// A bit of no low half's classes: in the entry of an ASCII high half that
// has no class, it changes no byte's classes.
constexpr std::uint8_t class_of_no_low_half = [] {
  std::uint8_t used = 0;
  for (std::uint8_t entry : mark_classes.halves.low) used = static_cast<std::uint8_t>(used | entry);
  return static_cast<std::uint8_t>(~used & -~used);
}();
static_assert(class_of_no_low_half != 0, "a bit of the classes is left for the high halves alone");
constexpr std::array<std::uint8_t, 16> high_halves_with_rows = [] {
  std::array<std::uint8_t, 16> entries = mark_classes.halves.high;
  for (unsigned h = 0; h < 8; ++h)
    if (entries[h] == 0) entries[h] = class_of_no_low_half;
  for (unsigned h = 8; h < 16; ++h) entries[h] = static_cast<std::uint8_t>(1u << (h - 8));
  return entries;
}();
static_assert([] {
  for (unsigned b = 0; b < 256; ++b) {
    const std::uint8_t entry = high_halves_with_rows[b >> 4];
    if (entry == 0 || (b < 0x80 && (mark_classes.halves.low[b & 0x0f] & entry) != mark_classes.of(static_cast<unsigned char>(b)))) return false;
  }
  return true;
}(), "every high half's entry has a bit, and the ASCII bytes' classes are as they were");

// With `with_high` (where V has byte shuffles), the letters from 128 up
// that `high` holds are told by the same halves as the classes: the
// paired ones lowered in the same store as the ASCII letters. Where the
// block holds a letter of high_others, `others_found` is set.
template <typename V, bool with_high = false>
VORBIX_KERNEL void lower_and_mark_block(const unsigned char* bytes, unsigned char* lowered, Marks& marks,
                                        const FirstsTables<V>& tables,
                                        [[maybe_unused]] const HighTables<V>* high = nullptr,
                                        [[maybe_unused]] bool* others_found = nullptr) {
  static_assert(!with_high || V::has_byte_shuffle);
  constexpr int parts = static_cast<int>(block) / V::width;
  [[maybe_unused]] typename V::Reg entries[parts], letters[parts], seconds[parts], others[parts];
  for (int part = 0; part < parts; ++part) {
    const int shift = V::width * part;
    const typename V::Reg v = V::load(bytes + shift);
    // A byte with the bit of case set is a small letter just when the byte
    // is a letter. With the letters from 128 up, the test moves the small
    // letters to the top of the positive bytes rather than the bottom of
    // the negative ones: no constant of it then needs a register, which
    // the rows' tables take.
    typename V::Reg letter;
    if constexpr (with_high)
      letter = V::less(V::splat(0x7f - 26), V::minus(V::either(v, V::splat(0x20)), V::splat(static_cast<char>('z' + 1 - 0x80))));
    else
      letter = in_range<V>(V::either(v, V::splat(0x20)), 'a', 26);
    // The classes of the bytes (below), each the entries of its halves'.
    [[maybe_unused]] typename V::Reg classes;
    typename V::Reg case_bit;
    if constexpr (with_high) {
      // A lookup by a byte with its top bit set finds nothing: the bytes
      // from 128 up find no classes by themselves, and the ASCII ones no
      // rows by themselves with the top bit flipped. The high halves' table
      // holds the bits of the rows from 8 up, where the classes have none.
      // The lookups read the low four bits of an index and its top bit
      // alone: the high halves need only their top bit cleared, which the
      // constant of the letters' test does, and the rows' index, every bit
      // flipped, takes the rows' tables in reverse. Two constants fewer
      // spare the registers that the tables take.
      const typename V::Reg high_entries =
          V::lookup(high->high_halves, V::both(V::template bits_down<4>(v), V::splat(0x1f)));
      classes = V::both(V::lookup(V::table(mark_classes.halves.low), v), high_entries);
      const typename V::Reg row_index = V::flip(v, V::splat(static_cast<char>(0xff)));
      // A paired letter's row entry holds its high half's bit; an ASCII
      // byte's is none, and its high half's entry is never none.
      const typename V::Reg paired =
          V::equal(V::both(V::lookup(high->paired, row_index), high_entries), high_entries);
      const typename V::Reg lowered_letter = V::either(letter, paired);
      case_bit = V::both(lowered_letter, V::splat(0x20));
      put_bits<V>(marks.any_letters, part, V::bits(lowered_letter));
      others[part] = V::both(V::lookup(high->others, row_index), high_entries);
    } else {
      case_bit = V::both(letter, V::splat(0x20));
      if constexpr (V::has_byte_shuffle)
        classes = V::both(V::lookup(V::table(mark_classes.halves.low), V::both(v, V::splat(0x0f))),
                          V::lookup(V::table(mark_classes.halves.high), V::high_halves(v)));
    }
    const typename V::Reg low = V::either(v, case_bit);
    V::store_aligned(lowered + shift, low);
    put_bits<V>(marks.letters, part, V::bits(letter));
    if constexpr (V::has_byte_shuffle) {
      // One lookup of each half for the breaks and the bytes that the case
      // rules look for, each class found by a shift of the top bits.
      static_assert(MarkClasses::first_break == 0x20 && MarkClasses::digit == 0x10 &&
                    MarkClasses::apostrophe == 0x08 && MarkClasses::m == 0x04 && MarkClasses::c == 0x02);
      // Classes from first_break up reach the top bit, and saturate there.
      put_bits<V>(marks.breaks, part, V::bits(V::plus_saturated(classes, V::splat(0x80 - MarkClasses::first_break))));
      put_bits<V>(marks.digits, part, V::bits(V::template top_bits_from<3>(classes)));
      put_bits<V>(marks.apostrophes, part, V::bits(V::template top_bits_from<4>(classes)));
      put_bits<V>(marks.m, part, V::bits(V::template top_bits_from<5>(classes)));
      put_bits<V>(marks.c, part, V::bits(V::template top_bits_from<6>(classes)));
    } else {
      put_bits<V>(marks.breaks, part, break_bits<V>(v));
      put_bits<V>(marks.digits, part, V::bits(in_range<V>(v, '0', 10)));
      put_bits<V>(marks.m, part, V::bits(is<V>(low, 'm')));
      put_bits<V>(marks.c, part, V::bits(is<V>(low, 'c')));
      put_bits<V>(marks.apostrophes, part, V::bits(is<V>(v, '\'')));
    }
    if constexpr (V::has_byte_shuffle) {
      entries[part] = letter_entries<V>(low, tables);
      letters[part] = letter;
      // With the letters from 128 up, the classes second_classes() gives
      // flipped, for the same reason: an and-not rather than a blend with
      // a register of all bits.
      if constexpr (with_high)
        seconds[part] = V::and_not(entries[part], letter);
      else
        seconds[part] = second_classes<V>(entries[part], letter);
    }
  }
  if constexpr (V::has_byte_shuffle) {
    static_assert(FormFirsts::two == 0x80 && FormFirsts::three == 0x40 && FormFirsts::other == 0x20);
    for (int part = 0; part < parts; ++part) {
      // The byte after the block is not known here: it allows every class.
      typename V::Reg none;
      if constexpr (with_high) {
        // The classes flipped in the bits that the shift brings to the
        // classes' places, as in every byte's bits from the third.
        const typename V::Reg following = part + 1 < parts ? seconds[part + 1] : V::zero();
        const typename V::Reg next = V::template top_bits_from<3>(V::next_bytes(seconds[part], following));
        none = V::and_not(V::and_not(next, entries[part]), letters[part]);
      } else {
        const typename V::Reg following = part + 1 < parts ? seconds[part + 1] : V::splat(static_cast<char>(0xff));
        none = classes_begun_by_none<V>(entries[part], letters[part], V::next_bytes(seconds[part], following));
      }
      put_bits<V>(marks.no_two, part, V::bits(none));
      put_bits<V>(marks.no_three, part, V::bits(V::template top_bits_from<1>(none)));
      put_bits<V>(marks.no_other, part, V::bits(V::template top_bits_from<2>(none)));
    }
  }
  if constexpr (!V::has_byte_shuffle) marks.no_two = marks.no_three = marks.no_other = 0;
  if constexpr (with_high) {
    // The other letters are few even in text of letters from 128 up:
    // their bits are made only for a block that holds one, and set only
    // there (the caller is told which).
    static_assert(parts == 2);
    const typename V::Reg any = V::either(others[0], others[1]);
    if (V::any(any)) [[unlikely]] {
      for (int part = 0; part < parts; ++part)
        put_bits<V>(marks.high_others, part, V::bits(V::plus_saturated(others[part], V::splat(0x7f))));
      marks.any_letters |= marks.high_others;
      *others_found = true;
    }
  }
}

// The block flipped to `out` and, with `to_text`, to `text` as well.
template <typename V, bool to_text>
VORBIX_KERNEL void flip_case_block(const unsigned char* lowered, std::uint64_t flips, unsigned char* out,
                                   unsigned char* text) {
  for (int part = 0; part < static_cast<int>(block) / V::width; ++part) {
    const int shift = V::width * part;
    const typename V::Reg v = V::load_aligned(lowered + shift);
    const typename V::Reg flipped = V::flip(v, V::case_bits(flips >> shift & V::all_bits));
    V::store_aligned(out + shift, flipped);
    if constexpr (to_text) V::store(text + shift, flipped);
  }
}

template <typename V>
VORBIX_KERNEL void lower_and_mark_blocks(const unsigned char* bytes, unsigned char* lowered, Marks* marks,
                                         std::size_t count, const FormFirsts& firsts) {
  FirstsTables<V> tables{};
  if constexpr (V::has_byte_shuffle)
    tables = {V::table(firsts.low_half), V::table(firsts.high_half)};
  for (std::size_t i = 0; i < count; ++i)
    lower_and_mark_block<V>(bytes + i * block, lowered + i * block, marks[i], tables);
}

// The same with the letters from 128 up of a code page, as its rows
// `paired` and `others` say; a bit for each block (of the first 64) that
// holds one of the others.
template <typename V>
VORBIX_KERNEL std::uint64_t lower_and_mark_high_blocks(const unsigned char* bytes, unsigned char* lowered, Marks* marks,
                                              std::size_t count, const FormFirsts& firsts,
                                              const unsigned char* paired, const unsigned char* others) {
  // In reverse, for lookup by the bytes with every bit flipped.
  std::array<std::uint8_t, 16> paired_rows, other_rows;
  for (int i = 0; i < 16; ++i) {
    paired_rows[static_cast<std::size_t>(i)] = paired[15 - i];
    other_rows[static_cast<std::size_t>(i)] = others[15 - i];
  }
  const FirstsTables<V> tables{V::table(firsts.low_half), V::table(firsts.high_half)};
  const HighTables<V> high{V::table(paired_rows), V::table(other_rows), V::table(high_halves_with_rows)};
  // Every block takes the rows' lookups, those of ASCII too: a test of a
  // block's top bits would spare them there, but in text of a few letters
  // from 128 up the blocks with them and those without come as no branch
  // foretells, and the mispredicted branch costs more than it spares.
  std::uint64_t blocks_with_others = 0;
  for (std::size_t i = 0; i < count; ++i) {
    bool others_found = false;
    lower_and_mark_block<V, true>(bytes + i * block, lowered + i * block, marks[i], tables, &high, &others_found);
    if (others_found) [[unlikely]]
      blocks_with_others |= std::uint64_t{1} << (i % 64);
  }
  return blocks_with_others;
}

template <typename V>
VORBIX_KERNEL void flip_case_blocks(const unsigned char* lowered, const std::uint64_t* flips, unsigned char* out,
                                    std::size_t count, unsigned char* text, std::size_t to_text) {
  std::size_t i = 0;
  for (; i < to_text; ++i)
    flip_case_block<V, true>(lowered + i * block, flips[i], out + i * block, text + i * block);
  for (; i < count; ++i) flip_case_block<V, false>(lowered + i * block, flips[i], out + i * block, nullptr);
}

// The vectors' share: the rest is left to the portable code, which the
// caller runs from the position returned when nothing was found.
template <typename V>
VORBIX_KERNEL typename V::Reg bare_carriage_returns(const unsigned char* at) {
  return V::and_not(is<V>(V::load(at + 1), '\n'), is<V>(V::load(at), '\r'));
}

// Any carriage return in the eight vectors from `at`.
template <typename V>
VORBIX_KERNEL bool holds_carriage_return(const unsigned char* at) {
  typename V::Reg any = is<V>(V::load(at), '\r');
  for (int v = 1; v < 8; ++v) any = V::either(any, is<V>(V::load(at + v * V::width), '\r'));
  return V::bits(any) != 0;
}

// Bare carriage returns in the eight vectors from `at`, tested as one.
template <typename V>
VORBIX_KERNEL bool holds_bare_carriage_return(const unsigned char* at) {
  typename V::Reg any = bare_carriage_returns<V>(at);
  for (int v = 1; v < 8; ++v) any = V::either(any, bare_carriage_returns<V>(at + v * V::width));
  return V::bits(any) != 0;
}

// Most text holds no bare carriage return: eight vectors a step, tested as
// one, so that the loop and the test of the bits come once a step. Past a
// step that holds one, two vectors a step find it.
template <typename V>
VORBIX_KERNEL std::size_t find_bare_carriage_return_in_vectors(const unsigned char* text, std::size_t length,
                                                                bool& found) {
  std::size_t i = 0;
  for (; i + 8 * V::width + 1 <= length; i += 8 * V::width) {
    if (holds_carriage_return<V>(text + i) && holds_bare_carriage_return<V>(text + i)) break;
  }
  for (; i + 2 * V::width + 1 <= length; i += 2 * V::width) {
    const typename V::Reg first = bare_carriage_returns<V>(text + i);
    const typename V::Reg second = bare_carriage_returns<V>(text + i + V::width);
    if (V::bits(V::either(first, second)) != 0) break;
  }
  for (; i + V::width + 1 <= length; i += V::width) {
    if (const std::uint64_t at = V::bits(bare_carriage_returns<V>(text + i)); at != 0) {
      found = true;
      return i + static_cast<std::size_t>(std::countr_zero(at));
    }
  }
  found = false;
  return i;
}

}  // namespace
}  // namespace vorbix::simd
