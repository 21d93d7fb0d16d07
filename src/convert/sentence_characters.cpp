#include "convert/sentence_characters.h"

#include "convert/character_image.h"

namespace vorbix {

void SentenceCharacters::convert_line(char* line, std::size_t length, SentenceState& state, const Rules& rules) {
  make_character_image(set_, line, length, image_);
  capitalise_sentences(image_, state, rules);
  write_back(line, length);
}

// An ASCII character takes its image's byte; another letter is a capital
// where its image is one, and small everywhere else.
void SentenceCharacters::write_back(char* bytes, std::size_t length) const {
  auto* p = reinterpret_cast<unsigned char*>(bytes);
  std::size_t character = 0;
  for (std::size_t at = 0; at < length; ++character) {
    if (p[at] < 0x80) {
      p[at++] = static_cast<unsigned char>(image_[character]);
      continue;
    }
    const CharacterSet::Decoded d = set_.decode(p + at, length - at);
    if (image_[character] == image::other_letter)
      set_.encode(set_.lower(d.unit), p + at);
    else if (image_[character] == 'X')
      set_.encode(set_.upper(d.unit), p + at);
    at += d.length;
  }
}

}  // namespace vorbix
