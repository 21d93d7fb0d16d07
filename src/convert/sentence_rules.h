// What the modern sentence rules look at, shared by the plain algorithm
// (sentence.cpp) and the fast path over runs of lines (sentence_run.cpp).
#pragma once

#include <cstddef>
#include <string_view>

#include "convert/case_map.h"

namespace vorbix::sentence_rules {

constexpr bool is_terminator(unsigned char c) { return c == '.' || c == '!' || c == '?'; }
// Quotes count as both: which one a quote is, its place tells.
constexpr bool is_opener(unsigned char c) { return c == '"' || c == '\'' || c == '(' || c == '[' || c == '{'; }
constexpr bool is_closer(unsigned char c) { return c == '"' || c == '\'' || c == ')' || c == ']' || c == '}'; }

// A byte that makes a letter beside it part of a longer word.
constexpr bool is_word_byte(unsigned char c) { return is_letter(c) || is_digit(c); }

inline unsigned char byte_of(std::string_view text, std::size_t at) {
  return at < text.size() ? static_cast<unsigned char>(text[at]) : 0;
}

// The contractions of i that take its capital, as they follow "i'".
constexpr std::string_view i_contractions[] = {"m", "ll", "ve", "d"};

// Whether what follows "i'" from `at` on is one of i_contractions, ending the word.
inline bool contraction_follows(std::string_view text, std::size_t at) {
  for (std::string_view ending : i_contractions) {
    std::size_t i = 0;
    while (i < ending.size() && to_lower(byte_of(text, at + i)) == static_cast<unsigned char>(ending[i])) ++i;
    if (i == ending.size() && !is_word_byte(byte_of(text, at + i))) return true;
  }
  return false;
}

// capital_i: whether the "i" at `at` is the word I. No letter or digit
// touches it; an apostrophe behind it is a closing quote unless a letter
// follows, when it must begin one of i_contractions; and a full stop with a
// letter behind it makes an abbreviation ("i.e."), not the word.
inline bool is_word_i(std::string_view text, std::size_t at) {
  if (at > 0 && is_word_byte(static_cast<unsigned char>(text[at - 1]))) return false;
  const unsigned char after = byte_of(text, at + 1);
  if (is_word_byte(after)) return false;
  if (after == '\'' && is_letter(byte_of(text, at + 2))) return contraction_follows(text, at + 2);
  if (after == '.') return !is_letter(byte_of(text, at + 2));
  return true;
}

}  // namespace vorbix::sentence_rules
