// The command line, run as the real binary: exit status, standard error and
// the bytes written.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "support/temp_dir.h"

namespace vorbix {
namespace {

using testing::TempDir;
using testing::read_file;

// `status` is the exit status, or -1 when the shell did not exit normally. `out` holds what
// reached `.stdout`, so it is empty for a run sent elsewhere.
struct Finished {
  int status;
  std::string out, err;
};

// Runs the binary with `args` (already quoted for the shell) in `dir`,
// standard input from `input`.
Finished run(const TempDir& dir, const std::string& args, const std::string& input = "",
             const std::string& output = ".stdout") {
  dir.write(".stdin", input);
  // Emptied before each run, so that a run whose output goes to another file cannot return the
  // text of the run before.
  dir.write(".stdout", "");
  // The `cd` comes first, so relative names in `args` and the redirections resolve inside the
  // temporary directory. `args` goes in unquoted for the shell to split into words.
  std::string command = "cd '" + dir.path() + "' && '" VORBIX_BINARY "' " + args +
                        " < .stdin > " + output + " 2> .stderr";
  // `std::system` returns a wait status, not an exit code, hence the macros below.
  int raw = std::system(command.c_str());
  return Finished{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(dir.file(".stdout")),
             read_file(dir.file(".stderr"))};
}

TEST(Batch, ConvertsFileToFileAndThroughPipes) {
  TempDir dir;
  dir.write("LIST.TXT", "Mixed Case\r\nline two\n");
  Finished upper = run(dir, "--convert=upper LIST.TXT");
  EXPECT_EQ(upper.status, 0) << upper.err;
  EXPECT_EQ(upper.err, "");
  EXPECT_EQ(read_file(dir.file("LIST.cvt")), "MIXED CASE\r\nLINE TWO\n");

  Finished lower = run(dir, "--convert=4 LIST.TXT out.txt");
  EXPECT_EQ(lower.status, 0) << lower.err;
  EXPECT_EQ(read_file(dir.file("out.txt")), "mixed case\r\nline two\n");

  Finished piped = run(dir, "--convert=upper -", "from stdin\n");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, "FROM STDIN\n");

  // A lone `-` still means standard output after `--` has ended the options.
  Finished to_stdout = run(dir, "--convert=lower -- LIST.TXT -");
  EXPECT_EQ(to_stdout.out, "mixed case\r\nline two\n");
}

TEST(Batch, FailuresSayWhatFailedAndExitOne) {
  TempDir dir;
  dir.write("a.txt", "keep\n");
  // A hard link gives one file two names, so comparing the names as text could not find that
  // source and destination are the same.
  ASSERT_EQ(::link(dir.file("a.txt").c_str(), dir.file("b.txt").c_str()), 0);
  struct Case {
    std::string args, err;
  };
  // `/dev/full` opens normally and fails on writing, so its row reaches the write error, while
  // `no/such/out` already fails on opening.
  const Case cases[] = {
      {"--convert=upper letter.txt", "vorbix: Cannot open source file: letter.txt: No such file or directory\n"},
      {"--convert=upper a.txt no/such/out", "vorbix: Cannot open destination file: no/such/out: No such file or directory\n"},
      {"--convert=upper a.txt b.txt", "vorbix: Source and Destination filenames are the SAME: a.txt and b.txt\n"},
      {"--convert=upper a.txt ./a.txt", "vorbix: Source and Destination filenames are the SAME: a.txt and ./a.txt\n"},
      {"--convert=upper a.txt /dev/full", "vorbix: Cannot write destination file: /dev/full: No space left on device\n"},
  };
  for (const Case& c : cases) {
    Finished r = run(dir, c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
  Finished full = run(dir, "--convert=upper a.txt -", "", "/dev/full");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "vorbix: Cannot write destination file: standard output: No space left on device\n");
  // The source must survive the rows that name it twice: opening it as a destination with
  // truncation would have emptied it.
  EXPECT_EQ(read_file(dir.file("a.txt")), "keep\n");
}

TEST(Batch, TheModernRulesOnRequest) {
  TempDir dir;
  // The text separates the rule sets in two places: sentence mode at the N that follows a full
  // stop and a line break, proper mode at the B straight after the digit 4.
  const std::string text = "END.\nNEXT LINE, APT 4B\n";
  // Without `--rules` the result is the classic one.
  EXPECT_EQ(run(dir, "-c sentence - -", text).out, "End.\nnext line, apt 4b\n");
  EXPECT_EQ(run(dir, "--rules=modern -c sentence - -", text).out, "End.\nNext line, apt 4b\n");
  EXPECT_EQ(run(dir, "-c proper --rules=classic - -", text).out, "End.\nNext Line, Apt 4b\n");
  EXPECT_EQ(run(dir, "-c proper --rules=modern - -", text).out, "End.\nNext Line, Apt 4B\n");
}

TEST(Batch, UsageErrorsExitTwo) {
  TempDir dir;
  for (std::string args : {"--convert=upper", "--convert=upper a b c", "--convert=title a",
                           "--frobnicate a", "--search=x a", "--convert=replace a",
                           "--convert=replace --search= --replace=x a", "--convert=replace --search=x a",
                           "--convert=upper --search=x --replace=y a", "--convert=lower --dictionary=d a",
                           "--threads=0 --convert=upper a", "--threads=65 a", "--threads= a",
                           "--threads=2x --convert=upper a", "--threads=-1 a", "--rules=today --convert=upper a"}) {
    Finished r = run(dir, args);
    EXPECT_EQ(r.status, 2) << args;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(r.err.rfind("vorbix: ", 0), 0u) << args << ": " << r.err;
    // Status 2 alone would not prove a usage error, since the menu without a terminal exits with
    // it too.
    EXPECT_NE(r.err.find("usage: vorbix"), std::string::npos) << args;
  }
}

TEST(Batch, HelpVersionAndTheMenuWithoutATerminal) {
  TempDir dir;
  Finished help = run(dir, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--convert=MODE"), std::string::npos);
  Finished version = run(dir, "--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "vorbix 1.0\n");
  // A name without `--convert` asks for the menu, which cannot run here because input and output
  // are redirected to files.
  Finished menu = run(dir, "letter.txt");
  EXPECT_EQ(menu.status, 2);
  EXPECT_NE(menu.err.find("needs a terminal"), std::string::npos);
}

TEST(Batch, ManyThreadsWriteTheBytesOfOne) {
  // Large enough for the threads to be used: 5 MiB of sentences and names.
  TempDir dir;
  // The repeated text is 47 bytes, an odd length, so cuts at any power-of-two spacing would fall
  // at changing places in it, including inside words and between `\r` and `\n`.
  std::string text;
  while (text.size() < (5u << 20)) text += "the END. of it! O'BRIEN, new york ny\r\nwhy? not\n";
  dir.write("big.txt", text);
  // Sentence mode depends on the text before a letter, which a thread starting midway does not
  // have at hand; upper case serves as the simpler comparison.
  for (const char* mode : {"sentence", "upper"}) {
    std::string convert = std::string("--convert=") + mode;
    ASSERT_EQ(run(dir, convert + " --threads=1 big.txt one.txt").status, 0);
    ASSERT_EQ(run(dir, convert + " --threads=4 big.txt many.txt").status, 0);
    // Compared inside `EXPECT_TRUE` so that a mismatch does not print two texts of 5 MiB.
    EXPECT_TRUE(read_file(dir.file("one.txt")) == read_file(dir.file("many.txt"))) << mode;
  }
}

}  // namespace
}  // namespace vorbix
