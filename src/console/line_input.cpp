#include "console/line_input.h"

#include <utility>

namespace vorbix::console {

void History::add(const std::string& line) {
  if (line.empty() || (!lines_.empty() && lines_.back() == line)) return;
  lines_.push_back(line);
}

namespace {

// The field starts where the cursor stood; positions inside it wrap like the
// screen's own writing does.
struct Field {
  Screen& screen;
  int start_column;
  int start_row;

  // The cell where the first `length` bytes of `text` end.
  long cell_after(std::string_view text, std::size_t length) const {
    long start = (start_row - 1L) * columns + (start_column - 1L);
    return screen.cell_after(start, text.substr(0, length));
  }

  void place_cursor(std::string_view text, std::size_t offset) const {
    long cell = cell_after(text, offset);
    long row = cell / columns + 1;
    if (row > rows) row = rows;
    screen.move(static_cast<int>(cell % columns) + 1, static_cast<int>(row));
  }

  // Redraws the text from byte `from` on, blanking what the old text, which
  // ended in cell `old_end`, left behind.
  void redraw(const std::string& text, std::size_t from, long old_end) const {
    place_cursor(text, from);
    screen.write(std::string_view(text).substr(from));
    long new_end = cell_after(text, text.size());
    if (old_end > new_end) screen.write(std::string(static_cast<std::size_t>(old_end - new_end), ' '));
  }
};

// The text being typed and the cursor in it, the cursor a byte offset that
// always lies between two of the screen's units (whole characters in UTF-8,
// bytes otherwise). Every edit goes through these few functions.
class EditedLine {
 public:
  EditedLine(Field field, std::size_t limit) : field_(field), limit_(limit) {}

  const std::string& text() const { return text_; }
  std::string_view before_cursor() const { return std::string_view(text_).substr(0, at_); }
  void show_cursor() const { field_.place_cursor(text_, at_); }

  // False, and nothing inserted, when the text would pass the limit.
  bool insert(std::string_view bytes) {
    if (text_.size() + bytes.size() > limit_) return false;
    long old_end = end_cell();
    text_.insert(at_, bytes);
    field_.redraw(text_, redraw_from(at_), old_end);
    at_ = boundary_at_or_after(at_ + bytes.size());
    return true;
  }
  void erase_before_cursor() {
    if (at_ == 0) return;
    at_ = boundary_at_or_before(at_ - 1);
    erase_at_cursor();
  }
  void erase_at_cursor() {
    if (at_ >= text_.size()) return;
    long old_end = end_cell();
    text_.erase(at_, unit_length_at(at_));
    field_.redraw(text_, redraw_from(at_), old_end);
    at_ = boundary_at_or_before(at_);
  }
  void cursor_left() { if (at_ > 0) at_ = boundary_at_or_before(at_ - 1); }
  void cursor_right() { if (at_ < text_.size()) at_ += unit_length_at(at_); }
  void cursor_home() { at_ = 0; }
  void cursor_end() { at_ = text_.size(); }

  // The whole text replaced, the cursor at its end: a line from the history.
  void replace_all(std::string text) {
    long old_end = end_cell();
    text_ = std::move(text);
    field_.redraw(text_, 0, old_end);
    at_ = text_.size();
  }
  void clear_rest_of_row() const {
    field_.place_cursor(text_, text_.size());
    field_.screen.clear_to_end_of_row();
  }

 private:
  TextMode mode() const { return field_.screen.text_mode(); }
  long end_cell() const { return field_.cell_after(text_, text_.size()); }
  std::size_t unit_length_at(std::size_t at) const {
    return first_unit(std::string_view(text_).substr(at), mode()).length;
  }
  // Units are found from the start, as the screen finds them; a line is
  // short enough for that.
  std::size_t boundary_at_or_before(std::size_t at) const {
    std::size_t boundary = 0;
    for (std::size_t next = 0; next <= at && next < text_.size(); next += unit_length_at(next)) {
      boundary = next;
    }
    return at >= text_.size() ? text_.size() : boundary;
  }
  std::size_t boundary_at_or_after(std::size_t at) const {
    std::size_t next = 0;
    while (next < at && next < text_.size()) next += unit_length_at(next);
    return next;
  }
  // Where the screen must be redrawn from after the text changed at `at`.
  // In UTF-8 the unfinished start of a character just before it may now be
  // finished by the bytes after it (typed or left by an erase apart), so
  // the redraw starts at the unit that holds the byte three before.
  std::size_t redraw_from(std::size_t at) const {
    if (mode() == TextMode::bytes) return at;
    return boundary_at_or_before(at >= 3 ? at - 3 : 0);
  }

  Field field_;
  std::size_t limit_;
  std::string text_;
  std::size_t at_ = 0;
};

// Where Up and Down stand in a history; the line that was being typed when
// stepping began is kept, and Down past the newest line brings it back.
class HistoryStep {
 public:
  explicit HistoryStep(const History* history)
      : history_(history), index_(history ? history->size() : 0) {}

  std::optional<std::string> older(const std::string& current) {
    if (history_ == nullptr || index_ == 0) return std::nullopt;
    if (index_ == history_->size()) kept_ = current;
    return history_->at(--index_);
  }
  std::optional<std::string> newer() {
    if (history_ == nullptr || index_ >= history_->size()) return std::nullopt;
    ++index_;
    return index_ == history_->size() ? kept_ : history_->at(index_);
  }

 private:
  const History* history_;
  std::size_t index_;
  std::string kept_;
};

bool is_stored_byte(unsigned char code) { return code >= 32 && code != 127; }

// A Tab: a unique match or a common beginning goes in; several matches
// beep the first time and are listed when a second Tab can add nothing.
void complete_at_cursor(Console& console, EditedLine& line, const LineOptions& options,
                        bool after_tab) {
  Completion found = options.complete(line.before_cursor());
  // The matches may share only the first bytes of a character.
  found.addition = std::string(whole_units(found.addition, console.screen.text_mode()));
  if (found.matches.empty()) {
    console.beep();
  } else if (!found.addition.empty()) {
    if (!line.insert(found.addition) || found.matches.size() > 1) console.beep();
  } else if (found.matches.size() > 1) {
    if (after_tab && options.list_matches) {
      options.list_matches(found.matches);
    } else {
      console.beep();
    }
  }
}

void handle_extended_key(unsigned char scan_code, EditedLine& line, HistoryStep& history) {
  switch (scan_code) {
    case key::left: line.cursor_left(); break;
    case key::right: line.cursor_right(); break;
    case key::home: line.cursor_home(); break;
    case key::end: line.cursor_end(); break;
    case key::del: line.erase_at_cursor(); break;
    case key::up:
      if (auto older = history.older(line.text())) line.replace_all(*older);
      break;
    case key::down:
      if (auto newer = history.newer()) line.replace_all(*newer);
      break;
    default: break;
  }
}

// The keys of one typed character. A UTF-8 terminal sends a character as its
// bytes, one key code each: the first says how many follow. A code that is
// no continuation byte ends the character early; it is handed back in
// `next`, and the bytes before it go in as they came.
constexpr int no_key = -1;
std::string read_character(Console& console, unsigned char first, int& next) {
  std::string bytes(1, static_cast<char>(first));
  if (console.screen.text_mode() != TextMode::utf8) return bytes;
  for (std::size_t length = utf8_sequence_length(first); bytes.size() < length;) {
    unsigned char code = console.read_key();
    if (!is_utf8_continuation(code)) {
      next = code;
      break;
    }
    bytes += static_cast<char>(code);
  }
  return bytes;
}

}  // namespace

std::optional<std::string> edit_line(Console& console, const LineOptions& options) {
  EditedLine line(Field{console.screen, console.screen.cursor_column(), console.screen.cursor_row()},
                  options.limit);
  HistoryStep history(options.history);
  bool after_tab = false;
  int next = no_key;
  for (;;) {
    line.show_cursor();
    unsigned char code = next != no_key ? static_cast<unsigned char>(next) : console.read_key();
    next = no_key;
    bool is_tab = code == key::tab;
    if (code == key::enter) {
      if (options.clear_rest_on_enter) line.clear_rest_of_row();
      if (options.history) options.history->add(line.text());
      return line.text();
    }
    if (code == key::escape && options.escape_leaves) return std::nullopt;
    if (code == key::extended_key) {
      handle_extended_key(console.read_key(), line, history);
    } else if (is_tab && options.complete) {
      complete_at_cursor(console, line, options, after_tab);
    } else if (code == key::backspace) {
      line.erase_before_cursor();
    } else if (is_stored_byte(code) || (is_tab && options.tab_is_text)) {
      // A character that would pass the limit is refused whole.
      if (!line.insert(read_character(console, code, next))) console.beep();
    }
    after_tab = is_tab;
  }
}

std::string read_line(Console& console, std::size_t limit) {
  LineOptions options;
  options.limit = limit;
  return *edit_line(console, options);
}

}  // namespace vorbix::console
