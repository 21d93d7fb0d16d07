// Sentence case over characters, for text that holds more than ASCII in an
// encoding other than ascii: the rules of sentence.h over the character
// image (character_image.h), then every letter small but those the rules
// made capitals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/code_page_sentence.h"
#include "convert/encoding.h"
#include "convert/rules.h"
#include "convert/sentence.h"
#include "convert/table_characters.h"

namespace vorbix {

class SentenceCharacters {
 public:
  explicit SentenceCharacters(const CharacterSet& set);
  // capitalise_sentences, over characters.
  void convert_line(char* line, std::size_t length, SentenceState& state, const Rules& rules);
  // capitalise_sentence_run, over characters: the same bytes and state as
  // convert_line on each line in turn. The text is its own image while the
  // ASCII run converts it (sentence_in_place.cpp).
  void convert_run(char* lines, std::size_t length, SentenceState& state, const Rules& rules);

 private:
  void write_back(char* bytes, std::size_t length) const;
  // What convert_run does to whole lines of at most `piece` bytes or one line.
  void convert_piece(unsigned char* lines, std::size_t length, SentenceState& state, const Rules& rules);
  void hold(unsigned char* lines, std::size_t length, const Rules& rules);
  template <bool utf8>
  void hold_in(unsigned char* lines, std::size_t length, const Rules& rules);
  bool is_word_i_before(const unsigned char* after, std::size_t length) const;

  const CharacterSet& set_;
  TableCharacters tables_;
  CodePageSentence code_page_;  // the steps of a code page, where they serve
  std::string image_;

  // A character that stands in for itself while the text is its own image:
  // where it begins, its length in bytes, and its encoded forms, the upper
  // one taken where the rules left a capital at its first byte.
  struct Held {
    std::uint32_t at;  // in its piece
    std::uint32_t lower;
    std::uint32_t upper;
    std::uint32_t length;
  };
  struct Taken {
    std::size_t length;  // of the character, in bytes
    std::size_t count;   // held
    Held held[2];
  };
  Taken take_other(unsigned char* lines, std::size_t length, std::size_t at, const Rules& rules) const;
  std::vector<Held> held_;  // the first held_count_ of them
  std::size_t held_count_ = 0;
  // The letters of one byte in a code page and of two in UTF-8, held
  // apart from the others: the position in the piece, and above it the
  // letter's forms as in short_forms_.
  std::vector<std::uint64_t> shorts_;  // the first shorts_count_ of them
  std::size_t shorts_count_ = 0;
  // The encoded lower form of every letter of one byte in a code page,
  // indexed by the byte, or of two in UTF-8, indexed by their bits (see
  // sentence_in_place.cpp), and above it the upper form, two bytes each; 0
  // for a character that is no letter.
  std::vector<std::uint32_t> short_forms_;
  bool pair_apostrophes_ = false;  // whether a character of two bytes is an apostrophe

  // The letters of two bytes after one lead byte (pair_lead in
  // sentence_in_place.cpp) taken in vector steps, the piece's bytes as
  // they were kept here to put them back.
  std::vector<unsigned char> pair_copies_;
  // The second bytes that the steps take, looked up by their low four
  // bits: bit n of an entry for the high four bits 8 + n.
  alignas(16) unsigned char pair_classes_[16] = {};
  // In a code page, the letters that the steps take by the same bits of
  // their byte, for the high four bits 8 to 15.
  alignas(16) unsigned char byte_classes_[16] = {};
  bool pair_steps_ = false;      // whether the steps may be taken
  bool pair_steps_pay_ = true;   // whether they are, for the next piece
};

}  // namespace vorbix
