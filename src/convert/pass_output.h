// The output side of the single-thread pass: collects converted bytes and
// writes them in full blocks, and a run converted where it was read
// straight from there, ending on a page of the destination.
#pragma once

#include <cstddef>
#include <cstring>

#include "convert/file_io.h"

namespace vorbix {

class Output {
 public:
  Output(FileIo& io, int fd, char* buffer, std::size_t size) : io_(io), fd_(fd), buffer_(buffer), size_(size) {}

  bool put(const char* bytes, std::size_t length) {
    // A long run goes out as it is, without a copy.
    if (length >= size_ / 2) return flush() && write(bytes, length);
    if (used_ + length > size_ && !flush()) return false;
    std::memcpy(buffer_ + used_, bytes, length);
    used_ += length;
    return true;
  }

  // The same for `length` bytes at `bytes` that may be moved: `room` bytes
  // in front of them may be written over. The bytes held go in front of
  // them, and they go out in one write up to the last page boundary of the
  // destination, the bytes behind it held for the next write: a write that
  // begins or ends inside a page costs the file system more, as much as a
  // tenth of a pass. A short run, or one without the room, is put.
  bool put_in_place(char* bytes, std::size_t length, std::size_t room) {
    if (length < page || used_ > room || size_ < page) return put(bytes, length);
    char* const start = bytes - used_;
    std::memcpy(start, buffer_, used_);
    const std::size_t total = used_ + length;
    const std::size_t whole = total - (written_ + total) % page;
    used_ = 0;
    if (!write(start, whole)) return false;
    used_ = total - whole;
    std::memcpy(buffer_, start + whole, used_);
    return true;
  }

  bool flush() {
    if (used_ == 0) return true;
    bool ok = write(buffer_, used_);
    used_ = 0;
    return ok;
  }

  FileIo& io() { return io_; }
  int fd() const { return fd_; }

 private:
  FileIo& io_;
  int fd_;
  char* buffer_;
  std::size_t size_;
  std::size_t used_ = 0;
  // Bytes written so far, which tell where the destination's pages begin
  // when it was empty to start with.
  std::size_t written_ = 0;
  static constexpr std::size_t page = 4096;

  bool write(const char* bytes, std::size_t length) {
    written_ += length;
    return write_all(io_, fd_, bytes, length);
  }
};

}  // namespace vorbix
