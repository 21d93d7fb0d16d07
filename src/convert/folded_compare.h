// The case-insensitive comparison and the binary search that the noun
// dictionary, the region codes and the same-name rule share.
#pragma once

#include <cstddef>
#include <string_view>

namespace vorbix {

// Compares byte by byte after folding a-z to upper case, as unsigned values;
// a string that is the beginning of another sorts first. <0, 0 or >0.
int compare_folded(std::string_view a, std::string_view b);

// Binary search of `word` among `count` entries in ascending folded order,
// `entry(i)` giving the i-th. Probes the slot at start + n/2 and narrows as
// the lookup always has, so among equal entries the first one probed wins.
// Returns the index found, or `count` when none matches.
template <typename EntryAt>
std::size_t binary_search_folded(std::string_view word, std::size_t count, EntryAt entry) {
  std::size_t start = 0;
  std::size_t n = count;
  while (n > 0) {
    std::size_t probe = start + n / 2;
    int order = compare_folded(word, entry(probe));
    if (order == 0) return probe;
    if (order < 0) {
      n = n / 2;
    } else {
      start = probe + 1;
      n = n - n / 2 - 1;
    }
  }
  return count;
}

}  // namespace vorbix
