// Conversions between regular files on threads that read and write at
// offsets, byte maps and whole lines: the bytes of one thread, whatever the
// runs and the characters or lines they cut; after a failure, or a signal,
// exactly the bytes before it, in order; and the positions that the
// progress line and the next writer see.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "convert/conversions.h"
#include "convert/pass.h"
#include "driver/interrupt_report.h"
#include "support/temp_dir.h"

namespace vorbix {
namespace {

using testing::TempDir;
using testing::read_file;

// Real files at offsets, with a bad spot: a read that reaches
// `read_fails_at` gets the bytes before it, and one that begins there EIO;
// a write likewise puts the bytes before `write_fails_at`, and fails with
// ENOSPC there. Calls past the spot go through, so runs after it are read
// and written before the pass stops. Calls may be short and interrupted. It records where the source's position stood at
// each write, and how many bytes were written by then.
class OffsetIo : public FileIo {
 public:
  off_t read_fails_at = -1;
  off_t write_fails_at = -1;
  std::size_t largest_call = 0;  // 0: no limit
  bool interrupt_every_other_call = false;

  bool reads_and_writes_at_offsets() const override { return true; }

  ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) override {
    if (interrupted()) return -1;
    source_fd = fd;
    size = shortened(size, offset, read_fails_at);
    if (offset == read_fails_at) return errno = EIO, -1;
    ++preads;
    return FileIo::pread(fd, buffer, size, offset);
  }

  ssize_t pwrite(int fd, const void* buffer, std::size_t size, off_t offset) override {
    if (interrupted()) return -1;
    size = shortened(size, offset, write_fails_at);
    if (offset == write_fails_at) return errno = ENOSPC, -1;
    std::lock_guard lock(mutex_);
    positions.emplace_back(lseek(source_fd, 0, SEEK_CUR), written_);
    ssize_t n = FileIo::pwrite(fd, buffer, size, offset);
    if (n > 0) written_ += n;
    return n;
  }

  std::atomic<int> source_fd{-1};
  std::atomic<long> preads{0};
  std::vector<std::pair<off_t, off_t>> positions;  // the source's, and the bytes written before

 private:
  std::size_t shortened(std::size_t size, off_t offset, off_t fails_at) const {
    if (largest_call) size = std::min(size, largest_call);
    if (offset < fails_at && fails_at - offset < static_cast<off_t>(size)) size = static_cast<std::size_t>(fails_at - offset);
    return size;
  }
  bool interrupted() {
    if (!interrupt_every_other_call) return false;
    if (calls_++ % 2 == 0) return errno = EINTR, true;
    return false;
  }
  std::mutex mutex_;
  off_t written_ = 0;
  std::atomic<long> calls_{0};
};

// Words of every length of character in UTF-8 (and in the code pages, as
// bytes of their own), so that tiny runs cut characters everywhere.
std::string mixed_text(std::size_t words) {
  static const char* const pieces[] = {"abc ", "XyZ\n", "\xc3\xa9t\xc3\xa9 ", "\xc3\x89T\xc3\x89\n",
                                       "\xe1\xba\x9e ", "\xf0\x90\x90\xa8\xf0\x90\x90\x80 ", "\xff\xc3 ", "\r\n"};
  std::mt19937 random(5);
  std::string text;
  for (std::size_t i = 0; i < words; ++i) text += pieces[random() % std::size(pieces)];
  return text;
}

ConversionSettings in_encoding(const char* name) {
  ConversionSettings settings;
  settings.encoding = *Encoding::named(name);
  return settings;
}

std::string converted(Choice choice, const ConversionSettings& settings, const std::string& source,
                      const std::string& destination, FileIo& io, const Threading& threading,
                      Message expected = Message::none) {
  SentenceState times;
  auto conversion = make_conversion(choice, settings, times);
  PassResult result = run_pass(*conversion, PassFiles{source, destination}, io, default_buffer_size, threading);
  EXPECT_EQ(result.message, expected) << result.describe();
  return read_file(destination);
}

TEST(ThreadedPass, AtOffsetsWritesTheBytesOfOneThread) {
  TempDir dir;
  const std::string text = mixed_text(3000);
  const std::string source = dir.write("in", text);
  const Threading ways[] = {{2, 1, 0}, {16, 2, 0}, {8, 3, 0}, {4, 7, 0}, {3, 4096, 0}, {8, 1 << 20, 0}};
  for (const char* encoding : {"ascii", "utf-8", "cp1252"})
    for (Choice choice : {Choice::upper, Choice::lower}) {
      ConversionSettings settings = in_encoding(encoding);
      const std::string one = converted(choice, settings, source, dir.file("one"), system_io(), Threading{});
      for (const Threading& way : ways) {
        OffsetIo io;
        EXPECT_EQ(converted(choice, settings, source, dir.file("many"), io, way), one)
            << encoding << ", " << way.threads << " threads, runs of " << way.run_size;
        EXPECT_GT(io.preads, 0);
      }
    }
}

TEST(ThreadedPass, AtOffsetsShortAndInterruptedCallsLoseNothing) {
  TempDir dir;
  const std::string source = dir.write("in", mixed_text(500));
  ConversionSettings settings = in_encoding("utf-8");
  const std::string one = converted(Choice::upper, settings, source, dir.file("one"), system_io(), Threading{});
  OffsetIo io;
  io.largest_call = 5;
  io.interrupt_every_other_call = true;
  EXPECT_EQ(converted(Choice::upper, settings, source, dir.file("many"), io, Threading{4, 64, 0}), one);
}

// A source that holds `skipped` before `text` and a destination that holds
// `kept`, opened and each placed after what it holds before, as standard
// input and output may be given to the pass; -1 for a file that failed.
std::pair<int, int> open_at_positions(TempDir& dir, const std::string& skipped, const std::string& text,
                                      const std::string& kept) {
  const std::string source = dir.write("in", skipped + text);
  dir.write("out", kept);
  int in = ::open(source.c_str(), O_RDONLY);
  int out = ::open(dir.file("out").c_str(), O_WRONLY);
  if (lseek(in, static_cast<off_t>(skipped.size()), SEEK_SET) != static_cast<off_t>(skipped.size())) in = -1;
  if (lseek(out, 0, SEEK_END) != static_cast<off_t>(kept.size())) out = -1;
  return {in, out};
}

// Standard input and output already open, each at a position of its own:
// the pass begins at both, keeps what lies before the destination's, moves
// the source's forward only over bytes already written, and leaves both at
// their end, as reading and writing in order would.
TEST(ThreadedPass, AtOffsetsBeginsAtThePositionsAndLeavesThemAtTheEnd) {
  TempDir dir;
  const std::string text = mixed_text(4000);
  const std::string skipped = "skipped part\n";
  const std::string kept = "kept before\n";
  auto [in, out] = open_at_positions(dir, skipped, text, kept);
  ASSERT_TRUE(in >= 0 && out >= 0);
  OffsetIo io;
  SentenceState times;
  auto conversion = make_conversion(Choice::upper, ConversionSettings{}, times);
  PassResult result =
      run_pass(*conversion, PassFiles{"standard input", "standard output", in, out}, io, 64, Threading{4, 100, 0});
  ASSERT_TRUE(result.ok()) << result.describe();
  EXPECT_EQ(lseek(in, 0, SEEK_CUR), static_cast<off_t>(skipped.size() + text.size()));
  EXPECT_EQ(lseek(out, 0, SEEK_CUR), static_cast<off_t>(kept.size() + text.size()));
  ::close(in);
  ::close(out);
  std::string upper = text;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  EXPECT_EQ(read_file(dir.file("out")), kept + upper);
  // The position moved while the threads wrote, not only at the end.
  ASSERT_FALSE(io.positions.empty());
  EXPECT_GT(io.positions.back().first, static_cast<off_t>(skipped.size()));
  off_t before = 0;
  for (auto [position, written] : io.positions) {
    EXPECT_GE(position, before);
    EXPECT_LE(position - static_cast<off_t>(skipped.size()), written);
    before = position;
  }
}

// Changes the source under the pass at its first read: bytes added after
// the size the threads began with, or the source cut short under them.
class ChangingSourceAtOffsets : public OffsetIo {
 public:
  ChangingSourceAtOffsets(std::string path, bool grow) : path_(std::move(path)), grow_(grow) {}
  ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) override {
    std::call_once(changed_, [&] {
      int f = ::open(path_.c_str(), O_WRONLY | O_APPEND);
      if (grow_) {
        EXPECT_EQ(::write(f, "grown \xc3\xa9\n", 10), 10);
      } else {
        EXPECT_EQ(::ftruncate(f, 1000), 0);
      }
      ::close(f);
    });
    return OffsetIo::pread(fd, buffer, size, offset);
  }

 private:
  std::string path_;
  bool grow_;
  std::once_flag changed_;
};

TEST(ThreadedPass, AtOffsetsASourceThatGrowsOrShrinksIsConvertedAsItIsRead) {
  for (bool grow : {true, false}) {
    TempDir dir;
    const std::string source = dir.write("in", mixed_text(2000));
    ChangingSourceAtOffsets io(source, grow);
    ConversionSettings settings = in_encoding("utf-8");
    const std::string many = converted(Choice::upper, settings, source, dir.file("many"), io, Threading{4, 64, 0});
    EXPECT_EQ(many, converted(Choice::upper, settings, source, dir.file("one"), system_io(), Threading{}))
        << (grow ? "grown" : "shrunk");
  }
}

TEST(PassFaults, AtOffsetsAFailureLeavesExactlyTheBytesBeforeIt) {
  TempDir dir;
  const std::string text = mixed_text(3000);
  const std::string source = dir.write("in", text);
  ConversionSettings settings = in_encoding("utf-8");
  const std::string all = converted(Choice::upper, settings, source, dir.file("one"), system_io(), Threading{});
  const off_t size = static_cast<off_t>(text.size());
  for (bool reading : {true, false})
    for (off_t at : {off_t{0}, off_t{1}, off_t{63}, off_t{64}, off_t{65}, off_t{5000}, size / 2, size - 1}) {
      OffsetIo io;
      (reading ? io.read_fails_at : io.write_fails_at) = at;
      const std::string written =
          converted(Choice::upper, settings, source, dir.file("out"), io, Threading{8, 64, 0},
                    reading ? Message::cannot_read_source : Message::cannot_write_destination);
      EXPECT_EQ(written, all.substr(0, static_cast<std::size_t>(at))) << (reading ? "read" : "write") << " at " << at;
    }
}

// A signal while later runs are written and an earlier one is still being
// read: the destination ends where the bytes in order end, as a pass in
// order would leave it, with no gap and nothing after it.
class HeldRun : public FileIo {
 public:
  explicit HeldRun(off_t held) : held_(held) {}
  bool reads_and_writes_at_offsets() const override { return true; }
  ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) override {
    if (offset <= held_ && held_ < offset + static_cast<off_t>(size)) {
      for (int i = 0; i < 2000 && writes_ < 6; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      kill(getpid(), SIGINT);
      std::this_thread::sleep_for(std::chrono::seconds(5));
    }
    return FileIo::pread(fd, buffer, size, offset);
  }
  ssize_t pwrite(int fd, const void* buffer, std::size_t size, off_t offset) override {
    ++writes_;
    return FileIo::pwrite(fd, buffer, size, offset);
  }

 private:
  off_t held_;
  std::atomic<int> writes_{0};
};

TEST(PassFaults, AtOffsetsASignalLeavesOnlyTheBytesInOrder) {
  TempDir dir;
  const std::string text(64 * 40, 'q');
  const std::string source = dir.write("in", text);
  pid_t child = fork();
  if (child == 0) {
    install_interrupt_report();
    InterruptReport report("out holds only part of the conversion");
    HeldRun io(64 + 10);  // the second run
    SentenceState times;
    auto conversion = make_conversion(Choice::upper, ConversionSettings{}, times);
    run_pass(*conversion, PassFiles{source, dir.file("out")}, io, 64, Threading{4, 64, 0});
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  const std::string written = read_file(dir.file("out"));
  EXPECT_LE(written.size(), 64u);
  EXPECT_EQ(written, std::string(written.size(), 'Q'));
}

// Lines of mixed length with sentence ends, names, the searched word and
// characters of several bytes; now and then a line far longer than the
// tiny runs used here, an empty one, a last line with or without its line
// feed.
std::string lines_text(std::mt19937& random, std::size_t lines, bool long_lines = true) {
  static const char* const words[] = {"the", "THE", "mcdonald", "usa", "Dr.", "end.", "why?", "so!",
                                      "a",   "",    "\t",       "van", "\xc3\xa9t\xc3\xa9", "x\xe9y"};
  static const char* const ends[] = {"\n", "\r\n", ". \n", "! ", "? \r\n", "\n\n"};
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    std::size_t count = long_lines && random() % 50 == 0 ? 200 + random() % 400 : random() % 12;
    for (std::size_t w = 0; w < count; ++w) {
      text += words[random() % std::size(words)];
      text += random() % 5 == 0 ? ". " : " ";
    }
    text += ends[random() % std::size(ends)];
  }
  if (random() % 2) text += "no line end";
  return text;
}

struct Converted {
  std::string bytes;
  int times;
};

Converted converted_lines(Choice choice, const ConversionSettings& settings, int times_before,
                          const std::string& source, const std::string& destination, FileIo& io,
                          const Threading& threading, Message expected = Message::none) {
  SentenceState times{times_before};
  auto conversion = make_conversion(choice, settings, times);
  PassResult result = run_pass(*conversion, PassFiles{source, destination}, io, default_buffer_size, threading);
  EXPECT_EQ(result.message, expected) << result.describe();
  return {read_file(destination), times.times};
}

// Files that are only read and written in order: the threads in order.
class InOrderIo : public FileIo {
 public:
  bool reads_and_writes_at_offsets() const override { return false; }
};

// Runs from a few bytes to many lines (lines at offsets take four runs at
// a time); a replacement that grows the text, one
// that shrinks it, and sentence case under both starting states, so that
// offsets and states carried from run to run are both met. In every other
// round long lines go past what a tiny run reads on for, and the rest of
// the source goes on in order from there. The same on the threads in order,
// which take files they cannot read and write at offsets.
TEST(ThreadedPass, LinesAtOffsetsWriteTheBytesOfOneThread) {
  TempDir dir;
  std::mt19937 random(29);
  const Threading ways[] = {{2, 1, 0}, {8, 3, 0}, {4, 64, 0}, {3, 500, 0}, {16, 4096, 0}, {4, 1 << 20, 0}};
  struct Case {
    Choice choice;
    const char* search;
    const char* replacement;
  };
  const Case cases[] = {{Choice::proper, "", ""},        {Choice::sentence, "", ""},
                        {Choice::replace, "the", "THESE"}, {Choice::replace, "the", ""},
                        {Choice::replace, "\xc3\xa9", "e"}};
  for (int round = 0; round < 4; ++round) {
    const std::string source = dir.write("in", lines_text(random, 300 + random() % 600, round % 2 == 1));
    for (const char* encoding : {"ascii", "utf-8"})
      for (const Case& c : cases) {
        ConversionSettings settings = in_encoding(encoding);
        settings.dictionary_path = dir.write("noun.dct", "McDonald\nUSA\nvan\n");
        settings.search = c.search;
        settings.replacement = c.replacement;
        for (int times_before : {0, 1}) {
          const Converted one =
              converted_lines(c.choice, settings, times_before, source, dir.file("one"), system_io(), Threading{});
          for (const Threading& way : ways) {
            OffsetIo at_offsets;
            InOrderIo in_order;
            for (FileIo* io : {static_cast<FileIo*>(&at_offsets), static_cast<FileIo*>(&in_order)}) {
              const Converted many =
                  converted_lines(c.choice, settings, times_before, source, dir.file("many"), *io, way);
              ASSERT_EQ(many.bytes, one.bytes)
                  << encoding << ", choice " << static_cast<int>(c.choice) << " " << c.search << ", "
                  << way.threads << " threads, runs of " << way.run_size << ", round " << round
                  << (io == &in_order ? ", in order" : ", at offsets");
              EXPECT_EQ(many.times != 0, one.times != 0) << "sentence state, runs of " << way.run_size;
            }
            EXPECT_GT(at_offsets.preads, 0);
          }
        }
      }
  }
}

// Counts the reads in order, which take over where the threads at offsets
// stop.
class CountingOffsetIo : public OffsetIo {
 public:
  ssize_t read(int fd, void* buffer, std::size_t size) override {
    ++reads;
    return OffsetIo::read(fd, buffer, size);
  }
  std::atomic<long> reads{0};
};

// A line longer than a run reads on for, halfway: the lines before it at
// offsets, the rest in order, the bytes those of one thread.
TEST(ThreadedPass, LinesAtOffsetsHandALongLineToThePassInOrder) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 400; ++i) text += "the end. so the " + std::to_string(i) + "\n";
  std::string long_line;
  while (long_line.size() < 20000) long_line += "why? the usa ";
  const std::string source = dir.write("in", text + long_line + "\n" + text);
  for (Choice choice : {Choice::sentence, Choice::replace}) {
    ConversionSettings settings;
    settings.search = "the";
    settings.replacement = "THESE";
    const Converted one = converted_lines(choice, settings, 1, source, dir.file("one"), system_io(), Threading{});
    CountingOffsetIo io;
    const Converted many = converted_lines(choice, settings, 1, source, dir.file("many"), io, Threading{4, 256, 0});
    EXPECT_EQ(many.bytes, one.bytes);
    EXPECT_EQ(many.times, one.times);
    EXPECT_GT(io.preads, 0);
    EXPECT_GT(io.reads, 0);
  }
}

// Standard input and output already open at positions of their own, and a
// replacement that grows the text: the pass begins at both and leaves both
// after the bytes it read and wrote.
TEST(ThreadedPass, LinesAtOffsetsBeginAtThePositionsAndLeaveThemAtTheEnd) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "the line " + std::to_string(i) + "\n";
  const std::string skipped = "skipped the part\n";
  const std::string kept = "kept before\n";
  auto [in, out] = open_at_positions(dir, skipped, text, kept);
  ASSERT_TRUE(in >= 0 && out >= 0);
  OffsetIo io;
  SentenceState times;
  ConversionSettings settings;
  settings.search = "the";
  settings.replacement = "THESE";
  auto conversion = make_conversion(Choice::replace, settings, times);
  PassResult result =
      run_pass(*conversion, PassFiles{"standard input", "standard output", in, out}, io, 64, Threading{4, 100, 0});
  ASSERT_TRUE(result.ok()) << result.describe();
  std::string replaced;
  for (int i = 0; i < 1000; ++i) replaced += "THESE line " + std::to_string(i) + "\n";
  EXPECT_EQ(lseek(in, 0, SEEK_CUR), static_cast<off_t>(skipped.size() + text.size()));
  EXPECT_EQ(lseek(out, 0, SEEK_CUR), static_cast<off_t>(kept.size() + replaced.size()));
  ::close(in);
  ::close(out);
  EXPECT_EQ(read_file(dir.file("out")), kept + replaced);
  off_t before = 0;
  for (auto [position, written] : io.positions) {
    EXPECT_GE(position, before);
    before = position;
  }
}

// Fails reads in order too, at the same source offset, and writes in order
// at the same destination offset, so that the pass in order that takes
// over after the threads meets the same bad spot.
class OffsetAndOrderIo : public OffsetIo {
 public:
  ssize_t read(int fd, void* buffer, std::size_t size) override {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at == read_fails_at) return errno = EIO, -1;
    if (read_fails_at > at) size = std::min(size, static_cast<std::size_t>(read_fails_at - at));
    return FileIo::read(fd, buffer, size);
  }
  ssize_t write(int fd, const void* buffer, std::size_t size) override {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at == write_fails_at) return errno = ENOSPC, -1;
    if (write_fails_at > at) size = std::min(size, static_cast<std::size_t>(write_fails_at - at));
    return FileIo::write(fd, buffer, size);
  }
};

// A failed read leaves what one thread leaves at the same spot; a failed
// write the bytes before it, with runs after it already written cut away.
TEST(PassFaults, LinesAtOffsetsAFailureLeavesExactlyTheBytesBeforeIt) {
  TempDir dir;
  std::mt19937 random(31);
  const std::string text = lines_text(random, 600);
  const std::string source = dir.write("in", text);
  ConversionSettings settings;
  settings.search = "the";
  settings.replacement = "THESE";
  for (Choice choice : {Choice::replace, Choice::sentence}) {
    const std::string all =
        converted_lines(choice, settings, 0, source, dir.file("one"), system_io(), Threading{}).bytes;
    for (bool reading : {true, false}) {
      const off_t size = static_cast<off_t>(reading ? text.size() : all.size());
      for (off_t at : {off_t{0}, off_t{1}, off_t{255}, off_t{256}, off_t{257}, off_t{5000}, size / 2, size - 1}) {
        OffsetAndOrderIo one_io, many_io;
        (reading ? one_io.read_fails_at : one_io.write_fails_at) = at;
        (reading ? many_io.read_fails_at : many_io.write_fails_at) = at;
        const Message message = reading ? Message::cannot_read_source : Message::cannot_write_destination;
        const std::string many =
            converted_lines(choice, settings, 0, source, dir.file("many"), many_io, Threading{8, 64, 0}, message)
                .bytes;
        if (reading) {
          EXPECT_EQ(many, converted_lines(choice, settings, 0, source, dir.file("one"), one_io, Threading{}, message)
                              .bytes)
              << "read at " << at;
        } else {
          EXPECT_EQ(many, all.substr(0, static_cast<std::size_t>(at))) << "write at " << at;
        }
      }
    }
  }
}

// A signal while later runs of lines are written (proper case keeps each
// line's length, so a run writes as soon as it is converted) and an
// earlier one is still being read: only the bytes in order stay.
TEST(PassFaults, LinesAtOffsetsASignalLeavesOnlyTheBytesInOrder) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 320; ++i) text += "q q q\n";
  const std::string source = dir.write("in", text);
  pid_t child = fork();
  if (child == 0) {
    install_interrupt_report();
    InterruptReport report("out holds only part of the conversion");
    HeldRun io(4 * 64 + 10);  // the second run of lines
    SentenceState times;
    ConversionSettings settings;
    settings.dictionary_path.clear();
    auto conversion = make_conversion(Choice::proper, settings, times);
    run_pass(*conversion, PassFiles{source, dir.file("out")}, io, 64, Threading{4, 64, 0});
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  const std::string written = read_file(dir.file("out"));
  std::string whole;
  for (int i = 0; i < 320; ++i) whole += "Q Q Q\n";
  EXPECT_LE(written.size(), 4 * 64u + 6);  // the lines that begin in the first run
  EXPECT_EQ(written, whole.substr(0, written.size()));
  EXPECT_TRUE(written.empty() || written.back() == '\n');
}

}  // namespace
}  // namespace vorbix
