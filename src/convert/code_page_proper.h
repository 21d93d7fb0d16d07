// Proper case over a run in an 8-bit code page, without a rewrite of each
// word that holds a letter from 128 up. The ASCII run converts the text in
// place, reading every byte from 128 up as one of no class, as ascii does,
// and leaving it as it is (no rule of ascii writes such a byte, and an
// ASCII dictionary holds no word with one); then those bytes are put in
// case where they stand, and a letter among them takes the case that the
// word rules of the character-wise conversion (proper_characters.h), the
// truth, give it: a capital as its word's first character (but alone after
// an apostrophe), after "Mc", and as a unit letter with the modern rules,
// small everywhere else. Those rules are all that such a word takes when
// the dictionary is ASCII: it is then no entry, and the ASCII rules that a
// byte of no class stops (codes, postal fragments, suffixes, entries) are
// those that do not apply to it. The ASCII run's bytes are the truth's for
// the rest, since such a word's ASCII letters take the same rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "convert/encoding.h"
#include "convert/folded_nouns.h"
#include "convert/high_letters.h"
#include "convert/proper_case.h"
#include "convert/rules.h"
#include "convert/simd/vector_path.h"

namespace vorbix {

class CodePageProper {
 public:
  CodePageProper(const CharacterSet& set, const Rules& rules);
  // Whether a run may take this way: a code page whose letters' forms are
  // one byte from 128 up again, and a dictionary of ASCII.
  bool takes(const FoldedNouns& nouns) const { return usable_ && nouns.all_ascii(); }
  // ProperCase::convert_run over the code page's characters, with `ascii`
  // converting the ASCII; false, and the run left as it was, for a run
  // with a carriage return inside a line (a word may go on past its stem).
  bool convert_run(char* lines, std::size_t length, ProperCase& ascii);

 private:
  // The bytes from 128 up are found and put back in steps of 32.
  static constexpr std::size_t step = 32;
  bool find_steps(const unsigned char* text, std::size_t length);
  // Or, where the ASCII run's sweep puts most of them in case (on AVX2),
  // the rest after it.
  bool convert_run_in_sweep(unsigned char* text, std::size_t length, ProperCase& ascii);
  void put_back(unsigned char* text, std::size_t length) const;
  void put_back_bytes(unsigned char* text, std::size_t length, std::size_t at, std::uint32_t high) const;
  // Inline into the put-back's loops, where the letters after a c or an
  // apostrophe are not rare.
  [[gnu::always_inline]] inline unsigned char put_letter(const unsigned char* text, std::size_t length,
                                                         std::size_t at, unsigned char c) const;
  bool ends_stem_at(const unsigned char* text, std::size_t at, std::size_t length) const {
    return at >= length || ends_stem_[text[at]];
  }

  bool usable_ = false;
  bool paired_ = false;  // some letters are paired by bit 0x20
  bool unit_letter_ = false;
  bool letter_[256] = {};
  unsigned char lower_[256] = {};  // a letter's small form, any other byte as it is
  unsigned char upper_[256] = {};
  bool begins_word_after_[256] = {};  // the separators and the line feed
  bool ends_stem_[256] = {};          // the separators and the line ends
  // The bytes after which a letter may be a capital: those above, and the
  // c of "Mc" and, with the modern rules, a unit's digits.
  bool may_raise_after_[256] = {};
  // Where the steps that hold a byte from 128 up begin, the first
  // steps_count_; room for steps_room_.
  std::unique_ptr<std::size_t[]> steps_;
  std::size_t steps_count_ = 0;
  std::size_t steps_room_ = 0;
  CodePageRows rows_;
  proper::HighLetters high_;
  std::unique_ptr<proper::HighFix[]> fixes_;
  std::size_t fixes_room_ = 0;

 public:
  // For tests: the vector path the steps are read on (the best there is
  // unless told otherwise); false when this build or processor lacks it.
  static bool use_path(VectorPath path);
  static void use_best_path();
};

}  // namespace vorbix
