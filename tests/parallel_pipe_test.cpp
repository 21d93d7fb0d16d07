// The batch form is a line filter (`-` to `-`), so an engine that splits a
// stream at line ends and joins the results in order can spread one large
// file over many processes, or machines. Every mode but sentence case
// converts each line on its own, so the pieces join to the bytes of one
// run; sentence case carries its state from line to line, so a piece that
// begins in the middle of a sentence would start a new one.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "support/temp_dir.h"

namespace vorbix {
namespace {

using testing::TempDir;
using testing::read_file;

int shell(const std::string& command) {
  int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(ParallelPipe, SplitAtLineEndsGivesTheBytesOfOneRun) {
  if (shell("command -v parallel > /dev/null 2>&1") != 0) GTEST_SKIP() << "GNU parallel is not installed";
  TempDir dir;
  const std::string in = "cd '" + dir.path() + "' && ";
  ASSERT_EQ(shell(in + "LC_ALL=C awk -v bytes=4194304 -f '" VORBIX_SOURCE_DIR "/bench/make-text.awk' > big.txt"), 0);
  dir.write("noun.dct", "MacDonald\nMcAllister\nO'Brien\n");

  struct Case {
    std::string mode;
    bool joins_to_one_run;
  };
  const Case cases[] = {
      {"lower", true},
      {"upper", true},
      {"replace -s the -r these", true},
      {"proper", true},
      {"sentence", false},
  };
  for (const Case& c : cases) {
    const std::string run = "'" VORBIX_BINARY "' -c " + c.mode;
    ASSERT_EQ(shell(in + run + " big.txt one.txt"), 0) << c.mode;
    ASSERT_EQ(shell(in + "parallel --will-cite --pipe --keep-order --block 256k " + run +
                    " - - < big.txt > pieces.txt"),
              0)
        << c.mode;
    bool same = read_file(dir.file("one.txt")) == read_file(dir.file("pieces.txt"));
    EXPECT_EQ(same, c.joins_to_one_run) << c.mode;
  }
}

}  // namespace
}  // namespace vorbix
