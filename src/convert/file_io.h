// The file system calls of a pass, behind one interface so that tests can
// make them fail (a read error after N bytes, short writes, interrupted
// calls) without touching a real disk.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace vorbix {

class FileIo {
 public:
  virtual ~FileIo() = default;
  // Each returns what the system call of the same name returns, errno set on failure.
  virtual int open_for_reading(const char* path);
  // Creates the file (mode 0666 less the umask) without cutting it: the pass
  // cuts it only once it knows the destination is not the source.
  virtual int open_for_writing(const char* path);
  virtual ssize_t read(int fd, void* buffer, std::size_t size);
  virtual ssize_t write(int fd, const void* buffer, std::size_t size);
  virtual int truncate(int fd);
  virtual int close(int fd);
  // Asks the system to begin writing `length` bytes at `offset` to the disk,
  // without waiting for them, so that a later fsync finds little left to do.
  // Only a hint: nothing fails if the system cannot.
  virtual void start_writeback(int fd, off_t offset, off_t length);
  // Where the next write to `fd` goes, when a byte written before can be
  // written again in its place with write_at; -1 when it cannot (a pipe, a
  // terminal, a file opened for appending).
  virtual off_t rewritable_position(int fd);
  // Writes all of `size` bytes at `offset`, as pwrite does, without moving
  // the file's position. False on error (errno set).
  virtual bool write_at(int fd, const void* buffer, std::size_t size, off_t offset);
  // One call each, at an offset, the file's position left where it is.
  virtual ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset);
  virtual ssize_t pwrite(int fd, const void* buffer, std::size_t size, off_t offset);
  // Cuts the file (or lengthens it) to `length` bytes.
  virtual int truncate_to(int fd, off_t length);
  // Sets aside room on the disk for the first `length` bytes of `fd`, an
  // empty regular file, without changing its size. Only a hint: false if
  // the system could not, and then nothing is set aside.
  virtual bool reserve(int fd, off_t length);
  // Whether pread and pwrite reach the files as read and write do, with
  // whatever those add: a pass may then take a file at many offsets at
  // once. True for the system calls themselves; a kind of FileIo that
  // changes reading or writing says for itself, and is otherwise read and
  // written in order only.
  virtual bool reads_and_writes_at_offsets() const;
};

// The real system calls.
FileIo& system_io();

// A read that retries interrupted calls. Returns bytes read, 0 at end, -1 on error.
ssize_t read_some(FileIo& io, int fd, void* buffer, std::size_t size);
// Writes all of `size` bytes, retrying short and interrupted writes. False on error (errno set).
bool write_all(FileIo& io, int fd, const void* buffer, std::size_t size);

// Why a call failed, in the system's words.
std::string reason(int error);

}  // namespace vorbix
