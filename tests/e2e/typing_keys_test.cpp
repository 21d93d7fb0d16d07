// The keys a terminal user expects, in a real terminal: Tab and its list,
// Escape back to the menu, the destination typed over the old one, keys
// pressed during a pass; and terminals with less than the console has.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "e2e/program_run.h"
#include "e2e/screens.h"
#include "e2e/tmux_session.h"

namespace vorbix::testing {
namespace {

// The other fields stay false, so a bold, blinking or reversed cell does not compare equal.
constexpr CellStyle white_on_blue{15, 1};

// The menu on a terminal that has no alternate screen.
bool menu_shown(const Capture& c) {
  // menu_waiting() cannot be used there, as it asks for the alternate screen.
  return c.shows(20, 12, "1. Make sentences") && cursor_at(c, 40, 22);
}

// The three files and the directory are chosen so that "no" has one completion while "l" has three
// with no longer beginning in common.
TEST(TypingKeys, TabCompletesAndListsThenEscapeGoesBackToTheMenu) {
  TempDir dir;
  for (const char* name : {"letter.txt", "list.txt", "notes.txt"}) dir.write(name, "x\n");
  std::filesystem::create_directory(dir.file("letters"));
  ProgramRun run(dir);
  TmuxSession tmux(dir.path(), run.command());
  tmux.wait_for(menu_waiting, "the menu");
  tmux.send_keys({"4"});
  tmux.wait_for(source_name_waiting, "the source name prompt");

  tmux.send_keys({"n", "o", "Tab"});
  // The field starts at column 31 and notes.txt has 9 characters, so the cursor ends at column 40.
  // The nine backspaces below empty the field again.
  Capture unique = tmux.wait_for([](const Capture& c) { return cursor_at(c, 40, 13); }, "notes.txt");
  EXPECT_TRUE(unique.shows(31, 13, "notes.txt ")) << unique.dump();
  for (int i = 0; i < 9; ++i) tmux.send_keys({"BSpace"});

  tmux.send_keys({"l", "Tab", "Tab"});
  // Names start at columns 1, 13 and 25: the longest, letter.txt, has 10 characters and two blanks
  // follow it. The directory is marked with a slash.
  Capture listed = tmux.wait_for(
      [](const Capture& c) { return c.shows(1, 18, "letter.txt  letters/    list.txt"); }, "the list");
  // Column 32 is just after the single "l": neither Tab added a letter.
  EXPECT_TRUE(cursor_at(listed, 32, 13)) << listed.dump();
  // Columns 1 and 13 start a name, 32 is the last letter of list.txt and 80 is the edge, so the
  // colour is checked across the row, beyond the names too.
  for (int column : {1, 13, 32, 80}) EXPECT_EQ(listed.style(column, 18), white_on_blue) << column;
  // Index 18 is row 19, since `lines` counts from 0: the list takes up one row.
  EXPECT_EQ(listed.lines[18], std::string(80, ' ')) << listed.dump();

  // Continues the "l" already in the field, which makes list.txt.
  tmux.type("ist.txt");
  tmux.send_keys({"Enter"});
  Capture question = tmux.wait_for(question_waiting, "the question");
  EXPECT_TRUE(question.shows(31, 13, "list.txt ")) << question.dump();
  EXPECT_EQ(question.lines[17], std::string(80, ' ')) << "the list is gone\n" << question.dump();

  tmux.send_keys({"Escape"});
  Capture menu = tmux.wait_for(menu_waiting, "the menu after Escape");
  // Row 22 is where the menu's warning would appear; it must be blank after Escape.
  EXPECT_EQ(menu.lines[21], std::string(80, ' ')) << menu.dump();
  // Leaving at the question must not have produced an output file.
  EXPECT_FALSE(file_exists(dir.file("list.cvt")));
  tmux.send_keys({"6"});
  EXPECT_EQ(run.wait_for_status(), 1);
}

TEST(TypingKeys, EnterWipesTheRestOfTheOldDestination) {
  TempDir dir;
  dir.write("letter.txt", "Dear Ann\n");
  // With the source named as an argument, key 4 leads straight to the question, without the source
  // name prompt.
  ProgramRun run(dir, ProgramRun::Options{{"letter.txt"}});
  TmuxSession tmux(dir.path(), run.command());
  tmux.wait_for(menu_waiting, "the menu");
  tmux.send_keys({"4"});
  tmux.wait_for(question_waiting, "the question");
  tmux.send_keys({"y"});
  tmux.wait_for([](const Capture& c) { return c.shows(13, 16, "Enter destination file name: "); },
                "the destination prompt");
  tmux.type("a.txt");
  tmux.send_keys({"Enter"});
  Capture finished = tmux.wait_for(finished_waiting, "the finished window");
  // 71 characters from column 10 reach column 80. The label and name take 26 and the 45 blanks
  // fill the rest, so any remainder of the old name would fail here.
  EXPECT_EQ(finished.text(10, 14, 71), "Output filename:     a.txt" + std::string(45, ' '))
      << finished.dump();
  // a.txt covers columns 31 to 35, so this is a wiped cell, which must keep the window's colour.
  EXPECT_EQ(finished.style(37, 14), white_on_blue);
  EXPECT_EQ(read_file(dir.file("a.txt")), "dear ann\n");
  tmux.send_keys({"Space"});
  tmux.wait_for(menu_waiting, "the menu after the pass");
  tmux.send_keys({"6"});
  EXPECT_EQ(run.wait_for_status(), 1);
}

// The pass waits for a writer of its FIFO source while keys are pressed.
TEST(TypingKeys, KeysPressedDuringAPassDoNotDismissTheFinishedWindow) {
  TempDir dir;
  // Opening a FIFO for reading blocks until a writer opens it, which holds the pass at the working
  // window for as long as the test needs.
  ASSERT_EQ(::mkfifo(dir.file("source.fifo").c_str(), 0600), 0);
  ProgramRun run(dir, ProgramRun::Options{{"source.fifo", "out.txt"}});
  TmuxSession tmux(dir.path(), run.command());
  tmux.wait_for(menu_waiting, "the menu");
  tmux.send_keys({"4"});
  tmux.wait_for(question_waiting, "the question");
  tmux.send_keys({"n"});
  tmux.wait_for([](const Capture& c) { return c.shows(25, 10, "  Working - Please Wait  "); },
                "the working window");
  // Sent before the FIFO has a writer, so these keys arrive while the pass is still running.
  tmux.send_keys({"x", "Space", "Enter", "Up"});

  // This open in turn blocks until the program has the FIFO open for reading. Closing it after the
  // write gives the program the end of its input, so the pass can finish.
  int fifo = ::open(dir.file("source.fifo").c_str(), O_WRONLY);
  ASSERT_GE(fifo, 0);
  ASSERT_EQ(::write(fifo, "ABC\n", 4), 4);
  ::close(fifo);
  Capture finished = tmux.wait_for(finished_waiting, "the finished window, waiting");
  EXPECT_EQ(read_file(dir.file("out.txt")), "abc\n");
  // A capture taken later still shows it: it waits for a key pressed now.
  EXPECT_TRUE(finished_waiting(tmux.wait_for(finished_waiting, "the finished window, still")));
  tmux.send_keys({"Space"});
  tmux.wait_for(menu_waiting, "the menu after the key");
  tmux.send_keys({"6"});
  EXPECT_EQ(run.wait_for_status(), 1);
}

TEST(TerminalTypes, ADumbTerminalIsRefusedAtStart) {
  TempDir dir;
  ProgramRun run(dir, ProgramRun::Options{{}, false, "dumb"});
  TmuxSession tmux(dir.path(), run.command());
  // There is no wait for a screen first, because the program is expected to end without showing
  // one.
  EXPECT_EQ(run.wait_for_status(), 2);
  EXPECT_EQ(run.error_output(),
            "vorbix: this terminal (TERM=dumb) cannot show the menu; use --convert for scripts\n");
  EXPECT_EQ(run.modes_after(), run.modes_before());
}

TEST(TerminalTypes, WithoutColoursTheWindowsShowInReverseVideo) {
  TempDir dir;
  // The source does not exist, which leads to the error message once the question is answered.
  ProgramRun run(dir, ProgramRun::Options{{"missing.txt"}, false, "vt100"});
  TmuxSession tmux(dir.path(), run.command());
  Capture menu = tmux.wait_for(menu_shown, "the menu");
  EXPECT_FALSE(menu.style(20, 12).reverse);
  tmux.send_keys({"x"});
  Capture warned = tmux.wait_for(warning_waiting, "the warning");
  EXPECT_TRUE(warned.style(22, 22).reverse) << warned.style(22, 22);
  // The warning starts at column 22, so the cell just left of it must be normal: the window is
  // reversed, not the whole row.
  EXPECT_FALSE(warned.style(21, 22).reverse);
  tmux.send_keys({"4"});
  tmux.wait_for(question_waiting, "the question");
  tmux.send_keys({"n"});
  Capture message = tmux.wait_for(
      [](const Capture& c) { return c.shows(24, 22, "   Cannot open source file   "); }, "the message");
  EXPECT_TRUE(message.style(24, 22).reverse) << message.style(24, 22);
  // The message is 29 characters wide from column 24, so column 52 is its right edge, here on its
  // second row.
  EXPECT_TRUE(message.style(52, 23).reverse) << message.style(52, 23);
  // The working window is still on the screen while the message waits for a key.
  EXPECT_TRUE(message.style(25, 10).reverse) << "the working window " << message.style(25, 10);
  tmux.send_keys({"Space"});
  tmux.wait_for(menu_shown, "the menu after the message");
  tmux.send_keys({"6"});
  EXPECT_EQ(run.wait_for_status(), 1);
}

}  // namespace
}  // namespace vorbix::testing
