#include "convert/sentence_characters.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "convert/character_image.h"

namespace vorbix {

void SentenceCharacters::convert_line(char* line, std::size_t length, SentenceState& state, const Rules& rules) {
  make_character_image(set_, line, length, image_);
  capitalise_sentences(image_, state, rules);
  write_back(line, length);
}

void SentenceCharacters::convert_run(char* lines, std::size_t length, SentenceState& state, const Rules& rules) {
  make_character_image(set_, lines, length, image_);
  const std::size_t characters = image_.size();
  capitalise_sentence_run(image_.data(), characters, state, rules);
  image_.append(8, '\0');  // room for write_back_in_steps to read a step past the end
  write_back_in_steps(lines, length);
  image_.resize(characters);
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

namespace vorbix {

// What write_back does, 8 bytes a step: a step of ASCII takes its image's
// 8 bytes whole, and a step that holds a byte from 128 up takes them up to
// that byte (the bytes are read as little-endian words).
void SentenceCharacters::write_back_in_steps(char* bytes, std::size_t length) const {
  static_assert(std::endian::native == std::endian::little);
  constexpr std::uint64_t high_bits = 0x8080808080808080u;
  auto* p = reinterpret_cast<unsigned char*>(bytes);
  const char* image = image_.data();
  std::size_t at = 0;
  std::size_t character = 0;
  while (at < length) {
    if (at + 8 <= length) {
      std::uint64_t text;
      std::uint64_t imaged;
      std::memcpy(&text, p + at, 8);
      std::memcpy(&imaged, image + character, 8);
      const std::uint64_t high = text & high_bits;
      const std::size_t plain = high == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(high)) / 8;
      const std::uint64_t taken = plain == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * plain)) - 1;
      const std::uint64_t merged = (imaged & taken) | (text & ~taken);
      std::memcpy(p + at, &merged, 8);
      at += plain;
      character += plain;
      if (plain == 8) continue;
    } else if (p[at] < 0x80) {
      p[at++] = static_cast<unsigned char>(image[character++]);
      continue;
    }
    const char c = image[character++];
    if (c == image::other_letter)
      at += set_.change_case(p + at, length - at, false);
    else if (c == 'X')
      at += set_.change_case(p + at, length - at, true);
    else
      at += set_.decode(p + at, length - at).length;
  }
}

}  // namespace vorbix
