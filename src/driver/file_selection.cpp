#include "driver/file_selection.h"

#include "console/line_input.h"
#include "driver/colours.h"
#include "driver/getpath.h"
#include "driver/same_file.h"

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

// Reads a non-empty destination at column 31 of row 14, clearing the field
// before every try.
std::string read_destination(Console& console) {
  auto& s = console.screen;
  std::string name;
  while (name.empty()) {
    s.move(31, 14);
    s.clear_to_end_of_row();
    s.move(31, 14);
    name = console::read_line(console, console::file_name_limit);
  }
  return name;
}

// The destination may never name the source: ask until it does not.
void apply_same_name_rule(Console& console, const std::string& infile, std::string& outfile,
                          bool warning_drawn) {
  if (!same_name(infile, outfile)) return;
  if (!warning_drawn) draw_same_name_warning(console);
  do {
    outfile = read_destination(console);
  } while (same_name(infile, outfile));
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
  s.move(14, 7);
  s.write(" Vorbix  - Version 1.0 - The case conversion utility");
  s.move(10, 13);
  s.write("Input filename: ");
  s.move(10, 14);
  s.write("Output filename: ");
  s.move(10, 16);
}

void select_files(Console& console, int count, const std::vector<std::string>& args,
                  std::string& infile, std::string& outfile) {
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
      infile = console::read_line(console, console::file_name_limit);
    }
    warning_drawn = derive_destination(console, infile, outfile);
  }
  apply_same_name_rule(console, infile, outfile, warning_drawn);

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
    outfile = console::read_line(console, console::file_name_limit);
    if (outfile.empty()) outfile = read_destination(console);
    apply_same_name_rule(console, infile, outfile, false);
  }
}

}  // namespace vorbix
