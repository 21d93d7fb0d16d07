// The command line: options, and one conversion without a screen.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "convert/conversions.h"

namespace vorbix {

inline constexpr int exit_success = 0;
inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;

struct CommandLine {
  bool help = false;
  bool version = false;
  std::optional<std::string> convert;  // --convert=MODE: the batch mode, as given
  Choice choice = Choice::lower;       // the mode, once parsed
  std::optional<std::string> search;
  std::optional<std::string> replace;
  std::optional<std::string> dictionary;
  std::optional<unsigned> threads;     // --threads=N, for the menu and --convert alike
  std::vector<std::string> files;      // every argument that is no option
  std::string error;                   // a usage error, if not empty
};

// Arguments that begin with "--" are options until a "--" alone.
CommandLine parse_command_line(const std::vector<std::string>& args);

// Runs one conversion as the command line asks. Returns the exit status.
int run_batch(const CommandLine& command);

}  // namespace vorbix
