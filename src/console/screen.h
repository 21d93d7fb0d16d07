// The in-memory 80x25 text console: a character byte and an attribute byte per
// cell, a cursor and the current colours. Everything the program shows is
// written here; the terminal front end only copies it to the real terminal,
// and the tests read it directly.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorbix::console {

inline constexpr int columns = 80;
inline constexpr int rows = 25;

// Attribute byte: text colour in bits 0-3, background in bits 4-6, blink in bit 7.
// Colour numbers are the console's: 0 black, 1 blue, 4 red, 7 light grey, 15 white.
inline constexpr std::uint8_t blink = 0x80;
inline constexpr std::uint8_t white_on_blue = 0x1F;
inline constexpr std::uint8_t warning_colours = 0xF8;  // blinking dark grey on light grey
inline constexpr std::uint8_t default_startup_colours = 0x07;

struct Cell {
  unsigned char ch = ' ';
  std::uint8_t attr = default_startup_colours;
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  explicit Screen(std::uint8_t startup_colours = default_startup_colours);

  // Colour operations of the console.
  void set_text_colour(int colour);  // bits 0-3 and the blink bit
  void set_background(int colour);   // bits 4-6 take the low three bits
  void high_intensity();             // sets bit 3
  void restore_startup_colours();
  void set_white_on_blue();          // background 1, text colour 15

  // Moves the cursor; a position off the screen is ignored. Column first.
  void move(int column, int row);
  // Writes bytes at the cursor, none interpreted, wrapping after column 80
  // and scrolling after row 25.
  void write(std::string_view text);
  void clear();               // whole screen in the current colours, cursor to 1,1
  void clear_to_end_of_row();  // from the cursor; the cursor stays

  int cursor_column() const { return cursor_column_; }
  int cursor_row() const { return cursor_row_; }
  std::uint8_t colours() const { return colours_; }
  std::uint8_t startup_colours() const { return startup_colours_; }

  const Cell& cell(int column, int row) const;
  // The characters of a row from `column`, `length` cells long (to the row's end by default).
  std::string text(int row, int column = 1, int length = columns) const;
  // The whole screen as 25 lines of 80 characters, for test failure messages.
  std::string dump() const;

 private:
  void scroll_up();

  std::array<Cell, columns * rows> cells_;
  int cursor_column_ = 1;
  int cursor_row_ = 1;
  std::uint8_t colours_;
  std::uint8_t startup_colours_;
};

}  // namespace vorbix::console
