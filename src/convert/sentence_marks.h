// The block logic of sentence case over a run of lines: what the bytes of
// a 64-byte block are, as masks, and how carries from block to block turn
// those into the letters to capitalise. Every reader (sentence_readers.h)
// ends each block with mark_block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "convert/sentence_rules.h"

#if !defined(VORBIX_NO_VECTORS) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vorbix::sentence_blocks {

// Bit i of a mask stands for byte i of the block.
using Bits = std::uint64_t;
constexpr std::size_t block_size = 64;

// What a block's bytes are.
struct BlockMasks {
  Bits skipped;  // the space a scan skips without leaving the line: all but the line feed
  // Where the scans of mark_block start: the line feeds and the "? " pairs,
  // and all terminator pairs (". ", "! ", "? " by their first byte).
  Bits question_froms;
  Bits pair_froms;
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

// What travels from one block to the next: carries of one bit, kept in a
// byte as the carry instruction hands them out.
using Carry = unsigned char;
struct Carries {
  Carry first = 1;  // the run begins a line: a scan from a line feed or a "? " goes on
  Carry target = 0;  // a scan from a terminator pair goes on
  Carry pending = 0;  // a pending state on its way to the next line's first byte
};

// a + b + carry, handing the carry out on to the next block: the masks of
// the blocks then add up as one number, and a carry travels across blocks.
inline Bits add_with_carry(Bits a, Bits b, Carry& carry) {
#if !defined(VORBIX_NO_VECTORS) && defined(__x86_64__)
  unsigned long long total;
  carry = _addcarry_u64(carry, a, b, &total);
  return total;
#else
  Bits sum, total;
  const bool out = __builtin_add_overflow(a, b, &sum);
  const bool out_of_carry = __builtin_add_overflow(sum, carry, &total);
  carry = static_cast<Carry>(out | out_of_carry);
  return total;
#endif
}

// For every bit of `from`, the first byte behind it that is not skipped
// space: adding the bit starts a carry that runs up through the skipped
// bytes and stops at that byte. A byte of `from` that is reached is marked
// as well, and its own carry goes on.
inline Bits first_unskipped_after(Bits skipped, Bits from, Carry& carry) {
  return add_with_carry(skipped | from, from, carry) & ~skipped;
}

// For every bit of `from`, a member of `stops`, the next member of `stops`.
inline Bits next_stop_after(Bits stops, Bits from, Carry& carry) {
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
//
// The scans from line feeds, ". " and "! ", and "? " each stop at the first
// byte behind their start that is not skipped space, and no two starts have
// the same such byte. So two scans tell the three apart: one from the line
// feeds and "? " (the stops of the "? " call) and one from all terminator
// pairs. What both reach is the target of a "? ", what only the first
// reaches a line's first byte, what only the second the target of a ". " or
// "! ".
inline BlockMarks mark_block(Carries& carries, const BlockMasks& m) {
  const Bits question_stops = first_unskipped_after(m.skipped, m.question_froms, carries.first);
  const Bits pair_targets = first_unskipped_after(m.skipped, m.pair_froms, carries.target);
  const Bits firsts = question_stops & ~pair_targets;
  const Bits landings = next_stop_after(question_stops, question_stops & m.ends_state, carries.pending);
  // Every pair's target, and the firsts that a pending state reached: the
  // landings on a "? " target are those targets once more. The ending
  // targets are written with ends_state turned over: a reader that finds
  // it as the complement of a mask (AVX2) then has no complement to make,
  // and one and-not both finds them and tests for any.
  return {(pair_targets | landings) & m.letters, pair_targets & ~(question_stops | ~m.ends_state), firsts, landings};
}

// Whether a block's marks leave the run work of its own: the rare cases that
// are looked into one byte at a time (sentence_run.cpp).
inline bool leaves_work(const BlockMarks& marks) { return marks.ending != 0; }

// The letters of `capitals`, all in lower case here, in upper case: what a
// reader that does not capitalise in its vectors does to a marked block. A
// block holds one or two as a rule, so two are put in without a test of
// how many there are, the last byte taking nothing off when there is none;
// the loop that follows is seldom entered.
inline void capitalise_marked(unsigned char* block, Bits capitals) {
  for (int i = 0; i < 2; ++i) {
    unsigned char& letter = block[__builtin_ctzll(capitals | Bits{1} << 63)];
    letter = static_cast<unsigned char>(letter - ((capitals != 0) << 5));
    capitals &= capitals - 1;
  }
  for (; capitals != 0; capitals &= capitals - 1) {
    unsigned char& letter = block[__builtin_ctzll(capitals)];
    letter = static_cast<unsigned char>(letter - ('a' - 'A'));
  }
}

// The modern rules read, beside what mark_block reads, the terminators
// themselves, since closing quotes and brackets may stand between one and
// its blank, and the i's. Quotes and brackets matter only behind
// terminators and at a scan's stops, where a block seldom has any
// punctuation but terminators: they are told apart only then, from the
// block's bytes (Punctuation), and so are the blanks behind them, which
// terminators are '?', and which bytes are letters. So the usual
// block costs only two masks more than with the classic rules, and a
// reader that stores the letters' case bits (AVX2) needs no mask of the
// letters: `letters` need only hold them all.
struct ModernMasks : BlockMasks {
  Bits terminators;  // '.', '!' and '?'
  Bits i_letters;    // 'i' and 'I'
  Bits high;         // the bytes 128 to 255
  // The bytes that are no letter or digit: those that end the state, and
  // the bytes 128 to 255, which are no word bytes either.
  Bits not_words;
  Bits line_feeds() const { return question_froms & ~pair_froms; }
};

struct ModernMarks : BlockMarks {
  Bits word_i_checks;  // i's that may be the word I, as only their bytes tell
};

// A scan's carry stands for a start at the next block's first byte, which
// is where it lands unless that byte is skipped space; so a pair whose
// blank begins the next block may start its scans from either side.
struct ModernCarries : Carries {
  // The terminator that the next block's first byte follows, closers
  // perhaps between them; any other byte when it follows none.
  unsigned char terminator_before = 0;
  Carry line_end = 0;          // the next block's first byte follows a terminator, its closers and space
  Carry first_openers = 0;     // a run of openers before a line's first letter goes on
  Carry target_openers = 0;    // the same behind a ". " or "! "
  Carry question_openers = 0;
  // Any of the three: a word, which the usual block tests as it is.
  Bits openers = 0;
};

inline bool leaves_work(const ModernMarks& marks) { return (marks.ending | marks.word_i_checks) != 0; }

// What the modern rules tell apart in a block that is not usual: the
// opening and closing quotes and brackets (sentence_rules.h), the '?'s, the
// blanks and the letters. Found from the block's bytes only for such a
// block, by the reader (punctuation_of for one byte at a time; the vector
// readers' own, simd/sentence_vector_reader.h): lower case changes none of
// them, so the bytes may be read before or after it.
struct Punctuation {
  Bits openers = 0;
  Bits closers = 0;
  Bits questions = 0;
  Bits blanks = 0;
  Bits letters = 0;
};
inline Punctuation punctuation_of(const unsigned char* block) {
  Punctuation found;
  for (unsigned at = 0; at < block_size; ++at) {
    const unsigned char byte = block[at];
    found.openers |= Bits{sentence_rules::is_opener(byte)} << at;
    found.closers |= Bits{sentence_rules::is_closer(byte)} << at;
    found.questions |= Bits{byte == '?'} << at;
    found.blanks |= Bits{byte == ' '} << at;
    found.letters |= Bits{is_letter(byte)} << at;
  }
  return found;
}

// Where openers before a letter move a scan's stops: each stop of `stops`
// that begins a run of openers moves to the byte behind the run when that
// is a letter, and stays otherwise. The stop is placed behind the run in
// both cases, since no other stop lies inside it, and `ends` tells the
// stops that leave a sentence start pending: a stop that stayed on its
// opener is punctuation.
struct MovedStops {
  Bits stops;
  Bits ends;
};
inline MovedStops move_past_openers(Bits stops, const Punctuation& p, const ModernMasks& m, Carry& carry) {
  const Bits behind_run = add_with_carry(p.openers, stops & p.openers, carry) & ~p.openers;
  const Bits stay = stops & ~p.openers;
  return {stay | behind_run, (stay & m.ends_state) | (behind_run & ~p.letters)};
}
inline MovedStops unmoved(Bits stops, const ModernMasks& m) { return {stops, stops & m.ends_state}; }

// The scans of mark_block, which every block makes: from the line feeds
// and "? " pairs, and from all terminator pairs; and one from every
// terminator, which finds the line ends behind them. Where they stop is
// where the usual block looks for quotes and brackets.
struct ModernScans {
  Bits question_stops;  // from the line feeds and the pairs of "? "
  Bits pair_targets;    // from the pairs of all three
  Bits behind_terminators = 0;
  Bits firsts() const { return question_stops & ~pair_targets; }
  Bits targets() const { return pair_targets & ~question_stops; }
  Bits question_targets() const { return question_stops & pair_targets; }
};

// What the marks are made of, found for the usual block in
// mark_block_modern and for any other in find_stops: the stops of the
// three scans, as mark_block reads them, and where a pending state sets
// out: the stops of the "? " scan that leave it pending, and the line ends
// that hand it on.
struct ModernStops {
  Bits firsts;          // the first bytes of lines
  Bits targets;         // the bytes behind all pairs
  Bits question_stops;  // the firsts, and the bytes behind "? "
  Bits pending_from;
  Bits ending;          // targets of ". " and "! " that leave the state pending

  static ModernStops of(const MovedStops& f, const MovedStops& t, const MovedStops& q, Bits line_ends) {
    return {f.stops, t.stops | q.stops, f.stops | q.stops, f.ends | q.ends | line_ends, t.ends};
  }
};

// Any block but the usual one, its quotes and brackets told apart:
// closers carry the pairs from terminators to blanks, and openers move the
// stops. The scans of the usual block, `plain`, are made and carried on
// already. Scans from more starts are the union of those from each part,
// the carries that go out too, so only the pairs with closers need be
// scanned here, as the blanks behind them; the plain pairs are scanned once
// more where that costs nothing. A blank that starts a scan follows a
// terminator or closer, so it begins its run of space, and no two starts
// reach the same byte.
inline ModernStops find_stops(ModernCarries& c, const ModernMasks& m, const Punctuation& p, const unsigned char* block,
                              const ModernScans& plain) {
  Carry after_question = c.terminator_before == '?';
  Carry after_stop = c.terminator_before == '.' || c.terminator_before == '!';
  const Bits after_stops = first_unskipped_after(p.closers, m.terminators & ~p.questions, after_stop);
  const Bits after_questions = first_unskipped_after(p.closers, p.questions, after_question);
  c.terminator_before = after_question ? '?' : after_stop ? '.' : 0;
  const Bits after_any = after_stops | after_questions;
  const Bits question_blanks = after_questions & p.blanks;
  Carry more_first = 0, more_target = 0, more_line_end = 0;
  const ModernScans s{
      plain.question_stops | first_unskipped_after(m.skipped, question_blanks, more_first),
      plain.pair_targets | first_unskipped_after(m.skipped, (after_stops & p.blanks) | question_blanks, more_target)};
  // The line ends behind terminators and closers: those behind closers
  // are scanned here, and the plain scan has those behind the terminators
  // and the one that the carry brings in.
  const Bits line_ends =
      (first_unskipped_after(m.skipped, after_any & m.skipped, more_line_end) | after_any | plain.behind_terminators) &
      m.line_feeds();
  c.first = static_cast<Carry>(c.first | more_first);
  c.target = static_cast<Carry>(c.target | more_target);
  // A pair whose blank begins the next block starts its scans there, as
  // the usual block's pair does from its terminator; and the line end
  // looked for behind it goes on there too.
  const bool after_terminator = after_stop | after_question;
  if (after_terminator && block[block_size] == ' ') {
    c.target = 1;
    c.first = static_cast<Carry>(c.first | after_question);
  }
  c.line_end = static_cast<Carry>(c.line_end | more_line_end | after_terminator);
  // Most such blocks have no stop at an opener, and none moves.
  if ((((s.question_stops | s.pair_targets) & p.openers) | c.openers) == 0)
    return ModernStops::of(unmoved(s.firsts(), m), unmoved(s.targets(), m), unmoved(s.question_targets(), m),
                           line_ends);
  const ModernStops found = ModernStops::of(move_past_openers(s.firsts(), p, m, c.first_openers),
                                            move_past_openers(s.targets(), p, m, c.target_openers),
                                            move_past_openers(s.question_targets(), p, m, c.question_openers),
                                            line_ends);
  c.openers = c.first_openers | c.target_openers | c.question_openers;
  return found;
}

// The quotes and brackets, each an opener or a closer or both.
constexpr std::array<bool, 256> quotes_and_brackets = [] {
  std::array<bool, 256> table{};
  for (unsigned c = 0; c < 256; ++c)
    table[c] = sentence_rules::is_opener(static_cast<unsigned char>(c)) ||
               sentence_rules::is_closer(static_cast<unsigned char>(c));
  return table;
}();

// Whether none of the bytes of `at` in the block is a quote or bracket:
// asked of the punctuation bytes where a usual block's scans stop, one at
// a time. A block has one or two as a rule; one of many more is taken to
// have quotes, since the slow way is then the faster.
inline bool no_quote_at(const unsigned char* block, Bits at) {
  for (int looked = 0; at != 0; at &= at - 1, ++looked)
    if (looked == 4 || quotes_and_brackets[block[__builtin_ctzll(at)]]) return false;
  return true;
}

// The i's with no letter or digit on either side, the bytes beyond the
// block's edges taken as such: the run tells them apart. (An i beside an
// i is no word I.)
inline Bits word_i_checks(const ModernMasks& m) { return m.i_letters & (m.not_words << 1 | 1) & ~(~m.not_words >> 1); }

// The marks of a block from its stops, found in either way.
inline ModernMarks modern_marks(Carry& pending, const ModernMasks& m, const ModernStops& s, Bits i_checks) {
  const Bits landings = next_stop_after(s.question_stops, s.pending_from, pending);

  ModernMarks marks;
  marks.capitals = (s.targets | (landings & s.firsts)) & m.letters;
  marks.ending = s.ending;
  marks.firsts = s.firsts;
  marks.landings = landings;
  marks.word_i_checks = i_checks;
  return marks;
}

// mark_block with the modern rules: the same three rules, over pairs and
// stops as the modern rules make them, and two more.
//  - A pair is a terminator, closers and a blank. In the usual block no
//    quote or bracket follows a terminator, and the pair is that of
//    mark_block.
//  - Every stop, a line's first byte and the byte behind a pair, moves past
//    the openers before a letter (move_past_openers). In the usual block no
//    stop is a quote or bracket, and none moves.
//  - A line whose last bytes but space are a terminator and closers hands
//    on a pending state: its line feed joins the stops that do.
//  - The word I: an i with no letter on either side may be it, as only the
//    bytes around it tell; those are looked into one at a time
//    (sentence_run.cpp), since the word is short and seldom met. Each
//    block's first and last i are looked into whatever stands beside them.
// `block` is read where its scans stop at punctuation, and, with the byte
// behind it, when it is not usual; `find_punctuation(block)` gives its
// Punctuation.
template <class FindPunctuation>
inline ModernMarks mark_block_modern(ModernCarries& c, const ModernMasks& m, const unsigned char* block,
                                     FindPunctuation find_punctuation) {
  // First, so that the i's and the high bytes are done with early.
  const Bits i_checks = word_i_checks(m);
  const Bits line_feeds = m.line_feeds();
  const ModernScans plain{first_unskipped_after(m.skipped, m.question_froms, c.first),
                          first_unskipped_after(m.skipped, m.pair_froms, c.target),
                          first_unskipped_after(m.skipped, m.terminators, c.line_end)};
  // The block is usual when no quote or bracket follows a terminator or
  // stands at a stop, and no run of openers goes on from the block before.
  // Most blocks have no punctuation at all there, but terminators and line
  // feeds (scans never stop at space); the few bytes of those that have
  // are looked at one by one.
  const Bits punctuation_stops =
      (plain.question_stops | plain.behind_terminators) & m.ends_state & ~(line_feeds | m.terminators);
  bool usual = (punctuation_stops | c.openers) == 0;
  if (!usual) [[unlikely]]
    usual = c.openers == 0 && no_quote_at(block, punctuation_stops);
  ModernStops s;
  if (usual) [[likely]] {
    // No closer follows a terminator here, so the next block's first byte
    // follows one if the last byte is one.
    c.terminator_before = block[block_size - 1];
    s = {plain.firsts(), plain.pair_targets, plain.question_stops,
         (plain.question_stops & m.ends_state) | (plain.behind_terminators & line_feeds),
         plain.targets() & m.ends_state};
  } else {
    s = find_stops(c, m, find_punctuation(block), block, plain);
  }
  return modern_marks(c.pending, m, s, i_checks);
}

// The block logic of each rule set, as the readers call it, and the marks
// of a block that leaves work which the run reads (sentence_run.cpp).
template <class FindPunctuation>
inline BlockMarks mark(Carries& c, const BlockMasks& m, const unsigned char*, FindPunctuation) {
  return mark_block(c, m);
}
template <class FindPunctuation>
inline ModernMarks mark(ModernCarries& c, const ModernMasks& m, const unsigned char* block,
                        FindPunctuation find_punctuation) {
  return mark_block_modern(c, m, block, find_punctuation);
}
inline void keep_for_the_run(BlockMarks& kept, const BlockMarks& marks) {
  kept.ending = marks.ending;
  kept.firsts = marks.firsts;
}
inline void keep_for_the_run(ModernMarks& kept, const ModernMarks& marks) {
  keep_for_the_run(static_cast<BlockMarks&>(kept), marks);
  kept.word_i_checks = marks.word_i_checks;
}

}  // namespace vorbix::sentence_blocks
