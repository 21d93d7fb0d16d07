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

// The text being typed and the cursor in it, both counted in bytes. Every
// edit goes through these few functions, so that editing whole characters
// instead of bytes is a change to this class alone.
class EditedLine {
 public:
  EditedLine(Field field, std::size_t limit) : field_(field), limit_(limit) {}

  const std::string& text() const { return text_; }
  std::string_view before_cursor() const { return std::string_view(text_).substr(0, at_); }
  void show_cursor() const { field_.place_cursor(at_); }

  // False, and nothing inserted, when the text would pass the limit.
  bool insert(std::string_view bytes) {
    if (text_.size() + bytes.size() > limit_) return false;
    std::size_t old_length = text_.size();
    text_.insert(at_, bytes);
    field_.redraw(text_, at_, old_length);
    at_ += bytes.size();
    return true;
  }
  void erase_before_cursor() {
    if (at_ == 0) return;
    --at_;
    erase_at_cursor();
  }
  void erase_at_cursor() {
    if (at_ >= text_.size()) return;
    std::size_t old_length = text_.size();
    text_.erase(at_, 1);
    field_.redraw(text_, at_, old_length);
  }
  void cursor_left() { if (at_ > 0) --at_; }
  void cursor_right() { if (at_ < text_.size()) ++at_; }
  void cursor_home() { at_ = 0; }
  void cursor_end() { at_ = text_.size(); }

  // The whole text replaced, the cursor at its end: a line from the history.
  void replace_all(std::string text) {
    std::size_t old_length = text_.size();
    text_ = std::move(text);
    field_.redraw(text_, 0, old_length);
    at_ = text_.size();
  }
  void clear_rest_of_row() const {
    field_.place_cursor(text_.size());
    field_.screen.clear_to_end_of_row();
  }

 private:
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

}  // namespace

std::optional<std::string> edit_line(Console& console, const LineOptions& options) {
  EditedLine line(Field{console.screen, console.screen.cursor_column(), console.screen.cursor_row()},
                  options.limit);
  HistoryStep history(options.history);
  bool after_tab = false;
  for (;;) {
    line.show_cursor();
    unsigned char code = console.read_key();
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
      if (!line.insert(std::string(1, static_cast<char>(code)))) console.beep();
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
