#include "console/text_units.h"

namespace vorbix::console {

namespace {

// The range the second byte of a well-formed sequence must lie in: narrower
// than 80-BF after E0, ED, F0 and F4, which rules out overlong forms,
// surrogates and code points beyond U+10FFFF.
bool second_byte_fits(unsigned char first, unsigned char second) {
  switch (first) {
    case 0xE0: return second >= 0xA0 && second <= 0xBF;
    case 0xED: return second >= 0x80 && second <= 0x9F;
    case 0xF0: return second >= 0x90 && second <= 0xBF;
    case 0xF4: return second >= 0x80 && second <= 0x8F;
    default: return is_utf8_continuation(second);
  }
}

TextUnit lone_byte(unsigned char byte, bool is_character) { return {byte, 1, is_character}; }

}  // namespace

std::size_t utf8_sequence_length(unsigned char first) {
  if (first >= 0xC2 && first <= 0xDF) return 2;
  if (first >= 0xE0 && first <= 0xEF) return 3;
  if (first >= 0xF0 && first <= 0xF4) return 4;
  return 1;
}

TextUnit first_unit(std::string_view bytes, TextMode mode) {
  auto first = static_cast<unsigned char>(bytes[0]);
  if (first < 0x80) return lone_byte(first, true);
  if (mode == TextMode::bytes) return lone_byte(first, false);
  std::size_t length = utf8_sequence_length(first);
  if (length == 1 || bytes.size() < length) return lone_byte(first, false);
  if (!second_byte_fits(first, static_cast<unsigned char>(bytes[1]))) return lone_byte(first, false);
  char32_t ch = first & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(bytes[i]);
    if (!is_utf8_continuation(next)) return lone_byte(first, false);
    ch = (ch << 6) | (next & 0x3F);
  }
  return {ch, length, true};
}

std::string_view whole_units(std::string_view bytes, TextMode mode) {
  if (mode == TextMode::bytes) return bytes;
  // Only the last few bytes can be the start of a sequence that goes on.
  std::size_t from = bytes.size() > 3 ? bytes.size() - 3 : 0;
  for (std::size_t at = from; at < bytes.size(); ++at) {
    auto byte = static_cast<unsigned char>(bytes[at]);
    std::size_t length = utf8_sequence_length(byte);
    if (length > 1 && at + length > bytes.size()) {
      // A prefix of a sequence that more bytes could complete.
      bool could_continue = at + 1 == bytes.size() ||
                            second_byte_fits(byte, static_cast<unsigned char>(bytes[at + 1]));
      for (std::size_t i = at + 2; could_continue && i < bytes.size(); ++i) {
        could_continue = is_utf8_continuation(static_cast<unsigned char>(bytes[i]));
      }
      if (could_continue) return bytes.substr(0, at);
    }
  }
  return bytes;
}

void append_utf8(std::string& out, char32_t ch) {
  auto put = [&](char32_t bits) { out += static_cast<char>(bits); };
  if (ch < 0x80) {
    put(ch);
  } else if (ch < 0x800) {
    put(0xC0 | (ch >> 6));
    put(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    put(0xE0 | (ch >> 12));
    put(0x80 | ((ch >> 6) & 0x3F));
    put(0x80 | (ch & 0x3F));
  } else {
    put(0xF0 | (ch >> 18));
    put(0x80 | ((ch >> 12) & 0x3F));
    put(0x80 | ((ch >> 6) & 0x3F));
    put(0x80 | (ch & 0x3F));
  }
}

}  // namespace vorbix::console
