// Choice 3 as the user runs it: the dictionary loaded by the pass, from the
// menu's pass and from the command line.
#include <gtest/gtest.h>

#include "console/console.h"
#include "driver/interactive_pass.h"
#include "driver/batch.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"

namespace vorbix {
namespace {

using testing::ScriptedTerminal;
using testing::TempDir;
using testing::file_exists;
using testing::read_file;

constexpr std::uint8_t white_on_red = 0x4F;

// Parses the same options a user would type and returns the exit status of the batch, so the tests
// below cover option parsing, dictionary loading and conversion together.
int run_proper(const std::string& dictionary, const std::string& source, const std::string& destination) {
  return run_batch(parse_command_line({"--convert=proper", "--dictionary=" + dictionary, source, destination}));
}

TEST(ProperPass, MissingDictionaryShowsWindow4AndLeavesTheDestinationAsItWas) {
  TempDir dir;
  std::string source = dir.write("names.txt", "mary ann smith\r\n");
  // The destination starts with contents of its own, so that opening it for writing before the
  // dictionary has loaded would show as a lost line.
  std::string destination = dir.write("names.cvt", "old contents\r\n");
  ScriptedTerminal terminal("x");
  console::Console console(terminal);
  ConversionSettings settings;
  settings.dictionary_path = dir.file("noun.dct");

  SentenceState times;
  convert_file(console, Choice::proper, source, destination, settings, times);

  ASSERT_EQ(terminal.waits.size(), 1u);  // the message window's wait, and no finished window
  const console::Screen& screen = terminal.waits.back();
  // text() takes row, column and length, while cell() below takes column before row: columns 24
  // and 52 are the two ends of the 29-byte text.
  EXPECT_EQ(screen.text(22, 24, 29), "  Cannot open NOUN.DCT file  ") << screen.dump();
  EXPECT_EQ(screen.text(23, 24, 29), "  Press any key to continue  ") << screen.dump();
  EXPECT_EQ(screen.cell(24, 22).attr, white_on_red);
  EXPECT_EQ(screen.cell(52, 23).attr, white_on_red);
  EXPECT_EQ(read_file(destination), "old contents\r\n");
  EXPECT_EQ(read_file(source), "mary ann smith\r\n");
}

TEST(ProperPass, MissingDictionaryEndsTheBatchWithStatus1AndOpensNoDestination) {
  TempDir dir;
  std::string source = dir.write("names.txt", "mary ann smith\r\n");
  // Not created here, so a destination opened too early would appear as a new file; the second run
  // checks that an existing one isn't emptied.
  std::string destination = dir.file("names.cvt");
  EXPECT_EQ(run_proper(dir.file("noun.dct"), source, destination), exit_failure);
  EXPECT_FALSE(file_exists(destination));
  std::string existing = dir.write("old.cvt", "old contents\r\n");
  EXPECT_EQ(run_proper(dir.file("noun.dct"), source, existing), exit_failure);
  EXPECT_EQ(read_file(existing), "old contents\r\n");
}

TEST(ProperPass, EveryPassReadsTheDictionaryAfresh) {
  TempDir dir;
  // The three lines end in CR LF, a bare LF and nothing, and each must keep its own end.
  std::string source = dir.write("names.txt", "angus macdonald\r\nliving in boston\nmary degrazia");
  std::string destination = dir.file("names.cvt");
  std::string dictionary = dir.write("noun.dct", "in\r\nMacDonald\r\ndeGrazia\r\n");
  ASSERT_EQ(run_proper(dictionary, source, destination), exit_success);
  EXPECT_EQ(read_file(destination), "Angus MacDonald\r\nLiving in Boston\nMary deGrazia");

  dir.write("noun.dct", "DEGRAZIA\r\n");  // shorter, and the old words are gone
  ASSERT_EQ(run_proper(dictionary, source, destination), exit_success);
  // Without its entry "in" falls back to the region code IN, and "macdonald" only gets a capital
  // first letter; "degrazia" takes the new entry's capitals.
  EXPECT_EQ(read_file(destination), "Angus Macdonald\r\nLiving IN Boston\nMary DEGRAZIA");
}

}  // namespace
}  // namespace vorbix
