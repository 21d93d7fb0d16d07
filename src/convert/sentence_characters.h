// Sentence case over characters, for text that holds more than ASCII in an
// encoding other than ascii: the rules of sentence.h over the character
// image (character_image.h), then every letter small but those the rules
// made capitals.
#pragma once

#include <cstddef>
#include <string>

#include "convert/encoding.h"
#include "convert/rules.h"
#include "convert/sentence.h"

namespace vorbix {

class SentenceCharacters {
 public:
  explicit SentenceCharacters(const CharacterSet& set) : set_(set) {}
  // capitalise_sentences, over characters.
  void convert_line(char* line, std::size_t length, SentenceState& state, const Rules& rules);
  // capitalise_sentence_run, over characters: the same bytes and state as
  // convert_line on each line in turn.
  void convert_run(char* lines, std::size_t length, SentenceState& state, const Rules& rules);

 private:
  void write_back(char* bytes, std::size_t length) const;
  void write_back_in_steps(char* bytes, std::size_t length) const;

  const CharacterSet& set_;
  std::string image_;
};

}  // namespace vorbix
