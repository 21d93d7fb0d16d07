// The terminal front end: draws the in-memory screen with ncurses and reads
// keys from the real keyboard. Only this file and its .cpp know about
// escape sequences and terminal modes.
#pragma once

#include <optional>

#include "console/console.h"

namespace vorbix::console {

class CursesTerminal : public Terminal {
 public:
  // Takes over the terminal: alternate screen, no echo, keys one by one.
  // Also installs the handlers that give the terminal back on SIGINT,
  // SIGTERM and SIGHUP (and on crash signals, before the default action).
  CursesTerminal();
  ~CursesTerminal() override;  // gives the terminal back
  CursesTerminal(const CursesTerminal&) = delete;
  CursesTerminal& operator=(const CursesTerminal&) = delete;

  std::optional<unsigned char> wait_key(const Screen& screen) override;
  void beep() override;

  // The colours of a cell that has the terminal's own default colours.
  static std::uint8_t startup_colours() { return default_startup_colours; }

  // Gives the terminal back now (idempotent); the destructor calls it too.
  void restore();
};

}  // namespace vorbix::console
