// Proper case for names and addresses.
#pragma once

#include <string>

#include "convert/noun_dictionary.h"

namespace vorbix {

// Keeps the work buffers of the line algorithm so that their capacity is
// reused from line to line.
class ProperCase {
 public:
  explicit ProperCase(const NounDictionary& noun) : noun_(noun) {}
  // Converts one whole line (line end included) in place.
  void convert(std::string& str);

 private:
  const NounDictionary& noun_;
  std::string str2_;
  std::string new_line_;
  std::string string1_;
};

}  // namespace vorbix
