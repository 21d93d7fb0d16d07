/*
 * Extends a typed path by the bytes that its possible completions share, and lays the candidates
 * out in columns. The typed text is split at its last slash: the front names the directory to
 * read, the rest filters its entries. The sorted matches serve both for the shared addition and
 * for the list. Drawing measures names in screen cells, not bytes, and clears its rows first.
 */
#include "driver/name_completion.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "driver/home_directory.h"

namespace vorbix {

namespace fs = std::filesystem;

namespace {

// The names in `directory` that begin with `part`, a directory's with `/`.
std::vector<std::string> matching_names(const std::string& directory, std::string_view part) {
  std::vector<std::string> names;
  std::error_code error;
  fs::directory_iterator entries(directory.empty() ? "." : directory, error);
  // A directory that cannot be opened gives no matches, so the typed name simply gains nothing.
  if (error) return names;
  bool hidden_wanted = part.starts_with('.');
  for (const fs::directory_entry& entry : entries) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with(part)) continue;
    if (name.starts_with('.') && !hidden_wanted) continue;
    std::error_code ignored;
    if (entry.is_directory(ignored)) name += '/';  // follows symbolic links, as a shell does
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::size_t common_length(const std::vector<std::string>& names) {
  std::size_t length = names.front().size();
  for (const std::string& name : names) {
    // The length only shrinks from name to name, and the search also stops at the end of a shorter
    // one. "notebook/" and "notes.txt" leave 4. The list must not be empty.
    auto [a, b] = std::mismatch(names.front().begin(), names.front().begin() + static_cast<long>(length),
                                name.begin(), name.end());
    length = static_cast<std::size_t>(a - names.front().begin());
  }
  return length;
}

}  // namespace

console::Completion complete_file_name(std::string_view typed) {
  // Without a slash, a bare ~ would be looked up as a name in the current directory.
  if (typed == "~") return {"/", {"~/"}};
  std::size_t slash = typed.rfind('/');
  std::size_t part_start = slash == std::string_view::npos ? 0 : slash + 1;
  std::string_view part = typed.substr(part_start);
  console::Completion found;
  // The home directory is expanded for the lookup only; the result holds just an addition, so the
  // typed ~ stays.
  found.matches = matching_names(expand_home(typed.substr(0, part_start)), part);
  if (!found.matches.empty()) {
    // Each match begins with `part`, so the subtraction cannot wrap. With "no" typed, "notebook/"
    // and "notes.txt" add "te".
    found.addition = found.matches.front().substr(part.size(), common_length(found.matches) - part.size());
  }
  return found;
}

void clear_match_list(console::Screen& screen) {
  for (int row = match_list_first_row; row <= match_list_last_row; ++row) {
    screen.move(1, row);
    screen.clear_to_end_of_row();
  }
}

namespace {

// The longest beginning of `name` that takes at most `width` cells, cut
// between characters.
std::string_view cut_to_width(const console::Screen& screen, std::string_view name, int width) {
  std::size_t length = 0;
  int used = 0;
  while (length < name.size()) {
    console::TextUnit unit = console::first_unit(name.substr(length), screen.text_mode());
    used += console::cell_width(unit, screen.text_mode());
    // Tested before the unit is counted, so a wide character that would cross the limit is left
    // out whole.
    if (used > width) break;
    length += unit.length;
  }
  return name.substr(0, length);
}

}  // namespace

void draw_match_list(console::Screen& screen, const std::vector<std::string>& matches) {
  clear_match_list(screen);
  if (matches.empty()) return;
  constexpr int list_rows = match_list_last_row - match_list_first_row + 1;
  std::size_t longest = 0;
  for (const std::string& m : matches) {
    longest = std::max(longest, static_cast<std::size_t>(screen.width_of(m)));
  }
  // The cap keeps at least one column per row, so the divisions by `per_row` are never by zero.
  int width = static_cast<int>(std::min<std::size_t>(longest + 2, console::columns));
  int per_row = console::columns / width;
  std::size_t places = static_cast<std::size_t>(per_row * list_rows);
  auto column_of = [&](std::size_t place) { return 1 + static_cast<int>(place % per_row) * width; };
  auto row_of = [&](std::size_t place) { return match_list_first_row + static_cast<int>(place / per_row); };

  std::size_t shown = std::min(matches.size(), places);
  std::string more;
  if (matches.size() > places) {
    // Give up places at the end until "and N more" fits on the last row.
    for (shown = places - 1;; --shown) {
      // With 16 places and 20 matches the first try shows 15 names and "and 5 more"; each step
      // back raises the number left over.
      more = "and " + std::to_string(matches.size() - shown) + " more";
      if (column_of(shown) + static_cast<int>(more.size()) - 1 <= console::columns) break;
    }
  }
  for (std::size_t i = 0; i < shown; ++i) {
    screen.move(column_of(i), row_of(i));
    screen.write(cut_to_width(screen, matches[i], width - 1));
  }
  if (!more.empty()) {
    screen.move(column_of(shown), row_of(shown));
    screen.write(more);
  }
}

}  // namespace vorbix
