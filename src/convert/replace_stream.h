// Search and replace through a line that comes in pieces: the bytes of
// replace() on the whole line, holding back only the bytes at a piece's end
// that an occurrence may still begin in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorbix {

class ReplaceStream {
 public:
  void begin() { held_.clear(); }
  // Appends to `out` the converted bytes that no later piece can change.
  void piece(const char* bytes, std::size_t length, std::string_view search, std::string_view replacement,
             std::string& out);
  void end(std::string_view search, std::string_view replacement, std::string& out);

 private:
  std::string held_;  // read, and not yet searched to the end
  std::string temp_;
};

}  // namespace vorbix
