/*
 * Thin wrappers over the POSIX file calls, gathered in one object so that callers reach the system
 * through it. The plain wrappers hand back the system's own result, short counts and interruptions
 * included. read_some and write_all work through the object they are given and add the retries;
 * write_at does the same for writes at an offset.
 */
#include "convert/file_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <typeinfo>
#include <unistd.h>

namespace vorbix {

int FileIo::open_for_reading(const char* path) { return ::open(path, O_RDONLY | O_CLOEXEC); }

// Without O_TRUNC an existing file keeps its old bytes until truncate or truncate_to cuts them.
int FileIo::open_for_writing(const char* path) {
  return ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
}

ssize_t FileIo::read(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }

ssize_t FileIo::write(int fd, const void* buffer, std::size_t size) {
  return ::write(fd, buffer, size);
}

int FileIo::truncate(int fd) { return ::ftruncate(fd, 0); }

int FileIo::close(int fd) { return ::close(fd); }

void FileIo::start_writeback(int fd, off_t offset, off_t length) {
#ifdef SYNC_FILE_RANGE_WRITE
  (void)sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd, (void)offset, (void)length;
#endif
}

// The current offset of a regular file not opened for appending, else -1.
off_t FileIo::rewritable_position(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_APPEND)) return -1;  // pwrite would append
  struct stat s;
  if (fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) return -1;
  return lseek(fd, 0, SEEK_CUR);
}

// Leaves the descriptor's own position alone. If 60 of 100 bytes go out at offset 50, the next
// turn writes 40 at 110.
bool FileIo::write_at(int fd, const void* buffer, std::size_t size, off_t offset) {
  const char* p = static_cast<const char*>(buffer);
  while (size > 0) {
    ssize_t n = ::pwrite(fd, p, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

ssize_t FileIo::pread(int fd, void* buffer, std::size_t size, off_t offset) {
  return ::pread(fd, buffer, size, offset);
}

ssize_t FileIo::pwrite(int fd, const void* buffer, std::size_t size, off_t offset) {
  return ::pwrite(fd, buffer, size, offset);
}

int FileIo::truncate_to(int fd, off_t length) { return ::ftruncate(fd, length); }

bool FileIo::reserve(int fd, off_t length) {
#ifdef FALLOC_FL_KEEP_SIZE
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) == 0) return true;
  // A file system may set aside part of the room before it runs out.
  struct stat s;
  // Only an empty file is cut, so this frees blocks without losing data.
  if (fstat(fd, &s) == 0 && s.st_size == 0 && s.st_blocks > 0) (void)::ftruncate(fd, 0);
#else
  (void)fd, (void)length;
#endif
  return false;
}

// An exact type match: a derived class gives false, whatever it overrides.
bool FileIo::reads_and_writes_at_offsets() const { return typeid(*this) == typeid(FileIo); }

FileIo& system_io() {
  static FileIo io;
  return io;
}

ssize_t read_some(FileIo& io, int fd, void* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = io.read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// On false, some leading bytes may already be written; errno holds the cause.
bool write_all(FileIo& io, int fd, const void* buffer, std::size_t size) {
  const char* p = static_cast<const char*>(buffer);
  while (size > 0) {
    ssize_t n = io.write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {  // a write that makes no progress would loop for ever
      errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string reason(int error) { return std::strerror(error); }

}  // namespace vorbix
