#include "convert/replace.h"

namespace vorbix {

void replace(std::string& line, std::string_view search, std::string_view replacement,
             std::string& temp) {
  if (search.empty()) return;
  const std::string_view text(line);
  std::size_t found = text.find(search);
  // Most lines hold no occurrence: they are left where they are, uncopied.
  if (found == std::string_view::npos) return;

  temp.clear();
  // Enough room for the line and a few growing replacements; the buffer
  // keeps its capacity from line to line, so this rarely allocates.
  std::size_t room = text.size();
  if (replacement.size() > search.size()) room += 4 * (replacement.size() - search.size());
  temp.reserve(room);

  std::size_t scan = 0;
  do {
    temp.append(text.data() + scan, found - scan);
    temp.append(replacement);
    // The search goes on behind the occurrence in the line as it was read,
    // so inserted text is never searched and occurrences never overlap.
    scan = found + search.size();
    found = text.find(search, scan);
  } while (found != std::string_view::npos);
  temp.append(text.data() + scan, text.size() - scan);
  line.swap(temp);
}

}  // namespace vorbix
