// Search and replace within one line, or within a run of whole lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorbix {

// Replaces every occurrence of `search` in `text`, left to right, without
// overlap, never searching inserted text. Exact and case-sensitive. The new
// text is written into `temp`, a work buffer kept by the caller so that its
// room is reused from call to call: its size is only ever grown, and the
// result is a view of its first bytes, valid until `temp` is next used.
// Nothing, and `temp` left alone, when `search` does not occur (or is empty):
// the text then stays as it is.
std::optional<std::string_view> replace_into(std::string_view text, std::string_view search,
                                             std::string_view replacement, std::string& temp);

// Whether `search` (not empty) occurs in `line` at all.
bool occurs(std::string_view line, std::string_view search);

// The same as replace_into, the line changed in place. An empty `search`
// leaves the line as it is.
void replace(std::string& line, std::string_view search, std::string_view replacement,
             std::string& temp);

}  // namespace vorbix
