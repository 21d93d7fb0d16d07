// The output side of the single-thread pass: collects converted bytes and
// writes them in full blocks.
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
    if (length >= size_ / 2) return flush() && write_all(io_, fd_, bytes, length);
    if (used_ + length > size_ && !flush()) return false;
    std::memcpy(buffer_ + used_, bytes, length);
    used_ += length;
    return true;
  }

  bool flush() {
    if (used_ == 0) return true;
    bool ok = write_all(io_, fd_, buffer_, used_);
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
};

}  // namespace vorbix
