// The command line on many files, in place, and under the limits and
// signals of real work, run as the real binary.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "convert/conversions.h"
#include "convert/pass.h"
#include "driver/in_place.h"
#include "driver/interrupt_report.h"
#include "support/temp_dir.h"

namespace vorbix {
namespace {

using testing::TempDir;
using testing::file_exists;
using testing::read_file;

struct Finished {
  int status;
  std::string err;
};

// Runs `shell_prefix` then the binary with `args` (quoted for the shell) in `dir`.
Finished run(const TempDir& dir, const std::string& args, const std::string& shell_prefix = "") {
  std::string command = "cd '" + dir.path() + "' && " + shell_prefix + " '" VORBIX_BINARY "' " + args +
                        " < /dev/null > /dev/null 2> '" + dir.path() + "/../stderr-" +
                        std::to_string(getpid()) + "'";
  int raw = std::system(command.c_str());
  std::string err_file = dir.path() + "/../stderr-" + std::to_string(getpid());
  std::string err = read_file(err_file);
  ::unlink(err_file.c_str());
  return Finished{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, err};
}

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(d);
  return names;
}

mode_t mode_of(const std::string& path) {
  struct stat s;
  stat(path.c_str(), &s);
  return s.st_mode & 07777;
}

TEST(BatchFiles, ManyFilesIntoADirectoryOneMissing) {
  TempDir dir;
  dir.write("a.txt", "first. second");
  dir.write("b.txt", "third. fourth\n");
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
  Finished r = run(dir, "-c sentence -o out a.txt missing.txt b.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vorbix: Cannot open source file: missing.txt: No such file or directory\n");
  EXPECT_EQ(read_file(dir.file("out/a.txt")), "First. Second");
  // The sentence state carries on: a.txt ended in the middle of a sentence.
  EXPECT_EQ(read_file(dir.file("out/b.txt")), "third. Fourth\n");
  EXPECT_EQ(names_in(dir.file("out")), (std::set<std::string>{"a.txt", "b.txt"}));

  Finished no_dir = run(dir, "-c upper -o nowhere a.txt");
  EXPECT_EQ(no_dir.status, 1);
  EXPECT_EQ(no_dir.err, "vorbix: Cannot open destination file: nowhere: No such file or directory\n");
  Finished into_own_dir = run(dir, "-c upper -o . a.txt");
  EXPECT_EQ(into_own_dir.status, 1);
  EXPECT_EQ(into_own_dir.err, "vorbix: Source and Destination filenames are the SAME: a.txt and ./a.txt\n");
  EXPECT_EQ(read_file(dir.file("a.txt")), "first. second");
}

TEST(BatchFiles, InPlaceReplacesEachFileAndKeepsItsModeAndLinks) {
  TempDir dir;
  dir.write("a.txt", "one\r\n");
  dir.write("b.txt", "two");
  ::chmod(dir.file("a.txt").c_str(), 0640);
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
  dir.write("sub/target.txt", "linked\n");
  ASSERT_EQ(::symlink("sub/target.txt", dir.file("link.txt").c_str()), 0);
  Finished r = run(dir, "-c upper -i a.txt missing.txt b.txt link.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vorbix: Cannot open source file: missing.txt: No such file or directory\n");
  EXPECT_EQ(read_file(dir.file("a.txt")), "ONE\r\n");
  EXPECT_EQ(read_file(dir.file("b.txt")), "TWO");
  EXPECT_EQ(mode_of(dir.file("a.txt")), 0640u);
  // The link stays a link; its target is converted, in its own directory.
  struct stat s;
  ASSERT_EQ(::lstat(dir.file("link.txt").c_str(), &s), 0);
  EXPECT_TRUE(S_ISLNK(s.st_mode));
  EXPECT_EQ(read_file(dir.file("sub/target.txt")), "LINKED\n");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a.txt", "b.txt", "link.txt", "sub"}));
  EXPECT_EQ(names_in(dir.file("sub")), (std::set<std::string>{"target.txt"}));
}

TEST(BatchFiles, InPlaceRefusesWhatARenameWouldHarm) {
  TempDir dir;
  dir.write("a.txt", "keep\n");
  ASSERT_EQ(::link(dir.file("a.txt").c_str(), dir.file("b.txt").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
  struct Case {
    std::string args, err;
  };
  const Case cases[] = {
      {"-c upper -i a.txt", "vorbix: Cannot open destination file: a.txt: it has 2 hard links, which "
                            "replacing it would split; --force converts it all the same\n"},
      {"-c upper -i folder", "vorbix: Cannot open source file: folder: not a regular file, so not converted in place\n"},
      {"-c upper -i fifo", "vorbix: Cannot open source file: fifo: not a regular file, so not converted in place\n"},
  };
  for (const Case& c : cases) {
    Finished r = run(dir, c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
  EXPECT_EQ(read_file(dir.file("b.txt")), "keep\n");
  Finished forced = run(dir, "-c upper -i --force a.txt");
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(read_file(dir.file("a.txt")), "KEEP\n");
  EXPECT_EQ(read_file(dir.file("b.txt")), "keep\n");  // split from its other name, as --force allows

  if (geteuid() != 0) {  // root writes into any directory
    dir.write("ro/c.txt", "");
    dir.write("ro/c.txt", "unchanged\n");
    ::chmod(dir.file("ro").c_str(), 0555);
    Finished read_only = run(dir, "-c upper -i ro/c.txt");
    ::chmod(dir.file("ro").c_str(), 0755);
    EXPECT_EQ(read_only.status, 1);
    EXPECT_EQ(read_only.err, "vorbix: Cannot open destination file: ro/c.txt: Permission denied\n");
    EXPECT_EQ(read_file(dir.file("ro/c.txt")), "unchanged\n");
    EXPECT_EQ(names_in(dir.file("ro")), (std::set<std::string>{"c.txt"}));
  }
}

// Real file I/O whose writes fail once `room` bytes are written: a full disk.
class FullDiskIo : public FileIo {
 public:
  explicit FullDiskIo(long room) : room_(room) {}
  ssize_t write(int fd, const void* buffer, std::size_t size) override {
    if (written_ >= room_) return errno = ENOSPC, -1;
    size = std::min<std::size_t>(size, static_cast<std::size_t>(room_ - written_));
    ssize_t n = FileIo::write(fd, buffer, size);
    if (n > 0) written_ += n;
    return n;
  }

 private:
  long room_;
  long written_ = 0;
};

TEST(BatchFiles, InPlaceOnAFullDiskLeavesTheOriginalAndNoTemporaryFile) {
  TempDir dir;
  std::string text(600000, 'x');
  std::string name = dir.write("big.txt", text);
  for (long room : {0L, 1L, 300000L}) {
    FullDiskIo io(room);
    SentenceState times;
    auto conversion = make_conversion(Choice::upper, ConversionSettings{}, times);
    PassResult result = convert_in_place(*conversion, name, false, io);
    EXPECT_EQ(result.message, Message::cannot_write_destination) << room;
    EXPECT_EQ(result.reason, "No space left on device");
    EXPECT_EQ(read_file(name), text);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"big.txt"}));
  }
}

// Real file I/O that says whether the system set room aside for a destination.
class ReservingIo : public FileIo {
 public:
  bool reserve(int fd, off_t length) override { return reserved = FileIo::reserve(fd, length); }
  bool reserved = false;
};

// The bytes of the disk that `path` takes.
off_t room_taken(const std::string& path) {
  struct stat s;
  stat(path.c_str(), &s);
  return static_cast<off_t>(s.st_blocks) * 512;
}

// A destination has room set aside as large as its source, and keeps none
// of it that its bytes do not fill: after a replacement shorter than its
// string, in place as well, and after a full disk.
TEST(BatchFiles, RoomSetAsideForTheDestinationAndNotKeptPastItsBytes) {
  TempDir dir;
  std::string text;
  while (text.size() < (4u << 20)) text += "the cat and the hat\n";
  const std::string name = dir.write("big.txt", text);
  const off_t slack = 64 << 10;  // a few blocks of the file system's own
  SentenceState times;
  ConversionSettings shorter;
  shorter.search = "the";
  auto replace = make_conversion(Choice::replace, shorter, times);

  ReservingIo io;
  ASSERT_TRUE(run_pass(*replace, PassFiles{name, dir.file("out.txt")}, io).ok());
  if (!io.reserved) GTEST_SKIP() << "this file system sets no room aside";
  const off_t size = static_cast<off_t>(read_file(dir.file("out.txt")).size());
  EXPECT_LT(size, static_cast<off_t>(text.size()) * 3 / 4);
  EXPECT_LE(room_taken(dir.file("out.txt")), size + slack);

  const std::string copy = dir.write("copy.txt", text);
  ASSERT_TRUE(convert_in_place(*replace, copy, false, io).ok());
  EXPECT_EQ(read_file(copy), read_file(dir.file("out.txt")));
  EXPECT_LE(room_taken(copy), size + slack);

  FullDiskIo full(300000);
  auto upper = make_conversion(Choice::upper, ConversionSettings{}, times);
  EXPECT_EQ(run_pass(*upper, PassFiles{name, dir.file("full.txt")}, full).message,
            Message::cannot_write_destination);
  EXPECT_EQ(read_file(dir.file("full.txt")).size(), 300000u);
  EXPECT_LE(room_taken(dir.file("full.txt")), 300000 + slack);
}

// Real file I/O that records the ranges sent on their way to the disk early.
class WritebackCountingIo : public FileIo {
 public:
  void start_writeback(int, off_t offset, off_t length) override { ranges.emplace_back(offset, length); }
  std::vector<std::pair<off_t, off_t>> ranges;
};

TEST(BatchFiles, InPlaceSendsTheNewFileToTheDiskAsItIsWritten) {
  TempDir dir;
  std::string text(20 << 20, 'q');
  std::string name = dir.write("big.txt", text);
  SentenceState times;
  auto conversion = make_conversion(Choice::upper, ConversionSettings{}, times);
  WritebackCountingIo in_place_io;
  ASSERT_TRUE(convert_in_place(*conversion, name, false, in_place_io).ok());
  EXPECT_EQ(read_file(name), std::string(20 << 20, 'Q'));
  // Every range follows the one before it, from the first byte on, in
  // steps of several MiB; what is left is the fsync's.
  ASSERT_EQ(in_place_io.ranges.size(), 2u);
  off_t next = 0;
  for (auto [offset, length] : in_place_io.ranges) {
    EXPECT_EQ(offset, next);
    EXPECT_GE(length, off_t{8} << 20);
    next = offset + length;
  }
  // A file-to-file pass leaves the writing to the system.
  WritebackCountingIo file_to_file_io;
  ASSERT_TRUE(run_pass(*conversion, PassFiles{name, dir.file("out.txt")}, file_to_file_io).ok());
  EXPECT_TRUE(file_to_file_io.ranges.empty());
}

// Real file I/O that sends the process `signal` at its second read: a
// signal in the middle of a pass.
class SignalledIo : public FileIo {
 public:
  explicit SignalledIo(int sig) : sig_(sig) {}
  ssize_t read(int fd, void* buffer, std::size_t size) override {
    if (++reads_ == 2) raise(sig_);
    return FileIo::read(fd, buffer, std::min<std::size_t>(size, 100));
  }

 private:
  int sig_;
  int reads_ = 0;
};

// Runs `body` in a child process with the interrupt report installed and
// its standard error in `err_file`; returns the child's wait status.
template <typename Body>
int in_child(const std::string& err_file, Body body) {
  pid_t child = fork();
  if (child == 0) {
    int fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDERR_FILENO);
    install_interrupt_report();
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST(BatchFiles, ASignalInTheMiddleSaysWhatIsLeft) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    TempDir dir;
    std::string text(1000, 'y');
    std::string name = dir.write("a.txt", text);
    std::string err = dir.path() + "/../err-" + std::to_string(getpid());
    int status = in_child(err, [&] {
      SignalledIo io(sig);
      SentenceState times;
      auto conversion = make_conversion(Choice::upper, ConversionSettings{}, times);
      convert_in_place(*conversion, name, false, io);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
    EXPECT_EQ(read_file(err), "vorbix: interrupted: " + name + " is unchanged\n");
    EXPECT_EQ(read_file(name), text);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a.txt"}));
    ::unlink(err.c_str());
  }
}

// A signal that ends a pass leaves the bytes written and gives back the
// room set aside past them.
TEST(BatchFiles, ASignalInTheMiddleKeepsNoRoomPastTheBytesWritten) {
  TempDir dir;
  const std::string name = dir.write("a.txt", std::string(1 << 20, 'y'));
  std::string err = dir.path() + "/../err-" + std::to_string(getpid());
  ReservingIo probe;
  const std::string probe_out = dir.file("probe.txt");
  const int fd = ::open(probe_out.c_str(), O_WRONLY | O_CREAT, 0644);
  const bool reserves = probe.reserve(fd, 1 << 20);
  ::close(fd);
  if (!reserves) GTEST_SKIP() << "this file system sets no room aside";
  int status = in_child(err, [&] {
    SignalledIo io(SIGINT);
    SentenceState times;
    auto conversion = make_conversion(Choice::upper, ConversionSettings{}, times);
    run_pass(*conversion, PassFiles{name, dir.file("out.txt")}, io);
  });
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
  const std::string out = read_file(dir.file("out.txt"));
  EXPECT_EQ(out, std::string(out.size(), 'Y'));
  EXPECT_LE(room_taken(dir.file("out.txt")), static_cast<off_t>(out.size()) + (64 << 10));
  ::unlink(err.c_str());
}

TEST(BatchFiles, ASignalDuringAFileToFileRunSaysTheDestinationIsPartial) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("in").c_str(), 0644), 0);
  // The writer holds the FIFO open until the signal has come, so the pass
  // is still waiting for more when it is ended.
  std::string command = "cd '" + dir.path() + "' && { { printf 'part\\n'; sleep 0.3; kill -TERM $(cat pid); } > in & "
                        "sh -c 'echo $$ > pid; exec \"" VORBIX_BINARY "\" -c upper in out.txt 2> err'; "
                        "echo $? > status; wait; } 2> /dev/null";
  std::system(command.c_str());
  EXPECT_EQ(read_file(dir.file("status")), std::to_string(128 + SIGTERM) + "\n");
  EXPECT_EQ(read_file(dir.file("err")), "vorbix: interrupted: out.txt holds only part of the conversion\n");
  EXPECT_EQ(read_file(dir.file("out.txt")), "PART\n");
}

TEST(BatchFiles, LimitsOfTheMachineAreReportedFailures) {
  TempDir dir;
  dir.write("big.txt", std::string(200000, 'a'));
  Finished too_large = run(dir, "-c upper big.txt out.txt", "ulimit -f 16 &&");
  EXPECT_EQ(too_large.status, 1);
  EXPECT_EQ(too_large.err, "vorbix: Cannot write destination file: out.txt: File too large\n");

#ifndef __SANITIZE_ADDRESS__  // AddressSanitizer's shadow memory needs far more address space
  // One line of 64 MiB with 60 MB of address space: sentence case and
  // proper case stream it.
  std::string line = "Short line.\n" + std::string(64 << 20, 'b') + "\n";
  dir.write("long.txt", line);
  Finished streamed = run(dir, "-c sentence long.txt long.cvt", "ulimit -v 60000 &&");
  EXPECT_EQ(streamed.status, 0) << streamed.err;
  EXPECT_TRUE(read_file(dir.file("long.cvt")) == line);  // the b's stay small: no sentence ended
  Finished proper = run(dir, "-c proper -d /dev/null long.txt long.cvt", "ulimit -v 60000 &&");
  EXPECT_EQ(proper.status, 0) << proper.err;
  line[12] = 'B';
  EXPECT_TRUE(read_file(dir.file("long.cvt")) == "Short Line.\n" + line.substr(12));
  // A word that carries a carriage return may take a shorter form (here the
  // code TX), and the separator carry after it searches the line as read:
  // proper case holds the rest of the word and cannot.
  dir.write("long.txt", "Short line.\ntx\r" + std::string(64 << 20, 'b') + "\n");
  Finished no_memory = run(dir, "-c proper -d /dev/null long.txt long.cvt", "ulimit -v 60000 &&");
  EXPECT_EQ(no_memory.status, 1);
  EXPECT_EQ(no_memory.err, "vorbix: Cannot assign I/O buffers: long.txt: Cannot allocate memory\n");
  EXPECT_EQ(read_file(dir.file("long.cvt")), "Short Line.\n");
#endif
}

TEST(BatchFiles, NamesDeriveApartAndLetterCaseMakesTwoFiles) {
  TempDir dir;
  dir.write("chapter10.txt", "ten\n");
  dir.write("chapter11.txt", "eleven\n");
  dir.write("letter.txt", "Dear Ann\n");
  EXPECT_EQ(run(dir, "-c upper chapter10.txt").status, 0);
  EXPECT_EQ(run(dir, "-c upper chapter11.txt").status, 0);
  EXPECT_EQ(read_file(dir.file("chapter10.cvt")), "TEN\n");
  EXPECT_EQ(read_file(dir.file("chapter11.cvt")), "ELEVEN\n");
  Finished cased = run(dir, "-c upper letter.txt LETTER.TXT");
  EXPECT_EQ(cased.status, 0) << cased.err;
  EXPECT_EQ(read_file(dir.file("LETTER.TXT")), "DEAR ANN\n");
  EXPECT_EQ(read_file(dir.file("letter.txt")), "Dear Ann\n");
}

TEST(BatchFiles, TheDictionaryIsOptionalUnlessNamed) {
  TempDir dir;
  dir.write("names.txt", "angus macdonald\n");
  dir.write("names.cvt", "old\n");
  Finished none = run(dir, "-c proper names.txt");
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(read_file(dir.file("names.cvt")), "Angus Macdonald\n");
  dir.write("noun.dct", "MacDonald\n");
  EXPECT_EQ(run(dir, "-c proper names.txt").status, 0);
  EXPECT_EQ(read_file(dir.file("names.cvt")), "Angus MacDonald\n");
  Finished named = run(dir, "-c proper -d missing.dct names.txt");
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(named.err, "vorbix: Cannot open NOUN.DCT file: missing.dct: No such file or directory\n");
  EXPECT_EQ(read_file(dir.file("names.cvt")), "Angus MacDonald\n");
}

TEST(BatchFiles, OptionFormsAndAHostileName) {
  TempDir dir;
  dir.write("a.txt", "Mixed\n");
  struct Case {
    std::string args;
    int status;
    std::string err_start;
  };
  const Case cases[] = {
      {"-c UPPER a.txt", 0, ""},
      {"--convert upper a.txt", 0, ""},
      {"--conv=Upper a.txt", 0, ""},
      {"-h", 0, ""},
      {"--progress -c upper a.txt", 0, ""},  // standard error is no terminal: no line
      {"--convert", 2, "vorbix: option --convert needs a value\nusage: vorbix"},
      {"-c upper a.txt b.txt c.txt", 2, "vorbix: more than two names: to convert many files write -o DIR"},
      {"-c upper \"$(printf 'x\\033[31mRED.txt')\"", 1,
       "vorbix: Cannot open source file: 'x'$'\\033''[31mRED.txt': No such file or directory\n"},
  };
  for (const Case& c : cases) {
    Finished r = run(dir, c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start) << c.args << ": " << r.err;
    if (c.err_start.empty()) {
      EXPECT_EQ(r.err, "") << c.args;
    }
  }
  EXPECT_EQ(read_file(dir.file("a.cvt")), "MIXED\n");
}

}  // namespace
}  // namespace vorbix
