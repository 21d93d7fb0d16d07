// Settling the source and destination names of one pass: from the command
// line on the first turn, typed on the file screen otherwise.
#pragma once

#include <string>
#include <vector>

#include "console/console.h"
#include "console/line_input.h"

namespace vorbix {

// Draws the file screen.
void screen2(console::Console& console);

// Fills `infile` and `outfile` with two names that are not the same name.
// `count` is the number of command-line words (the program's name
// included) on the first turn, 0 afterwards; `args` are the file names
// given on the command line. Typed names go into `names`, and Up and Down
// bring them back. Returns true with the file screen showing, or false when
// Escape left a name field or the question: then no name stands.
bool select_files(console::Console& console, int count, const std::vector<std::string>& args,
                  std::string& infile, std::string& outfile, console::History* names = nullptr);

}  // namespace vorbix
