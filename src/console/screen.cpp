#include "console/screen.h"

#include <algorithm>
#include <cassert>

namespace vorbix::console {

namespace {
int index_of(int column, int row) { return (row - 1) * columns + (column - 1); }
}  // namespace

Screen::Screen(std::uint8_t startup_colours)
    : colours_(startup_colours), startup_colours_(startup_colours & 0x7F) {
  cells_.fill(Cell{' ', startup_colours_});
  colours_ = startup_colours_;
}

void Screen::set_text_colour(int colour) {
  colours_ = static_cast<std::uint8_t>((colours_ & 0x70) | (colour & 0x8F));
}

void Screen::set_background(int colour) {
  colours_ = static_cast<std::uint8_t>((colours_ & 0x8F) | ((colour & 0x07) << 4));
}

void Screen::high_intensity() { colours_ |= 0x08; }

void Screen::restore_startup_colours() { colours_ = startup_colours_; }

void Screen::set_white_on_blue() {
  set_background(1);
  set_text_colour(15);
}

void Screen::move(int column, int row) {
  if (column < 1 || column > columns || row < 1 || row > rows) return;
  cursor_column_ = column;
  cursor_row_ = row;
}

void Screen::write(std::string_view text) {
  for (char c : text) {
    cells_[index_of(cursor_column_, cursor_row_)] = Cell{static_cast<unsigned char>(c), colours_};
    if (++cursor_column_ > columns) {
      cursor_column_ = 1;
      if (++cursor_row_ > rows) {
        scroll_up();
        cursor_row_ = rows;
      }
    }
  }
}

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
  auto first = cells_.begin() + index_of(cursor_column_, cursor_row_);
  auto last = cells_.begin() + index_of(columns, cursor_row_) + 1;
  std::fill(first, last, Cell{' ', colours_});
}

const Cell& Screen::cell(int column, int row) const {
  assert(column >= 1 && column <= columns && row >= 1 && row <= rows);
  return cells_[index_of(column, row)];
}

std::string Screen::text(int row, int column, int length) const {
  std::string out;
  for (int c = column; c < column + length && c <= columns; ++c) out += static_cast<char>(cell(c, row).ch);
  return out;
}

std::string Screen::dump() const {
  std::string out;
  for (int r = 1; r <= rows; ++r) out += text(r) + '\n';
  return out;
}

}  // namespace vorbix::console
