// The --progress line: what it says, and that it is drawn while a pass runs
// and cleared at its end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "driver/progress.h"
#include "support/temp_dir.h"

namespace vorbix {
namespace {

using testing::TempDir;
using testing::read_file;

TEST(Progress, TheLineSaysDoneTotalAndRate) {
  struct Case {
    std::uint64_t done, total;
    double seconds;
    std::string line;
  };
  const Case cases[] = {
      {0, 256u << 20, 0.0, "vorbix: 0.0 MiB of 256.0 MiB (0%)"},
      {64u << 20, 256u << 20, 0.5, "vorbix: 64.0 MiB of 256.0 MiB (25%), 128.0 MiB/s"},
      {1536 * 1024, 3u << 20, 2.0, "vorbix: 1.5 MiB of 3.0 MiB (50%), 0.8 MiB/s"},
      // A rate over a few milliseconds would be noise.
      {1u << 20, 2u << 20, 0.05, "vorbix: 1.0 MiB of 2.0 MiB (50%)"},
      // A file that grew while it was read never shows more than all of it.
      {5u << 20, 4u << 20, 1.0, "vorbix: 4.0 MiB of 4.0 MiB (100%), 4.0 MiB/s"},
      // A total beyond 4 GiB: no overflow in the percentage.
      {std::uint64_t{3} << 32, std::uint64_t{6} << 32, 4.0,
       "vorbix: 12288.0 MiB of 24576.0 MiB (50%), 3072.0 MiB/s"},
  };
  for (const Case& c : cases) EXPECT_EQ(progress_line(c.done, c.total, c.seconds), c.line);
}

TEST(Progress, RedrawsTheOffsetAndClearsTheLineAtTheEnd) {
  TempDir dir;
  std::string source = dir.write("source.txt", std::string(4096, 'a'));
  std::string err = dir.file("err");
  pid_t child = fork();
  if (child == 0) {
    int out = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDERR_FILENO);
    int fd = ::open(source.c_str(), O_RDONLY);
    ::lseek(fd, 1024, SEEK_SET);
    {
      ProgressDisplay display(fd, 4096);
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::string text = read_file(err);
  EXPECT_EQ(text.rfind("\r\033[Kvorbix: 0.0 MiB of 0.0 MiB (25%)", 0), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - 4), "\r\033[K");
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace vorbix
