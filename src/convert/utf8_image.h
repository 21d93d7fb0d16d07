// The character image (character_image.h) of UTF-8 text for the runs of
// proper case: the same bytes as make_character_image, made 8 bytes a step
// between the characters from 128 up and 64 a step over stretches of
// ASCII, each character of two bytes imaged from a table, into a buffer
// that keeps its room from run to run.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "convert/encoding.h"

namespace vorbix {

class Utf8Image {
 public:
  // Of any set; only UTF-8's is ever imaged.
  explicit Utf8Image(const CharacterSet& set);

  // The image of `length` bytes; gives the count of characters. The image
  // has room for 32 bytes more, zeros.
  std::size_t make(const char* bytes, std::size_t length);
  char* data() { return buffer_.get(); }

 private:
  const CharacterSet& set_;
  std::array<char, 0x800> two_{};  // the image of each character of two bytes, by code point
  std::unique_ptr<char[]> buffer_;
  std::size_t room_ = 0;
};

}  // namespace vorbix
