#include "driver/in_place.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "convert/pass.h"
#include "driver/interrupt_report.h"
#include "driver/progress.h"
#include "driver/quoted_name.h"

namespace vorbix {

namespace {

// The new file, removed unless it was renamed over the original.
struct TemporaryFile {
  std::string path;
  int fd = -1;
  bool renamed = false;
  ~TemporaryFile() {
    if (fd >= 0) ::close(fd);
    if (!path.empty() && !renamed) ::unlink(path.c_str());
  }
};

// The pass's file calls, with the new file's data sent on its way to the
// disk as it is written: the fsync before the rename then has little left
// to wait for, and an in-place conversion takes about as long as one into
// another file. Writes in order come from one thread only (the pass's
// writer), so their count needs no lock; writes at offsets come from many
// threads, and count under one. Every other call goes through as it is.
class WritebackIo : public FileIo {
 public:
  WritebackIo(FileIo& io, int fd) : io_(io), fd_(fd) {}

  bool reads_and_writes_at_offsets() const override { return io_.reads_and_writes_at_offsets(); }
  ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) override {
    return io_.pread(fd, buffer, size, offset);
  }
  int truncate_to(int fd, off_t length) override { return io_.truncate_to(fd, length); }
  // The runs land a little out of order, never far from where the count
  // says: the ranges sent early are close enough, and the fsync sends the rest.
  ssize_t pwrite(int fd, const void* buffer, std::size_t size, off_t offset) override {
    ssize_t n = io_.pwrite(fd, buffer, size, offset);
    if (fd == fd_ && n > 0) {
      std::lock_guard lock(mutex_);
      count(n);
    }
    return n;
  }

  int open_for_reading(const char* path) override { return io_.open_for_reading(path); }
  int open_for_writing(const char* path) override { return io_.open_for_writing(path); }
  ssize_t read(int fd, void* buffer, std::size_t size) override { return io_.read(fd, buffer, size); }
  int truncate(int fd) override { return io_.truncate(fd); }
  int close(int fd) override { return io_.close(fd); }
  void start_writeback(int fd, off_t offset, off_t length) override {
    io_.start_writeback(fd, offset, length);
  }

  ssize_t write(int fd, const void* buffer, std::size_t size) override {
    ssize_t n = io_.write(fd, buffer, size);
    if (fd == fd_ && n > 0) count(n);
    return n;
  }

 private:
  void count(ssize_t written) {
    written_ += written;
    if (written_ - sent_ >= writeback_step) {
      io_.start_writeback(fd_, sent_, written_ - sent_);
      sent_ = written_;
    }
  }

  // Large enough that the calls cost nothing beside the writes, small
  // enough that the disk starts early.
  static constexpr off_t writeback_step = 8 << 20;

  FileIo& io_;
  int fd_;
  off_t written_ = 0;
  off_t sent_ = 0;  // bytes already sent on their way
  std::mutex mutex_;
};

std::string directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

PassResult convert_in_place(Conversion& conversion, const std::string& name, bool force, FileIo& io,
                            const Threading& threading, bool progress) {
  // The file a symbolic link leads to is the one replaced, in its own directory.
  char resolved[PATH_MAX];
  if (!realpath(name.c_str(), resolved)) return failure(Message::cannot_open_source, name, errno);
  const std::string target = resolved;
  struct stat original;
  if (stat(target.c_str(), &original) != 0) return failure(Message::cannot_open_source, name, errno);
  if (!S_ISREG(original.st_mode))
    return PassResult{Message::cannot_open_source, name, "not a regular file, so not converted in place"};
  if (original.st_nlink > 1 && !force)
    return PassResult{Message::cannot_open_destination, name,
                      "it has " + std::to_string(original.st_nlink) +
                          " hard links, which replacing it would split; --force converts it all the same"};

  TemporaryFile temporary;
  std::string pattern = directory_of(target) + "/.vorbix-XXXXXX";
  temporary.fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (temporary.fd < 0) return failure(Message::cannot_open_destination, name, errno);
  temporary.path = pattern;
  InterruptReport report(quoted_name(name) + " is unchanged", temporary.path);

  WritebackIo writeback(io, temporary.fd);
  WatchedSource source(name, progress);
  const off_t reserved = source.fd() >= 0 ? reserve_room(io, source.fd(), temporary.fd) : 0;
  PassResult result = run_pass(conversion, PassFiles{name, name, source.fd(), temporary.fd}, writeback,
                               default_buffer_size, threading);
  if (!result.ok()) return result;
  give_back_room(io, temporary.fd, reserved);
  // The owner first: changing it clears the set-user-ID and set-group-ID bits.
  if (fchown(temporary.fd, original.st_uid, original.st_gid) != 0)
    (void)!fchown(temporary.fd, static_cast<uid_t>(-1), original.st_gid);
  if (fchmod(temporary.fd, original.st_mode & 07777) != 0)
    return failure(Message::cannot_write_destination, name, errno);
  if (fsync(temporary.fd) != 0) return failure(Message::cannot_write_destination, name, errno);
  int fd = temporary.fd;
  temporary.fd = -1;
  if (io.close(fd) != 0) return failure(Message::cannot_write_destination, name, errno);
  if (rename(temporary.path.c_str(), target.c_str()) != 0)
    return failure(Message::cannot_write_destination, name, errno);
  temporary.renamed = true;
  return {};
}

}  // namespace vorbix
