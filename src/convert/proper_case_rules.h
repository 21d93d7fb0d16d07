// What the plain proper-case algorithm, its fast path and the table of
// short forms agree on: which bytes end a token, and the tests that the
// postal_fragment and code_before_zip rules make of a stem.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "convert/case_map.h"
#include "convert/folded_compare.h"
#include "convert/rules.h"

namespace vorbix::proper {

// The bytes that end a token. Tab, the line-end bytes and NUL are not among
// them, so they belong to the token they touch: a word before the line end
// carries it, and the stem leaves it out again.
constexpr std::string_view tokensep = " .',\\*\"-/";

// A table of 256 flags, set for the bytes of `set`.
constexpr std::array<bool, 256> byte_set(std::string_view set) {
  std::array<bool, 256> table{};
  for (char c : set) table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr std::array<bool, 256> is_separator = byte_set(tokensep);

inline std::size_t skip_separators(const unsigned char* line, std::size_t from, std::size_t length) {
  while (from < length && is_separator[line[from]]) ++from;
  return from;
}

// postal_fragment: either half of a Canadian postal code, letter, digit,
// letter or digit, letter, digit.
inline bool is_postal_fragment(std::string_view stem) {
  auto letter = [&](std::size_t i) { return is_letter(static_cast<unsigned char>(stem[i])); };
  auto digit = [&](std::size_t i) { return is_digit(static_cast<unsigned char>(stem[i])); };
  return stem.size() == 3 && ((letter(0) && digit(1) && letter(2)) || (digit(0) && letter(1) && digit(2)));
}

// unit_letter: digits, then one letter.
inline bool is_unit(std::string_view stem) {
  if (stem.size() < 2 || !is_letter(static_cast<unsigned char>(stem.back()))) return false;
  for (std::size_t i = 0; i + 1 < stem.size(); ++i)
    if (!is_digit(static_cast<unsigned char>(stem[i]))) return false;
  return true;
}

// postal_code_without_blank: letter, digit, letter, digit, letter, digit.
inline bool is_whole_postal_code(std::string_view stem) {
  if (stem.size() != 6) return false;
  for (std::size_t i = 0; i < 6; ++i) {
    const auto c = static_cast<unsigned char>(stem[i]);
    if (i % 2 == 0 ? !is_letter(c) : !is_digit(c)) return false;
  }
  return true;
}

// name_suffix: the suffixes of names written in capitals.
constexpr std::string_view name_suffixes[] = {"II", "III", "IV"};

inline std::string_view find_name_suffix(std::string_view stem) {
  for (std::string_view suffix : name_suffixes)
    if (compare_folded(stem, suffix) == 0) return suffix;
  return {};
}

// code_before_zip: the region codes that are also words, written as codes
// only before a ZIP code. Of today's codes, AS is such a word too.
constexpr std::string_view codes_and_words[] = {"AL", "LA", "DE", "MS"};
constexpr std::string_view todays_codes_and_words[] = {"AS"};

inline bool is_code_and_word(std::string_view stem, const Rules& rules) {
  for (std::string_view word : codes_and_words) {
    if (compare_folded(stem, word) == 0) return true;
  }
  if (rules.todays_region_codes) {
    for (std::string_view word : todays_codes_and_words) {
      if (compare_folded(stem, word) == 0) return true;
    }
  }
  return false;
}

// A ZIP code is taken to follow a code when a digit stands five bytes after
// the code's first byte: one to three blanks and the ZIP code. With four
// blanks the digit is missed and "Dover De" stays a word; users' files rely
// on exactly this reach.
constexpr std::size_t zip_code_reach = 5;

inline bool zip_code_follows(const unsigned char* line, std::size_t length, std::size_t code_position) {
  return code_position + zip_code_reach < length && is_digit(line[code_position + zip_code_reach]);
}

}  // namespace vorbix::proper
