/*
 * Orders two byte strings by their first differing folded byte or, without one, by length.
 */
#include "convert/folded_compare.h"

#include "convert/case_map.h"

namespace vorbix {

int compare_folded(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Folding upward puts 'a' (0x61, folded to 0x41) before '_' (0x5F).
    unsigned char x = to_upper(static_cast<unsigned char>(a[i]));
    unsigned char y = to_upper(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace vorbix
