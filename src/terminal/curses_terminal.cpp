#include "terminal/curses_terminal.h"

#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "terminal/key_decoder.h"
#include "terminal/signal_give_back.h"

// Last: curses.h defines macros (move, clear, erase, ...) that would rewrite
// the screen's member names if it came before the project's headers.
#include <curses.h>

namespace vorbix::terminal {

using console::columns;
using console::rows;
using console::Cell;
using console::Screen;
using console::blink;
using console::glyph_of;

namespace {

// ---------------------------------------------------------------------------
// Colours.
// ---------------------------------------------------------------------------

// Console colours are numbered blue, green, red (bits 0, 1, 2); the
// terminal's are red, green, blue. Swapping bits 0 and 2 maps one onto the other.
short terminal_colour(int console_colour) {
  int c = console_colour & 7;
  return static_cast<short>((c & 2) | ((c & 1) << 2) | ((c & 4) >> 2));
}

struct Palette {
  bool colour = false;
  bool bright_colours = false;        // 16 text colours, or bright as bold
  std::array<short, 16 * 8> pairs{};  // by terminal colours fg * 8 + bg; 0: not made yet
  short next_pair = 1;
};

Palette palette;

void set_up_colours() {
  palette = Palette{};
  if (!has_colors() || start_color() == ERR || COLORS < 8) return;
  palette.colour = true;
  palette.bright_colours = COLORS >= 16;
  // The start-up colours are the terminal's own: pair 0 stays at its defaults.
  use_default_colors();
}

// A pair is made the first time a combination is drawn: a terminal with only
// 64 pairs still has room for every combination the program uses.
short pair_for(short fg, short bg) {
  short& pair = palette.pairs[static_cast<std::size_t>(fg * 8 + bg)];
  if (pair == 0 && palette.next_pair < COLOR_PAIRS) {
    if (init_pair(palette.next_pair, fg, bg) == OK) pair = palette.next_pair++;
  }
  return pair;
}

struct Rendition {
  attr_t attributes = A_NORMAL;
  short pair = 0;
};

Rendition rendition_for(std::uint8_t attr, std::uint8_t startup) {
  Rendition result;
  result.attributes = (attr & blink) ? A_BLINK : A_NORMAL;
  int text = attr & 0x0F;
  int background = (attr >> 4) & 0x07;
  if ((attr & 0x7F) == startup) return result;
  if (!palette.colour) {
    // No colours: every background but the screen's blue (and black) in
    // reverse video, so the warnings and the pass's windows still stand out.
    if (background != 0 && background != 1) result.attributes |= A_REVERSE;
    if (text & 8) result.attributes |= A_BOLD;
    return result;
  }
  short fg = terminal_colour(text);
  if (text & 8) {
    if (palette.bright_colours) {
      fg = static_cast<short>(fg + 8);
    } else {
      result.attributes |= A_BOLD;
    }
  }
  result.pair = pair_for(fg, terminal_colour(background));
  return result;
}

// ---------------------------------------------------------------------------
// Drawing.
// ---------------------------------------------------------------------------

bool window_too_small() { return LINES < rows || COLS < columns; }

// Control bytes would be acted on by the terminal, so they, and whatever has
// no glyph in the terminal's encoding, are drawn as the console's stand-in
// (glyph_of). The right half of a double-width character is left out: the
// character covers it.
void draw_screen(const Screen& screen) {
  std::array<cchar_t, columns> line;
  for (int row = 1; row <= rows; ++row) {
    int drawn = 0;
    for (int column = 1; column <= columns; ++column) {
      const Cell& cell = screen.cell(column, row);
      char32_t glyph = glyph_of(cell, screen.text_mode());
      if (glyph == 0) continue;
      const wchar_t text[] = {static_cast<wchar_t>(glyph), L'\0'};
      Rendition r = rendition_for(cell.attr, screen.startup_colours());
      setcchar(&line[static_cast<std::size_t>(drawn++)], text, r.attributes, r.pair, nullptr);
    }
    mvadd_wchnstr(row - 1, 0, line.data(), drawn);
  }
  move(screen.cursor_row() - 1, screen.cursor_column() - 1);
  curs_set(1);
}

// Shown instead of the screen while the window is smaller than the console.
void draw_size_notice() {
  const std::string notice =
      "Vorbix needs a window of at least 80 columns and 25 rows; this one has " +
      std::to_string(COLS) + " columns and " + std::to_string(LINES) +
      " rows. Please make it larger.";
  erase();
  int width = COLS;
  int row = 0;
  std::size_t start = 0;
  while (start < notice.size() && row < LINES && width > 0) {
    std::size_t length = std::min(notice.size() - start, static_cast<std::size_t>(width));
    if (start + length < notice.size()) {
      // Break after the last blank that fits, unless a word is wider than the window.
      std::size_t blank = notice.rfind(' ', start + length);
      if (blank != std::string::npos && blank > start) length = blank - start;
    }
    mvaddnstr(row++, 0, notice.c_str() + start, static_cast<int>(length));
    start += length;
    while (start < notice.size() && notice[start] == ' ') ++start;
  }
  curs_set(0);
}

SCREEN* terminal_screen = nullptr;

// Pre: the terminal description is loaded. Without a way to place the
// cursor (a dumb terminal) no screen can be drawn.
bool can_address_cursor() {
  const char* cup = tigetstr("cup");
  return cup != nullptr && cup != reinterpret_cast<const char*>(-1);
}

}  // namespace

CursesTerminal::CursesTerminal() {
  if (terminal_screen != nullptr) throw TerminalUnavailable("the terminal is already in use");
  if (!save_terminal_modes()) {
    throw TerminalUnavailable(std::string("cannot read the terminal's modes: ") +
                              std::strerror(errno));
  }
  // Before newterm, so that ncurses leaves SIGINT and SIGTERM to us; it keeps
  // SIGTSTP (it gives the terminal back while stopped and redraws on resume)
  // and SIGWINCH (which getch reports as KEY_RESIZE).
  install_handlers();
  terminal_screen = newterm(nullptr, stdout, stdin);
  if (terminal_screen == nullptr) {
    remove_handlers();
    const char* term = std::getenv("TERM");
    throw TerminalUnavailable(std::string("cannot use the terminal type \"") + (term ? term : "") +
                              "\"");
  }
  set_term(terminal_screen);
  if (!can_address_cursor()) {
    // Nothing has been drawn yet: give up the screen before it is used.
    endwin();
    delscreen(terminal_screen);
    terminal_screen = nullptr;
    restore_terminal_modes();
    remove_handlers();
    const char* term = std::getenv("TERM");
    throw TerminalUnavailable(std::string("this terminal (TERM=") + (term ? term : "") +
                              ") cannot show the menu; use --convert for scripts");
  }
  taken_over_ = true;
  arm_handlers();

  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  // A lone Escape is a key of its own; the default second is far too long a wait.
  set_escdelay(25);
  set_up_colours();
  curs_set(1);
}

CursesTerminal::~CursesTerminal() { restore(); }

console::TextMode CursesTerminal::text_mode() const {
  return std::string_view(nl_langinfo(CODESET)) == "UTF-8" ? console::TextMode::utf8
                                                            : console::TextMode::bytes;
}

void CursesTerminal::show(const Screen& screen) {
  if (!taken_over_) return;
  if (window_too_small()) {
    draw_size_notice();
  } else {
    draw_screen(screen);
  }
  refresh();
}

std::optional<unsigned char> CursesTerminal::wait_key(const Screen& screen) {
  if (!taken_over_) return std::nullopt;
  for (;;) {
    show(screen);
    if (pending_code_ && !window_too_small()) {
      unsigned char code = *pending_code_;
      pending_code_.reset();
      return code;
    }
    errno = 0;
    int value = getch();
    if (value == ERR) {
      // A signal (a stop and continue) interrupted the read: the input goes on.
      if (errno == EINTR) continue;
      return std::nullopt;  // end of file or hang-up
    }
    if (value == KEY_RESIZE) {
      // ncurses has resized its windows; repaint everything from scratch.
      erase();
      clearok(curscr, TRUE);
      continue;
    }
    // Keys typed while the screen cannot be seen are dropped.
    if (window_too_small()) continue;
    DecodedKey decoded = decode_key(value);
    if (decoded.count == 0) continue;
    if (decoded.count == 2) pending_code_ = decoded.codes[1];
    return decoded.codes[0];
  }
}

void CursesTerminal::beep() {
  if (taken_over_) ::beep();
}

void CursesTerminal::drop_pending_keys() {
  if (!taken_over_) return;
  pending_code_.reset();
  flushinp();
}

void CursesTerminal::restore() {
  if (!taken_over_) return;
  taken_over_ = false;
  pending_code_.reset();
  endwin();
  restore_terminal_modes();
  disarm_handlers();
  remove_handlers();
  delscreen(terminal_screen);
  terminal_screen = nullptr;
}

}  // namespace vorbix::terminal
