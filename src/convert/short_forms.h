// The words of 1 to 8 bytes that the dictionary_form and region_code rules
// give a form: the dictionary's and the region codes, in one table for the
// fast path of proper case. One probe tells a word's form, if it has one,
// and whether it is a code that is also a word.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert/noun_dictionary.h"
#include "convert/rules.h"
#include "convert/simd/block_marks.h"

namespace vorbix {

class ShortForms {
  struct Slot {
    std::uint64_t word = 0;  // in lower case, zeros past its end
    std::uint64_t form = 0;  // the bytes as written, zeros past the word
  };

 public:
  // The dictionary's words, then the region codes and, as the rules say,
  // today's codes and the name suffixes.
  void index(const NounDictionary& noun, const Rules& rules = Rules::classic());
  std::uint64_t generation() const { return generation_; }
  bool at_home() const { return at_home_; }
  // Whether an entry of the dictionary has `length` bytes (more than 8):
  // most long words need no lookup at all.
  bool may_have_long(std::size_t length) const { return long_lengths_ >> (length - 9 < 63 ? length - 9 : 63) & 1; }
  // The lengths of form, short or long, that each small letter begins.
  const simd::FormFirsts& form_firsts() const { return form_firsts_; }

  // The table as the conversion reads it: copied into locals, so that
  // the writes to the text, which may alias anything, do not make the
  // compiler load it afresh for every word.
  class Reader {
   public:
    // `word`: the word's bytes in lower case, zeros past its `length`.
    // Keyed by the word in lower case rather than in capitals, as the
    // lookups elsewhere are, since that is how the text holds it: the
    // lookup need not wait for the word to be folded.
    // With `at_home`, as the table says of itself, every word stands in
    // its own first slot and no lookup goes further. `at` is the slot
    // looked at last, the word's when it is found: the caller notes it
    // either way and counts it only if found, so that nothing waits on a
    // branch on whether a word has a form.
    template <bool at_home>
    bool find(std::uint64_t word, std::size_t length, std::size_t& at) const;
    // Whether a word of `length` (1 to 8) that begins with `first`, in
    // lower case, may be found: most words need no lookup, and a test of
    // their first byte and length costs less than one.
    bool may_find(unsigned char first, std::size_t length) const { return lengths_by_first_[first] >> length & 1; }
    // Of a slot where a word was found:
    std::uint64_t form(std::size_t at) const { return slots_[at].form; }  // zeros past the word
    std::size_t length(std::size_t at) const { return marks_[at] & length_bits; }
    bool code_and_word(std::size_t at) const { return (marks_[at] & code_and_word_flag) != 0; }

   private:
    friend class ShortForms;
    Reader(const Slot* slots, const std::uint8_t* marks, const std::uint16_t* lengths_by_first,
           std::uint64_t multiplier, unsigned shift)
        : slots_(slots), marks_(marks), lengths_by_first_(lengths_by_first), multiplier_(multiplier), shift_(shift) {}
    std::size_t slot_of(std::uint64_t word) const { return static_cast<std::size_t>((word * multiplier_) >> shift_); }
    bool find_from(std::uint64_t word, std::size_t length, std::size_t& at) const;
    std::size_t last_slot() const { return (std::size_t{1} << (64 - shift_)) - 1; }
    const Slot* slots_;
    const std::uint8_t* marks_;
    const std::uint16_t* lengths_by_first_;
    std::uint64_t multiplier_;  // the index is the top bits of the word times this
    unsigned shift_;
  };
  Reader reader() const {
    return Reader{slots_.data(), marks_.data(), lengths_by_first_.data(), multiplier_, shift_};
  }

 private:
  static constexpr std::uint8_t length_bits = 15;
  static constexpr std::uint8_t code_and_word_flag = 16;
  static constexpr std::uint8_t moved_on_flag = 32;  // a word of this slot stands further on
  struct Word {
    std::uint64_t key;  // in lower case
    std::size_t length;
    std::uint64_t form;
    bool code_and_word;
  };
  // Places every word in its own first slot, as the lookup would then
  // always find; false when two words share one.
  bool place_at_home(const std::vector<Word>& words, std::size_t size, std::uint64_t multiplier);
  void place_moving_on(const std::vector<Word>& words, std::size_t size);
  void clear(std::size_t size, std::uint64_t multiplier);
  void put(std::size_t at, const Word& w);
  // form_firsts_ from lengths_by_first_ and the first bytes of the long entries.
  void note_form_firsts(const std::array<bool, 256>& begins_long);

  std::vector<Slot> slots_;
  // Per slot: 0 when empty, else the word's length and the flags. Apart
  // from the slots, so that a sparse table stays small.
  std::vector<std::uint8_t> marks_;
  std::uint64_t multiplier_ = 0;
  unsigned shift_ = 64;
  // Per first byte in lower case: bit n for the words of n bytes.
  std::array<std::uint16_t, 256> lengths_by_first_{};
  std::uint64_t long_lengths_ = 0;  // bit n for entries of 9 + n bytes, the last for all longer
  simd::FormFirsts form_firsts_;
  bool at_home_ = false;
  std::uint64_t generation_ = ~std::uint64_t{0};
};

// The length is not hashed: words of one length and another differ in
// their bytes but for NULs at the end, and the slot holds the length.
template <bool at_home>
inline bool ShortForms::Reader::find(std::uint64_t word, std::size_t length, std::size_t& at) const {
  at = slot_of(word);
  const unsigned mark = marks_[at];
  // A word whose own slot was taken stands further on: rare, as the table
  // is sparse. Otherwise the word is in its slot or nowhere. Even a test
  // never passed costs the lookup of every word a good share of its time,
  // so the tables that need none are read without it.
  if constexpr (!at_home) {
    if (mark & moved_on_flag) [[unlikely]]
      return find_from(word, length, at);
  }
  return ((slots_[at].word ^ word) | ((mark ^ length) & length_bits)) == 0;
}

}  // namespace vorbix
