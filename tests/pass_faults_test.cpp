// The pass under failing file I/O: every failure is reported, nothing
// crashes, and the destination holds exactly what was written before it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <thread>

#include "convert/conversions.h"
#include "driver/interactive_pass.h"
#include "convert/pass.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"

namespace vorbix {
namespace {

using testing::TempDir;
using testing::read_file;

// Real file I/O with faults injected on the source (reads) and the
// destination (writes, close). A threaded pass reads and writes at once,
// so the counts are kept under a lock.
class FaultyIo : public FileIo {
 public:
  long read_fails_after = -1;   // bytes delivered before reads fail with EIO
  long write_fails_after = -1;  // bytes accepted before writes fail with ENOSPC
  std::size_t largest_write = 0;  // 0: no limit; otherwise writes are short
  // The first call fails with EINTR, the second goes through, and so on, with reads and writes
  // counted together.
  bool interrupt_every_other_call = false;
  bool close_fails = false;

  // Keeps the descriptor so that close() can tell the destination from the source.
  int open_for_writing(const char* path) override { return destination_fd = FileIo::open_for_writing(path); }

  // An interruption is tried first and delivers nothing, so it leaves the byte count alone. The
  // lock is held through the real read, so the limit is checked and the count raised as one step.
  ssize_t read(int fd, void* buffer, std::size_t size) override {
    std::lock_guard lock(mutex_);
    if (interrupted()) return -1;
    if (read_fails_after >= 0) {
      if (read_ >= read_fails_after) return errno = EIO, -1;
      // Shortens the read that would cross the limit: with a limit of 63, a request for 64 bytes
      // gets 63, and the next one fails with EIO.
      size = std::min<std::size_t>(size, static_cast<std::size_t>(read_fails_after - read_));
    }
    ssize_t n = FileIo::read(fd, buffer, size);
    if (n > 0) read_ += n;
    return n;
  }

  ssize_t write(int fd, const void* buffer, std::size_t size) override {
    std::lock_guard lock(mutex_);
    if (interrupted()) return -1;
    // Both limits may apply to one call, and the smaller wins. The count below is of bytes really
    // written, so short writes do not move the point of failure.
    if (largest_write) size = std::min(size, largest_write);
    if (write_fails_after >= 0) {
      if (written_ >= write_fails_after) return errno = ENOSPC, -1;
      size = std::min<std::size_t>(size, static_cast<std::size_t>(write_fails_after - written_));
    }
    ssize_t n = FileIo::write(fd, buffer, size);
    if (n > 0) written_ += n;
    return n;
  }

  int close(int fd) override {
    // Closes the descriptor for real even when a failure is to be reported, so none is left open.
    int result = FileIo::close(fd);
    if (close_fails && fd == destination_fd) return errno = EIO, -1;
    return result;
  }

 private:
  // Called with mutex_ held, because it changes calls_. Sets errno as a real interrupted call
  // would, so the caller just returns -1.
  bool interrupted() {
    if (!interrupt_every_other_call) return false;
    if ((calls_++ % 2) == 0) return errno = EINTR, true;
    return false;
  }
  // Guards the three counts below. The settings above are filled in before the pass starts.
  std::mutex mutex_;
  int destination_fd = -1;
  long read_ = 0;
  long written_ = 0;
  long calls_ = 0;
};

// 8901 bytes: 300 lines ending in carriage return and line feed, then 11 characters with no line
// end, so the last line is covered too.
std::string sample_text() {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + " of the Sample Text.\r\n";
  return text + "no line end";
}

// A plain ASCII mapping, independent of the conversions under test. It keeps the length, so a
// count of bytes means the same before and after.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

struct PassRun {
  PassResult result;
  std::string written;
};

// The single-thread way, and many threads on tiny runs.
const Threading ways[] = {Threading{}, Threading{4, 16, 0}};

// Choice 5 by blocks and choice 2 (replacing a letter by itself) by lines.
PassRun convert(Choice choice, FaultyIo& io, const Threading& threading = {}, std::size_t buffer_size = 64) {
  // Lives as long as this call, which is why the output is read into run.written before returning.
  TempDir dir;
  ConversionSettings settings;
  settings.search = "e";
  settings.replacement = "e";
  SentenceState times;
  auto conversion = make_conversion(choice, settings, times);
  PassRun run;
  // With the default buffer size of 64 the sample text takes many blocks, so faults can fall at a
  // block's edge or inside one.
  run.result = run_pass(*conversion, PassFiles{dir.write("in", sample_text()), dir.file("out")}, io, buffer_size,
                        threading);
  run.written = read_file(dir.file("out"));
  return run;
}

TEST(PassFaults, AReadErrorIsReportedAndWhatWasReadIsWritten) {
  for (const Threading& way : ways)
  for (Choice choice : {Choice::upper, Choice::replace}) {
    // Nothing at all, one byte, just short of a 64-byte block, exactly one block, and 1000 = 15 *
    // 64 + 40, inside the sixteenth.
    for (long after : {0L, 1L, 63L, 64L, 1000L}) {
      // Made anew for each run, since the counts of bytes carry on from one pass to the next.
      FaultyIo io;
      io.read_fails_after = after;
      PassRun run = convert(choice, io, way);
      EXPECT_EQ(run.result.message, Message::cannot_read_source) << after << " bytes, " << way.threads << " threads";
      EXPECT_NE(run.result.describe().find("Input/output error"), std::string::npos);
      std::string expected = sample_text().substr(0, static_cast<std::size_t>(after));
      EXPECT_EQ(run.written, choice == Choice::upper ? upper(expected) : expected) << after << " bytes, " << way.threads << " threads";
    }
  }
}

TEST(PassFaults, AWriteErrorStopsThePassAndKeepsWhatWasWritten) {
  for (const Threading& way : ways)
  for (Choice choice : {Choice::upper, Choice::replace}) {
    for (long after : {0L, 1L, 64L, 5000L}) {
      FaultyIo io;
      io.write_fails_after = after;
      PassRun run = convert(choice, io, way);
      EXPECT_EQ(run.result.message, Message::cannot_write_destination) << after << " bytes, " << way.threads << " threads";
      EXPECT_NE(run.result.describe().find("No space left on device"), std::string::npos);
      std::string all = choice == Choice::upper ? upper(sample_text()) : sample_text();
      // The expected text is cut after the conversion, at the number of bytes accepted: with 5000,
      // the first 5000 of 8901.
      EXPECT_EQ(run.written, all.substr(0, static_cast<std::size_t>(after))) << after << " bytes, " << way.threads << " threads";
    }
  }
}

TEST(PassFaults, ShortAndInterruptedCallsLoseNothing) {
  for (const Threading& way : ways)
  for (Choice choice : {Choice::upper, Choice::replace}) {
    FaultyIo io;
    // A block of 64 bytes then needs 13 successful writes, twelve of 5 and one of 4, with
    // interrupted calls in between that have to be repeated.
    io.largest_write = 5;
    io.interrupt_every_other_call = true;
    PassRun run = convert(choice, io, way);
    EXPECT_TRUE(run.result.ok()) << run.result.describe();
    EXPECT_EQ(run.written, choice == Choice::upper ? upper(sample_text()) : sample_text());
  }
}

TEST(PassFaults, AFailedCloseOfTheDestinationIsReported) {
  for (const Threading& way : ways) {
    FaultyIo io;
    // All reads and writes succeed here, so the error can come from the close alone; the pass must
    // not report success before it.
    io.close_fails = true;
    EXPECT_EQ(convert(Choice::upper, io, way).result.message, Message::cannot_write_destination);
  }
}

TEST(PassFaults, TheMenuShowsReadAndWriteFailuresInTheirWindows) {
  struct Case {
    long read_fails_after, write_fails_after;
    const char* text;
  };
  // One limit is set at a time; -1 leaves the other direction working.
  for (Case c : {Case{10, -1, "   Cannot read source file   "}, Case{-1, 10, " Cannot write destination file "}}) {
    TempDir dir;
    FaultyIo io;
    io.read_fails_after = c.read_fails_after;
    io.write_fails_after = c.write_fails_after;
    // One key press, for the window that reports the failure.
    testing::ScriptedTerminal keyboard(" ");
    console::Console console(keyboard);
    ConversionSettings settings;
    SentenceState times;
    convert_file(console, Choice::lower, dir.write("in", sample_text()), dir.file("out"), settings, times, io);
    ASSERT_EQ(keyboard.waits.size(), 1u);
    // The screen as it stood when the key was awaited, before the window was dismissed. text()
    // takes the row first, cell() the column first.
    const console::Screen& shown = keyboard.waits[0];
    std::string text = c.text;
    EXPECT_EQ(shown.text(22, 24, static_cast<int>(text.size())), text);
    EXPECT_EQ(shown.text(23, 24, 29), "  Press any key to continue  ");
    EXPECT_EQ(shown.cell(24, 22).attr, 0x4F);
    EXPECT_EQ(shown.text(10, 25, 8), "  Workin");  // no finished window
  }
}

// Memory that runs out at the second read, in the middle of a line that
// spans two blocks: window 3, what came before it written, and the menu's
// next pass runs as usual.
class MemoryRunsOut : public FileIo {
 public:
  ssize_t read(int fd, void* buffer, std::size_t size) override {
    if (++reads_ == 2) throw std::bad_alloc();
    // Ten bytes are "ab. cd\nefg", so the first read ends three letters into the second line and
    // the next one throws.
    return FileIo::read(fd, buffer, std::min<std::size_t>(size, 10));
  }

 private:
  int reads_ = 0;
};

TEST(PassFaults, OutOfMemoryInTheMenuShowsWindow3AndTheMenuGoesOn) {
  TempDir dir;
  std::string source = dir.write("in", "ab. cd\nefghijklmnopqrstuvwxyz\n");
  MemoryRunsOut io;
  // One key for each of the two passes below.
  testing::ScriptedTerminal keyboard("  ");
  console::Console console(keyboard);
  ConversionSettings settings;
  SentenceState times;
  convert_file(console, Choice::sentence, source, dir.file("out"), settings, times, io);
  ASSERT_EQ(keyboard.waits.size(), 1u);
  EXPECT_EQ(keyboard.waits[0].text(22, 24, 29), "  Cannot assign I/O buffers  ");
  // The finished line is written, while "efg" is not, as the rest of its line never arrived.
  EXPECT_EQ(read_file(dir.file("out")), "Ab. Cd\n");
  // Uses the default file I/O and the same destination, whose earlier contents must be replaced.
  convert_file(console, Choice::upper, source, dir.file("out"), settings, times);
  EXPECT_EQ(read_file(dir.file("out")), "AB. CD\nEFGHIJKLMNOPQRSTUVWXYZ\n");
}

// Changes the source file under the pass on its first read.
class ChangingSource : public FileIo {
 public:
  explicit ChangingSource(std::string path, bool grow) : path_(std::move(path)), grow_(grow) {}
  ssize_t read(int fd, void* buffer, std::size_t size) override {
    // Done once, when the pass has already opened the source, so anything it learned of the size
    // at opening no longer holds.
    if (!changed_) {
      changed_ = true;
      // A second descriptor leaves the pass's own read position where it is.
      int f = ::open(path_.c_str(), O_WRONLY | O_APPEND);
      if (grow_) {
        EXPECT_EQ(::write(f, "grown\n", 6), 6);
      } else {
        EXPECT_EQ(::ftruncate(f, 10), 0);
      }
      ::close(f);
    }
    return FileIo::read(fd, buffer, size);
  }

 private:
  std::string path_;
  bool grow_;
  bool changed_ = false;
};

TEST(PassFaults, ASourceThatGrowsOrShrinksIsConvertedAsItIsRead) {
  for (bool grow : {true, false}) {
    TempDir dir;
    std::string source = dir.write("in", sample_text());
    ChangingSource io(source, grow);
    ConversionSettings settings;
    SentenceState times;
    auto conversion = make_conversion(Choice::upper, settings, times);
    ASSERT_TRUE(run_pass(*conversion, PassFiles{source, dir.file("out")}, io, 64).ok());
    // Expects what the source holds after the change, not the sample text it began with.
    EXPECT_EQ(read_file(dir.file("out")), upper(read_file(source))) << (grow ? "grown" : "shrunk");
  }
}

TEST(PassFaults, ASourceThatIsAFifoIsReadToItsEnd) {
  TempDir dir;
  std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for writing waits until someone opens it for reading, so it cannot be done on
  // the thread that runs the pass.
  std::thread writer([&] {
    int f = ::open(fifo.c_str(), O_WRONLY);
    std::string text = sample_text();
    // 50 * 8901 = 445050 bytes in all, more than a Linux pipe holds by default, so the writer
    // depends on the pass reading on.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(::write(f, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(f);
  });
  ConversionSettings settings;
  SentenceState times;
  auto conversion = make_conversion(Choice::upper, settings, times);
  PassResult result = run_pass(*conversion, PassFiles{fifo, dir.file("out")});
  // Joined before the assertion, which returns from the test when it fails and would destroy a
  // running thread.
  writer.join();
  ASSERT_TRUE(result.ok()) << result.describe();
  EXPECT_EQ(read_file(dir.file("out")).size(), 50 * sample_text().size());
}

}  // namespace
}  // namespace vorbix
