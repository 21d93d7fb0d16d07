// The --progress line: bytes done, the total and the rate of a long
// conversion, redrawn on standard error a few times a second. It watches the
// source's file offset, so the pass itself does not know it is watched and
// pays nothing for it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vorbix {

// "vorbix: 12.0 MiB of 256.0 MiB (4%), 80.0 MiB/s": the rate is left out
// until some time has passed.
std::string progress_line(std::uint64_t done, std::uint64_t total, double seconds);

// While one lives, a thread redraws the line for the source open on `fd`,
// `total` bytes long, and clears it when it ends.
class ProgressDisplay {
 public:
  ProgressDisplay(int fd, std::uint64_t total);
  ~ProgressDisplay();
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

 private:
  void redraw_until_stopped(std::uint64_t total);

  int fd_;
  std::mutex mutex_;
  std::condition_variable stop_requested_;
  bool stop_ = false;
  std::thread thread_;
};

// The source of a pass that shows its progress: opened here, so that its
// offset can be watched, and handed to the pass. Only when progress is
// asked for, standard error is a terminal and the source is a regular file
// of known size; otherwise fd() is -1 and the pass opens the source itself,
// with its own messages for what cannot be opened.
class WatchedSource {
 public:
  WatchedSource(const std::string& name, bool progress_wanted);
  ~WatchedSource();
  WatchedSource(const WatchedSource&) = delete;
  WatchedSource& operator=(const WatchedSource&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::unique_ptr<ProgressDisplay> display_;  // ends before the file closes
};

}  // namespace vorbix
