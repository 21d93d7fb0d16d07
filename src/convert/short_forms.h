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
#include "convert/simd/byte_classes.h"

namespace vorbix {

class ShortForms {
  // The eight bytes of a line feed each, which no byte of a stem is.
  static constexpr std::uint64_t line_feeds = 0x0a0a0a0a0a0a0a0a;
  struct Slot {
    // Its key(). An empty slot holds zero, which no key() is (its first
    // byte is a stem's), so that a lookup meeting one finds nothing
    // without a test of its own.
    std::uint64_t word = 0;
    std::uint64_t form = 0;  // the bytes as written, zeros past the word but code_and_word_bit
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

  // A word of `length` (1 to 8) by the eight bytes from its first, in
  // lower case: its bytes, each flipped by a line feed's bits, and zeros
  // after them. Neither a stem nor a dictionary entry (a line of its file)
  // holds a line feed, so no byte of the word is zero here, and words that
  // differ only by NULs at their end differ.
  // Keyed by the word in lower case rather than in capitals, as the
  // lookups elsewhere are, since that is how the text holds it: the
  // lookup need not wait for the word to be folded.
  static std::uint64_t key(std::uint64_t bytes, std::size_t length) {
    return key_by_mask(bytes, simd::first_bytes_mask[length]);
  }
  // The same, with the word's simd::first_bytes_mask.
  static std::uint64_t key_by_mask(std::uint64_t bytes, std::uint64_t word_bytes) {
    return (bytes ^ line_feeds) & word_bytes;
  }
  // Set in the form of a code that is also a word, past its two bytes. A
  // form of eight bytes may hold that bit as its own, so the bit tells only
  // past the bytes of the word looked up (`word_bytes`: its
  // first_bytes_mask), where no other form has bits; true as well for a
  // shorter word that is not found in the code's slot. One test of the
  // bits rather than two: a branch on the word's length would often go
  // wrong.
  static constexpr std::uint64_t code_and_word_bit = std::uint64_t{1} << 63;
  static bool is_code_and_word(std::uint64_t form, std::uint64_t word_bytes) {
    return (form & ~word_bytes & code_and_word_bit) != 0;
  }

  // The table as the conversion reads it: copied into locals, so that
  // the writes to the text, which may alias anything, do not make the
  // compiler load it afresh for every word.
  class Reader {
   public:
    // `word`: the word's key(). With `at_home`, as the table says of
    // itself, every word stands in its own first slot and no lookup goes
    // further. `at` is the slot looked at last, the word's when it is
    // found: its form may be read either way, so that nothing waits on a
    // branch on whether a word has a form.
    template <bool at_home>
    bool find(std::uint64_t word, std::size_t& at) const;
    // Of a slot where a word was found: zeros past the word but code_and_word_bit.
    std::uint64_t form(std::size_t at) const { return slots_[at].form; }

   private:
    friend class ShortForms;
    Reader(const Slot* slots, const std::uint8_t* marks, std::uint64_t multiplier, unsigned shift)
        : slots_(slots), marks_(marks), multiplier_(multiplier), shift_(shift) {}
    std::size_t slot_of(std::uint64_t word) const { return static_cast<std::size_t>((word * multiplier_) >> shift_); }
    bool find_from(std::uint64_t word, std::size_t& at) const;
    std::size_t last_slot() const { return (std::size_t{1} << (64 - shift_)) - 1; }
    const Slot* slots_;
    const std::uint8_t* marks_;
    std::uint64_t multiplier_;  // the index is the top bits of the word times this
    unsigned shift_;
  };
  Reader reader() const {
    return Reader{slots_.data(), marks_.data(), multiplier_, shift_};
  }

 private:
  static_assert(simd::is_break['\n'], "no stem holds a line feed");
  static constexpr std::uint8_t taken_flag = 1;
  static constexpr std::uint8_t moved_on_flag = 2;  // a word of this slot stands further on
  struct Word {
    std::uint64_t key;  // key()
    std::size_t length;
    std::uint64_t form;  // with code_and_word_bit
  };
  // Places every word in its own first slot, as the lookup would then
  // always find; false when two words share one.
  bool place_at_home(const std::vector<Word>& words, std::size_t size, std::uint64_t multiplier);
  void place_moving_on(const std::vector<Word>& words, std::size_t size);
  void clear(std::size_t size, std::uint64_t multiplier);
  void put(std::size_t at, const Word& w);
  // The pair of a form's first two bytes, in lower case, in form_firsts_
  // (`second` unused for a form of one byte).
  void note_pair(unsigned char first, unsigned char second, std::size_t length);
  // form_firsts_ from lengths_by_first_, lengths_by_second_ and the first
  // bytes of the long entries.
  void note_form_firsts(const std::array<bool, 256>& begins_long);

  std::vector<Slot> slots_;
  // Per slot: 0 when empty, else the flags. Apart from the slots, so that
  // a sparse table stays small.
  std::vector<std::uint8_t> marks_;
  std::uint64_t multiplier_ = 0;
  unsigned shift_ = 64;
  // Per first byte in lower case: bit n for the words of n bytes.
  std::array<std::uint16_t, 256> lengths_by_first_{};
  // The same per second byte in lower case, the long entries as of 9 bytes.
  std::array<std::uint16_t, 256> lengths_by_second_{};
  std::uint64_t long_lengths_ = 0;  // bit n for entries of 9 + n bytes, the last for all longer
  simd::FormFirsts form_firsts_;
  bool at_home_ = false;
  std::uint64_t generation_ = ~std::uint64_t{0};
};

template <bool at_home>
inline bool ShortForms::Reader::find(std::uint64_t word, std::size_t& at) const {
  at = slot_of(word);
  // A word whose own slot was taken stands further on: rare, as the table
  // is sparse. Otherwise the word is in its slot or nowhere. Even a test
  // never passed costs the lookup of every word a good share of its time,
  // so the tables that need none are read without it.
  if constexpr (!at_home) {
    if (marks_[at] & moved_on_flag) [[unlikely]]
      return find_from(word, at);
  }
  return slots_[at].word == word;
}

}  // namespace vorbix
