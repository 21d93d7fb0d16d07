/*
 * Reports how far a conversion has read by polling the offset of its source's descriptor from a
 * second thread. WatchedSource opens the file and owns the display, whose thread wakes at each
 * interval, draws a line and goes back to waiting. Destruction runs the other way: stop the
 * thread, join it, then close the descriptor.
 */
#include "driver/progress.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vorbix {

namespace {

constexpr auto redraw_interval = std::chrono::milliseconds(250);
constexpr const char* clear_line = "\r\033[K";

std::string mebibytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
  return text;
}

void draw(const std::string& text) {
  std::string out = clear_line + text;
  ssize_t ignored = ::write(STDERR_FILENO, out.data(), out.size());
  (void)ignored;
}

}  // namespace

std::string progress_line(std::uint64_t done, std::uint64_t total, double seconds) {
  if (done > total) done = total;  // the file grew while it was read
  // An empty total counts as complete, which also avoids dividing by zero; fractions are dropped.
  auto percent = static_cast<unsigned>(total ? done * 100 / total : 100);
  std::string line = "vorbix: " + mebibytes(static_cast<double>(done)) + " of " +
                     mebibytes(static_cast<double>(total)) + " (" + std::to_string(percent) + "%)";
  // A rate from the first few milliseconds says nothing.
  if (seconds >= 0.1) line += ", " + mebibytes(static_cast<double>(done) / seconds) + "/s";
  return line;
}

ProgressDisplay::ProgressDisplay(int fd, std::uint64_t total) : fd_(fd) {
  try {
    thread_ = std::thread([this, total] { redraw_until_stopped(total); });
  } catch (const std::system_error&) {
    // No thread to spare: the conversion runs without its progress line.
  }
}

ProgressDisplay::~ProgressDisplay() {
  // Not joinable when the thread could not be started.
  if (!thread_.joinable()) return;
  {
    // Set under the mutex, or the change could slip between the thread's test and its wait, and
    // the notification would be missed until the interval ran out.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  stop_requested_.notify_one();
  thread_.join();
}

void ProgressDisplay::redraw_until_stopped(std::uint64_t total) {
  const auto start = std::chrono::steady_clock::now();
  bool drawn = false;
  std::unique_lock<std::mutex> lock(mutex_);
  // The first line waits one interval: a short conversion shows none.
  while (!stop_requested_.wait_for(lock, redraw_interval, [this] { return stop_; })) {
    // Moving by 0 from the current position only reads the offset, so the pass's reading is not
    // disturbed.
    off_t offset = ::lseek(fd_, 0, SEEK_CUR);
    if (offset < 0) continue;
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    draw(progress_line(static_cast<std::uint64_t>(offset), total, elapsed.count()));
    drawn = true;
  }
  if (drawn) {
    // The 4 is the length of `clear_line` in bytes: carriage return, escape, [ and K.
    ssize_t ignored = ::write(STDERR_FILENO, clear_line, 4);
    (void)ignored;
  }
}

WatchedSource::WatchedSource(const std::string& name, bool progress_wanted) {
  if (!progress_wanted || !isatty(STDERR_FILENO)) return;
  fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat s;
  if (fd_ >= 0 && fstat(fd_, &s) == 0 && S_ISREG(s.st_mode) && s.st_size > 0) {
    display_ = std::make_unique<ProgressDisplay>(fd_, static_cast<std::uint64_t>(s.st_size));
    return;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

WatchedSource::~WatchedSource() {
  // The thread must be gone before the close, or it could query a descriptor number that has since
  // been given to another file.
  display_.reset();
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vorbix
