#include "convert/pass.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "convert/long_line.h"
#include "convert/page_buffer.h"
#include "convert/pass_outcome.h"
#include "convert/pass_output.h"
#include "convert/positioned_pass.h"
#include "convert/threaded_pass.h"

namespace vorbix {

std::string_view LineConversion::convert_run(char* lines, std::size_t length) {
  run_.clear();
  const char* p = lines;
  const char* const end = lines + length;
  while (p < end) {
    const auto* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* stop = feed ? feed + 1 : end;
    line_.assign(p, static_cast<std::size_t>(stop - p));
    convert_line(line_);
    run_ += line_;
    p = stop;
  }
  return run_;
}

namespace {

// An open file of the pass; closes itself on every way out unless it was
// handed in already open.
// The destination whose room a pass set aside, while it is open, for a
// handler of a signal that ends the program.
std::atomic<int> reserved_destination{-1};
std::atomic<off_t> reserved_length{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<off_t>::is_always_lock_free,
              "read in a signal handler");

struct OpenFile {
  FileIo& io;
  int fd = -1;
  bool owned = false;
  off_t reserved = 0;  // room set aside on the disk (reserve_room)
  OpenFile(FileIo& file_io) : io(file_io) {}
  ~OpenFile() { close(); }
  int close() {
    int result = 0;
    if (owned && fd >= 0) {
      if (reserved > 0) reserved_destination = -1;
      give_back_room(io, fd, reserved);
      result = io.close(fd);
    }
    fd = -1;
    return result;
  }
};

bool same_file(int a, int b) {
  struct stat sa, sb;
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A regular file with bytes in it: one the pass must cut. Cutting a file
// that is already empty is skipped, since on some file systems it makes the
// close wait for the data to reach the disk.
bool needs_cutting(int fd) {
  struct stat s;
  return fstat(fd, &s) == 0 && S_ISREG(s.st_mode) && s.st_size > 0;
}


// Threads pay off only on a source large enough to keep them busy, and
// only a regular file tells its size before it is read.
bool worth_threads(int fd, const Threading& threading) {
  if (threading.threads < 2) return false;
  if (threading.smallest_source == 0) return true;
  struct stat s;
  return fstat(fd, &s) == 0 && S_ISREG(s.st_mode) &&
         static_cast<std::uint64_t>(s.st_size) >= threading.smallest_source;
}

// A copy of the conversion for every run that may be in flight: one being
// read, one for each converting thread, and two written or waiting to be.
std::vector<std::unique_ptr<Conversion>> copies_for_threads(const Conversion& conversion, unsigned threads) {
  std::vector<std::unique_ptr<Conversion>> copies;
  for (unsigned i = 0; i < threads + 3; ++i) {
    copies.push_back(conversion.copy_for_thread());
    if (!copies.back()) return {};
  }
  return copies;
}

// Reads of one file from the page cache scale across threads; buffered
// writes to it take the file's lock one at a time. Two to four threads keep
// one writing while the others read and convert, and take the same time;
// four leave room for a core that is busy elsewhere. More only queue for
// the lock: their system time grows with each, and the wall time with it.
constexpr unsigned most_threads_at_offsets = 4;

// A copy of the conversion, as a `Kind`, for each thread of a pass at
// offsets; none when one cannot be made (a search string that holds a line
// feed makes no copies of replace).
template <class Kind>
std::vector<std::unique_ptr<Kind>> copies_as(const Conversion& conversion, unsigned threads) {
  std::vector<std::unique_ptr<Kind>> copies;
  for (unsigned i = 0; i < threads; ++i) {
    std::unique_ptr<Conversion> copy = conversion.copy_for_thread();
    auto* kind = dynamic_cast<Kind*>(copy.get());
    if (!kind) return {};
    copy.release();
    copies.emplace_back(kind);
  }
  return copies;
}

// Whole lines at offsets take more converting per byte than a byte map
// (proper case most), so six threads pay off where a byte map's four do;
// more queue for the destination's lock. Each takes four runs at a time:
// a run of lines also reads on to its last line feed and may wait for the
// runs before it, and on the bench text runs of 1 MiB take a tenth less
// time than runs of 256 KiB.
constexpr unsigned most_threads_for_lines = 6;
constexpr std::size_t runs_of_lines_at_offsets = 4;

// Whether the source holds nothing after its position.
bool nothing_left(int fd) {
  struct stat s;
  const off_t position = lseek(fd, 0, SEEK_CUR);
  return position >= 0 && fstat(fd, &s) == 0 && s.st_size <= position;
}

// Byte by byte conversions: each block is converted where it was read and
// written straight from there, so no line is ever gathered.
// The buffer has room for `size` bytes and, in front of them, the bytes of
// an unfinished character held back from the block before.
Outcome convert_blocks(ByteMap& conversion, FileIo& io, int in, int out, char* buffer,
                       std::size_t size) {
  std::size_t held = 0;
  for (;;) {
    ssize_t n = read_some(io, in, buffer + held, size);
    if (n <= 0) {
      // The text ends, or its reading does: held bytes are no character.
      conversion.convert_block(buffer, held);
      if (held > 0 && !write_all(io, out, buffer, held)) return failed(Ending::write_failed);
      return n == 0 ? Outcome{} : failed(Ending::read_failed);
    }
    const std::size_t total = held + static_cast<std::size_t>(n);
    const std::size_t ready = total - conversion.unfinished_tail(buffer, total);
    conversion.convert_block(buffer, ready);
    if (ready > 0 && !write_all(io, out, buffer, ready)) return failed(Ending::write_failed);
    held = total - ready;
    std::memmove(buffer, buffer + ready, held);
  }
}

// Room in front of the line conversions' buffer: for the start of a line
// that the block before left unfinished, up to a page, and the converted
// bytes held back behind the destination's last page boundary, less than a
// page (Output::put_in_place). Whole pages, so that every read still lands
// page-aligned.
constexpr std::size_t held_line = 4096;
constexpr std::size_t line_room = 2 * held_line;

// Line conversions: every whole line, its line feed included, goes through
// the conversion once, wherever the block boundaries fall. The whole lines
// of a block are converted as one run where they lie. A line that spans two
// blocks joins the next block's run when its start fits in the room in
// front of the block and the block ends it, so each block is converted and
// written at one go; a longer one is gathered, unless it is longer than a
// block and the conversion streams: it then goes through in pieces, as it
// is read. `line` holds the first bytes of a line already read; `room`
// holds line_room bytes, and the block's `size` bytes follow it.
Outcome convert_lines(LineConversion& conversion, FileIo& io, int in, char* room, std::size_t size,
                      Output& output, std::string line = {}) {
  char* const buffer = room + line_room;
  auto put_gathered = [&] {
    conversion.convert_line(line);
    bool ok = output.put(line.data(), line.size());
    line.clear();
    return ok;
  };
  LongLine long_line(conversion, output);
  bool streaming = false;
  Outcome outcome;
  for (;;) {
    ssize_t n = read_some(io, in, buffer, size);
    if (n <= 0) {
      if (n < 0) outcome = failed(Ending::read_failed);
      break;
    }
    char* p = buffer;
    char* const end = buffer + n;
    if (!streaming && !line.empty() && line.size() <= held_line &&
        std::memchr(p, '\n', static_cast<std::size_t>(n))) {
      p -= line.size();
      std::memcpy(p, line.data(), line.size());
      line.clear();
    }
    if (streaming || !line.empty()) {
      char* feed = static_cast<char*>(std::memchr(p, '\n', static_cast<std::size_t>(n)));
      char* const stop = feed ? feed + 1 : end;
      if (!streaming && !feed && conversion.streams_lines()) {
        streaming = true;
        if (!long_line.begin() || !long_line.piece(line.data(), line.size())) return failed(Ending::write_failed);
        // Its block's worth of memory goes back while the line streams.
        std::string().swap(line);
      }
      if (streaming) {
        if (!long_line.piece(p, static_cast<std::size_t>(stop - p))) return failed(Ending::write_failed);
      } else {
        line.append(p, static_cast<std::size_t>(stop - p));
      }
      if (!feed) continue;
      p = stop;
      if (streaming) {
        streaming = false;
        if (!long_line.end()) return failed(Ending::write_failed);
      } else if (!put_gathered()) {
        return failed(Ending::write_failed);
      }
    }
    char* last_feed = static_cast<char*>(memrchr(p, '\n', static_cast<std::size_t>(end - p)));
    char* run_end = last_feed ? last_feed + 1 : p;
    if (run_end > p) {
      std::string_view converted = conversion.convert_run(p, static_cast<std::size_t>(run_end - p));
      // A run converted where it lies can take the bytes held in front of it.
      const bool ok = converted.data() == p
                          ? output.put_in_place(p, converted.size(), static_cast<std::size_t>(p - room))
                          : output.put(converted.data(), converted.size());
      if (!ok) return failed(Ending::write_failed);
    }
    line.assign(run_end, static_cast<std::size_t>(end - run_end));
  }
  // The last line has no line feed, or the source could not be read further:
  // what was read is converted and written all the same.
  if (streaming) {
    if (!long_line.end()) return failed(Ending::write_failed);
  } else if (!line.empty() && !put_gathered()) {
    return failed(Ending::write_failed);
  }
  return outcome;
}

// Flushes and closes, and names the first failure in the order a user
// would meet them: a failed write before a failed read.
PassResult finish(Outcome outcome, const PassFiles& files, OpenFile& in, OpenFile& out, Output* output) {
  if (outcome.ending == Ending::write_failed)
    return failure(Message::cannot_write_destination, files.destination, outcome.error);
  if (outcome.ending == Ending::out_of_memory) return failure(Message::cannot_assign_buffers, files.source, ENOMEM);
  if (output && !output->flush()) return failure(Message::cannot_write_destination, files.destination, errno);
  in.close();
  if (out.close() != 0) return failure(Message::cannot_write_destination, files.destination, errno);
  if (outcome.ending == Ending::read_failed)
    return failure(Message::cannot_read_source, files.source, outcome.error);
  return {};
}

}  // namespace

off_t reserve_room(FileIo& io, int source, int destination) {
  struct stat in, out;
  if (fstat(source, &in) != 0 || !S_ISREG(in.st_mode) || in.st_size == 0) return 0;
  if (fstat(destination, &out) != 0 || !S_ISREG(out.st_mode) || out.st_size != 0) return 0;
  return io.reserve(destination, in.st_size) ? in.st_size : 0;
}

// Blocks set aside past the file's end stay with it until it is cut: a
// pass that wrote less than it set aside (a failure, a replacement
// shorter than its string, a source cut while it was read) cuts the
// destination to the size it has, which gives them back and keeps every
// byte written.
void give_back_room(FileIo& io, int destination, off_t reserved) {
  struct stat s;
  if (reserved > 0 && fstat(destination, &s) == 0 && s.st_size < reserved)
    (void)io.truncate_to(destination, s.st_size);
}

void give_back_room_before_exit() {
  const int fd = reserved_destination.load();
  struct stat s;
  if (fd >= 0 && fstat(fd, &s) == 0 && s.st_size < reserved_length.load()) (void)::ftruncate(fd, s.st_size);
}

unsigned default_threads() {
  unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : std::min(cores, 8u);
}

PassResult run_pass(Conversion& conversion, const PassFiles& files, FileIo& io,
                    std::size_t buffer_size, const Threading& threading) {
  OpenFile in(io);
  if (files.source_fd >= 0) {
    in.fd = files.source_fd;
  } else {
    in.fd = io.open_for_reading(files.source.c_str());
    if (in.fd < 0) return failure(Message::cannot_open_source, files.source, errno);
    in.owned = true;
    struct stat s;
    if (fstat(in.fd, &s) == 0 && S_ISDIR(s.st_mode))
      return failure(Message::cannot_open_source, files.source, EISDIR);
  }

  // Before the destination is opened, so that a conversion that cannot
  // start (no noun dictionary) leaves an existing destination as it was.
  PassResult prepared = conversion.prepare(io);
  if (!prepared.ok()) return prepared;

  OpenFile out(io);
  if (files.destination_fd >= 0) {
    out.fd = files.destination_fd;
  } else {
    out.fd = io.open_for_writing(files.destination.c_str());
    if (out.fd < 0) return failure(Message::cannot_open_destination, files.destination, errno);
    out.owned = true;
    // Cutting the destination is what would destroy the source if both
    // names led to one file, so it happens only after this check.
    if (same_file(in.fd, out.fd))
      return PassResult{Message::cannot_open_destination, files.destination,
                        "it is the source file"};
    if (needs_cutting(out.fd) && io.truncate(out.fd) != 0)
      return failure(Message::cannot_open_destination, files.destination, errno);
    out.reserved = reserve_room(io, in.fd, out.fd);
    if (out.reserved > 0) {
      reserved_length = out.reserved;
      reserved_destination = out.fd;
    }
  }

  try {
    // The copies for the threads share what prepare loaded.
    std::string handed_over;
    if (worth_threads(in.fd, threading) && dynamic_cast<ByteMap*>(&conversion)) {
      // A byte map between regular files on threads at offsets; what is
      // left after them (a character the source's end cut, or bytes added
      // to the source since) goes on below.
      std::vector<std::unique_ptr<ByteMap>> maps;
      if (can_convert_at_offsets(io, in.fd, out.fd))
        maps = copies_as<ByteMap>(conversion, std::min(threading.threads, most_threads_at_offsets));
      if (!maps.empty()) {
        std::optional<Outcome> outcome = convert_at_offsets(std::move(maps), io, in.fd, out.fd,
                                                            std::max<std::size_t>(threading.run_size, 1));
        if (outcome && outcome->ending != Ending::done) return finish(*outcome, files, in, out, nullptr);
      }
    } else if (worth_threads(in.fd, threading)) {
      // Whole lines between regular files on threads at offsets; what they
      // leave (a line too long for a run, the source's last line without
      // its line feed, a read that came short) goes on on the threads in order.
      auto& lines = dynamic_cast<LineConversion&>(conversion);
      std::vector<std::unique_ptr<LineConversion>> line_copies;
      if (can_convert_at_offsets(io, in.fd, out.fd))
        line_copies = copies_as<LineConversion>(conversion, std::min(threading.threads, most_threads_for_lines));
      bool all_at_offsets = false;
      if (!line_copies.empty()) {
        bool state = lines.state();
        std::optional<Outcome> outcome =
            convert_lines_at_offsets(std::move(line_copies), state, io, in.fd, out.fd,
                                     runs_of_lines_at_offsets * std::max<std::size_t>(threading.run_size, 1));
        if (outcome) {
          lines.set_state(state);
          if (outcome->ending != Ending::done) return finish(*outcome, files, in, out, nullptr);
          all_at_offsets = nothing_left(in.fd);
        }
      }
      std::vector<std::unique_ptr<Conversion>> copies;
      if (!all_at_offsets) copies = copies_for_threads(conversion, threading.threads);
      if (!copies.empty()) {
        std::optional<Outcome> outcome =
            convert_on_threads(conversion, std::move(copies), threading.threads, io, in.fd, out.fd,
                               std::max<std::size_t>(threading.run_size, 1), handed_over);
        // No outcome: the threads could not start, and nothing was read.
        // A long line handed over goes on below, on this thread.
        if (outcome && (outcome->ending != Ending::done || handed_over.empty()))
          return finish(*outcome, files, in, out, nullptr);
      }
    }

    // A byte map writes each block from where it was read; only a line
    // conversion collects its output in a buffer of its own.
    auto* byte_map = dynamic_cast<ByteMap*>(&conversion);
    PageBuffer in_buffer =
        allocate_page_buffer(buffer_size + (byte_map ? ByteMap::longest_unfinished_tail : line_room));
    PageBuffer out_buffer = byte_map ? PageBuffer(nullptr, PageBufferFree{}) : allocate_page_buffer(buffer_size);
    if (!in_buffer || (!byte_map && !out_buffer)) return failure(Message::cannot_assign_buffers, "", ENOMEM);

    Output output(io, out.fd, out_buffer.get(), buffer_size);
    Outcome outcome;
    try {
      outcome = byte_map ? convert_blocks(*byte_map, io, in.fd, out.fd, in_buffer.get(), buffer_size)
                         : convert_lines(dynamic_cast<LineConversion&>(conversion), io, in.fd,
                                         in_buffer.get(), buffer_size, output, std::move(handed_over));
    } catch (const std::bad_alloc&) {
      // A line too long for the memory left: what was converted before it
      // is written, and the pass fails as out of memory.
      output.flush();
      throw;
    }
    return finish(outcome, files, in, out, &output);
  } catch (const std::bad_alloc&) {
    // The files close on the way out.
    return failure(Message::cannot_assign_buffers, files.source, ENOMEM);
  }
}

}  // namespace vorbix
