// The proper-case line algorithm, rule by rule. Each token of a line (the
// bytes up to the next separator) is put in lower case, then its stem (the
// token without the line end it may carry) takes the form the rules give:
//
//   lower_case_token                every letter small
//   capital_first                   the first letter a capital
//   mc_prefix                       "Mc" and a capital after it
//   postal_fragment                 "K1A", "0B1": in capitals
//   single_letter_after_apostrophe  "John's", "Rock 'n' Roll": stays small
//   dictionary_form                 as the noun dictionary writes it
//   region_code                     "TX", "NWT": as the code is written
//   code_before_zip                 "AL", "LA", "DE", "MS": codes only before a ZIP code
//
// and, with the modern rules (rules.h), among them:
//
//   unit_letter                     "4B", "12A": the letter after digits a capital
//   postal_code_without_blank       "M5V3L9": in capitals
//   region_code                     with today's codes too: "QC", "NU"
//   name_suffix                     "II", "III", "IV"
//
// The separators between tokens go to the output as they were read.
#include "convert/proper_case.h"

#include <cassert>
#include <cstring>
#include <string_view>

#include "convert/case_map.h"
#include "convert/proper_case_rules.h"
#include "convert/region_codes.h"

namespace vorbix {

namespace {

using proper::is_separator;

constexpr std::size_t none = std::string_view::npos;

using Token = ProperCase::Token;

// lower_case_token: finds the token's end and its stem's end, and puts the
// token in lower case on the way.
Token lower_case_token(unsigned char* line, std::size_t start, std::size_t length) {
  Token token{start, start, none};
  for (; token.end < length && !is_separator[line[token.end]]; ++token.end) {
    const unsigned char c = line[token.end];
    if (token.stem_end == none && (c == '\r' || c == '\n')) token.stem_end = token.end;
    line[token.end] = to_lower(c);
  }
  if (token.stem_end == none) token.stem_end = token.end;
  return token;
}

// capital_first: a first byte that is no small letter stays as it is.
void capital_first(unsigned char* line, const Token& token) { line[token.start] = to_upper(line[token.start]); }

void mc_prefix(unsigned char* line, const Token& token) {
  const std::size_t at = token.start;
  if (token.end - at >= 3 && line[at] == 'M' && line[at + 1] == 'c') line[at + 2] = to_upper(line[at + 2]);
}

// postal_fragment: the fragment in capitals, in `canada_zip`; the rules
// after it still look at it.
bool postal_fragment(std::string_view stem, std::array<char, 3>& canada_zip) {
  if (!proper::is_postal_fragment(stem)) return false;
  for (std::size_t i = 0; i < 3; ++i) canada_zip[i] = static_cast<char>(to_upper(static_cast<unsigned char>(stem[i])));
  return true;
}

// unit_letter: a stem of digits and one letter, as a flat or a house
// number is written, keeps the letter a capital. An ordinal has two
// letters ("1st", "22nd") and so stays small.
void unit_letter(unsigned char* line, const Token& token, std::string_view stem) {
  if (proper::is_unit(stem)) line[token.start + stem.size() - 1] = to_upper(line[token.start + stem.size() - 1]);
}

// postal_code_without_blank: "m5v3l9" in capitals, where it stands; the
// rules after it still look at it.
void postal_code_without_blank(unsigned char* line, const Token& token, std::string_view stem) {
  if (!proper::is_whole_postal_code(stem)) return;
  for (std::size_t i = 0; i < stem.size(); ++i) line[token.start + i] = to_upper(line[token.start + i]);
}

// single_letter_after_apostrophe: `after_apostrophe` when the byte last
// written out is one.
void single_letter_after_apostrophe(unsigned char* line, const Token& token, std::string_view stem,
                                    bool after_apostrophe) {
  if (stem.size() == 1 && after_apostrophe) line[token.start] = to_lower(line[token.start]);
}

// dictionary_form: the stem as the dictionary writes it, if it has it;
// an empty entry matches an empty stem.
const std::string* dictionary_form(const NounDictionary& noun, std::string_view stem) { return noun.lookup(stem); }

// region_code: the code as it is written, or empty; with
// todays_region_codes, those of today as well.
std::string_view region_code(std::string_view stem, const Rules& rules) {
  return find_region_code(stem, rules.todays_region_codes);
}

// name_suffix: "II", "III", "IV" as written, or empty.
std::string_view name_suffix(std::string_view stem, const Rules& rules) {
  return rules.name_suffixes ? proper::find_name_suffix(stem) : std::string_view();
}

// code_before_zip: for a region code and a dictionary form alike. The ZIP
// code is looked for in the line as it was read, from the output position.
bool code_before_zip(std::string_view stem, const Rules& rules, std::string& string1, std::string_view original,
                     std::size_t token_len) {
  if (stem.size() != 2 || !proper::is_code_and_word(stem, rules)) return false;
  string1.assign(stem);
  if (!proper::zip_code_follows(reinterpret_cast<const unsigned char*>(original.data()), original.size(), token_len))
    string1[1] = static_cast<char>(to_lower(static_cast<unsigned char>(string1[1])));
  return true;
}

// The separator carry: what lies between the output position `token_len`
// and the token goes out as it was read, and the output position moves to
// the token. It looks for the token as it was read, which `original` (str2)
// still holds; a token not found there carries nothing.
void carry_separators(std::string_view original, const Token& token, char* out, std::size_t& written,
                      std::size_t& token_len) {
  const std::size_t found = token_len == token.start
                                ? token.start
                                : original.find(original.substr(token.start, token.end - token.start), token_len);
  if (found == none) return;
  std::memcpy(out + written, original.data() + token_len, found - token_len);
  written += found - token_len;
  token_len = found;
}

}  // namespace

std::string_view ProperCase::form_of_token(unsigned char* line, const Token& token, bool after_apostrophe,
                                           std::string_view original, std::size_t token_len) {
  capital_first(line, token);
  mc_prefix(line, token);
  // A rule that gives a form gives the stem that the rules after it look at.
  const char* const str = reinterpret_cast<const char*>(line);
  std::string_view form(str + token.start, token.end - token.start);
  std::string_view stem = form.substr(0, token.stem_end - token.start);
  if (postal_fragment(stem, canada_zip_))
    form = stem = std::string_view(canada_zip_.data(), 3);
  else
    single_letter_after_apostrophe(line, token, stem, after_apostrophe);
  if (rules_.unit_letter) unit_letter(line, token, stem);
  if (rules_.postal_code_without_blank) postal_code_without_blank(line, token, stem);
  if (const std::string* noun = dictionary_form(noun_, stem))
    form = stem = *noun;
  else if (std::string_view code = region_code(stem, rules_); !code.empty())
    form = stem = code;
  else if (std::string_view suffix = name_suffix(stem, rules_); !suffix.empty())
    form = stem = suffix;
  if (code_before_zip(stem, rules_, string1_, original, token_len)) form = string1_;
  return form;
}

// The output position `token_len` counts the bytes of new_line before the
// current token. Forms are never longer than their tokens, and the
// separators are carried from the untouched copy str2, so new_line is the
// line rewritten position for position: it never outgrows the line, and the
// token's bytes are always found again at or before their own place.
void ProperCase::convert_step_by_step(char* str, std::size_t length) {
  auto* line = reinterpret_cast<unsigned char*>(str);
  std::size_t next = proper::skip_separators(line, 0, length);
  if (next == length) return;  // separators only, or nothing: written as read

  str2_.assign(str, length);
  const std::string_view original(str2_);
  if (new_line_.size() < length) new_line_.resize(length);
  char* const out = new_line_.data();
  std::size_t written = 0;
  std::size_t token_len = 0;

  while (next < length) {
    const Token token = lower_case_token(line, next, length);

    carry_separators(original, token, out, written, token_len);

    const std::string_view form =
        form_of_token(line, token, written > 0 && out[written - 1] == '\'', original, token_len);

    std::memcpy(out + written, form.data(), form.size());
    written += form.size();
    token_len += form.size();
    // The byte after the form: the separator that ended the token or, when
    // a shorter form replaced a token that carried the line end, the line
    // end's first byte.
    if (token_len < length) out[written++] = original[token_len];
    ++token_len;

    next = proper::skip_separators(line, token.end, length);
  }

  // The output, then the rest of the line from the final output position as
  // the rules left it. An output that stops short of that position ends
  // where the line ends: its last form reached the line's last byte.
  assert(written == token_len || written == length);
  std::memcpy(str, out, written);
}

}  // namespace vorbix
