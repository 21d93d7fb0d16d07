// The block logic of sentence case over a run of lines: what the bytes of
// a 64-byte block are, as masks, and how carries from block to block turn
// those into the letters to capitalise. Every reader (sentence_readers.h)
// ends each block with mark_block.
#pragma once

#include <cstddef>
#include <cstdint>

#if !defined(VORBIX_NO_VECTORS) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vorbix::sentence_blocks {

// Bit i of a mask stands for byte i of the block.
using Bits = std::uint64_t;
constexpr std::size_t block_size = 64;

// What a block's bytes are.
struct BlockMasks {
  Bits line_feeds;
  Bits skipped;         // the space a scan skips without leaving the line: all but the line feed
  Bits pairs;           // ". " and "! ", by their first byte
  Bits question_pairs;  // "? ", by its first byte
  Bits letters;         // the bytes capitals are made of
  // Bytes that are no letter, digit or byte 128 to 255. Where a scan stops,
  // never at space but perhaps at the line feed, those are the control and
  // punctuation characters: the bytes that leave a sentence start pending.
  Bits ends_state;
};

// What is to be done to a block, found from its masks and the carries.
struct BlockMarks {
  Bits capitals;  // letters to be put in upper case
  Bits ending;    // targets of ". " and "! " that leave the state pending
  Bits firsts;    // the first bytes of lines
  Bits landings;  // the firsts that a pending state reached
};

// What travels from one block to the next.
struct Carries {
  Bits first = 1;  // the run begins a line
  Bits target = 0;
  Bits question = 0;
  Bits pending = 0;  // a pending state on its way to the next line's first byte
};

// a + b + carry, handing the carry out on to the next block: the masks of
// the blocks then add up as one number, and a carry travels across blocks.
inline Bits add_with_carry(Bits a, Bits b, Bits& carry) {
#if !defined(VORBIX_NO_VECTORS) && defined(__x86_64__)
  unsigned long long total;
  carry = _addcarry_u64(static_cast<unsigned char>(carry), a, b, &total);
  return total;
#else
  Bits sum, total;
  const bool out = __builtin_add_overflow(a, b, &sum);
  const bool out_of_carry = __builtin_add_overflow(sum, carry, &total);
  carry = out | out_of_carry;
  return total;
#endif
}

// For every bit of `from`, the first byte behind it that is not skipped
// space: adding the bit starts a carry that runs up through the skipped
// bytes and stops at that byte. A byte of `from` that is reached is marked
// as well, and its own carry goes on.
inline Bits first_unskipped_after(Bits skipped, Bits from, Bits& carry) {
  return add_with_carry(skipped | from, from, carry) & ~skipped;
}

// For every bit of `from`, a member of `stops`, the next member of `stops`.
inline Bits next_stop_after(Bits stops, Bits from, Bits& carry) {
  return add_with_carry(~stops | from, from, carry) & stops;
}

// Lower case and the three calls of `sentence` on every line of a run, in
// one reading of it. The three calls of a line see the same things, since
// capitalising a letter changes no space, terminator or end test: each
// skips the line's leading space to the same first byte, takes every
// occurrence of its own pattern and capitalises behind each, and stops
// where the space behind its last occurrence ends, or at the first byte
// when the pattern does not occur; a line feed stops it, standing for the
// line's end. Three rules then say it all:
//  - the byte behind every terminator pair is capitalised, whatever the state;
//  - a line's first byte is capitalised when the line before handed on a
//    pending state: when the last stop of the "? " call in that line, its
//    first byte or the byte behind a "? ", ends the state. That is a carry
//    from every such stop to the next stop of that call, which is the next
//    line's first byte when no "? " follows in the line;
//  - a line's first byte is also capitalised when the ". " or the "! " call
//    leaves the state pending: when its last occurrence in the line is
//    followed by such a byte. (With no occurrence its stop is the first
//    byte itself, and a byte that ends the state is no letter.) That is
//    rare, so the run looks into it one byte at a time (sentence_run.cpp).
inline BlockMarks mark_block(Carries& carries, const BlockMasks& m) {
  const Bits firsts = first_unskipped_after(m.skipped, m.line_feeds, carries.first);
  const Bits targets = first_unskipped_after(m.skipped, m.pairs, carries.target);
  const Bits question_targets = first_unskipped_after(m.skipped, m.question_pairs, carries.question);
  const Bits question_stops = firsts | question_targets;
  const Bits landings = next_stop_after(question_stops, question_stops & m.ends_state, carries.pending);
  return {(targets | question_targets | (landings & firsts)) & m.letters, targets & m.ends_state, firsts,
          landings};
}

}  // namespace vorbix::sentence_blocks
