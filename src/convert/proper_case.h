// Proper case for names and addresses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/noun_dictionary.h"

namespace vorbix {

// Converts lines where they stand. The fast ways need no memory that grows
// with the line; only the step-by-step way keeps two buffers of the line's
// length, whose capacity is reused from line to line.
class ProperCase {
 public:
  explicit ProperCase(const NounDictionary& noun) : noun_(noun) {}

  // Converts one whole line (line end included) in place. The line keeps
  // its length: only the case of ASCII letters changes. A line feed inside
  // the line is an ordinary byte here, as in convert_step_by_step().
  void convert(std::string& str) { convert(str.data(), str.size()); }
  void convert(char* line, std::size_t length);

  // Converts a run of whole lines in place, each ending after its line
  // feed (the last one may have none): the same bytes as convert() on each
  // line in turn.
  void convert_run(char* lines, std::size_t length);

  // The line algorithm taken step by step, with its copy of the line and
  // its output line. The other ways come to the same bytes without them
  // when no carriage return or line feed stands before a later separator
  // of its line, which is every line but odd ones; the tests hold them
  // against this one.
  void convert_step_by_step(char* line, std::size_t length);

  // Whether the fast ways may use the processor's wider vector
  // instructions where it has them (the default). They give the same
  // bytes either way; the tests try both.
  static void use_wide_vectors(bool use);

 private:
  // The words of 1 to 8 bytes whose form rules 6 and 7 give, the
  // dictionary's and the region codes: one probe tells a word's form, if it
  // has one, and whether it is a code that is also a word.
  class ShortForms {
    struct Slot {
      std::uint64_t word = 0;  // in lower case, zeros past its end
      std::uint64_t form = 0;  // the bytes as written, zeros past the word
    };

   public:
    void index(const NounDictionary& noun);
    std::uint64_t generation() const { return generation_; }
    bool at_home() const { return at_home_; }
    // Whether an entry of the dictionary has `length` bytes (more than 8):
    // most long words need no lookup at all.
    bool may_have_long(std::size_t length) const { return long_lengths_ >> (length - 9 < 63 ? length - 9 : 63) & 1; }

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
      // its own first slot and no lookup goes further.
      template <bool at_home>
      bool find(std::uint64_t word, std::size_t length, std::uint64_t& form, bool& code_and_word) const;

     private:
      friend class ShortForms;
      Reader(const Slot* slots, const std::uint8_t* marks, std::uint64_t multiplier, unsigned shift)
          : slots_(slots), marks_(marks), multiplier_(multiplier), shift_(shift) {}
      std::size_t slot_of(std::uint64_t word, std::size_t length) const;
      bool find_from(std::size_t at, std::uint64_t word, std::size_t length, std::uint64_t& form,
                     bool& code_and_word) const;
      std::size_t last_slot() const { return (std::size_t{1} << (64 - shift_)) - 1; }
      const Slot* slots_;
      const std::uint8_t* marks_;
      std::uint64_t multiplier_;  // the index is the top bits of the word times this
      unsigned shift_;
    };
    Reader reader() const { return Reader{slots_.data(), marks_.data(), multiplier_, shift_}; }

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

    std::vector<Slot> slots_;
    // Per slot: 0 when empty, else the word's length and the flags. Apart
    // from the slots, so that a sparse table stays small.
    std::vector<std::uint8_t> marks_;
    std::uint64_t multiplier_ = 0;
    unsigned shift_ = 64;
    std::uint64_t long_lengths_ = 0;  // bit n for entries of 9 + n bytes, the last for all longer
    bool at_home_ = false;
    std::uint64_t generation_ = ~std::uint64_t{0};
  };

  template <bool feeds_end_lines>
  void convert_stems(unsigned char* text, std::size_t length, std::size_t bound);
  template <bool feeds_end_lines, typename Blocks>
  void convert_stems_choosing(unsigned char* text, std::size_t length, std::size_t bound);
  template <bool feeds_end_lines, typename Blocks, bool at_home>
  void convert_stems_with(unsigned char* text, std::size_t length, std::size_t bound);
  friend struct WideSweep;  // convert_stems_choosing() built for processors with AVX2
  [[gnu::noinline]] void convert_long_stem(unsigned char* text, std::size_t start, std::size_t length,
                                           std::size_t bound) const;
  void refresh_short_forms();

  const NounDictionary& noun_;
  ShortForms short_forms_;
  std::string str2_;      // the line as it came, for the separators and the look-ahead
  std::string new_line_;  // the output being built
  std::string string1_;   // the form of a code that is also a word
  std::array<char, 3> canada_zip_{};
};

}  // namespace vorbix
