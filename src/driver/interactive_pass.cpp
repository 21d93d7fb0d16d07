#include "driver/interactive_pass.h"

#include <cerrno>
#include <new>
#include <optional>

#include "console/line_input.h"
#include "convert/pass.h"
#include "driver/interrupt_report.h"
#include "driver/pass_windows.h"
#include "driver/quoted_name.h"

namespace vorbix {

using console::Console;

namespace {

// A search or replacement string: Tab is a byte of the text. No value: Escape.
std::optional<std::string> read_string(Console& console, console::History* history) {
  console::LineOptions options;
  options.limit = console::search_string_limit;
  options.history = history;
  options.tab_is_text = true;
  options.escape_leaves = true;
  return console::edit_line(console, options);
}

// Both strings are typed before any file is opened. An empty search string
// would match nothing useful, so it is asked for again, as an empty name is.
// False: Escape left a prompt.
bool ask_for_strings(Console& console, ConversionSettings& settings, Histories* histories) {
  auto& s = console.screen;
  s.clear();
  s.move(20, 12);
  s.write("Search for: ");
  std::optional<std::string> search = std::string();
  while (search && search->empty()) {
    s.move(36, 12);
    search = read_string(console, histories ? &histories->search_strings : nullptr);
  }
  if (!search) return false;
  s.move(20, 14);
  s.write("Replace with: ");
  s.move(36, 14);
  std::optional<std::string> replacement =
      read_string(console, histories ? &histories->replacements : nullptr);
  if (!replacement) return false;
  settings.search = *search;
  settings.replacement = *replacement;
  return true;
}

}  // namespace

void convert_file(Console& console, Choice choice, const std::string& infile,
                  const std::string& outfile, ConversionSettings& settings, SentenceState& times,
                  FileIo& io, Histories* histories, unsigned threads) {
  w2(console);
  if (choice == Choice::replace && !ask_for_strings(console, settings, histories)) return;
  PassResult result;
  try {
    InterruptReport interrupted(quoted_name(outfile) + " holds only part of the conversion");
    std::unique_ptr<Conversion> conversion = make_conversion(choice, settings, times);
    Threading threading;
    threading.threads = threads;
    result = run_pass(*conversion, PassFiles{infile, outfile}, io, default_buffer_size, threading);
  } catch (const std::bad_alloc&) {
    result = failure(Message::cannot_assign_buffers, infile, ENOMEM);
  }
  if (!result.ok()) {
    er_msg(console, result.message);
    return;
  }
  w3(console);
  console.screen.clear();
}

}  // namespace vorbix
