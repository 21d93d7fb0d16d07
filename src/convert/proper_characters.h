// Proper case over characters, for text that holds more than ASCII in an
// encoding other than ascii. The ASCII conversion runs over the character
// image (character_image.h), so its rules count characters and the ASCII
// words, codes and postal fragments come out as in ascii; a word that holds
// another letter then takes, character by character, the rules that can
// apply to it (the others want ASCII letters):
//
//   lower_case_token                every letter small
//   capital_first                   the first letter in its title case
//   mc_prefix                       "Mc" and a capital after it
//   single_letter_after_apostrophe  "l’é": stays small (’ is an apostrophe too)
//   unit_letter                     "12É", with the modern rules
//   dictionary_form                 the entry that folds alike (folded_nouns.h)
//
// A run in UTF-8 is its own image (proper_in_place.cpp) unless the
// dictionary holds an entry that it could take for a word of the image;
// then, and in a code page, the run converts in place where its
// characters have one byte, and over its image otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/character_words.h"
#include "convert/code_page_proper.h"
#include "convert/encoding.h"
#include "convert/folded_nouns.h"
#include "convert/proper_case.h"
#include "convert/rules.h"
#include "convert/table_characters.h"
#include "convert/utf8_image.h"

namespace vorbix {

class ProperCharacters {
 public:
  ProperCharacters(const CharacterSet& set, ProperCase& ascii, const FoldedNouns& nouns, const Rules& rules)
      : set_(set), tables_(set), words_(set, nouns, rules), run_image_(set), code_page_(set, rules),
        ascii_(ascii), nouns_(nouns), rules_(rules) {}

  // ProperCase::convert over characters: one whole line.
  void convert_line(char* line, std::size_t length);
  // The same with the ASCII rules taken step by step (for the tests).
  void convert_line_step_by_step(char* line, std::size_t length);
  // ProperCase::convert_run over characters: a run of whole lines, as
  // convert_line gives them, written back in steps of ASCII.
  void convert_run(char* lines, std::size_t length);

  // Whether UTF-8 runs take the accented Latin letters in vector steps
  // where the processor has them (the default), or one at a time; both
  // give the same bytes, and the tests try each.
  static void use_pair_steps(bool wanted);

 private:
  struct Character {
    Unit unit;
    std::size_t at;      // its first byte
    std::size_t length;  // bytes
  };
  void write_back(char* bytes, std::size_t length, bool run);
  void write_token(unsigned char* bytes, std::size_t first_character, bool after_apostrophe);
  void write_back_in_steps(char* bytes, std::size_t length);
  bool convert_run_in_place(char* lines, std::size_t length, std::size_t ascii);
  // UTF-8 text as its own image (proper_in_place.cpp).
  void convert_utf8_in_place(char* lines, std::size_t length);
  void convert_utf8_piece(unsigned char* p, std::size_t length);
  bool set_aside_odd_lines(unsigned char* p, std::size_t length);
  void hold_utf8(unsigned char* p, std::size_t length);
  void hold_utf8_avx2(unsigned char* p, std::size_t length);
  template <typename Scan>
  void hold_utf8_by(unsigned char* p, std::size_t length);
  struct Short;
  [[gnu::noinline]] std::size_t hold_character(unsigned char* p, std::size_t length, std::size_t at, Short*& out);
  void note_codes_before(const unsigned char* p, std::size_t at, bool apostrophe);
  std::size_t hold_apostrophe(unsigned char* p, std::size_t at);
  void hold_letter_by_neighbours(const unsigned char* p, std::size_t length, std::size_t at, std::uint32_t& forms) const;
  void put_back_held(unsigned char* p);
  // Inline in its one loop: most calls find little to do.
  [[gnu::always_inline]] inline void mind_neighbours(unsigned char* p, std::size_t length, std::size_t at);
  void mind_neighbours_near_start(unsigned char* p, std::size_t length, std::size_t at);
  void mind_digits_before(unsigned char* p, std::size_t length, std::size_t at);
  void note_code_at(const unsigned char* p, std::size_t start);
  void rewrite_general_words(unsigned char* p, std::size_t length);
  void fix_code_before_zip(unsigned char* p, std::size_t length, std::size_t at);
  void refresh_pair_tables();
  // Inline into the loops of the runs, as CharacterWords::rewrite is.
  [[gnu::always_inline]] inline std::size_t rewrite_word(unsigned char* bytes, std::size_t length,
                                                         std::size_t letter_at, std::size_t& character);
  [[gnu::noinline]] std::size_t rewrite_word_generally(unsigned char* bytes, std::size_t length,
                                                       const CharacterWords::Token& token, std::size_t& character);
  template <typename Characters>
  void word_rules(const Characters& characters, bool after_apostrophe);
  bool is_separator(Unit u) const;
  // Whether `u` has a lower, upper or title case other than itself.
  bool has_other_case(Unit u) const;
  // Whether the token from `start` holds a letter from 128 up.
  bool holds_other_letter(const unsigned char* p, std::size_t length, std::size_t start) const;

  const CharacterSet& set_;
  TableCharacters tables_;
  CharacterWords words_;
  Utf8Image run_image_;  // for UTF-8 only
  CodePageProper code_page_;  // for a code page only
  ProperCase& ascii_;
  const FoldedNouns& nouns_;
  Rules rules_;
  std::string image_;
  std::vector<Character> token_;  // the token being written back
  struct Held {
    std::size_t at;
    unsigned char byte;
    bool letter;
  };
  std::vector<Held> held_;  // the bytes from 128 up, while a run is its own image
  struct Aside {
    std::size_t at;
    std::size_t length;
  };
  std::vector<Aside> aside_;  // the lines set aside meanwhile, in UTF-8
  std::string side_;          // and their bytes, one after the other

  // The text as its own image, in UTF-8 (proper_in_place.cpp).
  // A character of two bytes to the in-place run: of no class and with no
  // other case; a letter whose case the vector steps and the hold give; a
  // letter for the word rules after; or no letter, but with another case,
  // which the word rules give it in a token with a letter from 128 up.
  enum PairKind : std::uint8_t { no_class, fast_letter, general_letter, cased_other };
  std::vector<PairKind> pair_kind_;       // by code point, below 0x800
  std::vector<std::uint32_t> pair_forms_;  // of a fast letter: small, then capital, two bytes each
  std::uint64_t pair_tables_of_ = ~std::uint64_t{0};  // the dictionary's generation they were made for
  struct Short {
    std::uint32_t at;
    std::uint32_t forms;  // as pair_forms_
  };
  std::vector<Short> shorts_;  // the fast letters held: the first shorts_count_
  std::vector<std::uint32_t> steps_;  // the steps of 128 bytes that the hold reads
  std::size_t shorts_count_ = 0;
  struct Kept {
    std::uint32_t at;
    std::uint32_t bytes;
    std::uint32_t length;
  };
  std::vector<Kept> kept_;                // the other characters replaced, put back as they were
  std::vector<std::uint32_t> general_;    // letters whose tokens take the word rules
  std::vector<std::uint32_t> cased_;      // characters of another case but no letters
  std::vector<std::uint32_t> codes_;      // codes that are also words, a character of more bytes near
  // The accented Latin letters taken in vector steps (proper_in_place.cpp):
  // the second bytes taken, bit n of the entry for the low four bits
  // standing for the high four bits 8 + n; the piece as it was; and the
  // letters taken whose neighbours may matter.
  alignas(16) unsigned char pair_classes_[16] = {};
  bool pair_steps_ = false;
  bool pair_steps_pay_ = true;  // for the next piece
  std::vector<unsigned char> pair_copies_;
  std::vector<std::uint32_t> marked_;
  std::u32string folded_;
};

}  // namespace vorbix
