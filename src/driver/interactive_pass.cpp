#include "driver/interactive_pass.h"

#include "console/line_input.h"
#include "convert/pass.h"
#include "driver/pass_windows.h"

namespace vorbix {

using console::Console;

namespace {

// Both strings are typed before any file is opened. An empty search string
// would match nothing useful, so it is asked for again, as an empty name is.
void ask_for_strings(Console& console, ConversionSettings& settings) {
  auto& s = console.screen;
  s.clear();
  s.move(20, 12);
  s.write("Search for: ");
  do {
    s.move(36, 12);
    settings.search = console::read_line(console, console::search_string_limit);
  } while (settings.search.empty());
  s.move(20, 14);
  s.write("Replace with: ");
  s.move(36, 14);
  settings.replacement = console::read_line(console, console::search_string_limit);
}

}  // namespace

void convert_file(Console& console, Choice choice, const std::string& infile,
                  const std::string& outfile, ConversionSettings& settings, SentenceState& times,
                  FileIo& io, unsigned threads) {
  w2(console);
  if (choice == Choice::replace) ask_for_strings(console, settings);
  PassResult result;
  {
    std::unique_ptr<Conversion> conversion = make_conversion(choice, settings, times);
    Threading threading;
    threading.threads = threads;
    result = run_pass(*conversion, PassFiles{infile, outfile}, io, default_buffer_size, threading);
  }
  if (!result.ok()) {
    er_msg(console, result.message);
    return;
  }
  w3(console);
  console.screen.clear();
}

}  // namespace vorbix
