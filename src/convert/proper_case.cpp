#include "convert/proper_case.h"

#include <cstring>
#include <string_view>

#include "convert/case_map.h"
#include "convert/folded_compare.h"
#include "convert/region_codes.h"

namespace vorbix {

namespace {

// The bytes that end a token. Tab, the line-end bytes and NUL are not among
// them, so they belong to the token they touch: a word before the line end
// carries it, and the stem below leaves it out again.
constexpr std::string_view tokensep = " .',\\*\"-/";

constexpr std::array<bool, 256> separator_table() {
  std::array<bool, 256> table{};
  for (char c : tokensep) table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr std::array<bool, 256> is_separator = separator_table();

constexpr std::size_t none = std::string_view::npos;

std::size_t skip_separators(const unsigned char* line, std::size_t from, std::size_t length) {
  while (from < length && is_separator[line[from]]) ++from;
  return from;
}

// Either half of a Canadian postal code: letter, digit, letter or digit, letter, digit.
bool is_postal_fragment(std::string_view stem) {
  auto letter = [&](std::size_t i) { return is_letter(static_cast<unsigned char>(stem[i])); };
  auto digit = [&](std::size_t i) { return is_digit(static_cast<unsigned char>(stem[i])); };
  return stem.size() == 3 &&
         ((letter(0) && digit(1) && letter(2)) || (digit(0) && letter(1) && digit(2)));
}

// The region codes that are also words: written as codes only before a ZIP code.
bool is_code_and_word(std::string_view stem) {
  static constexpr std::string_view words[] = {"AL", "LA", "DE", "MS"};
  for (std::string_view word : words) {
    if (compare_folded(stem, word) == 0) return true;
  }
  return false;
}

}  // namespace

// The output position `token_len` counts the bytes of new_line before the
// current token. Forms are never longer than their tokens, and the
// separators are carried from the untouched copy str2, so new_line is the
// line rewritten position for position: it never outgrows the line, and the
// token's bytes are always found again at or before their own place.
void ProperCase::convert(std::string& str) {
  const std::size_t length = str.size();
  auto* line = reinterpret_cast<unsigned char*>(str.data());
  std::size_t next = skip_separators(line, 0, length);
  if (next == length) return;  // separators only, or nothing: written as read

  str2_.assign(str);
  const std::string_view original(str2_);
  if (new_line_.size() < length) new_line_.resize(length);
  char* const out = new_line_.data();
  std::size_t written = 0;
  std::size_t token_len = 0;

  while (next < length) {
    const std::size_t start = next;
    // Finds the token's end and its stem's end, and puts the token in lower
    // case on the way (rule 1). The separator carry below compares the
    // token as it was read, which str2 still holds.
    std::size_t end = start;
    std::size_t stem_end = none;
    for (; end < length && !is_separator[line[end]]; ++end) {
      unsigned char c = line[end];
      if (stem_end == none && (c == '\r' || c == '\n')) stem_end = end;
      line[end] = to_lower(c);
    }
    if (stem_end == none) stem_end = end;

    // Separator carry: what lies between the output position and the token
    // goes to the output as it was read.
    std::size_t found = token_len == start
                            ? start
                            : original.find(original.substr(start, end - start), token_len);
    if (found != none) {
      std::memcpy(out + written, original.data() + token_len, found - token_len);
      written += found - token_len;
      token_len = found;
    }

    // Rule 2: a capital first letter; a first byte that is no small letter stays.
    line[start] = to_upper(line[start]);
    // Rule 3: "Mc" and a capital after it.
    if (end - start >= 3 && line[start] == 'M' && line[start + 1] == 'c')
      line[start + 2] = to_upper(line[start + 2]);

    std::string_view form(str.data() + start, end - start);
    std::string_view stem = form.substr(0, stem_end - start);
    if (is_postal_fragment(stem)) {
      // Rule 4: the fragment in capitals; the rules below still look at it.
      for (std::size_t i = 0; i < 3; ++i)
        canada_zip_[i] = static_cast<char>(to_upper(static_cast<unsigned char>(stem[i])));
      form = stem = std::string_view(canada_zip_.data(), 3);
    } else if (stem.size() == 1 && written > 0 && out[written - 1] == '\'') {
      // Rule 5: a single letter after an apostrophe stays small, as in
      // "John's" and "Rock 'n' Roll".
      line[start] = to_lower(line[start]);
    }

    if (const std::string* noun = noun_.lookup(stem)) {
      form = stem = *noun;  // rule 6: as the dictionary writes it
    } else if (std::string_view code = find_region_code(stem); !code.empty()) {
      form = stem = code;  // rule 7
    }

    // Rule 8: AL, LA, DE and MS are words too, written as codes only when a
    // digit stands five bytes after the code's first byte: a ZIP code one to
    // three blanks on. With four blanks the digit is missed and "Dover De"
    // stays a word; users' files rely on exactly this reach.
    if (stem.size() == 2 && is_code_and_word(stem)) {
      string1_.assign(stem);
      bool zip_follows = token_len + 5 < length &&
                         is_digit(static_cast<unsigned char>(original[token_len + 5]));
      if (!zip_follows) string1_[1] = static_cast<char>(to_lower(static_cast<unsigned char>(string1_[1])));
      form = string1_;
    }

    std::memcpy(out + written, form.data(), form.size());
    written += form.size();
    token_len += form.size();
    // The byte after the form: the separator that ended the token or, when
    // a shorter form replaced a token that carried the line end, the line
    // end's first byte.
    if (token_len < length) out[written++] = original[token_len];
    ++token_len;

    next = skip_separators(line, end, length);
  }

  // The output, then the rest of the line from the final output position as
  // the rules left it (the remainder of a line end that a form dropped).
  std::memcpy(str.data(), out, written);
  if (written < token_len) str.resize(written);
}

}  // namespace vorbix
