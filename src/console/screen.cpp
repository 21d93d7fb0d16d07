/*
 * Keeps the cell grid, cursor and current colours in memory, and works out how text falls into
 * cells. Written text is split by first_unit, measured by cell_width and stored through put, which
 * also moves the cursor and scrolls. cell_after and width_of repeat that measuring without storing
 * anything, so their rules must change together with write. Reading back goes through cell and
 * text, while glyph_of picks what a stored cell looks like.
 */
#include "console/screen.h"

#include <wchar.h>

#include <algorithm>
#include <cassert>

namespace vorbix::console {

namespace {

// Column 1, row 1 gives 0; column 80, row 25 gives 1999, the last cell.
int index_of(int column, int row) { return (row - 1) * columns + (column - 1); }

constexpr char32_t replacement_character = 0xFFFD;

// The C library's width, which the terminal's drawing uses too: -1 for a
// character without a glyph, 0 for one that combines with the one before.
int terminal_width(char32_t ch) { return ::wcwidth(static_cast<wchar_t>(ch)); }

}  // namespace

char32_t glyph_of(const Cell& cell, TextMode mode) {
  switch (cell.kind) {
    case CellKind::continuation:
      return 0;
    case CellKind::byte:
      return mode == TextMode::utf8 ? replacement_character : U'?';
    case CellKind::character:
      break;
  }
  // ASCII is settled without wcwidth: 0x1B and 0x7F both show as a question mark.
  if (cell.ch < 0x80) return (cell.ch >= 0x20 && cell.ch < 0x7F) ? cell.ch : U'?';
  if (mode == TextMode::bytes) return U'?';
  // A combining character (width 0) gets a cell of its own here, so it is replaced as well.
  return terminal_width(cell.ch) > 0 ? cell.ch : replacement_character;
}

// Widths 0 and -1 count as 1, so each unit moves the cursor on.
int cell_width(const TextUnit& unit, TextMode mode) {
  if (mode == TextMode::bytes || !unit.is_character || unit.ch < 0x80) return 1;
  return terminal_width(unit.ch) == 2 ? 2 : 1;
}

// The blink bit is dropped from the startup colours: 0x87 becomes 0x07.
Screen::Screen(std::uint8_t startup_colours, TextMode mode)
    : colours_(startup_colours), startup_colours_(startup_colours & 0x7F), mode_(mode) {
  cells_.fill(Cell{' ', startup_colours_});
  colours_ = startup_colours_;
}

// Bits 4-6 stay, but blink is replaced: a colour without 0x80 turns it off.
void Screen::set_text_colour(int colour) {
  colours_ = static_cast<std::uint8_t>((colours_ & 0x70) | (colour & 0x8F));
}

void Screen::set_background(int colour) {
  colours_ = static_cast<std::uint8_t>((colours_ & 0x8F) | ((colour & 0x07) << 4));
}

void Screen::high_intensity() { colours_ |= 0x08; }

void Screen::restore_startup_colours() { colours_ = startup_colours_; }

// From 0x07 the background makes 0x17, then the text colour 0x1F.
void Screen::set_white_on_blue() {
  set_background(1);
  set_text_colour(15);
}

// Ignoring bad positions keeps the cursor on a real cell, which put relies on to index the grid.
void Screen::move(int column, int row) {
  if (column < 1 || column > columns || row < 1 || row > rows) return;
  cursor_column_ = column;
  cursor_row_ = row;
}

void Screen::write(std::string_view text) {
  while (!text.empty()) {
    TextUnit unit = first_unit(text, mode_);
    text.remove_prefix(unit.length);
    if (!unit.is_character) {
      put(Cell{unit.ch, colours_, CellKind::byte});
    } else if (cell_width(unit, mode_) == 2) {
      // A space fills column 80, so that both halves land together on the next row.
      if (cursor_column_ == columns) put(Cell{' ', colours_});
      put(Cell{unit.ch, colours_});
      put(Cell{0, colours_, CellKind::continuation});
    } else {
      put(Cell{unit.ch, colours_});
    }
  }
}

// The cell keeps its own attribute, so its background does not change.
void Screen::blank(std::size_t index) { cells_[index] = Cell{' ', cells_[index].attr}; }

// A double-width character's halves go together: writing over either one
// leaves the other blank, as a terminal does.
void Screen::put(Cell cell) {
  auto index = static_cast<std::size_t>(index_of(cursor_column_, cursor_row_));
  if (cell.kind != CellKind::continuation && cells_[index].kind == CellKind::continuation &&
      index > 0) {
    blank(index - 1);
  }
  if (index + 1 < cells_.size() && cells_[index + 1].kind == CellKind::continuation) {
    blank(index + 1);
  }
  cells_[index] = cell;
  advance_cursor();
}

// The wrap happens at once: writing column 80 of row 25 scrolls and leaves the cursor at column 1
// of row 25.
void Screen::advance_cursor() {
  if (++cursor_column_ > columns) {
    cursor_column_ = 1;
    if (++cursor_row_ > rows) {
      scroll_up();
      cursor_row_ = rows;
    }
  }
}

// The forward copy may overlap because it moves cells towards the start. The new bottom row takes
// the current colours.
void Screen::scroll_up() {
  std::copy(cells_.begin() + columns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - columns, cells_.end(), Cell{' ', colours_});
}

void Screen::clear() {
  cells_.fill(Cell{' ', colours_});
  cursor_column_ = 1;
  cursor_row_ = 1;
}

void Screen::clear_to_end_of_row() {
  auto first = static_cast<std::size_t>(index_of(cursor_column_, cursor_row_));
  // With the cursor on a right half, the left half lies outside the cleared range and would be
  // stranded.
  if (cells_[first].kind == CellKind::continuation && first > 0) blank(first - 1);
  auto last = static_cast<std::size_t>(index_of(columns, cursor_row_)) + 1;
  std::fill(cells_.begin() + static_cast<long>(first), cells_.begin() + static_cast<long>(last),
            Cell{' ', colours_});
}

const Cell& Screen::cell(int column, int row) const {
  assert(column >= 1 && column <= columns && row >= 1 && row <= rows);
  return cells_[static_cast<std::size_t>(index_of(column, row))];
}

// A right half adds nothing, so a range that begins on one omits that character.
std::string Screen::text(int row, int column, int length) const {
  std::string out;
  for (int c = column; c < column + length && c <= columns; ++c) {
    const Cell& at = cell(c, row);
    if (at.kind == CellKind::byte) {
      out += static_cast<char>(at.ch);
    } else if (at.kind == CellKind::character) {
      append_utf8(out, at.ch);
    }
  }
  return out;
}

long Screen::cell_after(long cell, std::string_view text) const {
  while (!text.empty()) {
    TextUnit unit = first_unit(text, mode_);
    text.remove_prefix(unit.length);
    int width = cell_width(unit, mode_);
    // The same skip as in write: a double-width character from cell 79 moves to 80 and ends at 82.
    if (width == 2 && cell % columns == columns - 1) ++cell;
    cell += width;
  }
  return cell;
}

int Screen::width_of(std::string_view text) const {
  int width = 0;
  while (!text.empty()) {
    TextUnit unit = first_unit(text, mode_);
    text.remove_prefix(unit.length);
    width += cell_width(unit, mode_);
  }
  return width;
}

std::string Screen::dump() const {
  std::string out;
  for (int r = 1; r <= rows; ++r) out += text(r) + '\n';
  return out;
}

}  // namespace vorbix::console
