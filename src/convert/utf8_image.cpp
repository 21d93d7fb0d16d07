#include "convert/utf8_image.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "convert/ascii_copy.h"
#include "convert/character_image.h"

namespace vorbix {

namespace {

constexpr std::uint64_t high_bits = 0x8080808080808080u;

char image_of(const CharacterSet& set, Unit u) {
  return set.is_apostrophe(u) ? '\'' : set.is_letter(u) ? image::other_letter : image::no_class;
}

}  // namespace

Utf8Image::Utf8Image(const CharacterSet& set) : set_(set) {
  if (!set.tables().utf8) return;
  for (Unit u = 0x80; u < 0x800; ++u) two_[u] = image_of(set, u);
}

std::size_t Utf8Image::make(const char* bytes, std::size_t length) {
  if (room_ < length + 32) {
    room_ = length + length / 4 + 64;
    buffer_ = std::make_unique_for_overwrite<char[]>(room_);
  }
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  char* image = buffer_.get();
  std::size_t at = 0;
  std::size_t count = 0;
  while (at < length) {
    if (at + 8 <= length) {
      // 8 bytes copied whole, used up to the first byte from 128 up.
      std::uint64_t word;
      std::memcpy(&word, p + at, 8);
      std::memcpy(image + count, &word, 8);
      if (const std::uint64_t high = word & high_bits) {
        const std::size_t plain = static_cast<std::size_t>(std::countr_zero(high)) / 8;
        at += plain;
        count += plain;
      } else {
        at += 8;
        count += 8;
        // A stretch of ASCII, maybe: 64 bytes a step while it lasts.
        const std::size_t copied = copy_while_ascii(p + at, bytes + at, image + count, length - at);
        at += copied;
        count += copied;
        continue;
      }
    } else if (p[at] < 0x80) {
      image[count++] = static_cast<char>(p[at++]);
      continue;
    }
    // A character of two bytes: C2 to DF, then 80 to BF (below C0 as a
    // signed byte), each tested in one comparison.
    const unsigned char c = p[at];
    const bool two = static_cast<unsigned char>(c - 0xC2) < 0x1E;
    if (two && at + 1 < length && static_cast<signed char>(p[at + 1]) < -0x40) {
      image[count++] = two_[((c & 0x1Fu) << 6) | (p[at + 1] & 0x3Fu)];
      at += 2;
      continue;
    }
    const CharacterSet::Decoded d = set_.decode(p + at, length - at);
    image[count++] = image_of(set_, d.unit);
    at += d.length;
  }
  std::memset(image + count, 0, 32);
  return count;
}

}  // namespace vorbix
