// How the tests recognise the program's screens in a capture of the pane.
#pragma once

#include <iterator>
#include <string>

#include "driver/screen_texts.h"
#include "e2e/tmux_session.h"

namespace vorbix::testing {

inline bool cursor_at(const Capture& c, int column, int row) {
  return c.cursor_column == column && c.cursor_row == row;
}

// The first and last entries of menu_texts stand for the whole menu, so that table must not be
// empty. The cursor position is part of the test because the texts alone do not show that drawing
// has ended.
inline bool menu_waiting(const Capture& c) {
  const PlacedText& first = std::begin(menu_texts)[0];
  const PlacedText& last = std::end(menu_texts)[-1];
  return c.alternate_screen && c.shows(first.column, first.row, std::string(first.text)) &&
         c.shows(last.column, last.row, std::string(last.text)) &&
         cursor_at(c, menu_cursor_column, menu_cursor_row);
}

// Does not ask for the alternate screen, so it also serves the vt100 test.
inline bool warning_waiting(const Capture& c) {
  return c.shows(22, 22, "  Please answer 1- 6  ") && cursor_at(c, 35, 23);
}

// Holds while the name is still empty: the field starts at column 31, so after three typed letters
// the cursor is at 34 and this is false.
inline bool source_name_waiting(const Capture& c) {
  return c.alternate_screen && c.shows(10, 13, "Input filename: ") && cursor_at(c, 31, 13);
}

inline bool question_waiting(const Capture& c) {
  return c.shows(13, 16, "Do you want to change destination file name?") && cursor_at(c, 60, 16);
}

inline bool finished_waiting(const Capture& c) {
  return c.shows(25, 10, "         FINISHED          ") &&
         c.shows(25, 11, " PRESS ANY KEY TO CONTINUE ");
}

// Back on the shell's screen with the cursor showing.
inline bool terminal_given_back(const Capture& c) {
  return !c.alternate_screen && c.cursor_visible;
}

}  // namespace vorbix::testing
