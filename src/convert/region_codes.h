// The region codes of the United States and Canada (and a few more),
// written in capitals by the proper-name conversion.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorbix {

// In ascending order of the case-insensitive comparison, each code once.
inline constexpr std::array<std::string_view, 71> states{
    "AB", "AK", "AL", "AR", "AZ", "BC", "CA", "CO", "CT", "DC", "DE", "FL",  "GA", "GU", "HI",
    "IA", "ID", "IL", "IN", "KS", "KY", "LA", "LB", "MA", "MB", "MD", "ME",  "MI", "MN", "MO",
    "MS", "MT", "NB", "NC", "ND", "NE", "NF", "NH", "NJ", "NM", "NS", "NV",  "NW", "NWT", "NY",
    "OH", "OK", "ON", "OR", "PA", "PE", "PQ", "PR", "RI", "SC", "SD", "SE",  "SK", "SW", "TN",
    "TX", "USA", "UT", "VA", "VI", "VT", "WA", "WI", "WV", "WY", "YT",
};

// The codes of today that the modern rules add: Quebec, Newfoundland and
// Labrador, Nunavut and the Northwest Territories as Canada writes them
// now, American Samoa and the Northern Mariana Islands. In ascending order.
inline constexpr std::array<std::string_view, 6> todays_states{"AS", "MP", "NL", "NT", "NU", "QC"};

// The entry matching `word` under the case-insensitive comparison, or
// empty; with `todays`, in todays_states as well.
std::string_view find_region_code(std::string_view word, bool todays = false);

namespace region_detail {

// The binary search over the sorted codes finds a word exactly when it
// folds to one of them, and a word of another length never compares equal;
// so its answers can be kept by letter pair for the two-letter codes, and
// the two three-letter codes compared whole. The tests hold these tables
// against the search over every two-byte word. A byte that is no capital
// counts as a 27th letter, whose row and column hold no code.
constexpr std::size_t letters = 27;
constexpr std::size_t letter_pairs = letters * letters;

constexpr std::array<std::int8_t, letter_pairs> pair_table() {
  std::array<std::int8_t, letter_pairs> table{};
  for (auto& entry : table) entry = -1;
  for (std::size_t i = 0; i < states.size(); ++i) {
    if (states[i].size() == 2)
      table[static_cast<std::size_t>(states[i][0] - 'A') * letters + static_cast<std::size_t>(states[i][1] - 'A')] =
          static_cast<std::int8_t>(i);
  }
  return table;
}
inline constexpr std::array<std::int8_t, letter_pairs> code_of_pair = pair_table();

// A folded byte as a letter number, 26 for anything but a capital.
constexpr unsigned letter_number(std::uint64_t byte) {
  const unsigned number = static_cast<unsigned>(byte & 0xff) - unsigned{'A'};
  return number < 26 ? number : 26;
}

// A three-letter code as the first bytes of a word's folded key.
constexpr std::uint64_t packed(std::string_view code) {
  std::uint64_t bytes = 0;
  for (std::size_t i = code.size(); i-- > 0;) bytes = bytes << 8 | static_cast<unsigned char>(code[i]);
  return bytes;
}

constexpr int index_of(std::string_view code) {
  for (std::size_t i = 0; i < states.size(); ++i) {
    if (states[i] == code) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace region_detail

// The index in `states` of the code a word folds to, or -1. `folded_head` is
// the word's first bytes in upper case, the first byte lowest, zeros past
// its end (a FoldedKey's head). Every word of a text comes here, and its
// length is anybody's guess, so the answer is selected rather than branched to.
inline int region_code_index(std::uint64_t folded_head, std::size_t length) {
  using namespace region_detail;
  const int two = code_of_pair[letter_number(folded_head) * letters + letter_number(folded_head >> 8)];
  constexpr std::uint64_t nwt = packed("NWT"), usa = packed("USA");
  constexpr int nwt_index = index_of("NWT"), usa_index = index_of("USA");
  int three = folded_head == nwt ? nwt_index : -1;
  three = folded_head == usa ? usa_index : three;
  int code = length == 3 ? three : -1;
  return length == 2 ? two : code;
}

}  // namespace vorbix
