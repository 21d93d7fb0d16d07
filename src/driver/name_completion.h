// Tab in a name field: the typed name completed against the file system, as
// a shell completes it, and the list of matches on the file screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/line_input.h"
#include "console/screen.h"

namespace vorbix {

// Completes the last part of `typed` (after its last `/`) with the names in
// the directory before it, `~/` read as the home directory. A directory's
// match ends with `/`. Names that begin with a full stop match only when the
// typed part does too. Matches are sorted.
console::Completion complete_file_name(std::string_view typed);

// The free rows under the file screen's question that hold the list.
inline constexpr int match_list_first_row = 18;
inline constexpr int match_list_last_row = 21;

// Lists `matches` in columns on the free rows in the colours in force: as
// many as fit, the last place then saying how many more there are.
void draw_match_list(console::Screen& screen, const std::vector<std::string>& matches);
void clear_match_list(console::Screen& screen);

}  // namespace vorbix
