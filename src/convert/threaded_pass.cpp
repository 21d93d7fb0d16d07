#include "convert/threaded_pass.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace vorbix {

namespace {

// One run of the source on its way through the pass, and the conversion
// that converts it: the converted bytes may lie in that conversion's own
// buffers, so it stays with the run until the run is written.
struct Job {
  std::unique_ptr<Conversion> conversion;
  std::vector<char> bytes;      // as read, then converted where that is in place
  std::size_t run_length = 0;   // the whole lines (a byte map: every byte)
  std::size_t length = 0;       // and after them, the source's last line, which has no line feed
  bool last = false;            // nothing follows this job
  // The job holds no line feed, and the conversion streams: the line it
  // begins goes to the caller's single-thread way, with `handed_over` its
  // first bytes, and the threads end here.
  bool hand_over = false;
  std::string handed_over;

  // What is written, in this order: the lines converted while the starting
  // state was still unknown, under either state; then the rest.
  std::string both_ways[2];
  std::string_view rest_of_run;
  std::string held_run;  // the converted run, when the conversion's buffer must be reused
  std::string last_line;
  bool state_after[2] = {false, true};
  bool converted = false;
  bool out_of_memory = false;  // reading or converting it ran out of memory: the pass ends here
};

// The lines of a job that begin at `p`, one at a time: the whole lines of
// the run, then the last line if there is one.
const char* next_line_end(const Job& job, const char* p) {
  const char* run_end = job.bytes.data() + job.run_length;
  if (p < run_end) return static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(run_end - p))) + 1;
  return job.bytes.data() + job.length;
}

void convert_job(Job& job) {
  char* const data = job.bytes.data();
  if (auto* byte_map = dynamic_cast<ByteMap*>(job.conversion.get())) {
    byte_map->convert_block(data, job.length);
    job.rest_of_run = {data, job.length};
    job.last_line.clear();
    return;
  }
  auto& lines = dynamic_cast<LineConversion&>(*job.conversion);
  char* p = data;
  char* const run_end = data + job.run_length;
  char* const end = data + job.length;
  job.both_ways[0].clear();
  job.both_ways[1].clear();
  bool state[2] = {false, true};
  if (lines.carries_state()) {
    // Line by line under both starting states until they lead to the same
    // state; from there on, one way is the truth for both.
    std::string line;
    while (p < end && state[0] != state[1]) {
      char* stop = const_cast<char*>(next_line_end(job, p));
      for (int k = 0; k < 2; ++k) {
        line.assign(p, static_cast<std::size_t>(stop - p));
        lines.set_state(state[k]);
        lines.convert_line(line);
        state[k] = lines.state();
        job.both_ways[k] += line;
      }
      p = stop;
    }
    if (state[0] == state[1]) lines.set_state(state[0]);
  }
  job.rest_of_run = p < run_end ? lines.convert_run(p, static_cast<std::size_t>(run_end - p)) : std::string_view{};
  job.last_line.clear();
  if (p <= run_end && run_end < end) {
    // The next call may reuse the buffer the converted run lies in.
    if (!job.rest_of_run.empty() && job.rest_of_run.data() != p) {
      job.held_run.assign(job.rest_of_run);
      job.rest_of_run = job.held_run;
    }
    job.last_line.assign(run_end, static_cast<std::size_t>(end - run_end));
    lines.convert_line(job.last_line);
  }
  if (lines.carries_state() && state[0] == state[1]) state[0] = state[1] = lines.state();
  job.state_after[0] = state[0];
  job.state_after[1] = state[1];
}

class Pipeline {
 public:
  Pipeline(std::vector<std::unique_ptr<Conversion>> copies, FileIo& io, int in, int out, std::size_t run_size)
      : io_(io), in_(in), out_(out), run_size_(run_size), jobs_(copies.size()) {
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
      jobs_[i].conversion = std::move(copies[i]);
      free_.push_back(&jobs_[i]);
    }
    auto* lines = dynamic_cast<LineConversion*>(jobs_.front().conversion.get());
    by_lines_ = lines != nullptr;
    streams_lines_ = lines && lines->streams_lines();
  }

  // The first bytes of a line longer than a run, when the threads handed it over.
  std::string handed_over;

  std::optional<Outcome> run(unsigned workers, bool& state) {
    std::vector<std::thread> threads;
    try {
      // The readers last: until it runs, nothing is read, so a thread that
      // cannot start leaves the source for the single-thread way.
      for (unsigned i = 0; i < workers; ++i) threads.emplace_back([this] { convert_all(); });
      threads.emplace_back([this] { read_all(); });
    } catch (const std::system_error&) {
      stop_and_join(threads);
      return std::nullopt;
    }
    Outcome written = write_all_in_order(state);
    stop_and_join(threads);
    return written.ending == Ending::done ? read_outcome_ : written;
  }

 private:
  void stop_and_join(std::vector<std::thread>& threads) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    free_ready_.notify_all();
    work_ready_.notify_all();
    for (std::thread& t : threads) t.join();
  }

  // The reading thread: fills each free job with whole lines, carrying the
  // bytes after the last line feed into the next one.
  void read_all() {
    std::string carry;
    for (;;) {
      Job* job = nullptr;
      {
        std::unique_lock lock(mutex_);
        free_ready_.wait(lock, [&] { return stopping_ || !free_.empty(); });
        if (stopping_) return;
        job = free_.back();
        free_.pop_back();
      }
      try {
        if (!fill(*job, carry)) return;
      } catch (const std::bad_alloc&) {
        // A line too long for the memory left: the runs before it are
        // written, then the pass ends.
        std::lock_guard lock(mutex_);
        job->out_of_memory = job->converted = job->last = true;
        in_order_.push_back(job);
        converted_.notify_one();
        return;
      }
      {
        std::lock_guard lock(mutex_);
        work_.push_back(job);
        in_order_.push_back(job);
      }
      work_ready_.notify_one();
      if (job->last) return;
    }
  }

  // Reads whole lines into `job`, after the carried bytes. False when the
  // pass is stopping.
  bool fill(Job& job, std::string& carry) {
    if (job.bytes.size() < run_size_ + carry.size()) job.bytes.resize(run_size_ + carry.size());
    std::memcpy(job.bytes.data(), carry.data(), carry.size());
    std::size_t used = carry.size();
    carry.clear();
    job.hand_over = false;
    bool ended = false;
    for (;;) {
      while (used < job.bytes.size()) {
        ssize_t n = read_some(io_, in_, job.bytes.data() + used, job.bytes.size() - used);
        if (n < 0) read_outcome_ = failed(Ending::read_failed);
        if (n <= 0) {
          ended = true;
          break;
        }
        used += static_cast<std::size_t>(n);
        if (stop_requested()) return false;
      }
      if (ended || !by_lines_ || memrchr(job.bytes.data(), '\n', used)) break;
      // A line longer than the job: streamed by the single-thread way, or
      // else held whole, as the single-thread way holds it.
      if (streams_lines_) {
        job.hand_over = true;
        break;
      }
      // A line longer than the job: held whole, as the single-thread way holds it.
      job.bytes.resize(job.bytes.size() * 2);
    }
    job.length = used;
    job.run_length = used;
    if (by_lines_) {
      const auto* feed = static_cast<const char*>(memrchr(job.bytes.data(), '\n', used));
      job.run_length = feed ? static_cast<std::size_t>(feed + 1 - job.bytes.data()) : 0;
      if (!ended) {
        carry.assign(job.bytes.data() + job.run_length, used - job.run_length);
        job.length = job.run_length;
      }
    }
    job.last = ended;
    if (job.hand_over) {
      job.handed_over = std::move(carry);
      carry.clear();
      job.last = true;
    }
    job.converted = false;
    job.out_of_memory = false;
    return true;
  }

  void convert_all() {
    for (;;) {
      Job* job = nullptr;
      {
        std::unique_lock lock(mutex_);
        work_ready_.wait(lock, [&] { return stopping_ || !work_.empty(); });
        if (stopping_) return;
        job = work_.front();
        work_.pop_front();
      }
      try {
        convert_job(*job);
      } catch (const std::bad_alloc&) {
        job->out_of_memory = true;  // the writer ends the pass here
      }
      {
        std::lock_guard lock(mutex_);
        job->converted = true;
      }
      converted_.notify_one();
    }
  }

  // The caller's thread: writes the jobs in the order they were read, and
  // picks for each the bytes of the state that the one before left.
  Outcome write_all_in_order(bool& state) {
    for (;;) {
      Job* job = nullptr;
      {
        std::unique_lock lock(mutex_);
        converted_.wait(lock, [&] { return !in_order_.empty() && in_order_.front()->converted; });
        job = in_order_.front();
        in_order_.pop_front();
      }
      if (job->out_of_memory) return Outcome{Ending::out_of_memory, ENOMEM};
      const int k = state ? 1 : 0;
      for (std::string_view part : {std::string_view(job->both_ways[k]), job->rest_of_run,
                                    std::string_view(job->last_line)}) {
        if (!part.empty() && !write_all(io_, out_, part.data(), part.size())) {
          Outcome outcome = failed(Ending::write_failed);
          std::lock_guard lock(mutex_);
          stopping_ = true;
          return outcome;
        }
      }
      state = job->state_after[k];
      if (job->hand_over) handed_over = std::move(job->handed_over);
      if (job->last) return {};
      {
        std::lock_guard lock(mutex_);
        free_.push_back(job);
      }
      free_ready_.notify_one();
    }
  }

  bool stop_requested() {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

  FileIo& io_;
  int in_, out_;
  std::size_t run_size_;
  std::vector<Job> jobs_;
  bool by_lines_ = true;
  bool streams_lines_ = false;
  Outcome read_outcome_;  // the reading thread's, read after it is joined

  std::mutex mutex_;
  std::condition_variable free_ready_, work_ready_, converted_;
  std::vector<Job*> free_;
  std::deque<Job*> work_;      // read, waiting for a converting thread
  std::deque<Job*> in_order_;  // read, waiting to be written, in the order read
  bool stopping_ = false;
};

}  // namespace

std::optional<Outcome> convert_on_threads(Conversion& conversion, std::vector<std::unique_ptr<Conversion>> copies,
                                          unsigned workers, FileIo& io, int in, int out, std::size_t run_size,
                                          std::string& handed_over) {
  auto* lines = dynamic_cast<LineConversion*>(&conversion);
  bool state = lines && lines->state();
  Pipeline pipeline(std::move(copies), io, in, out, run_size);
  std::optional<Outcome> outcome = pipeline.run(workers, state);
  handed_over = std::move(pipeline.handed_over);
  if (outcome && lines && lines->carries_state()) lines->set_state(state);
  return outcome;
}

}  // namespace vorbix
