/*
 * Tests how the source and destination names are settled from command-line arguments and typed
 * keys, and what the screen shows meanwhile. A scripted keyboard feeds select_files through a real
 * Console and keeps a picture of the screen at each wait for a key, so a test can check both the
 * resulting names and any moment on the way. Scripts must match the prompts key for key: a final n
 * declines the offer to change the destination, and a prompt more or fewer shifts the later keys
 * to the wrong question.
 */
#include "driver/file_selection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/scripted_terminal.h"
#include "support/temp_dir.h"

namespace vorbix {
namespace {

using console::Console;
using console::Screen;
using testing::ScriptedTerminal;

// This text and the next are padded to 47 characters, the width the tests read back, so their
// outer blanks count in the comparison.
constexpr const char* same_name_warning = " Source and Destination filenames are the SAME ";
constexpr const char* new_name_prompt = "     Please enter new Destination filename     ";
constexpr const char* question = "Do you want to change destination file name?";

struct Selection {
  std::string infile, outfile;
  // waits[k] is the screen after k key codes have been taken: front() precedes the first key,
  // back() the last.
  std::vector<Screen> waits;
};

// A negative count stands for the usual argc, the names plus one for the program: two names give
// 3. An explicit count overrides that, whatever args holds.
Selection select(std::vector<std::string> args, std::string_view keys, int count = -1) {
  ScriptedTerminal keyboard(keys);
  Console console(keyboard);
  Selection s;
  select_files(console, count < 0 ? static_cast<int>(args.size()) + 1 : count, args, s.infile, s.outfile);
  EXPECT_EQ(keyboard.keys_left(), 0u) << "keys left over";
  s.waits = keyboard.waits;
  return s;
}

TEST(FileSelection, TypedSourceGetsTheDerivedDestination) {
  Selection s = select({}, "LETTER.TXT\rn");
  EXPECT_EQ(s.infile, "LETTER.TXT");
  EXPECT_EQ(s.outfile, "LETTER.cvt");
  const Screen& typing = s.waits.front();
  EXPECT_EQ(typing.text(7, 14, 52), " Vorbix  - Version 1.0 - The case conversion utility");
  EXPECT_EQ(typing.text(13, 10, 16), "Input filename: ");
  EXPECT_EQ(typing.text(14, 10, 17), "Output filename: ");
  EXPECT_EQ(typing.cursor_column(), 31);
  EXPECT_EQ(typing.cursor_row(), 13);
  const Screen& asking = s.waits.back();
  EXPECT_EQ(asking.text(13, 31, 10), "LETTER.TXT");
  EXPECT_EQ(asking.text(14, 31, 10), "LETTER.cvt");
  EXPECT_EQ(asking.text(16, 13, 44), question);
  // cell() takes column then row, while text() takes row then column: this is the first cell of
  // the question read above.
  EXPECT_EQ(asking.cell(13, 16).attr, console::white_on_blue);
  EXPECT_EQ(asking.cursor_column(), 60);
  EXPECT_EQ(asking.cursor_row(), 16);
}

TEST(FileSelection, AnEmptySourceIsAskedForAgain) {
  Selection s = select({}, "\r\r   \rn");
  // The two empty lines are refused; the third line is accepted, and its blanks are dropped when
  // the destination is derived, leaving the bare extension.
  EXPECT_EQ(s.infile, "   ");  // blanks are a name
  EXPECT_EQ(s.outfile, ".cvt");
}

TEST(FileSelection, NamesFromTheCommandLine) {
  Selection two = select({"a.txt", "b.out"}, "n");
  EXPECT_EQ(two.infile, "a.txt");
  EXPECT_EQ(two.outfile, "b.out");
  Selection one = select({"C:\\LETTERS\\JUNE.TXT"}, "N");
  EXPECT_EQ(one.outfile, "C:\\LETTERS\\JUNE.cvt");
  Selection three = select({"a", "b", "c"}, "typed.txt\rn");  // three names: all ignored
  EXPECT_EQ(three.infile, "typed.txt");
  Selection later = select({"a.txt"}, "other.txt\rn", 0);  // later turns always type
  EXPECT_EQ(later.infile, "other.txt");
}

TEST(FileSelection, SameNameFromTheCommandLineAsksForANewDestinationFirst) {
  // The derived name is REPORT.cvt, which differs from the source in letter case alone and so
  // counts as the same.
  Selection s = select({"REPORT.CVT"}, "new.out\rn");
  EXPECT_EQ(s.outfile, "new.out");
  const Screen& warned = s.waits.front();
  EXPECT_EQ(warned.text(22, 14, 47), same_name_warning);
  EXPECT_EQ(warned.text(23, 14, 47), new_name_prompt);
  EXPECT_EQ(warned.cursor_column(), 31);
  EXPECT_EQ(warned.cursor_row(), 14);
  EXPECT_EQ(warned.text(7, 14, 10), std::string(10, ' '));  // no file screen yet

  Selection both = select({"a.txt", "A.TXT"}, "b.txt\rn");
  EXPECT_EQ(both.waits.front().text(22, 14, 47), same_name_warning);
  EXPECT_EQ(both.outfile, "b.txt");
}

TEST(FileSelection, SameNameIsRefusedUntilTheNamesDiffer) {
  // letter.cvt derives letter.cvt; LETTER.CVT and an empty line are refused too.
  Selection s = select({}, "letter.cvt\rLETTER.CVT\r\rout.txt\rn");
  EXPECT_EQ(s.infile, "letter.cvt");
  EXPECT_EQ(s.outfile, "out.txt");
  // Ten letters and Enter make 11 codes, so this is the first wait after the source was entered.
  EXPECT_EQ(s.waits[11].text(22, 14, 47), same_name_warning);
}

TEST(FileSelection, TwoNamesOfOneFileAreTheSameName) {
  testing::TempDir dir;
  std::string source = dir.write("list.txt", "x\n");
  // A hard link gives one file two unrelated paths, so comparing spellings could not find the
  // match.
  ASSERT_EQ(::link(source.c_str(), dir.file("link.txt").c_str()), 0);
  Selection s = select({source, dir.file("link.txt")}, "o\rn");
  EXPECT_EQ(s.waits.front().text(22, 14, 47), same_name_warning);
  EXPECT_EQ(s.outfile, "o");
  Selection dotted = select({source, dir.path() + "/./list.txt"}, "o\rn");
  // Getting "o" here shows the refusal: it was read as a new destination, not as an answer to the
  // question.
  EXPECT_EQ(dotted.outfile, "o");
}

TEST(FileSelection, TheQuestionTakesOnlyYesOrNo) {
  Selection s = select({"a.txt"}, "xn");
  const Screen& warned = s.waits.back();
  EXPECT_EQ(warned.text(22, 22, 23), "  Please answer Y - N  ");
  EXPECT_EQ(warned.cell(22, 22).attr, console::warning_colours);
  EXPECT_EQ(warned.cursor_column(), 31);
  EXPECT_EQ(warned.cursor_row(), 16);
}

TEST(FileSelection, ChangingTheDestination) {
  // No n follows b.txt: once the destination has been changed, the question is not asked again.
  Selection s = select({"a.txt"}, "y\rA.TXT\rb.txt\r");
  EXPECT_EQ(s.outfile, "b.txt");
  const Screen& prompt = s.waits[1];
  EXPECT_EQ(prompt.text(16, 13, 29), "Enter destination file name: ");
  EXPECT_EQ(prompt.text(16, 42, 10), std::string(10, ' '));  // the question is gone
  EXPECT_EQ(prompt.cell(13, 16).attr, console::white_on_blue);
  EXPECT_EQ(prompt.cursor_column(), 31);
  EXPECT_EQ(prompt.cursor_row(), 14);
  // The empty line clears the field; the name equal to the source is warned about.
  EXPECT_EQ(s.waits[2].text(14, 31, 10), std::string(10, ' '));
  EXPECT_EQ(s.waits.back().text(22, 14, 47), same_name_warning);
}

TEST(FileSelection, LineInputEditsAtTheCursor) {
  ScriptedTerminal keyboard;
  keyboard.type("abd");
  keyboard.press_extended(console::key::left);
  keyboard.type("c");                       // abcd
  keyboard.press_extended(console::key::home);
  keyboard.press_extended(console::key::del);  // bcd
  keyboard.press_extended(console::key::end);
  keyboard.type("\bx");                     // bcx
  keyboard.press(1);                       // a control code: not stored
  keyboard.type("\rn");
  Console console(keyboard);
  std::string infile, outfile;
  select_files(console, 1, {}, infile, outfile);
  EXPECT_EQ(infile, "bcx");
  // An extended key counts as two codes: abd 3, left 2, c 1, home 2, del 2 make 10, so this is the
  // screen just after the deletion. The trailing blanks show that the freed cell was cleared.
  EXPECT_EQ(keyboard.waits[10].text(13, 31, 5), "bcd  ");
}

TEST(FileSelection, ANameLongerThanTheFieldLimitIsRefusedWithABeep) {
  ScriptedTerminal keyboard(std::string(170, 'n') + "\rn");
  Console console(keyboard);
  std::string infile, outfile;
  select_files(console, 1, {}, infile, outfile);
  EXPECT_EQ(infile, std::string(163, 'n'));
  // 170 typed less 163 stored leaves 7 refused, one beep each.
  EXPECT_EQ(keyboard.beeps, 7);
}

}  // namespace
}  // namespace vorbix
