#include "console/line_input.h"

namespace vorbix::console {

namespace {

// The field starts where the cursor stood; positions inside it wrap like the
// screen's own writing does.
struct Field {
  Screen& screen;
  int start_column;
  int start_row;

  void place_cursor(std::size_t offset) const {
    long cell = (start_row - 1L) * columns + (start_column - 1L) + static_cast<long>(offset);
    long row = cell / columns + 1;
    if (row > rows) row = rows;
    screen.move(static_cast<int>(cell % columns) + 1, static_cast<int>(row));
  }

  // Redraws the text from `from` on, blanking what a shorter text left behind.
  void redraw(const std::string& text, std::size_t from, std::size_t old_length) const {
    place_cursor(from);
    screen.write(std::string_view(text).substr(from));
    if (old_length > text.size()) screen.write(std::string(old_length - text.size(), ' '));
  }
};

bool is_stored_byte(unsigned char code) { return code >= 32 && code != 127; }

}  // namespace

std::string read_line(Console& console, std::size_t limit) {
  Field field{console.screen, console.screen.cursor_column(), console.screen.cursor_row()};
  std::string text;
  std::size_t at = 0;
  for (;;) {
    field.place_cursor(at);
    unsigned char code = console.read_key();
    if (code == key::enter) return text;
    std::size_t old_length = text.size();
    if (code == key::extended_key) {
      switch (console.read_key()) {
        case key::left: if (at > 0) --at; break;
        case key::right: if (at < text.size()) ++at; break;
        case key::home: at = 0; break;
        case key::end: at = text.size(); break;
        case key::del:
          if (at < text.size()) {
            text.erase(at, 1);
            field.redraw(text, at, old_length);
          }
          break;
        default: break;
      }
    } else if (code == key::backspace) {
      if (at > 0) {
        text.erase(--at, 1);
        field.redraw(text, at, old_length);
      }
    } else if (is_stored_byte(code)) {
      if (text.size() >= limit) {
        console.beep();
        continue;
      }
      text.insert(at, 1, static_cast<char>(code));
      field.redraw(text, at, old_length);
      ++at;
    }
  }
}

}  // namespace vorbix::console
