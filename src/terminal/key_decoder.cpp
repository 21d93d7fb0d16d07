#include "terminal/key_decoder.h"

#include "console/console.h"

// Only for the KEY_ values getch returns. Last, as its macros (move, clear)
// would rewrite the screen's member names.
#include <curses.h>

namespace vorbix::terminal {

namespace {

namespace key = console::key;

DecodedKey one_code(unsigned char code) {
  DecodedKey k;
  k.codes[0] = code;
  k.count = 1;
  return k;
}

DecodedKey extended(unsigned char scan_code) {
  DecodedKey k;
  k.codes[0] = key::extended_key;
  k.codes[1] = scan_code;
  k.count = 2;
  return k;
}

// The console's code for Ctrl-@ (and Ctrl-2): a lone 0 would read as the
// first half of a function key, so the console sends it as a pair.
constexpr unsigned char ctrl_at_scan_code = 3;

}  // namespace

DecodedKey decode_key(int value) {
  switch (value) {
    case '\r':
    case '\n':
    case KEY_ENTER:
      return one_code(key::enter);
    case 127:
    case KEY_BACKSPACE:
      return one_code(key::backspace);
    case 0:
      return extended(ctrl_at_scan_code);
    case KEY_HOME:
    case KEY_A1:
      return extended(key::home);
    case KEY_UP:
      return extended(key::up);
    case KEY_PPAGE:
    case KEY_A3:
      return extended(key::page_up);
    case KEY_LEFT:
      return extended(key::left);
    case KEY_RIGHT:
      return extended(key::right);
    case KEY_END:
    case KEY_C1:
      return extended(key::end);
    case KEY_DOWN:
      return extended(key::down);
    case KEY_NPAGE:
    case KEY_C3:
      return extended(key::page_down);
    case KEY_IC:
      return extended(key::insert);
    case KEY_DC:
      return extended(key::del);
    default:
      break;
  }
  if (value >= KEY_F(1) && value <= KEY_F(10)) {
    return extended(static_cast<unsigned char>(key::f1 + (value - KEY_F(1))));
  }
  // Every other byte, control bytes and 128 to 255 included, is its own code.
  if (value > 0 && value < 256) return one_code(static_cast<unsigned char>(value));
  return {};
}

}  // namespace vorbix::terminal
