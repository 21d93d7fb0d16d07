#include "convert/character_image.h"

#include <cstdint>
#include <cstring>

#include "convert/table_characters.h"

namespace vorbix {

namespace {

constexpr std::uint64_t high_bits = 0x8080808080808080u;

}  // namespace

// 32 bytes a step while there is no byte from 128 up: each step is copied
// whole (the image has room for a step beyond its end), and a step that
// holds such a byte is used up to it; the character there is decoded.
void make_character_image(const CharacterSet& characters, const char* bytes, std::size_t length, std::string& out) {
  const TableCharacters set(characters);
  out.resize(length + 32);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  char* image = out.data();
  std::size_t count = 0;
  std::size_t at = 0;
  while (at < length) {
    if (at + 32 <= length) {
      std::uint64_t words[4];
      std::memcpy(words, p + at, 32);
      std::memcpy(image + count, words, 32);
      std::size_t plain = 32;
      for (std::size_t w = 0; w < 4; ++w) {
        if (const std::uint64_t high = words[w] & high_bits) {
          plain = 8 * w + static_cast<std::size_t>(__builtin_ctzll(high)) / 8;
          break;
        }
      }
      at += plain;
      count += plain;
      if (plain == 32) continue;
    } else if (p[at] < 0x80) {
      image[count++] = static_cast<char>(p[at++]);
      continue;
    }
    const CharacterSet::Decoded d = set.decode(p + at, length - at);
    at += d.length;
    image[count++] = image_of(set, d.unit);
  }
  out.resize(count);
}

}  // namespace vorbix
