#include "convert/replace_stream.h"

#include <algorithm>

#include "convert/replace.h"

namespace vorbix {

void ReplaceStream::piece(const char* bytes, std::size_t length, std::string_view search,
                          std::string_view replacement, std::string& out) {
  held_.append(bytes, length);
  if (search.empty()) {
    out += held_;
    held_.clear();
    return;
  }
  const std::string_view text = held_;
  std::size_t scan = 0;
  for (std::size_t at; (at = text.find(search, scan)) != std::string_view::npos; scan = at + search.size()) {
    out.append(text.substr(scan, at - scan));
    out.append(replacement);
  }
  // An occurrence that begins before the last search.size() - 1 bytes lies
  // whole in the text and was found: those bytes are settled.
  const std::size_t open_tail = search.size() - 1;
  const std::size_t settled = std::max(scan, text.size() > open_tail ? text.size() - open_tail : 0);
  out.append(text.substr(scan, settled - scan));
  held_.erase(0, settled);
}

void ReplaceStream::end(std::string_view search, std::string_view replacement, std::string& out) {
  replace(held_, search, replacement, temp_);
  out += held_;
  held_.clear();
}

}  // namespace vorbix
