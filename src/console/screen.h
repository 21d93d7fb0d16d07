// The in-memory 80x25 text console: a character and an attribute byte per
// cell, a cursor and the current colours. Everything the program shows is
// written here; the terminal front end only copies it to the real terminal,
// and the tests read it directly.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/text_units.h"

namespace vorbix::console {

inline constexpr int columns = 80;
inline constexpr int rows = 25;

// Attribute byte: text colour in bits 0-3, background in bits 4-6, blink in bit 7.
// Colour numbers are the console's: 0 black, 1 blue, 4 red, 7 light grey, 15 white.
inline constexpr std::uint8_t blink = 0x80;
inline constexpr std::uint8_t white_on_blue = 0x1F;
inline constexpr std::uint8_t warning_colours = 0xF8;  // blinking dark grey on light grey
inline constexpr std::uint8_t default_startup_colours = 0x07;

enum class CellKind : std::uint8_t {
  character,     // `ch` is a character
  byte,          // `ch` is a byte that is no character: shown as a stand-in
  continuation,  // the right half of the double-width character to its left
};

struct Cell {
  char32_t ch = ' ';
  std::uint8_t attr = default_startup_colours;
  CellKind kind = CellKind::character;
  bool operator==(const Cell&) const = default;
};

// What a terminal draws for a cell: the character itself when it has a
// glyph, a question mark for a control character and for a byte that is no
// character in a terminal that is not UTF-8, U+FFFD for every other
// character or byte without one. 0 for the right half of a double-width
// character, which its left half covers.
char32_t glyph_of(const Cell& cell, TextMode mode);

// How many cells a unit takes on the screen: 2 for a double-width character,
// otherwise 1 (a character without a glyph takes the one cell of its stand-in).
// Pre: in UTF-8, the process's LC_CTYPE is a UTF-8 locale, whose character
// widths the terminal uses too.
int cell_width(const TextUnit& unit, TextMode mode);

class Screen {
 public:
  explicit Screen(std::uint8_t startup_colours = default_startup_colours,
                  TextMode mode = TextMode::bytes);
  TextMode text_mode() const { return mode_; }

  // Colour operations of the console.
  void set_text_colour(int colour);  // bits 0-3 and the blink bit
  void set_background(int colour);   // bits 4-6 take the low three bits
  void high_intensity();             // sets bit 3
  void restore_startup_colours();
  void set_white_on_blue();          // background 1, text colour 15

  // Moves the cursor; a position off the screen is ignored. Column first.
  void move(int column, int row);
  // Writes bytes at the cursor, wrapping after column 80 and scrolling after
  // row 25. No byte is acted on: in UTF-8 each character takes its cells (a
  // double-width one that would start in column 80 starts the next row), and
  // each byte that is no character a cell of its own; otherwise every byte
  // takes one cell.
  void write(std::string_view text);
  void clear();               // whole screen in the current colours, cursor to 1,1
  void clear_to_end_of_row();  // from the cursor; the cursor stays

  int cursor_column() const { return cursor_column_; }
  int cursor_row() const { return cursor_row_; }
  std::uint8_t colours() const { return colours_; }
  std::uint8_t startup_colours() const { return startup_colours_; }

  const Cell& cell(int column, int row) const;
  // The characters of a row from `column`, `length` cells long (to the row's
  // end by default): the bytes that were written there, so ASCII as it is,
  // other characters in UTF-8, a byte that is no character as that byte.
  std::string text(int row, int column = 1, int length = columns) const;
  // The cell index ((row - 1) * columns + column - 1) where writing `text`
  // from `cell` would leave the cursor, if the screen did not scroll.
  long cell_after(long cell, std::string_view text) const;
  // How many cells `text` takes, leaving aside the wrap at the row's end.
  int width_of(std::string_view text) const;
  // The whole screen as 25 lines of 80 characters, for test failure messages.
  std::string dump() const;

 private:
  void scroll_up();
  void advance_cursor();
  void put(Cell cell);
  void blank(std::size_t index);

  std::array<Cell, columns * rows> cells_;
  int cursor_column_ = 1;
  int cursor_row_ = 1;
  std::uint8_t colours_;
  std::uint8_t startup_colours_;
  TextMode mode_;
};

}  // namespace vorbix::console
