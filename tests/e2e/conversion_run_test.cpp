// One whole run as a user makes it: choice 5, the names typed and edited
// with the cursor keys, the question, the finished window, the menu again
// and 6, with the converted file checked byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "e2e/program_run.h"
#include "e2e/screens.h"
#include "e2e/tmux_session.h"

namespace vorbix::testing {
namespace {

using namespace std::string_literals;

TEST(ConversionRun, UpperCaseWithTypedNamesThenExit) {
  TempDir dir;
  dir.write("letter.txt", "Dear Bob,\r\nthe caf\xE9 is open.\n\0nul and\x1a z"s);
  ProgramRun run(dir);
  TmuxSession tmux(dir.path(), run.command());
  tmux.wait_for(menu_waiting, "the menu");

  tmux.send_keys({"5"});
  Capture files = tmux.wait_for(source_name_waiting, "the source name prompt");
  EXPECT_TRUE(files.shows(14, 7, " Vorbix  - Version 1.0 - The case conversion utility"));
  EXPECT_TRUE(files.shows(10, 14, "Output filename: "));
  EXPECT_EQ(files.style(14, 7), (CellStyle{15, 1}));
  EXPECT_EQ(files.style(31, 13), (CellStyle{15, 1}));

  // Typed with a slip and mended with Home, End and Backspace.
  tmux.type("etter.tx");
  tmux.send_keys({"Home", "l", "End", "t", "x", "BSpace", "Enter"});
  Capture question = tmux.wait_for(question_waiting, "the question about the destination");
  EXPECT_TRUE(question.shows(31, 13, "letter.txt ")) << question.dump();
  EXPECT_TRUE(question.shows(31, 14, "letter.cvt ")) << question.dump();

  tmux.send_keys({"q"});
  Capture warned =
      tmux.wait_for([](const Capture& c) { return c.shows(22, 22, "  Please answer Y - N  "); },
                    "the Y - N warning");
  EXPECT_TRUE(cursor_at(warned, 31, 16)) << warned.dump();
  EXPECT_EQ(warned.style(22, 22), (CellStyle{8, 7, true}));

  tmux.send_keys({"n"});
  Capture finished = tmux.wait_for(finished_waiting, "the finished window");
  for (int column : {25, 34, 51}) {
    EXPECT_EQ(finished.style(column, 10), (CellStyle{0, 7})) << "column " << column;
    EXPECT_EQ(finished.style(column, 11), (CellStyle{0, 7})) << "column " << column;
  }
  EXPECT_EQ(read_file(dir.file("letter.cvt")),
            "DEAR BOB,\r\nTHE CAF\xE9 IS OPEN.\n\0NUL AND\x1a Z"s);
  EXPECT_EQ(read_file(dir.file("letter.txt")),
            "Dear Bob,\r\nthe caf\xE9 is open.\n\0nul and\x1a z"s);

  tmux.send_keys({"Space"});
  tmux.wait_for(menu_waiting, "the menu after the pass");
  tmux.send_keys({"6"});
  EXPECT_EQ(run.wait_for_status(), 1);
  EXPECT_EQ(run.error_output(), "");
  EXPECT_EQ(run.modes_after(), run.modes_before());
  tmux.wait_for(terminal_given_back, "the shell's screen and cursor");
}

// A source that is a FIFO keeps the pass waiting for its writer, so the
// working window can be seen on the terminal while the pass runs.
TEST(ConversionRun, TheWorkingWindowShowsWhileThePassRuns) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("source.fifo").c_str(), 0600), 0);
  ProgramRun run(dir, ProgramRun::Options{{"source.fifo", "out.txt"}});
  TmuxSession tmux(dir.path(), run.command());
  tmux.wait_for(menu_waiting, "the menu");
  tmux.send_keys({"4"});
  tmux.wait_for(question_waiting, "the question about the destination");
  tmux.send_keys({"n"});
  Capture working = tmux.wait_for(
      [](const Capture& c) { return c.shows(25, 10, "  Working - Please Wait  "); }, "the working window");
  EXPECT_EQ(working.style(25, 10), (CellStyle{0, 7}));
  EXPECT_EQ(working.style(49, 10), (CellStyle{0, 7}));
  EXPECT_EQ(working.style(50, 10), (CellStyle{15, 1}));

  int fifo = ::open(dir.file("source.fifo").c_str(), O_WRONLY);
  ASSERT_GE(fifo, 0);
  ASSERT_EQ(::write(fifo, "FROM A FIFO\n", 12), 12);
  ::close(fifo);
  tmux.wait_for(finished_waiting, "the finished window");
  EXPECT_EQ(read_file(dir.file("out.txt")), "from a fifo\n");
  tmux.send_keys({"Space"});
  tmux.wait_for(menu_waiting, "the menu after the pass");
  tmux.send_keys({"6"});
  EXPECT_EQ(run.wait_for_status(), 1);
}

}  // namespace
}  // namespace vorbix::testing
