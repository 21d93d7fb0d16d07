// Proper case for names and addresses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/noun_dictionary.h"

namespace vorbix {

// Keeps the work buffers of the line algorithm so that their capacity is
// reused from line to line: after the longest line so far, a line costs no
// allocation.
class ProperCase {
 public:
  explicit ProperCase(const NounDictionary& noun) : noun_(noun) {}

  // Converts one whole line (line end included) in place. The line keeps
  // its length: only the case of ASCII letters changes.
  void convert(std::string& str) { convert(str.data(), str.size()); }
  void convert(char* line, std::size_t length);

  // The line algorithm taken step by step, with its copy of the line and
  // its output line. convert() comes to the same bytes without them when no
  // carriage return or line feed stands before a later separator, which is
  // every line but odd ones; the tests hold the two ways against each other.
  void convert_step_by_step(char* line, std::size_t length);

 private:
  // Changes nothing and returns false when the line needs the step-by-step way.
  bool convert_in_place(unsigned char* line, std::size_t length);
  // Puts the line's copy in `work` in lower case, marks its separators in
  // separators_ and returns the position of its first carriage return or
  // line feed (`length` when there is none). `work` has room for whole
  // blocks of 64 bytes.
  std::size_t lower_and_mark_separators(unsigned char* work, std::size_t length);

  const NounDictionary& noun_;
  std::string str2_;      // the line as it came, for the separators and the look-ahead
  std::string new_line_;  // the output being built
  std::string string1_;   // the form of a code that is also a word
  std::array<char, 3> canada_zip_{};
  // Bit i of word i / 64 is set when byte i is a separator; every bit from
  // the line's end to the last word's end is set too, so runs stop there.
  std::vector<std::uint64_t> separators_;
  // From the marks: where each token starts, and the separator after it.
  std::size_t find_tokens(std::size_t length);
  std::vector<std::size_t> token_starts_;
  std::vector<std::size_t> token_ends_;
};

}  // namespace vorbix
