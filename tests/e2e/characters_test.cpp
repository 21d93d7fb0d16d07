// Names typed in a UTF-8 terminal: shown as the characters they are, edited
// a whole character at a time, and opened exactly as typed.
#include <gtest/gtest.h>

#include <string>

#include "e2e/program_run.h"
#include "e2e/screens.h"
#include "e2e/tmux_session.h"

namespace vorbix::testing {
namespace {

const std::string e_acute = "\xC3\xA9";

TEST(Characters, AnAccentedNameIsShownEditedAndOpenedAsTyped) {
  TempDir dir;
  dir.write("caf" + e_acute + ".txt", "HELLO\n");
  ProgramRun run(dir, ProgramRun::Options{{}, false, TmuxSession::terminal_type(), "C.UTF-8"});
  TmuxSession tmux(dir.path(), run.command());
  tmux.wait_for(menu_waiting, "the menu");
  tmux.send_keys({"4"});
  tmux.wait_for(source_name_waiting, "the source name prompt");

  tmux.type("caf" + e_acute + ".txt");
  Capture typed = tmux.wait_for([](const Capture& c) { return cursor_at(c, 39, 13); },
                                "eight characters typed");
  EXPECT_TRUE(typed.shows(31, 13, "caf" + e_acute + ".txt ")) << typed.dump();

  // Back over ".txt", then one Backspace takes both bytes of the é.
  tmux.send_keys({"Left", "Left", "Left", "Left", "BSpace"});
  Capture erased =
      tmux.wait_for([](const Capture& c) { return cursor_at(c, 34, 13); }, "the é erased");
  EXPECT_TRUE(erased.shows(31, 13, "caf.txt  ")) << erased.dump();

  tmux.type(e_acute);
  tmux.send_keys({"Enter"});
  Capture question = tmux.wait_for(question_waiting, "the question about the destination");
  EXPECT_TRUE(question.shows(31, 13, "caf" + e_acute + ".txt ")) << question.dump();
  EXPECT_TRUE(question.shows(31, 14, "caf" + e_acute + ".cvt ")) << question.dump();

  tmux.send_keys({"n"});
  tmux.wait_for(finished_waiting, "the finished window");
  EXPECT_EQ(read_file(dir.file("caf" + e_acute + ".cvt")), "hello\n");

  tmux.send_keys({"Space"});
  tmux.wait_for(menu_waiting, "the menu after the pass");
  tmux.send_keys({"6"});
  EXPECT_EQ(run.wait_for_status(), 1);
  EXPECT_EQ(run.error_output(), "");
}

// A double-width character: the cursor stands two columns after it and
// steps over both at once, and Delete takes its three bytes.
TEST(Characters, ADoubleWidthCharacterTakesTwoColumns) {
  TempDir dir;
  ProgramRun run(dir, ProgramRun::Options{{}, false, TmuxSession::terminal_type(), "C.UTF-8"});
  TmuxSession tmux(dir.path(), run.command());
  tmux.wait_for(menu_waiting, "the menu");
  tmux.send_keys({"4"});
  tmux.wait_for(source_name_waiting, "the source name prompt");

  const std::string wide = "\xE4\xB8\xAD";  // 中
  tmux.type(wide + "b");
  Capture typed =
      tmux.wait_for([](const Capture& c) { return cursor_at(c, 34, 13); }, "three columns typed");
  EXPECT_TRUE(typed.shows(31, 13, wide + "b ")) << typed.dump();

  tmux.send_keys({"Left", "Left"});
  tmux.wait_for([](const Capture& c) { return cursor_at(c, 31, 13); }, "the cursor at the start");
  tmux.send_keys({"Delete"});
  Capture erased =
      tmux.wait_for([](const Capture& c) { return c.shows(31, 13, "b  "); }, "the 中 deleted");
  EXPECT_TRUE(cursor_at(erased, 31, 13)) << erased.dump();

  tmux.send_keys({"Escape"});
  tmux.wait_for(menu_waiting, "the menu again");
  tmux.send_keys({"6"});
  EXPECT_EQ(run.wait_for_status(), 1);
}

}  // namespace
}  // namespace vorbix::testing
