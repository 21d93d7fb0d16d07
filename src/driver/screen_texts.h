// The texts of the screens at their places: the tables that the screens
// are drawn from and that the tests check them against.
#pragma once

#include <span>
#include <string_view>

#include "console/screen.h"

namespace vorbix {

struct PlacedText {
  int column, row;
  std::string_view text;
};

// Writes each text at its place, in the colours in force.
inline void write_texts(console::Screen& s, std::span<const PlacedText> texts) {
  for (const PlacedText& t : texts) {
    s.move(t.column, t.row);
    s.write(t.text);
  }
}

inline constexpr PlacedText menu_texts[] = {
    {25, 7, "Welcome to Vorbix - Version 1.0"},
    {21, 8, "Please indicate your choice by pressing"},
    {29, 9, "the appropriate number."},
    {20, 12, "1. Make sentences have initial caps. "},
    {20, 13, "2. Search and replace characters. "},
    {20, 14, "3. Convert names to proper case. "},
    {20, 15, "4. Convert all text to lower case. "},
    {20, 16, "5. Convert all text to upper case. "},
    {20, 18, "6. Exit to DOS. "},
};

// The file screen, drawn before the names are known or typed.
inline constexpr PlacedText file_screen_texts[] = {
    {14, 7, " Vorbix  - Version 1.0 - The case conversion utility"},
    {10, 13, "Input filename: "},
    {10, 14, "Output filename: "},
};

// Where the cursor waits for the choice.
inline constexpr int menu_cursor_column = 40;
inline constexpr int menu_cursor_row = 22;

}  // namespace vorbix
