// The terminal front end: draws the in-memory screen with ncurses and reads
// keys from the real keyboard. Only this file and its .cpp know about
// escape sequences and terminal modes.
#pragma once

#include <optional>
#include <stdexcept>

#include "console/console.h"

namespace vorbix::terminal {

// The terminal cannot be driven (an unknown TERM, or a second front end).
struct TerminalUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class CursesTerminal : public console::Terminal {
 public:
  // Takes over the terminal: alternate screen, no echo, keys one by one.
  // Pre: the locale is set (setlocale(LC_CTYPE, "")), so that the
  // terminal's encoding is known.
  // Also installs the handlers that give the terminal back on SIGINT,
  // SIGTERM and SIGHUP (and on crash signals, before the default action).
  // Throws TerminalUnavailable. One front end at a time per process.
  CursesTerminal();
  ~CursesTerminal() override;  // gives the terminal back
  CursesTerminal(const CursesTerminal&) = delete;
  CursesTerminal& operator=(const CursesTerminal&) = delete;

  // UTF-8 when the locale's encoding is; otherwise bytes, each a cell.
  console::TextMode text_mode() const override;
  // A wait for a key shows the screen by itself.
  void show(const console::Screen& screen) override;
  std::optional<unsigned char> wait_key(const console::Screen& screen) override;
  void beep() override;
  void drop_pending_keys() override;

  // The colours of a cell that has the terminal's own default colours.
  static std::uint8_t startup_colours() { return console::default_startup_colours; }

  // Gives the terminal back now (idempotent); the destructor calls it too.
  void restore();

 private:
  bool taken_over_ = false;
  // The scan code of an extended key whose 0 the last wait returned.
  std::optional<unsigned char> pending_code_;
};

}  // namespace vorbix::terminal
