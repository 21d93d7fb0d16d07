// The vector reader of sentence case, written once over the width: V is
// one instruction set's vectors (sentence_sse2.cpp, sentence_avx2.cpp,
// sentence_avx512.cpp), which gives
//   Bytes, Lanes       a vector of bytes, and the result of comparing one
//   width              bytes in a vector
//   load, store        unaligned, to and from memory
//   equal(x, c)        the lanes that hold c
//   in_range(x, r)     the lanes whose byte lies in the ByteRange r
//   with_case_bit(x)   x with the case bit set in every byte
//   lower(x, letters)  x with the lanes of `letters` put in lower case
//   high(x)            the lanes of bytes 128 to 255
//   either, both, but_not   union, intersection, difference of lanes
//   bits(lanes)        one bit for each lane, lane 0 the lowest
//   has_masked_capitals, capitalised(lowered, capitals)   without a byte
//                      shuffle, whether a vector of a whole block can take
//                      its capitals, and the block so: the reader then
//                      stores it once, marked
//
// Included only inside a target region (simd/sentence_target.h) of a file
// that has included sentence_marks.h and sentence_classes.h first, so that
// nothing shared with other files is compiled for the instruction set.
#pragma once

#include "convert/sentence_classes.h"
#include "convert/sentence_marks.h"

namespace vorbix::sentence_blocks {

// The modern rules' masks beside those of mark_block; nothing for the
// classic ones, whose masks are BlockMasks.
template <class V>
void add_rule_classes(BlockMasks&, unsigned, typename V::Lanes, typename V::Lanes, typename V::Lanes) {}
template <class V>
void add_rule_classes(ModernMasks& m, unsigned at, typename V::Lanes terminators, typename V::Lanes i_letters,
                      typename V::Lanes high) {
  m.terminators |= V::bits(terminators) << at;
  m.i_letters |= V::bits(i_letters) << at;
  m.high |= V::bits(high) << at;
}

// The block's bytes from `at` on, V::width of them, their classes added to
// the block's masks; returns them in lower case, to be stored where they
// lie once the bytes behind them are read (lower case changes no blank
// anyway). `words` gathers the letters, digits and bytes 128 to 255: all
// bytes but those that end the state.
template <class V, class Masks>
typename V::Bytes classify_bytes(const unsigned char* block, unsigned at, Masks& m, Bits& words) {
  const typename V::Bytes x = V::load(block + at);
  const typename V::Lanes blank_behind = V::equal(V::load(block + at + 1), ' ');
  const typename V::Bytes with_bit = V::with_case_bit(x);
  const typename V::Lanes letter = V::in_range(with_bit, lower_letters);

  const auto line_feed = V::equal(x, '\n');
  const auto space = V::either(V::equal(x, ' '), V::in_range(x, spaces_but_blank));
  const auto stop = V::either(V::equal(x, '.'), V::equal(x, '!'));
  const auto question = V::equal(x, '?');
  const auto word = V::either(V::either(letter, V::in_range(x, digits)), V::high(x));
  const auto question_pair = V::both(question, blank_behind);
  m.skipped |= V::bits(V::but_not(space, line_feed)) << at;
  m.question_froms |= V::bits(V::either(line_feed, question_pair)) << at;
  m.pair_froms |= V::bits(V::either(V::both(stop, blank_behind), question_pair)) << at;
  m.letters |= V::bits(letter) << at;
  words |= V::bits(word) << at;
  add_rule_classes<V>(m, at, V::either(stop, question), V::equal(with_bit, 'i'), V::high(x));
  return V::lower(x, letter);
}

// The Punctuation of a block, V::width bytes at a time: '[' and '{', and ']'
// and '}', are one byte each once the case bit is set.
template <class V>
Punctuation punctuation_in_vectors(const unsigned char* block) {
  static_assert(('[' | case_bit) == '{' && (']' | case_bit) == '}');
  Punctuation found;
  for (unsigned at = 0; at < block_size; at += V::width) {
    const typename V::Bytes x = V::load(block + at);
    const typename V::Bytes with_bit = V::with_case_bit(x);
    const auto quotes = V::either(V::equal(x, '"'), V::equal(x, '\''));
    found.openers |= V::bits(V::either(quotes, V::either(V::equal(x, '('), V::equal(with_bit, '{')))) << at;
    found.closers |= V::bits(V::either(quotes, V::either(V::equal(x, ')'), V::equal(with_bit, '}')))) << at;
    found.questions |= V::bits(V::equal(x, '?')) << at;
    found.blanks |= V::bits(V::equal(x, ' ')) << at;
    found.letters |= V::bits(V::in_range(with_bit, lower_letters)) << at;
  }
  return found;
}

// With a byte shuffle (V::has_byte_lookup), every class comes from
// nibble_tables, and the block is stored once, in sentence case, after it
// is marked: the bytes and the case bits of their letters are kept in
// vectors meanwhile, and
//   nibble_table(t)             the 16 bytes of t in every lane of 16
//   lookup(table, index)        each byte's entry, its index below 16
//   lookup_low(table, x)        each byte's entry by its low half, bytes 128
//                               to 255 looking up nothing
//   high_nibbles(x)             each byte's high half
//   both_bytes(a, b)            the bits that a and b both have
//   shifted<n>(c)               each byte of c shifted up by n bits, as far
//                               as the byte's top
//   none_of(c, bits)            the lanes with none of `bits`
//   any_of(c, bits)             the lanes with any of `bits`
//   top_two(c)                  the lanes of c with either of the two top
//                               bits of their byte, the rest of it coming
//                               to less than 64: a shift that brings the
//                               '?'s to the top brings the stops just below
//   in_sentence_case(x, case_bits, capitals, at)   x, the bytes from `at`
//                               on, with the case bits set but those of the
//                               bits `capitals`
// Always inlined: its results are vectors, which a call would pass
// through memory.
template <class V, class Masks>
[[gnu::always_inline]] inline void classify_bytes(const unsigned char* block, unsigned at, typename V::Bytes& x,
                                                  typename V::Bytes& case_bits, Masks& m) {
  x = V::load(block + at);
  const auto classes = V::both_bytes(V::lookup_low(V::nibble_table(nibble_tables.low), x),
                                     V::lookup(V::nibble_table(nibble_tables.high), V::high_nibbles(x)));
  const auto blank_behind = V::equal(V::load(block + at + 1), ' ');
  typename V::Bytes question_pairs, pairs;
  static_assert(stop_bit + 1 == question_bit);  // for top_two
  if constexpr (std::is_same_v<Masks, ModernMasks>) {
    // The terminators are read on their own, and the pairs are those of them
    // before a blank.
    const auto questions = V::template shifted<7 - question_bit>(classes);
    const auto terminators = V::top_two(questions);
    question_pairs = V::both_bytes(questions, blank_behind);
    pairs = V::both_bytes(terminators, blank_behind);
    add_rule_classes<V>(m, at, terminators, V::template shifted<7 - i_bit>(classes), V::high(x));
  } else {
    const auto before_blank = V::both_bytes(classes, blank_behind);
    question_pairs = V::template shifted<7 - question_bit>(before_blank);
    pairs = V::top_two(question_pairs);
  }
  const auto one_up = V::template shifted<1>(classes);  // the tab to cr and the other letters a place up
  case_bits = V::both_bytes(V::either(classes, one_up), V::splat(case_bit));
  m.question_froms |= V::bits(V::either(classes, question_pairs)) << at;
  m.pair_froms |= V::bits(pairs) << at;
  m.skipped |= V::bits(V::either(one_up, V::equal(x, ' '))) << at;
  const unsigned words = 1u << digit_bit | 1u << letter_bit | 1u << other_letter_bit;
  if constexpr (std::is_same_v<Masks, ModernMasks>)
    m.ends_state |= V::bits(V::none_of(classes, words)) << at;  // with the bytes from 128 up: see end_classes
  else  // the bytes that do not end the state, for now: see end_classes
    m.ends_state |= V::bits(V::either(V::any_of(classes, words), V::high(x))) << at;
}
// The masks of a block once its bytes are classified. With the modern
// rules, the bytes from 128 up, which look up no class, are taken from
// those that end the state here, in one step for the block; the classic
// rules have gathered the bytes that do not, which costs no comparison
// with zero.
inline void end_classes(BlockMasks& m) { m.ends_state = ~m.ends_state; }
inline void end_classes(ModernMasks& m) {
  m.not_words = m.ends_state;
  m.ends_state &= ~m.high;
}
// The same for the readers that gather the bytes that do not end the
// state, the bytes from 128 up among them.
inline void end_words(BlockMasks& m, Bits words) { m.ends_state = ~words; }
inline void end_words(ModernMasks& m, Bits words) {
  m.ends_state = ~words;
  m.not_words = ~words | m.high;
}

// The reader, for either rule set (Masks, BlockMasks or ModernMasks): every
// block classified V::width bytes at a time, then marked and capitalised.
// Marking reads only the punctuation, which lower case leaves as it is.
// The carries are kept in a local while the blocks are written through
// byte pointers, which could otherwise be taken to change them.
template <class V, class Masks, class Carries, class Marks>
Bits mark_blocks(unsigned char* bytes, std::size_t count, Carries& carries, Marks* marks) {
  static_assert(block_size % V::width == 0);
  constexpr unsigned parts = block_size / V::width;
  Carries c = carries;
  Bits rare = 0;
  Bits last = 0;
  // The loop steps the block alone; its number is worked out only for a
  // block that leaves work.
  for (unsigned char* block = bytes; block != bytes + count * block_size; block += block_size) {
    const auto b = static_cast<std::size_t>(block - bytes) / block_size;
    Masks m{};
    if constexpr (V::has_byte_lookup) {
      typename V::Bytes x[parts];
      typename V::Bytes case_bits[parts];
      for (unsigned p = 0; p < parts; ++p) classify_bytes<V>(block, p * V::width, x[p], case_bits[p], m);
      end_classes(m);
      m.letters = ~Bits{0};  // the case bits tell the letters when the block is stored
      const auto block_marks = mark(c, m, block, punctuation_in_vectors<V>);
      if (leaves_work(block_marks)) [[unlikely]] {
        keep_for_the_run(marks[b], block_marks);
        rare |= Bits{1} << b;
      }
      last = block_marks.landings;
      for (unsigned p = 0; p < parts; ++p)
        V::store(block + p * V::width, V::in_sentence_case(x[p], case_bits[p], block_marks.capitals, p * V::width));
    } else {
      Bits words = 0;
      typename V::Bytes lowered[parts];
      for (unsigned p = 0; p < parts; ++p) lowered[p] = classify_bytes<V>(block, p * V::width, m, words);
      if constexpr (!V::has_masked_capitals)
        for (unsigned p = 0; p < parts; ++p) V::store(block + p * V::width, lowered[p]);
      end_words(m, words);
      const auto block_marks = mark(c, m, block, punctuation_in_vectors<V>);
      if (leaves_work(block_marks)) [[unlikely]] {
        keep_for_the_run(marks[b], block_marks);
        rare |= Bits{1} << b;
      }
      last = block_marks.landings;
      if constexpr (V::has_masked_capitals) {
        static_assert(parts == 1);
        V::store(block, V::capitalised(lowered[0], block_marks.capitals));
      } else {
        capitalise_marked(block, block_marks.capitals);
      }
    }
  }
  carries = c;
  if (count > 0) marks[count - 1].landings = last;
  return rare;
}

}  // namespace vorbix::sentence_blocks
