// Search and replace within one line: the plain algorithm, which defines
// the bytes. The fast rewrite of a run of many lines (replace_fast.h) must
// give the same bytes.
#pragma once

#include <string>
#include <string_view>

namespace vorbix {

// Replaces every occurrence of `search` in `line`, left to right, without
// overlap, never searching inserted text. Exact and case-sensitive. The new
// line is built in `temp`, a work buffer kept by the caller so that its
// room is reused from call to call, and then copied back. An empty `search`
// leaves the line as it is.
void replace(std::string& line, std::string_view search, std::string_view replacement,
             std::string& temp);

// Whether `search` (not empty) occurs in `line` at all.
bool occurs(std::string_view line, std::string_view search);

}  // namespace vorbix
