// Line input with echo and editing at the cursor, as the file names and the
// search strings are typed.
#pragma once

#include <cstddef>
#include <string>

#include "console/console.h"

namespace vorbix::console {

inline constexpr std::size_t file_name_limit = 163;
inline constexpr std::size_t search_string_limit = 1023;

// Reads a line at the cursor: printable keys insert at the cursor; Backspace,
// Delete, Left, Right, Home and End edit; Enter ends the line and is not
// stored. A key that would make the line longer than `limit` bytes is refused
// with a beep. Throws KeyboardEnded when the input ends.
std::string read_line(Console& console, std::size_t limit);

}  // namespace vorbix::console
