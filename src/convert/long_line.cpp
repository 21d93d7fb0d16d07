/*
 * Streams one line through its conversion: begin, then its pieces in order, then end. begin
 * chooses where the converted bytes go, and put follows that choice: straight to the output, or to
 * a spill file when a byte must be settled later and the output cannot be rewritten. end writes
 * that byte at its offset and copies any spill across.
 */
#include "convert/long_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace vorbix {

LongLine::~LongLine() { close_spill(); }

void LongLine::close_spill() {
  if (spill_ >= 0) ::close(spill_);
  spill_ = -1;
}

bool LongLine::begin() {
  conversion_.begin_line();
  line_start_ = -1;
  spilled_ = 0;
  if (!conversion_.settles_bytes()) return true;
  // Bytes still buffered would make the descriptor's position too early: it must be where this
  // line's first byte will land.
  if (!output_.flush()) return false;
  line_start_ = output_.io().rewritable_position(output_.fd());
  if (line_start_ >= 0) return true;
  // An unnamed file, gone when closed: nothing is left behind on a failure.
  std::FILE* file = std::tmpfile();
  if (!file) return false;
  // The duplicate keeps the unnamed file alive after fclose, as a plain descriptor that
  // close_spill can close.
  spill_ = ::dup(fileno(file));
  std::fclose(file);
  return spill_ >= 0;
}

bool LongLine::put(const std::string& bytes) {
  if (bytes.empty()) return true;
  if (spill_ < 0) return output_.put(bytes.data(), bytes.size());
  if (!write_all(system_io(), spill_, bytes.data(), bytes.size())) return false;
  spilled_ += static_cast<off_t>(bytes.size());
  return true;
}

bool LongLine::piece(const char* bytes, std::size_t length) {
  // What a stream holds and gives back grows with the piece it is handed.
  for (std::size_t at = 0; at < length;) {
    const std::size_t n = std::min(most_at_once, length - at);
    converted_.clear();
    conversion_.convert_piece(bytes + at, n, converted_);
    if (!put(converted_)) return false;
    at += n;
  }
  return true;
}

bool LongLine::end() {
  converted_.clear();
  std::optional<LineConversion::SettledByte> settled = conversion_.end_line(converted_);
  if (!put(converted_)) return false;
  if (settled) {
    const auto offset = static_cast<off_t>(settled->offset);
    if (spill_ >= 0) {
      if (!system_io().write_at(spill_, &settled->value, 1, offset)) return false;
    } else if (line_start_ >= 0) {
      // The flush comes first because the byte may still be in the buffer, and writing that out
      // later would undo the settled value.
      if (!output_.flush() || !output_.io().write_at(output_.fd(), &settled->value, 1, line_start_ + offset))
        return false;
    }
  }
  if (spill_ < 0) return true;
  bool copied = copy_spilled();
  close_spill();
  return copied;
}

// The spilled line into the destination, a buffer at a time.
bool LongLine::copy_spilled() {
  std::string block(64 * 1024, '\0');
  for (off_t at = 0; at < spilled_;) {
    // Reads by offset, since the spill's own position stands at its end after the writes.
    ssize_t n = ::pread(spill_, block.data(), block.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // An end of file before `spilled_` bytes sets no errno, yet callers expect one on false.
      if (n == 0) errno = EIO;
      return false;
    }
    if (!output_.put(block.data(), static_cast<std::size_t>(n))) return false;
    at += n;
  }
  return true;
}

}  // namespace vorbix
