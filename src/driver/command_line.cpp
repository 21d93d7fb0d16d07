/*
 * Turns argument words into a CommandLine by way of getopt_long and a single table of options. The
 * parser builds getopt's long list and letter string from that table, lets each row's function
 * store its value, then checks threads, rules and encoding and, when a conversion is asked for,
 * how the options combine. The first fault found ends the parse with its message in `error`, so
 * callers look there before using the other fields. getopt keeps its position in process-wide
 * variables, so two parses must not overlap.
 */
#include "driver/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace vorbix {

namespace {

// Every option, in the order --help lists them. A new option is one row:
// its long name, its short letter (0 for none), the name of its value
// (none: it takes no value), what it sets, and its line of help.
struct OptionSpec {
  const char* name;
  char letter;
  const char* value_name;  // nullptr: the option takes no value
  // Gets getopt's optarg, which is null for an option without a value and otherwise points into
  // words that die with the parse, so a row must copy the text, as assigning to a std::string
  // does.
  void (*apply)(CommandLine&, const char* value);
  const char* help;
  bool takes_value() const { return value_name != nullptr; }
};

// The values of threads, rules and encoding are stored as typed and checked after the whole line
// is read, so only the last one counts: --threads=0 --threads=4 is accepted as 4.
constexpr OptionSpec option_table[] = {
    {"convert", 'c', "MODE", [](CommandLine& c, const char* v) { c.convert = v; },
     "sentence, replace, proper, lower, upper or 1 to 5"},
    {"search", 's', "TEXT", [](CommandLine& c, const char* v) { c.search = v; },
     "the text to replace (with --convert=replace)"},
    {"replace", 'r', "TEXT", [](CommandLine& c, const char* v) { c.replace = v; },
     "what replaces it; may be empty"},
    {"dictionary", 'd', "FILE", [](CommandLine& c, const char* v) { c.dictionary = v; },
     "the noun dictionary (default ./noun.dct if it exists)"},
    {"output-dir", 'o', "DIR", [](CommandLine& c, const char* v) { c.output_dir = v; },
     "write each FILE to DIR under its own name"},
    {"in-place", 'i', nullptr, [](CommandLine& c, const char*) { c.in_place = true; },
     "replace each FILE by its conversion, safely"},
    {"force", 0, nullptr, [](CommandLine& c, const char*) { c.force = true; },
     "with --in-place: convert a file of several hard links too"},
    {"quiet", 'q', nullptr, [](CommandLine& c, const char*) { c.quiet = true; },
     "no line for a file that fails (the exit status tells)"},
    {"progress", 0, nullptr, [](CommandLine& c, const char*) { c.progress = true; },
     "show bytes done and the rate on a terminal"},
    {"threads", 0, "N", [](CommandLine& c, const char* v) { c.threads_given = v; },
     "threads for a large file (1 to 64; default: cores, at most 8)"},
    {"rules", 0, "RULES", [](CommandLine& c, const char* v) { c.rules_given = v; },
     "classic (the default) or modern: sentence and proper case as written today"},
    {"encoding", 0, "NAME", [](CommandLine& c, const char* v) { c.encoding_given = v; },
     "ascii (the default), utf-8, latin-1, cp1252, cp437, cp850 or cp863"},
    {"help", 'h', nullptr, [](CommandLine& c, const char*) { c.help = true; },
     "print this help and exit"},
    {"version", 'V', nullptr, [](CommandLine& c, const char*) { c.version = true; },
     "print the version and exit"},
};
constexpr int option_count = static_cast<int>(std::size(option_table));
// Starts above every letter in the table, so the two kinds of value cannot collide.
constexpr int long_only_value = 256;  // getopt's value for an option without a letter: 256 + index

// The number getopt returns for a row: 'c' for convert, but 262 for force, which has no letter and
// stands at index 6.
int option_value(int index) {
  return option_table[index].letter ? option_table[index].letter : long_only_value + index;
}

// The way back from getopt's number to its row; nullptr when no row has that number.
const OptionSpec* option_with_value(int value) {
  for (int i = 0; i < option_count; ++i)
    if (option_value(i) == value) return &option_table[i];
  return nullptr;
}

// How the user wrote an option, for the message: "--conv" or "-c".
std::string written_form(const OptionSpec& entry, const char* word) {
  // Stops at the equals sign, so --conv=lower is quoted as --conv, the way it was typed.
  if (word && std::strncmp(word, "--", 2) == 0) return std::string(word, std::strcspn(word, "="));
  return entry.letter ? std::string("-") + entry.letter : std::string("--") + entry.name;
}

// Why getopt_long refused a word that begins with "--": no such option, or
// an abbreviation of several.
std::string unknown_long_option(const char* word) {
  std::string typed(word + 2, std::strcspn(word + 2, "="));
  std::string candidates;
  for (const OptionSpec& entry : option_table) {
    // Compares only as many characters as were typed: --r matches both replace and rules, and the
    // message lists the two.
    if (std::strncmp(entry.name, typed.c_str(), typed.size()) == 0)
      candidates += (candidates.empty() ? "--" : ", --") + std::string(entry.name);
  }
  // No option name holds a comma, so one appears only when at least two candidates were joined.
  if (candidates.find(',') != std::string::npos)
    return "ambiguous option --" + typed + " (" + candidates + ")";
  return "unknown option --" + typed;
}

// A whole number from 1 to 64, nothing else.
std::optional<unsigned> thread_count(const std::string& text) {
  // The length and digit tests also keep std::stoul from throwing. 08 passes as 8, while 008 is
  // refused for its length.
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  auto n = static_cast<unsigned>(std::stoul(text));
  if (n < 1 || n > 64) return std::nullopt;
  return n;
}

// Needs command.convert to hold a value. Sets command.choice and returns the first fault, or an
// empty string when the options fit together.
std::string check_batch(CommandLine& command) {
  std::optional<Choice> choice = parse_choice(*command.convert);
  if (!choice) return "unknown conversion: " + *command.convert;
  command.choice = *choice;
  if (command.files.empty()) return "give a source file";
  if (command.in_place && command.output_dir) return "--in-place and --output-dir cannot go together";
  if (command.in_place || command.output_dir) {
    for (const std::string& file : command.files)
      if (file == "-") return "standard input (-) cannot be converted in place or into a directory";
  } else if (command.files.size() > 2) {
    return "more than two names: to convert many files write -o DIR FILE... "
           "(each to DIR) or -i FILE... (each in place)";
  }
  if (command.force && !command.in_place) return "--force goes with --in-place";
  // The search text must be present and not empty, whereas the replacement need only be present:
  // --replace= passes.
  if (*choice == Choice::replace && (!command.search || command.search->empty()))
    return "--convert=replace needs a non-empty --search=TEXT";
  if (*choice == Choice::replace && !command.replace)
    return "--convert=replace needs --replace=TEXT (it may be empty)";
  if (*choice != Choice::replace && (command.search || command.replace))
    return "--search and --replace go with --convert=replace";
  if (*choice != Choice::proper && command.dictionary) return "--dictionary goes with --convert=proper";
  return {};
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine command;
  std::vector<option> long_options;
  std::string letters = ":";  // a leading colon: a missing value is told apart from an unknown option
  for (int i = 0; i < option_count; ++i) {
    const OptionSpec& entry = option_table[i];
    long_options.push_back({entry.name, entry.takes_value() ? required_argument : no_argument, nullptr,
                            option_value(i)});
    // With the present table the string becomes ":c:s:r:d:o:iqhV", where a colon after a letter
    // means that it takes a value.
    if (entry.letter) {
      letters += entry.letter;
      if (entry.takes_value()) letters += ':';
    }
  }
  // getopt_long finds the end of the list by this row of zeros.
  long_options.push_back({nullptr, 0, nullptr, 0});

  std::vector<std::string> words;
  words.reserve(args.size() + 1);
  // getopt skips the first word as the program's name, and `args` does not include one.
  words.push_back("vorbix");
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `words`, so `words` must not grow or change until the
  // parse is over.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  // Silences getopt's own messages; faults are reported through `error` alone.
  opterr = 0;
  optind = 0;  // 0, not 1: glibc starts afresh, so the parser can run more than once
  for (;;) {
    int value = getopt_long(argc, argv.data(), letters.c_str(), long_options.data(), nullptr);
    if (value == -1) break;
    // The word getopt_long just read, for a message about it.
    const char* word = optind >= 1 && optind - 1 < argc ? argv[optind - 1] : nullptr;
    if (value == ':') {
      const OptionSpec* entry = option_with_value(optopt);
      command.error = "option " + (entry ? written_form(*entry, word) : std::string(word ? word : "")) +
                      " needs a value";
      return command;
    }
    if (value == '?') {
      // getopt leaves optopt at 0 for a long name that is unknown or ambiguous, and sets it to the
      // option's number when a value was given to one that takes none, as in --quiet=1.
      const OptionSpec* entry = optopt ? option_with_value(optopt) : nullptr;
      if (word && std::strncmp(word, "--", 2) == 0)
        command.error = entry ? "option --" + std::string(entry->name) + " takes no value"
                             : unknown_long_option(word);
      else
        command.error = "unknown option -" + std::string(1, static_cast<char>(optopt));
      return command;
    }
    const OptionSpec* entry = option_with_value(value);
    if (entry) entry->apply(command, optarg);
  }
  // By now getopt has moved the names behind the options, so everything from optind on is a name.
  for (int i = optind; i < argc; ++i) command.files.emplace_back(argv[i]);

  // Help and version skip the checks below, so --help --threads=0 still shows the help; faults
  // getopt found have already returned.
  if (command.help || command.version) return command;
  if (command.threads_given) {
    command.threads = thread_count(*command.threads_given);
    if (!command.threads) {
      command.error = "--threads needs a whole number from 1 to 64: " + *command.threads_given;
      return command;
    }
  }
  if (command.rules_given) {
    std::optional<Rules> rules = parse_rules(*command.rules_given);
    if (!rules) {
      command.error = "--rules is classic or modern: " + *command.rules_given;
      return command;
    }
    command.rules = *rules;
  }
  if (command.encoding_given) {
    std::optional<Encoding> encoding = Encoding::named(*command.encoding_given);
    if (!encoding) {
      command.error = "unknown encoding " + *command.encoding_given + " (encodings: " +
                      std::string(Encoding::names()) + ")";
      return command;
    }
    command.encoding = *encoding;
  }
  // Threads, rules and encoding are valid without --convert, since the menu uses them too; the
  // options refused here have a meaning only in a batch.
  if (!command.convert) {
    if (command.search || command.replace || command.dictionary || command.output_dir ||
        command.in_place || command.force || command.quiet)
      command.error = "--search, --replace, --dictionary, -o, -i, --force and -q need --convert";
    else if (command.progress)
      command.error = "--progress goes with --convert";
    return command;
  }
  command.error = check_batch(command);
  return command;
}

std::string option_help() {
  std::string out;
  for (const OptionSpec& entry : option_table) {
    // Both forms are six characters wide, so the long names line up with or without a letter.
    std::string form = entry.letter ? std::string("  -") + entry.letter + ", " : std::string("      ");
    form.append("--").append(entry.name);
    if (entry.takes_value()) form.append("=").append(entry.value_name);
    // Help starts at column 26, or two spaces after a longer form: "  -c, --convert=MODE" has 20
    // characters and gets 6 spaces.
    form.resize(std::max<std::size_t>(form.size() + 2, 26), ' ');
    out.append(form).append(entry.help).append("\n");
  }
  return out;
}

}  // namespace vorbix
