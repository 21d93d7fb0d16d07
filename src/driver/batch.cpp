#include "driver/batch.h"

#include <cstdio>
#include <unistd.h>

#include "convert/conversions.h"
#include "convert/pass.h"
#include "driver/getpath.h"
#include "driver/same_file.h"

namespace vorbix {

namespace {

bool take_value(const std::string& arg, std::string_view name, std::optional<std::string>& value) {
  std::string prefix = "--" + std::string(name) + "=";
  if (arg.compare(0, prefix.size(), prefix) != 0) return false;
  value = arg.substr(prefix.size());
  return true;
}

// A whole number from 1 to 64, nothing else.
std::optional<unsigned> thread_count(const std::string& text) {
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  unsigned n = static_cast<unsigned>(std::stoul(text));
  if (n < 1 || n > 64) return std::nullopt;
  return n;
}

void report(const std::string& text) { std::fprintf(stderr, "vorbix: %s\n", text.c_str()); }

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine command;
  bool options_ended = false;
  for (const std::string& arg : args) {
    if (options_ended || arg.compare(0, 2, "--") != 0) {
      command.files.push_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "--help") {
      command.help = true;
    } else if (arg == "--version") {
      command.version = true;
    } else if (std::optional<std::string> threads; take_value(arg, "threads", threads)) {
      command.threads = thread_count(*threads);
      if (!command.threads) {
        command.error = "--threads needs a whole number from 1 to 64: " + arg;
        return command;
      }
    } else if (!take_value(arg, "convert", command.convert) &&
               !take_value(arg, "search", command.search) &&
               !take_value(arg, "replace", command.replace) &&
               !take_value(arg, "dictionary", command.dictionary)) {
      command.error = "unknown option: " + arg;
      return command;
    }
  }
  if (command.help || command.version) return command;
  if (!command.convert) {
    if (command.search || command.replace || command.dictionary)
      command.error = "--search, --replace and --dictionary need --convert";
    return command;
  }
  std::optional<Choice> choice = parse_choice(*command.convert);
  if (choice) command.choice = *choice;
  if (!choice) {
    command.error = "unknown conversion: " + *command.convert;
  } else if (command.files.empty() || command.files.size() > 2) {
    command.error = "give a source file and at most one destination";
  } else if (*choice == Choice::replace && (!command.search || command.search->empty())) {
    command.error = "--convert=replace needs a non-empty --search=TEXT";
  } else if (*choice == Choice::replace && !command.replace) {
    command.error = "--convert=replace needs --replace=TEXT (it may be empty)";
  } else if (*choice != Choice::replace && (command.search || command.replace)) {
    command.error = "--search and --replace go with --convert=replace";
  } else if (*choice != Choice::proper && command.dictionary) {
    command.error = "--dictionary goes with --convert=proper";
  }
  return command;
}

int run_batch(const CommandLine& command) {
  PassFiles files;
  files.source = command.files[0];
  if (command.files.size() == 2) {
    files.destination = command.files[1];
  } else {
    files.destination = files.source == "-" ? "-" : getpath(files.source);
  }
  if (files.source == "-") {
    files.source = "standard input";
    files.source_fd = STDIN_FILENO;
  }
  if (files.destination == "-") {
    files.destination = "standard output";
    files.destination_fd = STDOUT_FILENO;
  }
  if (files.source_fd < 0 && files.destination_fd < 0 && same_name(files.source, files.destination)) {
    report("Source and Destination filenames are the SAME: " + files.source + " and " + files.destination);
    return exit_failure;
  }

  SentenceState times;  // every batch run begins with a sentence start pending
  ConversionSettings settings;
  if (command.search) settings.search = *command.search;
  if (command.replace) settings.replacement = *command.replace;
  if (command.dictionary) settings.dictionary_path = *command.dictionary;

  std::unique_ptr<Conversion> conversion = make_conversion(command.choice, settings, times);
  Threading threading;
  threading.threads = command.threads.value_or(default_threads());
  PassResult result = run_pass(*conversion, files, system_io(), default_buffer_size, threading);
  if (!result.ok()) {
    report(result.describe());
    return exit_failure;
  }
  return exit_success;
}

}  // namespace vorbix
