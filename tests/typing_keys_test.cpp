// The keys of the name and string fields as a terminal user expects them:
// Tab, Up and Down, Escape, `~`, and the destination typed over the old one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "driver/file_selection.h"
#include "driver/interactive_pass.h"
#include "driver/menu.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"

namespace vorbix {
namespace {

using console::Console;
using console::Screen;
using testing::ScriptedTerminal;
using testing::TempDir;

constexpr char tab = '\t';
constexpr char escape = '\x1b';

class TypingKeys : public ::testing::Test {
 protected:
  TypingKeys() {
    for (const char* name : {"letter.txt", "list.txt", "notes.txt", ".hidden"}) dir.write(name, "a b\n");
    std::filesystem::create_directory(dir.file("letters"));
    dir.write("letters/june.txt", "x");
  }
  // Runs the file selection on typed names; the source as typed, the
  // destination and the screens of every wait.
  struct Selection {
    bool done = false;
    std::string infile, outfile;
    ScriptedTerminal keyboard;
    Screen last;
  };
  std::unique_ptr<Selection> select(const std::vector<std::string>& args, std::string_view keys,
                                    console::History* names = nullptr) {
    auto s = std::make_unique<Selection>();
    s->keyboard.type(keys);
    Console console(s->keyboard);
    s->done = select_files(console, static_cast<int>(args.size()) + 1, args, s->infile, s->outfile, names);
    EXPECT_EQ(s->keyboard.keys_left(), 0u) << "keys left over";
    s->last = console.screen;
    return s;
  }
  TempDir dir;
  testing::InDirectory inside{dir.path()};
};

TEST_F(TypingKeys, TabCompletesTheSourceName) {
  struct Case {
    std::string keys;
    std::string infile;
    int beeps;
  };
  const Case cases[] = {
      {"no\t", "notes.txt", 0},                 // unique
      {"lette\t.txt", "letter.txt", 1},         // the common part, with a beep for the choice left
      {"letters\tj\t", "letters/june.txt", 0},  // a directory, then into it
      {"x\t", "x", 1},                          // no match
      {"\t", "", 1},                            // hidden files only when asked for: .hidden stays out
      {".\t", ".hidden", 0},
  };
  for (const Case& c : cases) {
    auto s = select({}, c.keys + (c.infile.empty() ? "x" : "") + "\rn");
    std::string expected = c.infile.empty() ? "x" : c.infile;
    EXPECT_EQ(s->infile, expected) << c.keys;
    EXPECT_EQ(s->keyboard.beeps, c.beeps) << c.keys;
  }
}

TEST_F(TypingKeys, ASecondTabListsTheMatchesUnderTheQuestion) {
  auto s = select({}, "l\t\tist.txt\rn");
  EXPECT_EQ(s->infile, "list.txt");
  EXPECT_EQ(s->keyboard.beeps, 1);
  const Screen& listed = s->keyboard.waits[3];
  EXPECT_EQ(listed.text(18, 1, 32), "letter.txt  letters/    list.txt");
  EXPECT_EQ(listed.cell(1, 18).attr, console::white_on_blue);
  EXPECT_EQ(listed.cursor_column(), 32);
  EXPECT_EQ(listed.cursor_row(), 13);
  // Once the line has ended the list is gone.
  EXPECT_EQ(s->keyboard.waits.back().text(18), std::string(80, ' '));

  // Typed over the destination: the list is taken away, the old name is not put back.
  auto changed = select({"notes.txt"}, "yl\t\tist.txt\r");
  EXPECT_EQ(changed->outfile, "list.txt");
  EXPECT_EQ(changed->last.text(18), std::string(80, ' '));
  EXPECT_EQ(changed->last.text(14, 31, 12), "list.txt    ");
}

TEST_F(TypingKeys, UpAndDownStepThroughEarlierNamesKeepingTheTypedLine) {
  console::History names;
  select({}, "one.txt\ryout.txt\r", &names);

  ScriptedTerminal keyboard("draft");
  for (unsigned char k : {console::key::up, console::key::up, console::key::up, console::key::down,
                          console::key::down, console::key::down})
    keyboard.press_extended(k);
  keyboard.type("\rn");
  Console console(keyboard);
  std::string infile, outfile;
  ASSERT_TRUE(select_files(console, 1, {}, infile, outfile, &names));
  EXPECT_EQ(infile, "draft");
  // The wait after each arrow key, at 5 + 2 * n.
  const char* shown[] = {"out.txt", "one.txt", "one.txt", "out.txt", "draft  ", "draft  "};
  for (std::size_t i = 0; i < std::size(shown); ++i) {
    const Screen& s = keyboard.waits[7 + 2 * i];
    EXPECT_EQ(s.text(13, 31, 7), shown[i]) << "after arrow " << i + 1;
    EXPECT_EQ(s.cursor_column(), 31 + static_cast<int>(std::string_view(shown[i]).find_last_not_of(' ')) + 1);
  }
}

TEST_F(TypingKeys, SearchStringsHaveTheirOwnHistoryAndTabIsText) {
  Histories histories;
  histories.names.add("a-name");
  ConversionSettings settings;
  SentenceState times;
  auto run_choice_2 = [&](ScriptedTerminal& keyboard) {
    keyboard.type(" ");  // a key for the finished window
    Console console(keyboard);
    convert_file(console, Choice::replace, "letter.txt", "out.txt", settings, times, system_io(),
                 &histories);
  };
  ScriptedTerminal first("b\ta\r \r");
  run_choice_2(first);
  ASSERT_EQ(settings.search, "b\ta");
  settings = {};
  // Up twice finds only the one search string, never the name; the replacement's own.
  ScriptedTerminal again;
  again.press_extended(console::key::up);
  again.press_extended(console::key::up);
  again.type("\r");
  again.press_extended(console::key::up);
  again.type("\r");
  run_choice_2(again);
  EXPECT_EQ(settings.search, "b\ta");
  EXPECT_EQ(settings.replacement, " ");
}

TEST_F(TypingKeys, EscapeLeavesEveryPromptForTheMenuAndOpensNothing) {
  struct Case {
    const char* where;
    std::vector<std::string> args;
    std::string keys;
  };
  const std::string esc(1, escape);
  const Case cases[] = {
      {"source name", {}, "4lett" + esc},
      {"the question", {}, "4letter.txt\r" + esc},
      {"the question, names from the command line", {"letter.txt", "out.txt"}, "4" + esc},
      {"destination after y", {}, "4letter.txt\ryout" + esc},
      {"destination after the same-name warning", {"letter.txt", "LETTER.TXT"}, "4" + esc},
      {"search string", {}, "2letter.txt\rn" + esc},
      {"replacement string", {}, "2letter.txt\rnb\r" + esc},
  };
  for (const Case& c : cases) {
    ScriptedTerminal keyboard(c.keys + "6");
    Console console(keyboard);
    EXPECT_EQ(run_menu(console, c.args), 1) << c.where;
    EXPECT_EQ(keyboard.keys_left(), 0u) << c.where;
    const Screen& back = keyboard.waits.back();
    EXPECT_EQ(back.text(12, 20, 37), "1. Make sentences have initial caps. ") << c.where;
    EXPECT_EQ(back.text(22), std::string(80, ' ')) << c.where << ": no warning";
    EXPECT_FALSE(testing::file_exists(dir.file("letter.cvt"))) << c.where;
    EXPECT_FALSE(testing::file_exists(dir.file("out.txt"))) << c.where;
    EXPECT_FALSE(testing::file_exists(dir.file("out"))) << c.where;
  }
}

TEST_F(TypingKeys, ATildeNamesTheHomeDirectory) {
  ::setenv("HOME", dir.path().c_str(), 1);
  auto s = select({}, "~/letters/june.txt\rn");
  EXPECT_EQ(s->infile, dir.path() + "/letters/june.txt");
  EXPECT_EQ(s->outfile, dir.path() + "/letters/june.cvt");
  auto typed = select({"letter.txt"}, "y~/out.txt\r");
  EXPECT_EQ(typed->outfile, dir.path() + "/out.txt");
  auto completed = select({}, "~/not\t\rn");
  EXPECT_EQ(completed->infile, dir.path() + "/notes.txt");
}

TEST_F(TypingKeys, EnterWipesWhatIsLeftOfTheOldDestination) {
  auto s = select({"letter.txt"}, "ya.txt\r");
  EXPECT_EQ(s->outfile, "a.txt");
  const Screen& typing = s->keyboard.waits[6];  // the old name still there while typing
  EXPECT_EQ(typing.text(14, 31, 10), "a.txtr.cvt");
  EXPECT_EQ(s->last.text(14, 31, 50), "a.txt" + std::string(45, ' '));
  EXPECT_EQ(s->last.cell(36, 14).attr, console::white_on_blue);
}

// A derived name long enough to wrap onto row 15 loses its tail there too.
TEST_F(TypingKeys, EnterWipesTheTailOfAnOldDestinationThatWrapped) {
  const std::string source = std::string(60, 'd') + "/letter.txt";
  auto s = select({source}, "ya.txt\r");
  EXPECT_EQ(s->outfile, "a.txt");
  EXPECT_NE(s->keyboard.waits.at(1).text(15), std::string(80, ' '));  // the old name wrapped
  EXPECT_EQ(s->last.text(14, 31, 50), "a.txt" + std::string(45, ' '));
  EXPECT_EQ(s->last.text(15), std::string(80, ' '));
}

TEST_F(TypingKeys, KeysPressedDuringAPassAreDroppedBeforeItsWindowWaits) {
  for (std::vector<std::string> args : {std::vector<std::string>{"letter.txt", "out.txt"},
                                        std::vector<std::string>{"missing.txt", "out.txt"}}) {
    ScriptedTerminal keyboard("4n 6");
    Console console(keyboard);
    run_menu(console, args);
    // Waits: the menu, the question, the window of the pass, the menu.
    EXPECT_EQ(keyboard.drops, std::vector<std::size_t>{2}) << args[0];
  }
}

}  // namespace
}  // namespace vorbix
