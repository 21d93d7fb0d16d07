// The menu loop: the interactive program.
#pragma once

#include <string>
#include <vector>

#include "console/console.h"
#include "convert/encoding.h"
#include "convert/rules.h"

namespace vorbix {

// Draws the menu screen, reads one key and returns it.
unsigned char screen(console::Console& console);

// Runs the menu loop until choice 6 and returns the exit status (1).
// `args` are the file names given on the command line. Throws
// console::KeyboardEnded when the keyboard input ends. `threads`: how many
// a pass may use; `rules`: those of sentence and proper case; `encoding`:
// the text's.
int run_menu(console::Console& console, const std::vector<std::string>& args, unsigned threads = 1,
             const Rules& rules = Rules::classic(), const Encoding& encoding = Encoding());

}  // namespace vorbix
