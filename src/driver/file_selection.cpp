#include "driver/file_selection.h"

#include <optional>

#include "console/line_input.h"
#include "driver/colours.h"
#include "driver/getpath.h"
#include "driver/home_directory.h"
#include "driver/name_completion.h"
#include "driver/same_file.h"
#include "driver/screen_texts.h"

namespace vorbix {

using console::Console;

namespace {

void draw_same_name_warning(Console& console) {
  auto& s = console.screen;
  s.move(14, 22);
  s.clear_to_end_of_row();
  s.move(14, 22);
  s.write(" Source and Destination filenames are the SAME ");
  s.move(14, 23);
  s.write("     Please enter new Destination filename     ");
  s.move(31, 14);
  s.clear_to_end_of_row();
}

// Reads a name at the cursor, with completion, the names' history and
// Escape. No value: Escape. A list of matches is taken away again once the
// line has ended.
std::optional<std::string> read_name(Console& console, console::History* history,
                                     bool clear_rest_on_enter) {
  bool listed = false;
  console::LineOptions options;
  options.limit = console::file_name_limit;
  options.history = history;
  options.complete = complete_file_name;
  options.list_matches = [&](const std::vector<std::string>& matches) {
    int column = console.screen.cursor_column(), row = console.screen.cursor_row();
    draw_match_list(console.screen, matches);
    console.screen.move(column, row);
    listed = true;
  };
  options.escape_leaves = true;
  options.clear_rest_on_enter = clear_rest_on_enter;
  std::optional<std::string> typed = console::edit_line(console, options);
  if (listed) {
    int column = console.screen.cursor_column(), row = console.screen.cursor_row();
    clear_match_list(console.screen);
    console.screen.move(column, row);
  }
  if (!typed) return std::nullopt;
  return expand_home(*typed);
}

// Reads a non-empty destination at column 31 of row 14, clearing the field
// before every try. No value: Escape.
std::optional<std::string> read_destination(Console& console, console::History* history) {
  auto& s = console.screen;
  std::optional<std::string> name = std::string();
  while (name && name->empty()) {
    s.move(31, 14);
    s.clear_to_end_of_row();
    s.move(31, 14);
    name = read_name(console, history, false);
  }
  return name;
}

// The destination may never name the source: ask until it does not. False: Escape.
bool apply_same_name_rule(Console& console, const std::string& infile, std::string& outfile,
                          bool warning_drawn, console::History* history) {
  if (!same_name(infile, outfile)) return true;
  if (!warning_drawn) draw_same_name_warning(console);
  do {
    std::optional<std::string> name = read_destination(console, history);
    if (!name) return false;
    outfile = *name;
  } while (same_name(infile, outfile));
  return true;
}

// getpath's own check: a derived name equal to the source draws the warning.
bool derive_destination(Console& console, const std::string& infile, std::string& outfile) {
  outfile = getpath(infile);
  if (!same_name(infile, outfile)) return false;
  draw_same_name_warning(console);
  return true;
}

bool is_yes_or_no(unsigned char key) { return key == 'y' || key == 'Y' || key == 'n' || key == 'N'; }

}  // namespace

void screen2(Console& console) {
  auto& s = console.screen;
  s.clear();
  s.restore_startup_colours();
  s.set_white_on_blue();
  write_texts(s, file_screen_texts);
  s.move(10, 16);
}

bool select_files(Console& console, int count, const std::vector<std::string>& args,
                  std::string& infile, std::string& outfile, console::History* names) {
  auto& s = console.screen;
  bool warning_drawn = false;
  if (count == 3) {
    infile = args[0];
    outfile = args[1];
  } else if (count == 2) {
    infile = args[0];
    warning_drawn = derive_destination(console, infile, outfile);
  } else {
    infile.clear();
    outfile.clear();
    screen2(console);
    while (infile.empty()) {
      s.move(31, 13);
      std::optional<std::string> typed = read_name(console, names, false);
      if (!typed) return false;
      infile = *typed;
    }
    warning_drawn = derive_destination(console, infile, outfile);
  }
  if (!apply_same_name_rule(console, infile, outfile, warning_drawn, names)) return false;

  screen2(console);
  s.move(31, 13);
  s.write(infile);
  s.move(31, 14);
  s.write(outfile);
  s.move(13, 16);
  s.write("Do you want to change destination file name?");
  s.move(60, 16);
  unsigned char yn = console.read_key();
  while (!is_yes_or_no(yn)) {
    if (yn == console::key::escape) return false;
    set_warning_colours(s);
    s.move(22, 22);
    s.write("  Please answer Y - N  ");
    s.move(31, 16);
    yn = console.read_key();
  }
  // The file screen stays white on blue from here on.
  s.set_white_on_blue();
  if (yn == 'y' || yn == 'Y') {
    outfile.clear();
    s.move(13, 16);
    s.clear_to_end_of_row();
    s.write("Enter destination file name: ");
    s.move(31, 14);
    // Typed over the old destination: Enter wipes what is left of it.
    std::optional<std::string> typed = read_name(console, names, true);
    // An old name long enough to wrap left its tail on the row below, which
    // holds nothing else.
    if (typed && s.cursor_row() == 14) {
      const int column = s.cursor_column();
      s.move(1, 15);
      s.clear_to_end_of_row();
      s.move(column, 14);
    }
    if (typed && typed->empty()) typed = read_destination(console, names);
    if (!typed) return false;
    outfile = *typed;
    return apply_same_name_rule(console, infile, outfile, false, names);
  }
  return true;
}

}  // namespace vorbix
