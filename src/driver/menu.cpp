#include "driver/menu.h"

#include "driver/interactive_pass.h"
#include "driver/colours.h"
#include "driver/file_selection.h"
#include "driver/screen_texts.h"

namespace vorbix {

using console::Console;

unsigned char screen(Console& console) {
  auto& s = console.screen;
  s.clear();
  s.set_white_on_blue();
  write_texts(s, menu_texts);
  s.move(menu_cursor_column, menu_cursor_row);
  return console.read_key();
}

int run_menu(Console& console, const std::vector<std::string>& args, unsigned threads, const Rules& rules,
             const Encoding& encoding) {
  auto& s = console.screen;
  int count = static_cast<int>(args.size()) + 1;
  SentenceState times;  // lives for the whole run: one pass of choice 1 hands it to the next
  ConversionSettings settings;
  settings.rules = rules;
  settings.encoding = encoding;
  Histories histories;  // for the whole run, as the sentence state
  std::string infile, outfile;
  s.set_white_on_blue();
  for (;;) {
    infile.clear();
    outfile.clear();
    s.set_white_on_blue();
    // Compared as signed bytes, so codes 128 to 255 count as below '1'.
    auto ans = static_cast<signed char>(screen(console));
    while (ans < '1' || ans > '6') {
      set_warning_colours(s);
      s.move(22, 22);
      s.write("  Please answer 1- 6  ");
      s.move(35, 23);
      ans = static_cast<signed char>(console.read_key());
    }
    s.restore_startup_colours();
    if (ans == '6') {
      s.clear();
      return 1;
    }
    s.set_white_on_blue();
    // Escape in the file selection leads back to the menu, and the names
    // of the command line are used up as by a pass.
    if (select_files(console, count, args, infile, outfile, &histories.names)) {
      convert_file(console, static_cast<Choice>(ans - '0'), infile, outfile, settings, times,
                   system_io(), &histories, threads);
    }
    count = 0;
  }
}

}  // namespace vorbix
