// The block work in plain C++, for the builds and processors without
// vectors: a byte at a time for the marks, eight at a time for the flips.
#include <cstring>

#include "convert/case_map.h"
#include "convert/simd/block_marks.h"
#include "convert/simd/byte_classes.h"

namespace vorbix::simd {

void PortableBlocks::lower_and_mark(const unsigned char* bytes, unsigned char* lowered, Marks* marks,
                                    std::size_t count, const FormFirsts& firsts) {
  for (std::size_t k = 0; k < count; ++k, bytes += block, lowered += block) {
    Marks& now = marks[k];
    // The marks are gathered with |= and the caller's array may come unset, so each word must
    // start from zero.
    now = Marks{};
    now.breaks = 0;
    for (std::size_t i = 0; i < block; ++i) {
      // Every class is tested on the lowered byte, so "M" sets the same marks as "m".
      const unsigned char b = to_lower(bytes[i]);
      lowered[i] = b;
      // Widened to 64 bits before the shift, as i runs to 63; byte i of the block is bit i of the
      // word.
      now.breaks |= std::uint64_t{is_break[b]} << i;
      now.letters |= std::uint64_t{is_lower(b)} << i;
      now.digits |= std::uint64_t{is_digit(b)} << i;
      now.m |= std::uint64_t{b == 'm'} << i;
      now.c |= std::uint64_t{b == 'c'} << i;
      now.apostrophes |= std::uint64_t{b == '\''} << i;
      // An entry of 0x80 sets no_three and no_other but not no_two; a byte that is no small letter
      // has every class and sets none.
      const std::uint8_t classes = firsts.of(b);
      now.no_two |= std::uint64_t{(classes & FormFirsts::two) == 0} << i;
      now.no_three |= std::uint64_t{(classes & FormFirsts::three) == 0} << i;
      now.no_other |= std::uint64_t{(classes & FormFirsts::other) == 0} << i;
    }
  }
}

void PortableBlocks::flip_case(const unsigned char* lowered, const std::uint64_t* flips, unsigned char* out,
                               std::size_t count, unsigned char* text, std::size_t to_text) {
  for (std::size_t k = 0; k < count; ++k, lowered += block, out += block, text += block) {
    for (std::size_t i = 0; i < block; i += 8) {
      std::uint64_t bytes;
      std::memcpy(&bytes, lowered + i, 8);
      // Takes the eight flip bits for bytes i to i + 7: 0x01 becomes 0x20 in the lowest byte, the
      // first in memory on a little-endian machine, turning "a" (0x61) into "A" (0x41).
      bytes ^= spread[flips[k] >> i & 0xff];
      std::memcpy(out + i, &bytes, 8);
      if (k < to_text) std::memcpy(text + i, &bytes, 8);
    }
  }
}

std::size_t PortableBlocks::find_bare_carriage_return(const unsigned char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    // The end is tested first, so nothing past the text is read, and a carriage return as last
    // byte counts as bare.
    if (text[i] == '\r' && (i + 1 == length || text[i + 1] != '\n')) return i;
  }
  return length;
}

}  // namespace vorbix::simd
