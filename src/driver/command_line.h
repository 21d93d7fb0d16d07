// The command line's options and names, parsed as getopt_long parses them:
// long options with "=VALUE" or the next word, unambiguous abbreviations,
// short forms, options and names in any order, "--" ending the options.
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
  std::optional<std::string> output_dir;  // -o DIR: every file to DIR under its own name
  bool in_place = false;                  // -i: every file replaced by its conversion
  bool force = false;                     // in place even for a file of several hard links
  bool quiet = false;                     // no line for a file that fails
  bool progress = false;                  // a progress line on a terminal's standard error
  std::optional<std::string> threads_given;  // --threads=N as typed
  std::optional<unsigned> threads;        // N, once checked: for the menu and --convert alike
  std::optional<std::string> rules_given;    // --rules=classic|modern as typed
  Rules rules = Rules::classic();            // once checked: for the menu and --convert alike
  std::optional<std::string> encoding_given; // --encoding=NAME as typed
  Encoding encoding;                         // once checked: for the menu and --convert alike
  std::vector<std::string> files;         // every argument that is no option
  std::string error;                      // a usage error, if not empty
};

CommandLine parse_command_line(const std::vector<std::string>& args);

// The options for --help, one line each.
std::string option_help();

}  // namespace vorbix
