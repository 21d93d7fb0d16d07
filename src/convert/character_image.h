// The text as the character-wise rules see it: one byte per character, of
// the character's class. ASCII characters stand for themselves, the
// typographic apostrophe is `'`, any other letter a small letter that no
// rule looks for by name, and every other character, or byte that is none,
// a byte of no class. The ASCII conversions, plain and fast, run over the
// image unchanged, so every rule counts and classes characters, not bytes;
// what they did to the image is then written back to the characters.
#pragma once

#include <cstddef>
#include <string>

#include "convert/encoding.h"

namespace vorbix {

namespace image {
constexpr char other_letter = 'x';
constexpr char no_class = '\x80';
}  // namespace image

// The image of one character that is not ASCII (or of a byte that is none).
template <typename Characters>
char image_of(const Characters& set, Unit u) {
  return set.is_apostrophe(u) ? '\'' : set.is_letter(u) ? image::other_letter : image::no_class;
}

// The image of `length` bytes, into `out` (resized to the count of characters).
void make_character_image(const CharacterSet& set, const char* bytes, std::size_t length, std::string& out);

}  // namespace vorbix
