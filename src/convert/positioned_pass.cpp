#include "convert/positioned_pass.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vorbix {

bool can_convert_at_offsets(FileIo& io, int in, int out) {
  if (!io.reads_and_writes_at_offsets()) return false;
  struct stat source, destination;
  if (fstat(in, &source) != 0 || !S_ISREG(source.st_mode) || lseek(in, 0, SEEK_CUR) < 0) return false;
  const int flags = fcntl(out, F_GETFL);
  if (flags < 0 || (flags & O_APPEND) || fstat(out, &destination) != 0 || !S_ISREG(destination.st_mode))
    return false;
  // Bytes after the position would stay where a pass in order overwrites
  // them, or be cut away after a failure: such a destination is written in order.
  const off_t position = lseek(out, 0, SEEK_CUR);
  return position >= 0 && destination.st_size <= position;
}

namespace {

constexpr std::size_t page_size = 4096;

// The signal handler reads these while the threads write them.
static_assert(std::atomic<off_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

// How a run ended, kept until every run before it has ended too.
struct RunEnd {
  bool filled = false;
  bool whole = false;  // read to its end, and its bytes written
  off_t end = 0;       // the source offset up to which its bytes are written
  Outcome outcome;     // when it is not whole: why
};

class AtOffsets {
 public:
  AtOffsets(FileIo& io, int in, int out, off_t in_start, off_t out_start, off_t in_end, std::size_t run_size,
            std::size_t workers)
      : io_(io), in_(in), out_(out), in_start_(in_start), shift_(out_start - in_start), in_end_(in_end),
        run_(static_cast<off_t>(run_size)),
        runs_(static_cast<std::size_t>((in_end - in_start + run_ - 1) / run_)),
        ends_(4 * workers), limit_(runs_), settled_(in_start) {}

  // One converting thread: takes the next run while there is room to keep
  // its end, until the runs or the pass are over.
  void work(ByteMap& map, char* page) {
    for (;;) {
      std::size_t run = 0;
      {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] {
          return stopping_ || (going_ && (next_run_ >= limit_ || next_run_ < settled_run_ + ends_.size()));
        });
        if (stopping_ || next_run_ >= limit_) return;
        run = next_run_++;
      }
      RunEnd end = convert_run(map, page, run);
      {
        std::lock_guard lock(mutex_);
        if (end.filled) {
          ends_[run % ends_.size()] = end;
          // Nothing after a run that stops short is needed.
          if (!end.whole) limit_ = std::min(limit_.load(), run + 1);
          settle();
        }
      }
      room_.notify_all();
    }
  }

  void go() {
    {
      std::lock_guard lock(mutex_);
      going_ = true;
    }
    room_.notify_all();
  }

  void stop() {
    stopping_ = true;
    { std::lock_guard lock(mutex_); }  // no thread between its test and its wait
    room_.notify_all();
  }

  // For a signal handler, while the threads may still run.
  void cut_back() {
    stopping_ = true;
    // A write under way ends in moments; none starts after this.
    while (writing_.load() != 0) {
    }
    (void)::ftruncate(out_, settled_.load() + shift_);
  }

  // Once the threads are joined: the destination cut back to the bytes in
  // order, and both positions at their end.
  Outcome finish() {
    const off_t end = settled_.load();
    Outcome outcome = ended_ ? ending_ : Outcome{};
    if (ended_ && io_.truncate_to(out_, end + shift_) != 0 && outcome.ending == Ending::done)
      outcome = failed(Ending::write_failed);
    if (lseek(in_, end, SEEK_SET) < 0 || lseek(out_, end + shift_, SEEK_SET) < 0) {
      if (outcome.ending == Ending::done) outcome = failed(Ending::write_failed);
    }
    return outcome;
  }

 private:
  // Reads a run with the few bytes before it, converts the characters that
  // begin in it and writes them. A character cut by the run's end belongs
  // to the next run, which sees its first bytes in the ones it reads before
  // its own; one cut by the source's end is left for the caller.
  RunEnd convert_run(ByteMap& map, char* page, std::size_t run) {
    RunEnd end;
    if (run >= limit_) return end;
    const off_t first = in_start_ + static_cast<off_t>(run) * run_;
    const off_t last = std::min(first + run_, in_end_);
    const off_t before = std::min<off_t>(ByteMap::longest_unfinished_tail, first - in_start_);
    const off_t from = first - before;
    // The run's own bytes from a page's start: the copies in and out of the
    // page cache are fastest so.
    char* const buffer = page + page_size - before;
    off_t read_to = from;
    Outcome read_outcome;
    while (read_to < last) {
      ssize_t n = io_.pread(in_, buffer + (read_to - from), static_cast<std::size_t>(last - read_to), read_to);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) read_outcome = failed(Ending::read_failed);
      if (n <= 0) break;
      read_to += n;
    }
    // Short of its end (an error, or a source that shrank), a run gives
    // every byte it read, as the last block in order does.
    const bool read_whole = read_to == last;
    auto tail_before = [&](off_t offset) {
      return static_cast<off_t>(map.unfinished_tail(buffer, static_cast<std::size_t>(offset - from)));
    };
    const off_t start = read_to < first ? read_to : first - tail_before(first);
    const off_t stop = std::max(start, read_whole ? last - tail_before(last) : read_to);
    map.convert_block(buffer + (start - from), static_cast<std::size_t>(stop - start));

    writing_.fetch_add(1);
    if (stopping_.load() || run >= limit_.load()) {
      writing_.fetch_sub(1);
      return end;
    }
    off_t written_to = start;
    Outcome write_outcome;
    while (written_to < stop) {
      ssize_t n = io_.pwrite(out_, buffer + (written_to - from), static_cast<std::size_t>(stop - written_to),
                             written_to + shift_);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) errno = EIO;  // a write that makes no progress would loop for ever
      if (n <= 0) {
        write_outcome = failed(Ending::write_failed);
        break;
      }
      written_to += n;
    }
    writing_.fetch_sub(1);

    end.filled = true;
    end.end = written_to;
    if (write_outcome.ending != Ending::done) {
      end.outcome = write_outcome;
    } else if (!read_whole) {
      end.outcome = read_outcome;
    } else {
      end.whole = true;
    }
    return end;
  }

  // Under the lock: moves the end of the bytes written in order over the
  // runs that have ended, up to one that stopped short.
  void settle() {
    bool moved = false;
    while (!ended_ && settled_run_ < runs_) {
      RunEnd& end = ends_[settled_run_ % ends_.size()];
      if (!end.filled) break;
      end.filled = false;
      ++settled_run_;
      settled_.store(std::max(settled_.load(), end.end));
      moved = true;
      if (!end.whole) {
        ended_ = true;
        ending_ = end.outcome;
      }
    }
    // The progress line watches the source's position.
    if (moved) (void)lseek(in_, settled_.load(), SEEK_SET);
  }

  FileIo& io_;
  const int in_, out_;
  const off_t in_start_, shift_, in_end_, run_;
  const std::size_t runs_;

  std::mutex mutex_;
  std::condition_variable room_;  // a run may be taken, or the pass ends
  std::vector<RunEnd> ends_;      // by run number, modulo its size
  bool going_ = false;
  std::size_t next_run_ = 0;
  std::size_t settled_run_ = 0;   // the runs before it are written
  std::atomic<std::size_t> limit_;  // no run from here on is needed
  bool ended_ = false;            // a run stopped short, and the ones before it ended
  Outcome ending_;

  std::atomic<off_t> settled_;  // the source offset up to which every byte is written
  std::atomic<bool> stopping_{false};
  std::atomic<int> writing_{0};  // threads inside their writes
};

std::atomic<AtOffsets*> running{nullptr};

// Frees the page-aligned run buffers.
struct RunBuffers {
  std::vector<char*> buffers;
  ~RunBuffers() {
    for (char* p : buffers) ::operator delete[](p, std::align_val_t{page_size});
  }
};

}  // namespace

std::optional<Outcome> convert_at_offsets(std::vector<std::unique_ptr<ByteMap>> maps, FileIo& io, int in, int out,
                                          std::size_t run_size) {
  struct stat source;
  const off_t in_start = lseek(in, 0, SEEK_CUR);
  const off_t out_start = lseek(out, 0, SEEK_CUR);
  if (in_start < 0 || out_start < 0 || fstat(in, &source) != 0) return std::nullopt;
  if (source.st_size <= in_start) return Outcome{};

  RunBuffers buffers;
  for (std::size_t i = 0; i < maps.size(); ++i) {
    char* p = static_cast<char*>(::operator new[](page_size + run_size, std::align_val_t{page_size}, std::nothrow));
    if (!p) return std::nullopt;
    buffers.buffers.push_back(p);
  }

  AtOffsets pass(io, in, out, in_start, out_start, source.st_size, run_size, maps.size());
  std::vector<std::thread> threads;
  // The threads take no signals: a handler that cuts the destination back
  // waits for their writes, which it could not do on one of them.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  bool started = true;
  try {
    for (std::size_t i = 0; i < maps.size(); ++i)
      threads.emplace_back([&pass, &maps, &buffers, i] { pass.work(*maps[i], buffers.buffers[i]); });
  } catch (const std::system_error&) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!started) {
    pass.stop();
    for (std::thread& t : threads) t.join();
    return std::nullopt;
  }
  running = &pass;
  pass.go();
  for (std::thread& t : threads) t.join();
  Outcome outcome = pass.finish();
  running = nullptr;
  return outcome;
}

void cut_back_before_exit() {
  if (AtOffsets* pass = running.load()) pass->cut_back();
}

}  // namespace vorbix
