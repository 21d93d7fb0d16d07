// The console the program talks to: the in-memory screen plus a keyboard.
// A Terminal supplies the keys; before every wait for a key it is handed the
// screen to show. The real one draws with ncurses, the scripted one used by
// the tests records the screen at every wait.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>

#include "console/screen.h"

namespace vorbix::console {

// Key codes as the console delivers them. A function or cursor key arrives
// as two codes, `extended_key` (0) and then its scan code, one per read. A
// character typed in a UTF-8 terminal arrives as its bytes, one per read.
namespace key {
inline constexpr unsigned char extended_key = 0;
inline constexpr unsigned char backspace = 8;
inline constexpr unsigned char tab = 9;
inline constexpr unsigned char enter = 13;
inline constexpr unsigned char escape = 27;
// Scan codes, the second code of an extended key.
inline constexpr unsigned char f1 = 59;  // F1 to F10 are 59 to 68
inline constexpr unsigned char home = 71;
inline constexpr unsigned char up = 72;
inline constexpr unsigned char page_up = 73;
inline constexpr unsigned char left = 75;
inline constexpr unsigned char right = 77;
inline constexpr unsigned char end = 79;
inline constexpr unsigned char down = 80;
inline constexpr unsigned char page_down = 81;
inline constexpr unsigned char insert = 82;
inline constexpr unsigned char del = 83;
}  // namespace key

class Terminal {
 public:
  virtual ~Terminal() = default;
  // How the terminal shows and sends the bytes of names and strings.
  virtual TextMode text_mode() const { return TextMode::bytes; }
  // Shows `screen`, then waits for one key code. No value: the keyboard input has ended.
  virtual std::optional<unsigned char> wait_key(const Screen& screen) = 0;
  // Shows `screen` now, without waiting: for a notice that stays up while
  // the program works.
  virtual void show(const Screen& /*screen*/) {}
  virtual void beep() {}
  // Forgets the keys pressed but not yet read, so that a wait for a key is
  // answered only by a key pressed after it began.
  virtual void drop_pending_keys() {}
};

// Thrown by a key read once the keyboard input has ended; main gives the
// terminal back and exits. Every wait comes after a pass has closed its files.
struct KeyboardEnded : std::runtime_error {
  KeyboardEnded() : std::runtime_error("keyboard input ended") {}
};

class Console {
 public:
  explicit Console(Terminal& terminal, std::uint8_t startup_colours = default_startup_colours)
      : screen(startup_colours, terminal.text_mode()), terminal_(terminal) {}

  // Reads one key without echo. Throws KeyboardEnded when no key can come.
  unsigned char read_key();
  void beep() { terminal_.beep(); }
  void drop_pending_keys() { terminal_.drop_pending_keys(); }
  void show() { terminal_.show(screen); }

  Screen screen;

 private:
  Terminal& terminal_;
};

}  // namespace vorbix::console
