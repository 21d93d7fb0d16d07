#include "convert/threaded_pass.h"

#include "convert/run_of_lines.h"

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

  // What is written, in this order: the run's lines as converted, then
  // the last line.
  RunOutput run;
  std::string held_run;  // the converted run, when the conversion's buffer must be reused
  std::string last_line;
  bool state_after[2] = {false, true};  // after the last line too
  bool converted = false;
  bool out_of_memory = false;  // reading or converting it ran out of memory: the pass ends here
};

void convert_job(Job& job) {
  char* const data = job.bytes.data();
  if (auto* byte_map = dynamic_cast<ByteMap*>(job.conversion.get())) {
    byte_map->convert_block(data, job.length);
    job.run.both_ways[0].clear();
    job.run.both_ways[1].clear();
    job.run.rest = {data, job.length};
    job.last_line.clear();
    return;
  }
  auto& lines = dynamic_cast<LineConversion&>(*job.conversion);
  convert_lines_both_ways(lines, data, job.run_length, job.run);
  job.state_after[0] = job.run.state_after[0];
  job.state_after[1] = job.run.state_after[1];
  job.last_line.clear();
  if (job.run_length == job.length) return;
  // The next call may reuse the buffer the converted run lies in.
  const char* rest = job.run.rest.data();
  if (!job.run.rest.empty() && !(data <= rest && rest < data + job.run_length)) {
    job.held_run.assign(job.run.rest);
    job.run.rest = job.held_run;
  }
  const std::string_view last(data + job.run_length, job.length - job.run_length);
  if (lines.carries_state() && job.state_after[0] != job.state_after[1]) {
    // Every line of the run was converted both ways: so is the last one.
    for (int k = 0; k < 2; ++k) {
      std::string line(last);
      lines.set_state(job.state_after[k]);
      lines.convert_line(line);
      job.state_after[k] = lines.state();
      job.run.both_ways[k] += line;
    }
    return;
  }
  job.last_line.assign(last);
  lines.convert_line(job.last_line);
  if (lines.carries_state()) job.state_after[0] = job.state_after[1] = lines.state();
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
      for (std::string_view part : {std::string_view(job->run.both_ways[k]), job->run.rest,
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
