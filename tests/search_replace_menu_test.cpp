// Choice 2 from the menu: the two prompts, the pass, and what a failure
// after the prompts looks like.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "console/console.h"
#include "driver/menu.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"

namespace vorbix {
namespace {

using console::Screen;
using testing::ScriptedTerminal;
using testing::TempDir;

// The functions below read back 12, 14 and 37 characters, the lengths of these strings with their
// closing blanks, so new wording needs new counts there.
const std::string search_prompt = "Search for: ";
const std::string replace_prompt = "Replace with: ";
const std::string menu_line_1 = "1. Make sentences have initial caps. ";

// The index of the first wait at or after `from` whose screen passes `test`.
std::size_t first_wait(const ScriptedTerminal& terminal, const std::function<bool(const Screen&)>& test,
                       std::size_t from = 0) {
  for (std::size_t i = from; i < terminal.waits.size(); ++i)
    if (test(terminal.waits[i])) return i;
  // Does not end the test. The last wait is returned so that the caller still has an index to use,
  // which needs at least one recorded wait.
  ADD_FAILURE() << "no wait showed the screen looked for";
  return terminal.waits.size() - 1;
}

bool shows_search_prompt(const Screen& s) { return s.text(12, 20, 12) == search_prompt; }
bool shows_replace_prompt(const Screen& s) { return s.text(14, 20, 14) == replace_prompt; }
bool shows_menu(const Screen& s) { return s.text(12, 20, 37) == menu_line_1; }

// Choice 2 from the menu with typed names, then choice 6.
int run_choice_2(ScriptedTerminal& terminal, const std::string& source, const std::string& strings) {
  // The 2 picks the choice, the source name ends with Enter, and n answers the question that
  // follows it. `strings` holds both answers with their Enters and the key that dismisses the
  // closing window; the 6 then leaves the menu.
  terminal.type("2" + source + "\rn" + strings + "6");
  console::Console console(terminal);
  return run_menu(console, {});
}

TEST(SearchReplaceMenu, AsksForBothStringsAtTheirPlacesThenConverts) {
  TempDir dir;
  std::string source = dir.write("text.txt", "The theory of the thing\nno match\n");
  ScriptedTerminal terminal;
  EXPECT_EQ(run_choice_2(terminal, source, "the\ra\r "), 1);
  // With no key left over, the script and the prompts stayed in step; an extra or a missing
  // question would shift the keys.
  EXPECT_EQ(terminal.keys_left(), 0u);

  std::size_t search = first_wait(terminal, shows_search_prompt);
  const Screen& asking_search = terminal.waits[search];
  EXPECT_EQ(asking_search.text(10), std::string(80, ' ')) << "the working window is cleared away";
  EXPECT_EQ(asking_search.text(14), std::string(80, ' '));
  // The prompt fills columns 20 to 31, and four blanks separate it from the field at 36. The
  // replacement prompt is two characters longer and has two blanks, so both fields line up.
  EXPECT_EQ(asking_search.cursor_column(), 36);
  EXPECT_EQ(asking_search.cursor_row(), 12);
  EXPECT_EQ(asking_search.cell(20, 12).attr, console::white_on_blue);
  EXPECT_EQ(asking_search.cell(80, 25).attr, console::white_on_blue) << "cleared to blue";

  // Searching on from the first prompt's wait also checks the order of the two.
  std::size_t replacement = first_wait(terminal, shows_replace_prompt, search);
  const Screen& asking_replacement = terminal.waits[replacement];
  EXPECT_EQ(asking_replacement.text(12, 20, 19), search_prompt + "    the");
  EXPECT_EQ(asking_replacement.cursor_column(), 36);
  EXPECT_EQ(asking_replacement.cursor_row(), 14);

  // The finished window is drawn over the prompts, which stay.
  const Screen& finished = terminal.waits[first_wait(
      terminal, [](const Screen& s) { return s.text(10, 25, 27) == "         FINISHED          "; },
      replacement)];
  EXPECT_EQ(finished.text(12, 20, 19), search_prompt + "    the");
  EXPECT_EQ(finished.text(14, 20, 17), replace_prompt + "  a");

  // "The" stays because case counts, while "theory" loses its first three letters to "a": an
  // occurrence inside a word is replaced too.
  EXPECT_EQ(testing::read_file(dir.file("text.cvt")), "The aory of a thing\nno match\n");
  EXPECT_TRUE(shows_menu(terminal.waits.back()));
}

TEST(SearchReplaceMenu, EmptySearchStringIsAskedForAgain) {
  TempDir dir;
  std::string source = dir.write("text.txt", "a b\n");
  ScriptedTerminal terminal;
  // Two Enters on an empty search field, then a blank and Enter as the search string, Enter alone
  // for an empty replacement, and a blank to dismiss the closing window.
  EXPECT_EQ(run_choice_2(terminal, source, "\r\r \r\r "), 1);
  EXPECT_EQ(terminal.keys_left(), 0u);

  std::size_t first = first_wait(terminal, shows_search_prompt);
  // The two Enters at once leave the search field as it was, with no message.
  for (std::size_t i = first; i <= first + 2; ++i) {
    // The three waits are those before the first Enter, before the second, and before the blank is
    // typed.
    const Screen& s = terminal.waits[i];
    EXPECT_EQ(s.cursor_column(), 36) << "wait " << i;
    EXPECT_EQ(s.cursor_row(), 12) << "wait " << i;
    EXPECT_FALSE(shows_replace_prompt(s)) << "wait " << i;
    EXPECT_EQ(s.text(22), std::string(80, ' ')) << "wait " << i;
  }
  // The blank typed third is the search string.
  EXPECT_EQ(testing::read_file(dir.file("text.cvt")), "ab\n");
}

TEST(SearchReplaceMenu, MissingSourceIsReportedAfterBothStrings) {
  TempDir dir;
  std::string source = dir.file("missing.txt");
  ScriptedTerminal terminal;
  // The last blank answers the error message, in the place where it would otherwise dismiss the
  // finished window.
  EXPECT_EQ(run_choice_2(terminal, source, "x\ry\r "), 1);
  EXPECT_EQ(terminal.keys_left(), 0u);

  std::size_t replacement = first_wait(terminal, shows_replace_prompt);
  std::size_t message = first_wait(
      terminal, [](const Screen& s) { return s.text(22, 24, 29) == "   Cannot open source file   "; });
  EXPECT_GT(message, replacement) << "both strings are asked for before the source is opened";
  const Screen& shown = terminal.waits[message];
  EXPECT_EQ(shown.cell(24, 22).attr, 0x4F);
  EXPECT_EQ(shown.text(23, 24, 29), "  Press any key to continue  ");
  EXPECT_EQ(shown.text(12, 20, 17), search_prompt + "    x");
  EXPECT_EQ(shown.text(14, 20, 17), replace_prompt + "  y");

  // Must end the test on failure, since the next line indexes message + 1.
  ASSERT_LT(message + 1, terminal.waits.size());
  // The menu is back on the very next wait, so no finished window follows the error.
  EXPECT_TRUE(shows_menu(terminal.waits[message + 1])) << terminal.waits[message + 1].dump();
  // A source that cannot be opened must not leave an output file behind.
  EXPECT_FALSE(testing::file_exists(dir.file("missing.cvt")));
}

}  // namespace
}  // namespace vorbix
