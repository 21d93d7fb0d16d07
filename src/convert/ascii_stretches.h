// Runs of lines cut where ASCII text meets other text: the lines of pure
// ASCII go to the ascii conversions' fast paths as they are, and only the
// lines that hold another byte take the character-wise way.
#pragma once

#include <cstddef>
#include <cstring>

#include "convert/encoding.h"

namespace vorbix {

// Calls ascii(from, count) and characters(from, count) in turn over the run
// of whole lines at `lines`, in order, each on whole lines: `characters`
// gets every line that holds a byte from 128 up, with the ASCII lines
// between two such lines when they are few.
template <typename Ascii, typename Characters>
void convert_in_stretches(char* lines, std::size_t length, Ascii ascii, Characters characters) {
  // Fewer ASCII bytes than this between two other lines cost less in the
  // character-wise call, which copies ASCII whole, than in a call of their own.
  constexpr std::size_t worth_a_call = 16384;
  std::size_t at = 0;
  while (at < length) {
    const std::size_t other = at + ascii_prefix(lines + at, length - at);
    if (other == length) {
      ascii(lines + at, length - at);
      return;
    }
    std::size_t start = other;
    while (start > at && lines[start - 1] != '\n') --start;
    if (start > at) ascii(lines + at, start - at);
    // The line that holds the byte, and the lines after it while the next
    // such byte comes soon.
    std::size_t end = other;
    for (;;) {
      const void* line_end = std::memchr(lines + end, '\n', length - end);
      end = line_end ? static_cast<std::size_t>(static_cast<const char*>(line_end) - lines) + 1 : length;
      if (end == length) break;
      const std::size_t ahead = length - end < worth_a_call ? length - end : worth_a_call;
      const std::size_t next = ascii_prefix(lines + end, ahead);
      if (next == ahead) break;
      end += next;
    }
    characters(lines + start, end - start);
    at = end;
  }
}

}  // namespace vorbix
