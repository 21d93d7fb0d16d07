// Proper case for names and addresses.
#pragma once

#include <array>
#include <string>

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
  void convert(std::string& str);

 private:
  const NounDictionary& noun_;
  std::string str2_;      // the line as it came, for the separators and the look-ahead
  std::string new_line_;  // the output being built
  std::string string1_;   // the form of a code that is also a word
  std::array<char, 3> canada_zip_{};
};

}  // namespace vorbix
