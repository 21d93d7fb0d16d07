// Turns the terminal's key values (as ncurses' getch returns them) into the
// console's key codes: one byte for an ordinary key, 0 and a scan code for a
// function or cursor key. A character of several bytes comes as several
// values, byte by byte, and the line input puts them together. Pure, so it
// can be tested and fuzzed on its own.
#pragma once

#include <cstddef>

namespace vorbix::terminal {

struct DecodedKey {
  unsigned char codes[2] = {0, 0};
  std::size_t count = 0;  // 0: the value is no key of the console (ignore it)
};

// Pre: `value` is what getch returned, other than ERR and KEY_RESIZE.
DecodedKey decode_key(int value);

}  // namespace vorbix::terminal
