/*
 * Finds the entry a word matches in the two code tables, and has the compiler check those tables
 * first. A lookup scans the newer codes only when asked and only for a two-letter word, then packs
 * the upper-cased word into an integer for region_code_index. The result is a view of a table
 * entry, not of the caller's word, and is empty when nothing matches.
 */
#include "convert/region_codes.h"

#include "convert/case_map.h"
#include "convert/folded_compare.h"

namespace vorbix {

namespace {

// The codes are all capitals, so plain byte order is the folded order.
constexpr bool strictly_ascending(const std::array<std::string_view, 71>& table) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].size() < 2 || table[i].size() > 3) return false;
    for (char c : table[i]) {
      if (c < 'A' || c > 'Z') return false;
    }
    if (i > 0 && !(table[i - 1] < table[i])) return false;
  }
  return true;
}
static_assert(strictly_ascending(states), "the codes stand in ascending order, each once");

constexpr bool three_letter_codes_are(std::string_view first, std::string_view second) {
  int found = 0;
  // region_code_index compares only two three-letter codes, so a third in the table would never be
  // found.
  for (std::string_view code : states) {
    if (code.size() == 3 && code != first && code != second) return false;
    found += code.size() == 3;
  }
  return found == 2;
}
static_assert(three_letter_codes_are("NWT", "USA"), "region_code_index knows these two");

constexpr bool none_is_in_states() {
  for (std::string_view code : todays_states)
    for (std::string_view old : states)
      if (code == old) return false;
  return true;
}
static_assert(none_is_in_states(), "today's codes are new ones");

}  // namespace

std::string_view find_region_code(std::string_view word, bool todays) {
  if (todays && word.size() == 2) {
    for (std::string_view code : todays_states)
      if (compare_folded(word, code) == 0) return code;
  }
  if (word.size() != 2 && word.size() != 3) return {};
  std::uint64_t head = 0;
  // Last byte first, so that the first ends lowest: "ny" packs to 0x594E.
  for (std::size_t i = word.size(); i-- > 0;)
    head = head << 8 | to_upper(static_cast<unsigned char>(word[i]));
  int found = region_code_index(head, word.size());
  return found < 0 ? std::string_view() : states[static_cast<std::size_t>(found)];
}

}  // namespace vorbix
