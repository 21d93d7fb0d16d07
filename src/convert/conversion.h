// What one pass does to the bytes between reading and writing. A conversion
// is one of two kinds, and the pass feeds each in its own way:
// - a ByteMap changes each byte on its own (lower and upper case): the pass
//   hands it blocks of any size, where they were read, in constant memory;
// - a LineConversion works on whole lines (the line feed, where there is
//   one, ends a line): the pass hands it the runs of whole lines that lie in
//   its buffer, and gathers only a line that does not fit there.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "convert/file_io.h"
#include "convert/pass_result.h"

namespace vorbix {

class Conversion {
 public:
  virtual ~Conversion() = default;
  // Runs once the source is open and before the destination is (the noun
  // dictionary is loaded here), so a failure ends the pass with the
  // destination untouched.
  virtual PassResult prepare(FileIo&) { return {}; }
  // Another conversion that does the same to its bytes, for another thread
  // of the pass: work buffers of its own, and what prepare loaded shared
  // with this one, which must outlive it and is only read. Made after
  // prepare. Null when the bytes must go through this one object as one
  // stream (a search string that holds a line feed).
  virtual std::unique_ptr<Conversion> copy_for_thread() const { return nullptr; }
};

class ByteMap : public Conversion {
 public:
  // Converts `length` bytes in place.
  virtual void convert_block(char* bytes, std::size_t length) = 0;
  // How many of the last bytes of a block begin a character that the next
  // block may complete: the pass holds them back and hands them again in
  // front of the next block's bytes, so that no character is cut. At most
  // 3; a byte map whose characters are bytes keeps the default.
  virtual std::size_t unfinished_tail(const char*, std::size_t) const { return 0; }
  static constexpr std::size_t longest_unfinished_tail = 3;
};

class LineConversion : public Conversion {
 public:
  // Converts one whole line in place: the bytes up to and including a line
  // feed, or up to the end of the file. NUL is an ordinary byte. The line
  // may change its length.
  virtual void convert_line(std::string& line) = 0;
  // Converts a run of whole lines, the last one ending with a line feed, as
  // they lie in the pass's buffer, and returns the converted bytes: the run
  // itself, changed in place, or bytes the conversion holds until its next
  // call. Gives the bytes of convert_line on each line in turn, which is
  // what the default does, line by line.
  virtual std::string_view convert_run(char* lines, std::size_t length);

  // Whether every line converts to as many bytes as it has: a pass at
  // offsets may then write a run at its own offset before the runs before
  // it are converted (it checks, and goes on in order where a run does not).
  virtual bool keeps_length() const { return false; }

  // The one bit of state a conversion may carry from each line to the next
  // (sentence case: whether a sentence start is pending). A run converted
  // on another thread does not know the bit it starts with, so the pass
  // converts it under both until they meet. Those that carry none keep
  // these defaults.
  virtual bool carries_state() const { return false; }
  virtual bool state() const { return false; }
  virtual void set_state(bool) {}

  // A line longer than the pass's buffer, in pieces, in memory that does
  // not grow with the line, for a conversion that streams: begin_line, then
  // convert_piece for each piece in turn, then end_line. The bytes appended
  // to `out` are, taken together, those of convert_line on the whole line,
  // except for at most one byte that only the line's end decides (sentence
  // case: the line's first letter). end_line names that byte, by its offset
  // in the converted line, when its final value differs from the one
  // already given; the pass writes it there afterwards.
  struct SettledByte {
    std::size_t offset;
    char value;
  };
  virtual bool streams_lines() const { return false; }
  virtual void begin_line() {}
  virtual void convert_piece(const char* /*bytes*/, std::size_t /*length*/, std::string& /*out*/) {}
  virtual std::optional<SettledByte> end_line(std::string& /*out*/) { return std::nullopt; }
  // Whether end_line may name a byte: the pass must then be able to write
  // it afterwards, in the destination or in a file of its own.
  virtual bool settles_bytes() const { return false; }

 private:
  std::string run_;   // the converted run
  std::string line_;  // the line being converted
};

}  // namespace vorbix
