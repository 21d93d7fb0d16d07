// Line input with echo and editing at the cursor, as the file names and the
// search strings are typed.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace vorbix::console {

inline constexpr std::size_t file_name_limit = 163;
inline constexpr std::size_t search_string_limit = 1023;

// The lines ended with Enter in one kind of field, oldest first.
class History {
 public:
  // An empty line, or a repeat of the newest, is not kept.
  void add(const std::string& line);
  std::size_t size() const { return lines_.size(); }
  const std::string& at(std::size_t index) const { return lines_[index]; }

 private:
  std::vector<std::string> lines_;
};

// What Tab found for the text before the cursor.
struct Completion {
  std::string addition;              // goes in at the cursor: the matches' common rest
  std::vector<std::string> matches;  // every match, as a list shows it
};

struct LineOptions {
  std::size_t limit = file_name_limit;
  // Up and Down step through it; a line ended with Enter is added.
  History* history = nullptr;
  // Tab completes with `complete`; a second Tab that can add nothing hands
  // the matches to `list_matches`. Without `complete`, Tab is stored as a
  // byte when `tab_is_text`, and ignored otherwise.
  std::function<Completion(std::string_view before_cursor)> complete;
  std::function<void(const std::vector<std::string>&)> list_matches;
  bool tab_is_text = false;
  // Escape abandons the line; otherwise it is ignored.
  bool escape_leaves = false;
  // Enter clears the rest of the row after the text, so an older text that
  // was typed over does not stay in view.
  bool clear_rest_on_enter = false;
};

// Reads a line at the cursor: printable keys insert at the cursor; Backspace,
// Delete, Left, Right, Home and End edit; Up and Down, Tab and Escape as the
// options say; Enter ends the line and is not stored. In a UTF-8 terminal the
// bytes of a typed character go in together, and the edits step over whole
// characters. A key that would make the line longer than `limit` bytes is
// refused with a beep, a character's bytes all together. No value: the
// line was abandoned with Escape. Throws KeyboardEnded when the input ends.
std::optional<std::string> edit_line(Console& console, const LineOptions& options);

// edit_line with only a limit: Escape, Up, Down and Tab do nothing.
std::string read_line(Console& console, std::size_t limit);

}  // namespace vorbix::console
