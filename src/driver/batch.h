// The command line's conversions, without a screen.
#pragma once

#include "driver/command_line.h"

namespace vorbix {

// Runs the conversions the command line asks for: one file to another, or
// many files into a directory or in place. Returns the exit status: 1 if
// any file failed.
int run_batch(const CommandLine& command);

}  // namespace vorbix
