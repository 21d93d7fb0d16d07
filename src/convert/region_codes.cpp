#include "convert/region_codes.h"

#include "convert/folded_compare.h"

namespace vorbix {

namespace {

constexpr std::array<std::string_view, 71> codes{
    "AB", "AK", "AL", "AR", "AZ", "BC", "CA", "CO", "CT", "DC", "DE", "FL",  "GA", "GU", "HI",
    "IA", "ID", "IL", "IN", "KS", "KY", "LA", "LB", "MA", "MB", "MD", "ME",  "MI", "MN", "MO",
    "MS", "MT", "NB", "NC", "ND", "NE", "NF", "NH", "NJ", "NM", "NS", "NV",  "NW", "NWT", "NY",
    "OH", "OK", "ON", "OR", "PA", "PE", "PQ", "PR", "RI", "SC", "SD", "SE",  "SK", "SW", "TN",
    "TX", "USA", "UT", "VA", "VI", "VT", "WA", "WI", "WV", "WY", "YT",
};

// The codes are all capitals, so plain byte order is the folded order.
constexpr bool strictly_ascending(const std::array<std::string_view, 71>& table) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].size() < 2 || table[i].size() > 3) return false;
    if (i > 0 && !(table[i - 1] < table[i])) return false;
  }
  return true;
}
static_assert(strictly_ascending(codes), "the binary search needs the codes in ascending order");

constexpr std::size_t shortest_code = 2;
constexpr std::size_t longest_code = 3;

}  // namespace

const std::array<std::string_view, 71> states = codes;

std::string_view find_region_code(std::string_view word) {
  // Only a word of a code's length can compare equal to one, and the table
  // holds each code once, so skipping the search for other lengths gives
  // the search's own answer. Most words of a text are longer.
  if (word.size() < shortest_code || word.size() > longest_code) return {};
  std::size_t found = binary_search_folded(word, states.size(), [](std::size_t i) { return states[i]; });
  return found < states.size() ? states[found] : std::string_view();
}

}  // namespace vorbix
