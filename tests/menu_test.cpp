/*
 * Runs the menu loop on keys scripted beforehand and checks the screens it shows, the files it
 * writes and how it ends. The scripted terminal keeps a copy of the screen at each wait for a key,
 * so waits.at(n) is what stood there before key n + 1 was read. The console's own screen shows
 * what is left after the loop. When changing a position, mind that text takes the row first and
 * cell the column first.
 */
#include "driver/menu.h"

#include <gtest/gtest.h>

#include "driver/screen_texts.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"

namespace vorbix {
namespace {

using console::Console;
using console::Screen;
using testing::ScriptedTerminal;
using testing::TempDir;
using testing::read_file;

TEST(Menu, DrawsTheMenuAndLeavesOnSixWithStatusOne) {
  ScriptedTerminal keyboard("6");
  Console console(keyboard);
  EXPECT_EQ(run_menu(console, {"never-opened.txt"}), 1);
  const Screen& menu = keyboard.waits.at(0);
  for (const PlacedText& line : menu_texts) {
    EXPECT_EQ(menu.text(line.row, line.column, static_cast<int>(line.text.size())), line.text);
    EXPECT_EQ(menu.text(line.row, 1, line.column - 1), std::string(line.column - 1, ' '));
  }
  for (int row : {1, 6, 10, 11, 17, 19, 25}) EXPECT_EQ(menu.text(row), std::string(80, ' ')) << row;
  // Column 80 is checked because a fill one cell short would show there.
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(menu.cell(80, row).attr, console::white_on_blue);
  EXPECT_EQ(menu.cursor_column(), 40);
  EXPECT_EQ(menu.cursor_row(), 22);
  // Leaving clears the screen in the start-up colours.
  EXPECT_EQ(console.screen.cell(40, 12), (console::Cell{' ', console::default_startup_colours}));
}

TEST(Menu, RefusesEveryKeyButOneToSix) {
  ScriptedTerminal keyboard;
  for (unsigned char key : {'a', '0', '7', '\r', '\x1b', '\xc8'}) keyboard.press(key);
  keyboard.press_extended(console::key::f1);  // the 0 and the scan code are judged one by one
  keyboard.press('6');
  Console console(keyboard);
  EXPECT_EQ(run_menu(console, {}), 1);
  // Six plain keys, two codes for F1 and the final 6 make nine waits. Wait 0 precedes the first
  // refusal, so the loop starts at 1.
  ASSERT_EQ(keyboard.waits.size(), 9u);
  for (std::size_t i = 1; i < keyboard.waits.size(); ++i) {
    const Screen& s = keyboard.waits[i];
    EXPECT_EQ(s.text(22, 22, 22), "  Please answer 1- 6  ");
    EXPECT_EQ(s.cell(22, 22).attr, console::warning_colours);
    EXPECT_EQ(s.cell(43, 22).attr, console::warning_colours);
    EXPECT_EQ(s.text(12, 20, 10), "1. Make se");  // the menu stays
    EXPECT_EQ(s.cursor_column(), 35);
    EXPECT_EQ(s.cursor_row(), 23);
  }
}

TEST(Menu, CommandLineNamesServeTheFirstPassOnly) {
  TempDir dir;
  std::string source = dir.write("LETTER.TXT", "Dear Ann,\r\nThank YOU.\r\n");
  // 4 on the command-line name, n, a key at FINISHED; then 5 asks for both names.
  ScriptedTerminal keyboard("4n ");
  // In the first turn n kept the destination derived from the source, LETTER.cvt; here the source
  // is typed, y leads to typing upper.txt, and the blank answers FINISHED.
  keyboard.type("5" + source + "\ry" + dir.file("upper.txt") + "\r ");
  keyboard.type("6");
  Console console(keyboard);
  EXPECT_EQ(run_menu(console, {source}), 1);
  EXPECT_EQ(read_file(dir.file("LETTER.cvt")), "dear ann,\r\nthank you.\r\n");
  EXPECT_EQ(read_file(dir.file("upper.txt")), "DEAR ANN,\r\nTHANK YOU.\r\n");

  // Waits 0 to 3 are the menu, this question, FINISHED and the menu again.
  const Screen& question = keyboard.waits.at(1);
  EXPECT_EQ(question.text(13, 31, static_cast<int>(source.size())), source);
  const Screen& finished = keyboard.waits.at(2);
  EXPECT_EQ(finished.text(10, 25, 27), "         FINISHED          ");
  EXPECT_EQ(finished.text(11, 25, 27), " PRESS ANY KEY TO CONTINUE ");
  EXPECT_EQ(finished.cell(25, 10).attr, 0x70);  // black on light grey
  EXPECT_EQ(finished.cell(51, 11).attr, 0x70);
  const Screen& typing = keyboard.waits.at(4);  // the second turn types the source
  EXPECT_EQ(typing.text(13, 10, 16), "Input filename: ");
  EXPECT_EQ(typing.cursor_column(), 31);
}

TEST(Menu, AFailedPassShowsItsMessageAndStillUsesUpTheNames) {
  TempDir dir;
  // The blank dismisses the error after 5 and n, so the message is wait 2.
  ScriptedTerminal keyboard("5n ");
  keyboard.type("6");
  Console console(keyboard);
  EXPECT_EQ(run_menu(console, {dir.file("missing.txt")}), 1);
  const Screen& message = keyboard.waits.at(2);
  EXPECT_EQ(message.text(22, 24, 29), "   Cannot open source file   ");
  EXPECT_EQ(message.text(23, 24, 29), "  Press any key to continue  ");
  EXPECT_EQ(message.cell(24, 22).attr, 0x4F);  // white on red
  EXPECT_EQ(message.cell(52, 23).attr, 0x4F);
  EXPECT_EQ(message.text(10, 25, 25), "  Working - Please Wait  ");  // left visible above it
  EXPECT_FALSE(testing::file_exists(dir.file("missing.cvt")));
}

TEST(Menu, EndOfKeyboardInputEndsTheLoop) {
  // No names are passed, so 4 goes on to ask for one. The input ends at the menu, after a refused
  // key, at the empty name field and in the middle of a name.
  for (std::string keys : {"", "x", "4", "4name"}) {
    ScriptedTerminal keyboard(keys);
    Console console(keyboard);
    EXPECT_THROW(run_menu(console, {}), console::KeyboardEnded) << keys;
  }
}

}  // namespace
}  // namespace vorbix
