/*
 * Runs run_pass over real files in temporary directories and checks what can be seen from outside:
 * the destination's bytes, the lines handed to the conversion, the size of each write and the
 * message on failure. The convert helper builds a fresh conversion, runs one pass and returns the
 * bytes written, so a test can compare buffer sizes or choices in one expression. Where bytes
 * alone don't tell enough, a recording conversion or a counting FileIo takes the place of the
 * ordinary one and is examined after the pass.
 */
#include "convert/pass.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "convert/conversions.h"
#include "support/temp_dir.h"

namespace vorbix {
namespace {

using testing::TempDir;
using testing::read_file;

// Records the lines it is handed and marks each, so the test sees both how
// the pass cut the source and that every converted line was written.
class LineRecorder : public LineConversion {
 public:
  // The copy is taken before the line is changed in place, so `lines` holds the source bytes, line
  // end included, while the destination shows the converted ones.
  void convert_line(std::string& line) override {
    lines.push_back(line);
    upper_case_line(line);
  }
  static void upper_case_line(std::string& line) {
    for (char& c : line)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  std::vector<std::string> lines;
};

// A failed pass is noted with EXPECT because ASSERT can't be used in a function that returns a
// value; the caller then still compares whatever was written. The settings and the state are
// declared before the conversion, so they outlive it.
std::string convert(Choice choice, const std::string& source_bytes, std::size_t buffer_size = default_buffer_size) {
  TempDir dir;
  ConversionSettings settings;
  SentenceState state;
  auto conversion = make_conversion(choice, settings, state);
  PassResult result = run_pass(*conversion, PassFiles{dir.write("in", source_bytes), dir.file("out")},
                               system_io(), buffer_size);
  EXPECT_TRUE(result.ok()) << result.describe();
  return read_file(dir.file("out"));
}

TEST(Pass, LowerAndUpperChangeOnlyTheAsciiLetters) {
  std::string all;
  // The counter is an int because a char could never reach 256 to end the loop. Each byte lands at
  // the index of its own value, which the next loops rely on: lower[65], 'A', becomes 97, 'a'.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string lower = all, upper = all;
  for (int b = 'A'; b <= 'Z'; ++b) lower[b] = static_cast<char>(b + 32);
  for (int b = 'a'; b <= 'z'; ++b) upper[b] = static_cast<char>(b - 32);
  // The source is 512 bytes, so a buffer of 7 leaves a last block of a single byte (73 * 7 = 511).
  for (std::size_t buffer : {std::size_t{1}, std::size_t{7}, default_buffer_size}) {
    EXPECT_EQ(convert(Choice::lower, all + all, buffer), lower + lower) << "buffer " << buffer;
    EXPECT_EQ(convert(Choice::upper, all + all, buffer), upper + upper) << "buffer " << buffer;
  }
}

TEST(Pass, KeepsEveryLineEndAndByte) {
  struct Case {
    const char* what;
    std::string source;
    std::string upper;
  };
  // Sources with a NUL are built with an explicit length of 9, since the literal alone would end
  // at the first NUL. The literals with \x1a are split because the hex escape would otherwise take
  // the following "cd" as more digits.
  const Case cases[] = {
      {"empty file", "", ""},
      {"line feeds", "ab\ncd\n", "AB\nCD\n"},
      {"carriage return and line feed", "ab\r\ncd\r\n", "AB\r\nCD\r\n"},
      {"lone carriage returns", "ab\rcd\r", "AB\rCD\r"},
      {"no final line feed", "ab\ncd", "AB\nCD"},
      {"byte 26 is ordinary", std::string("ab\x1a" "cd\n\x1a"), std::string("AB\x1a" "CD\n\x1a")},
      {"NUL and what follows it", std::string("ab\0cd\nef\0", 9), std::string("AB\0CD\nEF\0", 9)},
      {"blank lines", "\n\n\r\n", "\n\n\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convert(Choice::upper, c.source), c.upper) << c.what;
    TempDir dir;
    LineRecorder recorder;
    // Blocks of 3 bytes part a carriage return from its line feed: "ab\r\ncd\r\n" is cut after
    // "ab\r".
    ASSERT_TRUE(run_pass(recorder, PassFiles{dir.write("in", c.source), dir.file("out")}, system_io(), 3).ok());
    EXPECT_EQ(read_file(dir.file("out")), c.upper) << c.what << " (by lines)";
  }
}

TEST(Pass, HandsWholeLinesWhateverTheBufferSize) {
  std::string long_line(5000, 'x');
  long_line[1022] = '.';
  std::string source = "short\n" + long_line + "\n" + std::string("a\0b\n", 4) + "tail";
  // With its line feed the long line is 5001 bytes, so even a buffer of 1024 has to gather it from
  // several blocks before handing it over once.
  for (std::size_t buffer : {std::size_t{1}, std::size_t{2}, std::size_t{1023}, std::size_t{1024}, default_buffer_size}) {
    TempDir dir;
    LineRecorder recorder;
    ASSERT_TRUE(run_pass(recorder, PassFiles{dir.write("in", source), dir.file("out")}, system_io(), buffer).ok());
    std::vector<std::string> expected = {"short\n", long_line + "\n", std::string("a\0b\n", 4), "tail"};
    // The NUL must not end its line, and "tail" must be handed over though no line feed follows
    // it.
    EXPECT_EQ(recorder.lines, expected) << "buffer " << buffer;
  }
}

// Counts the reads that brought bytes and the writes of the pass.
class CountingIo : public FileIo {
 public:
  ssize_t read(int fd, void* buffer, std::size_t size) override {
    ssize_t n = FileIo::read(fd, buffer, size);
    // The read that returns 0 at the end of the file is left out, as it brings nothing to write
    // and would upset the comparison with `writes`.
    if (n > 0) ++reads;
    return n;
  }
  ssize_t write(int fd, const void* buffer, std::size_t size) override {
    ++writes;
    // This is the size asked for, not the count the system accepted.
    sizes.push_back(size);
    return FileIo::write(fd, buffer, size);
  }
  int reads = 0;
  int writes = 0;
  std::vector<std::size_t> sizes;
};

// A line cut by the end of a block goes out with the next block's lines:
// one write for each block read, and the bytes as a pass with a buffer
// that cuts no line gives them.
TEST(Pass, WritesEachBlockAtOneGoWhenLinesCrossItsEdges) {
  std::string source;
  // Each line is 43 bytes, 1720 in all, so blocks of 100 give about 18 reads and the first one
  // ends 14 bytes into the third line.
  for (int i = 0; i < 40; ++i) source += "one more line. with a second sentence? yes\n";
  for (Choice choice : {Choice::sentence, Choice::upper}) {
    const std::string whole = convert(choice, source);
    TempDir dir;
    ConversionSettings settings;
    SentenceState state;
    auto conversion = make_conversion(choice, settings, state);
    CountingIo io;
    ASSERT_TRUE(run_pass(*conversion, PassFiles{dir.write("in", source), dir.file("out")}, io, 100).ok());
    EXPECT_EQ(read_file(dir.file("out")), whole);
    EXPECT_GT(io.reads, 10);
    EXPECT_EQ(io.writes, io.reads);
  }
}

// A run converted where it was read goes out up to the destination's last
// page boundary, the rest with the next run: every write but the last ends
// on a page, whatever the lengths of the lines.
TEST(Pass, WritesWholePagesOfTheDestination) {
  std::string source;
  // Line lengths run from 17 to 113 bytes and then repeat, so line ends seldom fall on a page
  // boundary by themselves.
  for (int i = 0; source.size() < 3 * default_buffer_size; ++i)
    source += std::string(static_cast<std::size_t>(i % 97), 'x') + ". and so on? yes\n";
  TempDir dir;
  ConversionSettings settings;
  SentenceState state;
  auto conversion = make_conversion(Choice::sentence, settings, state);
  CountingIo io;
  ASSERT_TRUE(run_pass(*conversion, PassFiles{dir.write("in", source), dir.file("out")}, io).ok());
  EXPECT_EQ(read_file(dir.file("out")), convert(Choice::sentence, source, 64));
  ASSERT_GT(io.sizes.size(), 2u);
  std::size_t written = 0;
  // The running total is the destination offset where each write ends. The last write is skipped
  // because it ends with the file, wherever that is.
  for (std::size_t i = 0; i + 1 < io.sizes.size(); ++i) {
    written += io.sizes[i];
    EXPECT_EQ(written % 4096, 0u) << "write " << i;
  }
}

TEST(Pass, OverwritesAnExistingDestination) {
  TempDir dir;
  // The old content is longer than the new, so a destination that wasn't cut to length would keep
  // its tail after "NEW\n".
  dir.write("out", "an older and much longer destination\n");
  LineRecorder recorder;
  ASSERT_TRUE(run_pass(recorder, PassFiles{dir.write("in", "new\n"), dir.file("out")}).ok());
  EXPECT_EQ(read_file(dir.file("out")), "NEW\n");
}

TEST(Pass, ReportsWhatCannotBeOpened) {
  TempDir dir;
  std::string source = dir.write("in", "text\n");
  ::mkdir(dir.file("folder").c_str(), 0755);
  dir.write("kept", "keep me\n");
  struct Case {
    std::string source, destination;
    Message message;
    std::string describe;
  };
  // Linux lets a directory be opened for reading, so the pass has to notice the folder itself to
  // report it as a source that cannot be opened, before it touches "kept".
  const Case cases[] = {
      {dir.file("missing"), dir.file("kept"), Message::cannot_open_source,
       "Cannot open source file: " + dir.file("missing") + ": No such file or directory"},
      {dir.file("folder"), dir.file("kept"), Message::cannot_open_source,
       "Cannot open source file: " + dir.file("folder") + ": Is a directory"},
      {source, dir.file("folder"), Message::cannot_open_destination,
       "Cannot open destination file: " + dir.file("folder") + ": Is a directory"},
      {source, dir.file("no/such/dir"), Message::cannot_open_destination,
       "Cannot open destination file: " + dir.file("no/such/dir") + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    LineRecorder recorder;
    PassResult result = run_pass(recorder, PassFiles{c.source, c.destination});
    EXPECT_EQ(result.message, c.message) << c.describe;
    EXPECT_EQ(result.describe(), c.describe);
    // Holds for a bad destination too: both files must be open before the first line is converted.
    EXPECT_TRUE(recorder.lines.empty());
  }
  EXPECT_EQ(read_file(dir.file("kept")), "keep me\n");  // a failed source never touches the destination
}

TEST(Pass, RefusesToWriteOverTheSourceUnderAnotherName) {
  TempDir dir;
  std::string source = dir.write("in", "precious\n");
  ASSERT_EQ(::link(source.c_str(), dir.file("hard").c_str()), 0);
  ASSERT_EQ(::symlink(source.c_str(), dir.file("soft").c_str()), 0);
  // All three lead to the same file by different paths, so comparing names would not find them
  // out. Truncating the destination before the check would already empty the source.
  for (std::string other : {dir.file("hard"), dir.file("soft"), dir.path() + "/./in"}) {
    LineRecorder recorder;
    PassResult result = run_pass(recorder, PassFiles{source, other});
    EXPECT_EQ(result.message, Message::cannot_open_destination) << other;
  }
  EXPECT_EQ(read_file(source), "precious\n");
}

TEST(Pass, ReportsAFullDisk) {
  // This Linux device opens normally and fails each write with ENOSPC, hence a write error below
  // and not an open error.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  TempDir dir;
  for (Choice choice : {Choice::upper, Choice::sentence}) {
    ConversionSettings settings;
    SentenceState state;
    auto conversion = make_conversion(choice, settings, state);
    PassResult result = run_pass(*conversion, PassFiles{dir.write("in", "some text\n"), "/dev/full"});
    EXPECT_EQ(result.message, Message::cannot_write_destination);
    EXPECT_EQ(result.describe(), "Cannot write destination file: /dev/full: No space left on device");
  }
}

TEST(Pass, ReadsAndWritesOpenStreams) {
  TempDir dir;
  int in = ::open(dir.write("in", "piped\n").c_str(), O_RDONLY);
  int out = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT, 0644);
  LineRecorder recorder;
  // With descriptors given, the two names are labels and not paths to open.
  ASSERT_TRUE(run_pass(recorder, PassFiles{"standard input", "standard output", in, out}).ok());
  // Streams handed in stay open for their owner.
  EXPECT_EQ(::write(out, "more\n", 5), 5);
  ::close(in);
  ::close(out);
  // "more" follows directly because the pass left the descriptor's position after the 6 bytes it
  // wrote.
  EXPECT_EQ(read_file(dir.file("out")), "PIPED\nmore\n");
}

}  // namespace
}  // namespace vorbix
