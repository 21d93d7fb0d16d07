// The texts of the menu screen at their places: the one table that the menu
// draws from and that the tests check the screen against.
#pragma once

#include <string_view>

namespace vorbix {

struct PlacedText {
  int column, row;
  std::string_view text;
};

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

// Where the cursor waits for the choice.
inline constexpr int menu_cursor_column = 40;
inline constexpr int menu_cursor_row = 22;

}  // namespace vorbix
