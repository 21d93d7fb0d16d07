#include "convert/positioned_pass.h"

#include "convert/page_buffer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "convert/run_of_lines.h"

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

// How far past its end a run of lines reads for the line feed of its last
// line, in runs: a longer line goes to the pass in order, which streams it.
constexpr std::size_t lines_beyond_a_run = 4;

// The signal handler reads these while the threads write them.
static_assert(std::atomic<off_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

// How a run ended, kept until every run before it has ended too.
struct RunEnd {
  bool filled = false;
  bool whole = false;  // read to its end, and its bytes written
  off_t end = 0;       // the source offset up to which its bytes are written
  off_t out_end = 0;   // and the destination offset
  Outcome outcome;     // when it is not whole: why
};

// The runs of a pass at offsets and the threads that take them: which run
// comes next, how far the bytes are written in order, and how the pass ends
// or is cut back. What a run is, and how it is converted, is the kind's.
class AtOffsets {
 public:
  AtOffsets(FileIo& io, int in, int out, off_t in_start, off_t out_start, off_t in_end, std::size_t run_size,
            std::size_t workers)
      : io_(io), in_(in), out_(out), in_start_(in_start), in_end_(in_end), run_(static_cast<off_t>(run_size)),
        runs_(static_cast<std::size_t>((in_end - in_start + run_ - 1) / run_)), ring_(4 * workers),
        ends_(ring_), limit_(runs_), settled_(in_start), settled_out_(out_start) {}
  virtual ~AtOffsets() = default;

  // One converting thread: takes the next run while there is room to keep
  // its end, until the runs or the pass are over.
  void work(std::size_t worker) {
    for (;;) {
      std::size_t run = 0;
      {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] {
          return stopping_ || (going_ && (next_run_ >= limit_ || next_run_ < settled_run_ + ring_));
        });
        if (stopping_ || next_run_ >= limit_) return;
        run = next_run_++;
      }
      RunEnd end = run < limit_ ? convert_run(worker, run) : RunEnd{};
      {
        std::lock_guard lock(mutex_);
        if (end.filled) {
          ends_[run % ring_] = end;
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
    (void)::ftruncate(out_, settled_out_.load());
  }

  // Once the threads are joined: the destination cut back to the bytes in
  // order, and both positions at their end.
  Outcome finish() {
    const off_t end = settled_.load();
    const off_t out_end = settled_out_.load();
    Outcome outcome = ended_ ? ending_ : Outcome{};
    if (ended_ && io_.truncate_to(out_, out_end) != 0 && outcome.ending == Ending::done)
      outcome = failed(Ending::write_failed);
    if (lseek(in_, end, SEEK_SET) < 0 || lseek(out_, out_end, SEEK_SET) < 0) {
      if (outcome.ending == Ending::done) outcome = failed(Ending::write_failed);
    }
    return outcome;
  }

 protected:
  // Reads, converts and writes one run, with the worker's own buffers.
  virtual RunEnd convert_run(std::size_t worker, std::size_t run) = 0;

  off_t run_start(std::size_t run) const { return in_start_ + static_cast<off_t>(run) * run_; }
  off_t run_end(std::size_t run) const { return std::min(run_start(run) + run_, in_end_); }

  // Reads the source's bytes from `from` up to `to` (not past the source's
  // end as the pass began) into `buffer`, which holds the byte at `from`
  // first. Returns where the bytes read end; `outcome` says why when short.
  off_t read_at(char* buffer, off_t from, off_t to, Outcome& outcome) {
    off_t read_to = from;
    to = std::min(to, in_end_);
    while (read_to < to) {
      ssize_t n = io_.pread(in_, buffer + (read_to - from), static_cast<std::size_t>(to - read_to), read_to);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) outcome = failed(Ending::read_failed);
      if (n <= 0) break;
      read_to += n;
    }
    return read_to;
  }

  // Brackets a run's writes: false, with nothing to write, when the pass
  // stops or no longer needs the run. A signal handler that cuts the
  // destination back waits for the writes inside.
  bool begin_writes(std::size_t run) {
    writing_.fetch_add(1);
    if (stopping_.load() || run >= limit_.load()) {
      writing_.fetch_sub(1);
      return false;
    }
    return true;
  }
  void end_writes() { writing_.fetch_sub(1); }

  // Writes `size` bytes at `offset` in the destination. Returns how many
  // were written: fewer only with `outcome` the failure.
  std::size_t write_at(const char* bytes, std::size_t size, off_t offset, Outcome& outcome) {
    std::size_t written = 0;
    while (written < size) {
      ssize_t n = io_.pwrite(out_, bytes + written, size - written, offset + static_cast<off_t>(written));
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) errno = EIO;  // a write that makes no progress would loop for ever
      if (n <= 0) {
        outcome = failed(Ending::write_failed);
        break;
      }
      written += static_cast<std::size_t>(n);
    }
    return written;
  }

  bool stopping() const { return stopping_.load(); }
  bool needed(std::size_t run) const { return run < limit_.load(); }

  FileIo& io_;
  const int in_, out_;
  const off_t in_start_, in_end_, run_;
  const std::size_t runs_;
  const std::size_t ring_;  // runs taken and not yet settled, at most

  std::mutex mutex_;
  // A run may be taken, a run's offset is known (lines), or the pass ends.
  std::condition_variable room_;

 private:
  // Under the lock: moves the end of the bytes written in order over the
  // runs that have ended, up to one that stopped short.
  void settle() {
    bool moved = false;
    while (!ended_ && settled_run_ < runs_) {
      RunEnd& end = ends_[settled_run_ % ring_];
      if (!end.filled) break;
      end.filled = false;
      ++settled_run_;
      settled_.store(std::max(settled_.load(), end.end));
      settled_out_.store(std::max(settled_out_.load(), end.out_end));
      moved = true;
      if (!end.whole) {
        ended_ = true;
        ending_ = end.outcome;
      }
    }
    // The progress line watches the source's position.
    if (moved) (void)lseek(in_, settled_.load(), SEEK_SET);
  }

  std::vector<RunEnd> ends_;      // by run number, modulo the ring
  bool going_ = false;
  std::size_t next_run_ = 0;
  std::size_t settled_run_ = 0;   // the runs before it are written
  std::atomic<std::size_t> limit_;  // no run from here on is needed
  bool ended_ = false;            // a run stopped short, and the ones before it ended
  Outcome ending_;

  std::atomic<off_t> settled_;      // the source offset up to which every byte is written
  std::atomic<off_t> settled_out_;  // and the destination offset
  std::atomic<bool> stopping_{false};
  std::atomic<int> writing_{0};  // threads inside their writes
};

std::atomic<AtOffsets*> running{nullptr};

// Page-aligned run buffers, one per thread.
struct RunBuffers {
  std::vector<PageBuffer> owned;
  std::vector<char*> buffers;
  bool allocate(std::size_t count, std::size_t size) {
    for (std::size_t i = 0; i < count; ++i) {
      owned.push_back(allocate_page_buffer(size));
      if (!owned.back()) return false;
      buffers.push_back(owned.back().get());
    }
    return true;
  }
};

// Starts a thread per worker on the pass and waits for them. Nothing when
// they cannot be started, before any run is taken.
std::optional<Outcome> run_on_threads(AtOffsets& pass, std::size_t workers) {
  std::vector<std::thread> threads;
  // The threads take no signals: a handler that cuts the destination back
  // waits for their writes, which it could not do on one of them.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  bool started = true;
  try {
    for (std::size_t i = 0; i < workers; ++i) threads.emplace_back([&pass, i] { pass.work(i); });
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

// A byte map: the run's bytes go to the same offsets, shifted by where the
// destination began.
class ByteRuns final : public AtOffsets {
 public:
  ByteRuns(std::vector<std::unique_ptr<ByteMap>>& maps, RunBuffers& buffers, FileIo& io, int in, int out,
           off_t in_start, off_t out_start, off_t in_end, std::size_t run_size)
      : AtOffsets(io, in, out, in_start, out_start, in_end, run_size, maps.size()), maps_(maps),
        buffers_(buffers), shift_(out_start - in_start) {}

 private:
  // Reads a run with the few bytes before it, converts the characters that
  // begin in it and writes them. A character cut by the run's end belongs
  // to the next run, which sees its first bytes in the ones it reads before
  // its own; one cut by the source's end is left for the caller.
  RunEnd convert_run(std::size_t worker, std::size_t run) override {
    ByteMap& map = *maps_[worker];
    RunEnd end;
    const off_t first = run_start(run);
    const off_t last = run_end(run);
    const off_t before = std::min<off_t>(ByteMap::longest_unfinished_tail, first - in_start_);
    const off_t from = first - before;
    // The run's own bytes from a page's start: the copies in and out of the
    // page cache are fastest so.
    char* const buffer = buffers_.buffers[worker] + page_size - before;
    Outcome read_outcome;
    const off_t read_to = read_at(buffer, from, last, read_outcome);
    // Short of its end (an error, or a source that shrank), a run gives
    // every byte it read, as the last block in order does.
    const bool read_whole = read_to == last;
    auto tail_before = [&](off_t offset) {
      return static_cast<off_t>(map.unfinished_tail(buffer, static_cast<std::size_t>(offset - from)));
    };
    const off_t start = read_to < first ? read_to : first - tail_before(first);
    const off_t stop = std::max(start, read_whole ? last - tail_before(last) : read_to);
    map.convert_block(buffer + (start - from), static_cast<std::size_t>(stop - start));

    if (!begin_writes(run)) return end;
    Outcome write_outcome;
    const off_t written_to =
        start + static_cast<off_t>(write_at(buffer + (start - from), static_cast<std::size_t>(stop - start),
                                            start + shift_, write_outcome));
    end_writes();

    end.filled = true;
    end.end = written_to;
    end.out_end = written_to + shift_;
    if (write_outcome.ending != Ending::done) {
      end.outcome = write_outcome;
    } else if (!read_whole) {
      end.outcome = read_outcome;
    } else {
      end.whole = true;
    }
    return end;
  }

  std::vector<std::unique_ptr<ByteMap>>& maps_;
  RunBuffers& buffers_;
  const off_t shift_;
};

// Whole lines: a run owns the lines that begin in it, and reads on past its
// end to the line feed of its last one. What a run writes, and where,
// depends on the runs before it: the state they leave (sentence case), and
// the length of their bytes once converted (a replacement of another
// length). Each run is converted under both starting states until they
// meet, as on the threads in order; once the runs before it are converted,
// its state and its offset are known, and it writes.
class LineRuns final : public AtOffsets {
 public:
  LineRuns(std::vector<std::unique_ptr<LineConversion>>& copies, RunBuffers& buffers, std::size_t buffer_size,
           bool state, FileIo& io, int in, int out, off_t in_start, off_t out_start, off_t in_end,
           std::size_t run_size)
      : AtOffsets(io, in, out, in_start, out_start, in_end, run_size, copies.size()), copies_(copies),
        buffers_(buffers), buffer_size_(buffer_size), shift_(out_start - in_start),
        keeps_length_(copies.front()->keeps_length()), converted_(ring_), known_out_(out_start),
        known_state_(state) {}

  // Once the threads are joined: the state the bytes written in order leave.
  bool state() const { return known_state_; }

 private:
  // What the runs after a converted run learn from it, under either state.
  struct Converted {
    bool filled = false;
    bool stops = false;  // the pass ends before the run: what follows is not known
    off_t length[2] = {0, 0};
    bool state_after[2] = {false, true};
    // Once the runs before it are converted:
    off_t out_start = 0;
    bool state = false;
  };

  RunEnd convert_run(std::size_t worker, std::size_t run) override {
    LineConversion& lines = *copies_[worker];
    const off_t first = run_start(run);
    const off_t last = run_end(run);
    // The byte before the run tells whether a line begins at its start.
    const off_t before = first > in_start_ ? 1 : 0;
    const off_t from = first - before;
    char* const buffer = buffers_.buffers[worker] + page_size - before;
    auto at = [&](off_t offset) { return buffer + (offset - from); };

    // Anything odd ends the pass before the run, and the caller goes on from
    // there in order, which meets it as it always has.
    Outcome read_outcome;
    off_t start = first;
    if (before) {
      const off_t feed = first_line_feed(buffer, from, last - 1, read_outcome);
      if (feed == read_failed) return stop_before(run, Outcome{});
      if (feed < 0) return publish(run, RunOutput{}, at(first), first, first);  // no line begins in it
      start = feed + 1;
    }
    off_t read_to = read_at(buffer, from, last, read_outcome);
    if (read_to < last) return stop_before(run, Outcome{});
    // The line feed that ends the run's last line: at its last byte or after.
    const off_t most = static_cast<off_t>(buffer_size_) - static_cast<off_t>(page_size) + before;
    off_t searched = last - 1;
    off_t stop = -1;
    // Most lines end within a page of the run's end: a page first, then
    // twice as much each time, so that an ordinary run reads little twice.
    off_t step = static_cast<off_t>(page_size);
    for (;;) {
      if (const void* feed = std::memchr(at(searched), '\n', static_cast<std::size_t>(read_to - searched))) {
        stop = static_cast<off_t>(static_cast<const char*>(feed) - buffer) + from + 1;
        break;
      }
      searched = read_to;
      // A line too long to hold, or the source's last line without its line feed.
      if (read_to >= in_end_ || read_to - from >= most) return stop_before(run, Outcome{});
      const off_t more = read_at(at(read_to), read_to, std::min(read_to + step, from + most), read_outcome);
      if (more == read_to) return stop_before(run, Outcome{});
      read_to = more;
      step = std::min(2 * step, run_);
    }

    RunOutput output;
    try {
      convert_lines_both_ways(lines, at(start), static_cast<std::size_t>(stop - start), output);
    } catch (const std::bad_alloc&) {
      return stop_before(run, Outcome{Ending::out_of_memory, ENOMEM});
    }
    return publish(run, output, at(start), start, stop);
  }

  static constexpr off_t read_failed = -2;

  // The offset of the first line feed from `from` up to `to`; -1 when there
  // is none, read_failed when the bytes cannot all be read. The bytes are
  // read in pieces that all go to the buffer's start, a page first, so that
  // a run within a line longer than itself (one line of many MiB) touches
  // only a few pages of its buffer, and an ordinary run reads one page twice.
  off_t first_line_feed(char* buffer, off_t from, off_t to, Outcome& outcome) {
    off_t piece = static_cast<off_t>(page_size);
    for (off_t scanned = from; scanned < to;) {
      const off_t piece_end = std::min(scanned + piece, to);
      if (read_at(buffer, scanned, piece_end, outcome) < piece_end) return read_failed;
      if (const void* feed = std::memchr(buffer, '\n', static_cast<std::size_t>(piece_end - scanned)))
        return scanned + (static_cast<const char*>(feed) - buffer);
      scanned = piece_end;
      piece = static_cast<off_t>(16 * page_size);
    }
    return -1;
  }

  // The run's converted lengths and states for the runs after it; then, once
  // the runs before it are converted, its bytes written at their offset.
  // `lines` holds the run's lines as read, from `start` to `stop` in the source.
  RunEnd publish(std::size_t run, const RunOutput& output, char* lines, off_t start, off_t stop) {
    if (keeps_length_) {
      for (const std::string& way : output.both_ways)
        if (static_cast<off_t>(way.size() + output.rest.size()) != stop - start) return stop_before(run, Outcome{});
    }
    Converted* slot = &converted_[run % ring_];
    bool state = false;  // the state the run begins in, where it matters
    off_t out = start + shift_;
    {
      std::unique_lock lock(mutex_);
      for (int k = 0; k < 2; ++k) {
        slot->length[k] = static_cast<off_t>(output.both_ways[k].size() + output.rest.size());
        slot->state_after[k] = output.state_after[k];
      }
      slot->stops = false;
      slot->filled = true;
      learn();
      // A run that keeps its length, with no lines it had to convert both
      // ways, has all it needs.
      if (!keeps_length_ || !output.both_ways[0].empty() || !output.both_ways[1].empty()) {
        room_.wait(lock, [&] { return known_run_ > run || stopping() || !needed(run); });
        state = slot->state;
        out = slot->out_start;
      }
    }
    std::string_view both_ways = output.both_ways[state ? 1 : 0];
    std::string_view rest = output.rest;
    // One write for the run: the lines converted both ways over the ones
    // read, in front of the rest converted in place after them.
    if (!both_ways.empty() && !rest.empty() && rest.data() == lines + both_ways.size()) {
      std::memcpy(lines, both_ways.data(), both_ways.size());
      rest = {lines, both_ways.size() + rest.size()};
      both_ways = {};
    }
    RunEnd end;
    if (!begin_writes(run)) return end;
    Outcome outcome;
    for (std::string_view part : {both_ways, rest}) {
      const std::size_t written = write_at(part.data(), part.size(), out, outcome);
      out += static_cast<off_t>(written);
      if (written < part.size()) break;
    }
    end_writes();
    end.filled = true;
    end.out_end = out;
    if (outcome.ending != Ending::done) {
      end.end = start;
      end.outcome = outcome;
    } else {
      end.end = stop;
      end.whole = true;
    }
    return end;
  }

  // The pass ends before the run, with `outcome`: the runs before it are
  // written, and none after it is needed.
  RunEnd stop_before(std::size_t run, Outcome outcome) {
    {
      std::lock_guard lock(mutex_);
      Converted& slot = converted_[run % ring_];
      slot.stops = true;
      slot.filled = true;
      learn();
    }
    RunEnd end;
    end.filled = true;
    end.outcome = outcome;
    return end;
  }

  // Under the lock: the offset and state of each run whose runs before it
  // are converted, up to one that stops the pass.
  void learn() {
    bool moved = false;
    while (known_run_ < runs_) {
      Converted& slot = converted_[known_run_ % ring_];
      if (!slot.filled || slot.stops) break;
      slot.filled = false;
      slot.out_start = known_out_;
      slot.state = known_state_;
      const int k = known_state_ ? 1 : 0;
      known_out_ += slot.length[k];
      known_state_ = slot.state_after[k];
      ++known_run_;
      moved = true;
    }
    if (moved) room_.notify_all();
  }

  std::vector<std::unique_ptr<LineConversion>>& copies_;
  RunBuffers& buffers_;
  const std::size_t buffer_size_;
  const off_t shift_;
  const bool keeps_length_;  // every run's bytes go to its own offsets, shifted
  std::vector<Converted> converted_;  // by run number, modulo the ring
  std::size_t known_run_ = 0;         // the runs before it have offsets and states
  off_t known_out_;                   // where the run known_run_ is written
  bool known_state_;                  // and the state it begins in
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
  if (!buffers.allocate(maps.size(), page_size + run_size)) return std::nullopt;
  ByteRuns pass(maps, buffers, io, in, out, in_start, out_start, source.st_size, run_size);
  return run_on_threads(pass, maps.size());
}

std::optional<Outcome> convert_lines_at_offsets(std::vector<std::unique_ptr<LineConversion>> copies, bool& state,
                                                FileIo& io, int in, int out, std::size_t run_size) {
  struct stat source;
  const off_t in_start = lseek(in, 0, SEEK_CUR);
  const off_t out_start = lseek(out, 0, SEEK_CUR);
  if (in_start < 0 || out_start < 0 || fstat(in, &source) != 0) return std::nullopt;
  if (source.st_size <= in_start) return Outcome{};

  // The byte before a run, the run, and its last line read on for a few
  // runs' length more.
  const std::size_t buffer_size = page_size + (1 + lines_beyond_a_run) * run_size;
  RunBuffers buffers;
  if (!buffers.allocate(copies.size(), buffer_size)) return std::nullopt;
  LineRuns pass(copies, buffers, buffer_size, state, io, in, out, in_start, out_start, source.st_size, run_size);
  std::optional<Outcome> outcome = run_on_threads(pass, copies.size());
  if (outcome) state = pass.state();
  return outcome;
}

void cut_back_before_exit() {
  if (AtOffsets* pass = running.load()) pass->cut_back();
}

}  // namespace vorbix
