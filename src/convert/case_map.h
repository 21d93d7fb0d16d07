// Case mapping of the 26 ASCII letters; every other byte, 128 to 255
// included, is left as it is.
#pragma once

#include <cstddef>
#include <string>

namespace vorbix {

constexpr bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_letter(unsigned char c) { return is_upper(c) || is_lower(c); }
constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
// The C locale's space class: tab, line feed, vertical tab, form feed, carriage return, blank.
constexpr bool is_space(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }
constexpr bool is_control(unsigned char c) { return c < 32 || c == 127; }
// Printable characters other than letters, digits and blank.
constexpr bool is_punctuation(unsigned char c) {
  return c > 32 && c < 127 && !is_letter(c) && !is_digit(c);
}
constexpr unsigned char to_lower(unsigned char c) {
  return is_upper(c) ? static_cast<unsigned char>(c + 32) : c;
}
constexpr unsigned char to_upper(unsigned char c) {
  return is_lower(c) ? static_cast<unsigned char>(c - 32) : c;
}

// Whole blocks of bytes, in place. Written branch-free so the compiler can
// vectorise them: these two loops are the whole work of choices 4 and 5.
void lower_case(char* bytes, std::size_t length);
void upper_case(char* bytes, std::size_t length);
inline void lower_case(std::string& s) { lower_case(s.data(), s.size()); }
inline void upper_case(std::string& s) { upper_case(s.data(), s.size()); }

}  // namespace vorbix
