// How the bytes of a name or a string divide into the units that the screen
// shows in one place and the line input steps over as one: in a UTF-8
// terminal a well-formed UTF-8 sequence is one character, and a byte that
// starts no well-formed sequence is a unit of its own; in any other
// terminal every byte is one unit, as the console always had it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorbix::console {

enum class TextMode { bytes, utf8 };

struct TextUnit {
  char32_t ch = 0;           // the character, or the byte that is none
  std::size_t length = 0;    // in bytes
  bool is_character = true;  // false: a byte of no well-formed sequence
};

// The unit at the start of `bytes`. Pre: `bytes` is not empty.
TextUnit first_unit(std::string_view bytes, TextMode mode);

// The longest beginning of `bytes` that does not end in the first bytes of
// a sequence that more bytes could complete: what may go into a line
// without leaving half a character at its end.
std::string_view whole_units(std::string_view bytes, TextMode mode);

// How many bytes a UTF-8 sequence with this first byte has; 1 for a byte
// that starts none.
std::size_t utf8_sequence_length(unsigned char first);
inline bool is_utf8_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

void append_utf8(std::string& out, char32_t ch);

}  // namespace vorbix::console
