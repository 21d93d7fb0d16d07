// Search and replace within one line.
#pragma once

#include <string>
#include <string_view>

namespace vorbix {

// Replaces every occurrence of `search` in `line`, left to right, without
// overlap, never searching inserted text. Exact and case-sensitive. An empty
// `search` leaves the line as it is. `temp` is a work buffer kept by the
// caller so that its capacity is reused from line to line.
// The same over any text, written into `temp`: false, and `temp` left
// alone, when `search` does not occur (or is empty).
bool replace_into(std::string_view text, std::string_view search, std::string_view replacement,
                  std::string& temp);

// Whether `search` (not empty) occurs in `line` at all.
bool occurs(std::string_view line, std::string_view search);

void replace(std::string& line, std::string_view search, std::string_view replacement,
             std::string& temp);

}  // namespace vorbix
