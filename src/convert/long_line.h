// A line longer than the pass's buffer, streamed through a line conversion
// piece by piece, so that memory does not grow with the line. A byte that
// only the line's end decides is written afterwards in its place: in the
// destination when it is a regular file, or else in a file of the pass's
// own that the line is spilled to and then copied from.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

#include "convert/conversion.h"
#include "convert/pass_output.h"

namespace vorbix {

class LongLine {
 public:
  LongLine(LineConversion& conversion, Output& output) : conversion_(conversion), output_(output) {}
  ~LongLine();
  LongLine(const LongLine&) = delete;
  LongLine& operator=(const LongLine&) = delete;

  // Each returns false, errno set, when a write fails: the pass stops there.
  bool begin();
  bool piece(const char* bytes, std::size_t length);
  bool end();

  // The most bytes handed to the conversion in one piece, whatever the
  // block: the stream then needs a few times this much, and the pass its
  // blocks besides.
  static constexpr std::size_t most_at_once = 64 * 1024;

 private:
  bool put(const std::string& bytes);
  bool copy_spilled();
  void close_spill();

  LineConversion& conversion_;
  Output& output_;
  std::string converted_;
  off_t line_start_ = -1;  // where the line begins in the destination, when it can be written again
  int spill_ = -1;         // otherwise, the file the line goes to first
  off_t spilled_ = 0;
};

}  // namespace vorbix
