#include "convert/replace.h"

namespace vorbix {

void replace(std::string& line, std::string_view search, std::string_view replacement,
             std::string& temp) {
  // An empty search string occurs at every position, and the scan would
  // never move on.
  if (search.empty()) return;
  const std::string_view text = line;
  temp.clear();
  std::size_t scan = 0;
  // Every search starts behind the last occurrence, in the line as it was
  // read: occurrences never overlap, and inserted text is never searched.
  for (std::size_t at; (at = text.find(search, scan)) != std::string_view::npos;
       scan = at + search.size()) {
    temp.append(text.substr(scan, at - scan));
    temp.append(replacement);
  }
  temp.append(text.substr(scan));
  line.assign(temp);
}

bool occurs(std::string_view line, std::string_view search) {
  return !search.empty() && line.find(search) != std::string_view::npos;
}

}  // namespace vorbix
