#include "convert/proper_case.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "convert/case_map.h"
#include "convert/folded_compare.h"
#include "convert/region_codes.h"

namespace vorbix {

namespace {

// The bytes that end a token. Tab, the line-end bytes and NUL are not among
// them, so they belong to the token they touch: a word before the line end
// carries it, and the stem leaves it out again.
constexpr std::string_view tokensep = " .',\\*\"-/";

constexpr std::array<bool, 256> separator_table() {
  std::array<bool, 256> table{};
  for (char c : tokensep) table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr std::array<bool, 256> is_separator = separator_table();

constexpr std::size_t none = std::string_view::npos;
constexpr std::size_t block = 64;  // bytes per word of the separator marks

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
constexpr std::string_view codes_and_words[] = {"AL", "LA", "DE", "MS"};

bool is_code_and_word(std::string_view stem) {
  for (std::string_view word : codes_and_words) {
    if (compare_folded(stem, word) == 0) return true;
  }
  return false;
}

// The same for a two-byte word's folded key.
bool is_code_and_word(std::uint64_t folded_head) {
  for (std::string_view word : codes_and_words) {
    if (folded_head == region_detail::packed(word)) return true;
  }
  return false;
}

// A postal-code fragment from a three-byte word's folded key: a letter, a
// digit and a letter, or a digit, a letter and a digit. Told by a table of
// byte classes rather than by branches, since most words are no such thing.
constexpr std::array<std::uint8_t, 256> byte_classes() {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    auto b = static_cast<unsigned char>(c);
    classes[b] = is_upper(b) ? 1 : is_digit(b) ? 2 : 0;  // folded: letters are capitals
  }
  return classes;
}
constexpr std::array<std::uint8_t, 256> byte_class = byte_classes();

bool is_postal_fragment(std::uint64_t folded_head) {
  const unsigned shape = byte_class[folded_head & 0xff] | byte_class[folded_head >> 8 & 0xff] << 2 |
                         byte_class[folded_head >> 16 & 0xff] << 4;
  return (shape == (1 | 2 << 2 | 1 << 4)) | (shape == (2 | 1 << 2 | 2 << 4));
}

// A ZIP code is taken to follow a code when a digit stands five bytes after
// the code's first byte: one to three blanks and the ZIP code. With four
// blanks the digit is missed and "Dover De" stays a word; users' files rely
// on exactly this reach.
bool zip_code_follows(const unsigned char* line, std::size_t length, std::size_t code_position) {
  return code_position + 5 < length && is_digit(line[code_position + 5]);
}

// Puts 64 bytes in lower case where they stand and returns which of them
// are separators, as bits; `line_ends` likewise for the carriage returns
// and line feeds.
std::uint64_t lower_and_mark(unsigned char* bytes, std::uint64_t& line_ends) {
#if defined(__SSE2__)
  std::uint64_t separators = 0;
  line_ends = 0;
  for (int part = 0; part < 4; ++part) {
    auto* at = reinterpret_cast<__m128i*>(bytes + 16 * part);
    const __m128i v = _mm_loadu_si128(at);
    auto is = [v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    const __m128i found = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(is(' '), is('.')), _mm_or_si128(is('\''), is(','))),
        _mm_or_si128(_mm_or_si128(is('\\'), is('*')), _mm_or_si128(is('"'), _mm_or_si128(is('-'), is('/')))));
    const __m128i ends = _mm_or_si128(is('\r'), is('\n'));
    // A to Z: signed compares after moving the range to the bottom.
    const __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>('A' + 128)));
    const __m128i capital = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + 26)));
    _mm_storeu_si128(at, _mm_or_si128(v, _mm_and_si128(capital, _mm_set1_epi8(0x20))));
    const int shift = 16 * part;
    separators |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(found))} << shift;
    line_ends |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(ends))} << shift;
  }
  return separators;
#else
  std::uint64_t separators = 0;
  line_ends = 0;
  for (std::size_t i = 0; i < block; ++i) {
    separators |= std::uint64_t{is_separator[bytes[i]]} << i;
    line_ends |= std::uint64_t{bytes[i] == '\r' || bytes[i] == '\n'} << i;
    bytes[i] = to_lower(bytes[i]);
  }
  return separators;
#endif
}

// The first separator at or after `from`; the marks past the line's end
// make sure there is one.
std::size_t next_separator(const std::uint64_t* marks, std::size_t from) {
  std::size_t word = from / block;
  std::uint64_t bits = marks[word] & (~std::uint64_t{0} << (from % block));
  while (bits == 0) bits = marks[++word];
  return word * block + static_cast<std::size_t>(std::countr_zero(bits));
}

}  // namespace

void ProperCase::convert(char* line, std::size_t length) {
  if (!convert_in_place(reinterpret_cast<unsigned char*>(line), length))
    convert_step_by_step(line, length);
}

std::size_t ProperCase::lower_and_mark_separators(unsigned char* work, std::size_t length) {
  const std::size_t words = length / block + 1;
  if (separators_.size() < words) separators_.resize(words);
  std::uint64_t* marks = separators_.data();
  std::size_t first_end = length;
  for (std::size_t word = 0; word < words; ++word) {
    std::uint64_t ends = 0;
    std::uint64_t separators = lower_and_mark(work + word * block, ends);
    if (word == words - 1) {
      // The bytes past the line's end count as separators and nothing else.
      const std::uint64_t past_end = ~std::uint64_t{0} << (length % block);
      separators |= past_end;
      ends &= ~past_end;
    }
    marks[word] = separators;
    if (ends != 0 && first_end == length)
      first_end = word * block + static_cast<std::size_t>(std::countr_zero(ends));
  }
  return first_end;
}

std::size_t ProperCase::find_tokens(std::size_t length) {
  const std::size_t words = length / block + 1;
  // A line of n bytes holds at most n / 2 + 1 tokens.
  if (token_starts_.size() < length / 2 + 1) {
    token_starts_.resize(length / 2 + 1);
    token_ends_.resize(length / 2 + 1);
  }
  std::size_t* starts = token_starts_.data();
  std::size_t* ends = token_ends_.data();
  std::size_t count = 0, ended = 0;
  std::uint64_t separator_before = 1;  // the line begins as after a separator
  for (std::size_t word = 0; word < words; ++word) {
    const std::uint64_t separators = separators_[word];
    const std::uint64_t after_separator = separators << 1 | separator_before;
    separator_before = separators >> 63;
    std::uint64_t first_bytes = ~separators & after_separator;
    std::uint64_t first_separators = separators & ~after_separator;
    for (; first_bytes != 0; first_bytes &= first_bytes - 1)
      starts[count++] = word * block + static_cast<std::size_t>(std::countr_zero(first_bytes));
    for (; first_separators != 0; first_separators &= first_separators - 1)
      ends[ended++] = word * block + static_cast<std::size_t>(std::countr_zero(first_separators));
  }
  // Every token ends, at the latest at the separators past the line's end.
  assert(count == ended);
  return count;
}

// While every form has the length of its token, the output position is the
// token's own position, the separator carry finds the token where it stands
// and carries the separators before it unchanged, and the output is the line
// with every token replaced by its form. Only a form that drops a line end
// (rules 4, 6, 7 and 8 keep the stem alone) breaks that; where nothing but
// one last token follows the first line-end byte, the token's remaining
// bytes stay after its form just as the step-by-step way leaves them there.
bool ProperCase::convert_in_place(unsigned char* line, std::size_t length) {
  // The output is made in a copy with room for whole blocks of 64 bytes
  // past the line's end; the line itself is left alone until it is known
  // that this way applies.
  if (new_line_.size() < length + block) new_line_.resize(length + block);
  auto* out = reinterpret_cast<unsigned char*>(new_line_.data());
  std::memcpy(out, line, length);
  // Rule 1 for every token at once: the bytes between tokens are separators,
  // which have no case.
  const std::size_t first_end = lower_and_mark_separators(out, length);
  if (first_end < length && next_separator(separators_.data(), first_end) < length) return false;
  const std::size_t tokens = find_tokens(length);
  if (tokens == 0) return true;  // separators only, or nothing: written as read

  // The tokens are found beforehand, so that the work on one need not wait
  // for the search for the next.
  for (std::size_t k = 0; k < tokens; ++k) {
    const std::size_t start = token_starts_[k];
    const std::size_t end = token_ends_[k];
    unsigned char* token = out + start;
    const std::size_t stem_length = std::min(end, first_end) - start;
    const std::string_view stem(reinterpret_cast<const char*>(token), stem_length);
    const FoldedKey key = folded_key_of_padded(token, stem_length);
    // The lookups compare without regard to case, so they may look at the
    // stem before rules 2 to 5 have set its case; and a form they give
    // covers the whole stem, where those rules work.
    std::string_view form;
    if (const std::string* noun = noun_.lookup(stem, key)) {
      form = *noun;  // rule 6
    } else if (is_postal_fragment(key.head) & (stem_length == 3)) {
      std::memcpy(token, &key.head, 3);  // rule 4, in capitals; never a region code
    } else if (int code = region_code_index(key.head, stem_length); code >= 0) {
      form = states[static_cast<std::size_t>(code)];  // rule 7
    } else {
      token[0] = to_upper(token[0]);  // rule 2
      if (token[0] == 'M' && end - start >= 3 && token[1] == 'c') token[2] = to_upper(token[2]);  // rule 3
      if (stem_length == 1 && start > 0 && out[start - 1] == '\'') token[0] = to_lower(token[0]);  // rule 5
    }
    if (!form.empty()) {
      std::memcpy(token, form.data(), stem_length);
      if (stem_length == 2 && is_code_and_word(key.head) && !zip_code_follows(out, length, start))
        token[1] = to_lower(token[1]);  // rule 8
    }
  }
  std::memcpy(line, out, length);
  return true;
}

// The output position `token_len` counts the bytes of new_line before the
// current token. Forms are never longer than their tokens, and the
// separators are carried from the untouched copy str2, so new_line is the
// line rewritten position for position: it never outgrows the line, and the
// token's bytes are always found again at or before their own place.
void ProperCase::convert_step_by_step(char* str, std::size_t length) {
  auto* line = reinterpret_cast<unsigned char*>(str);
  std::size_t next = skip_separators(line, 0, length);
  if (next == length) return;  // separators only, or nothing: written as read

  str2_.assign(str, length);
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

    std::string_view form(str + start, end - start);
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

    // Rule 8: the codes that are also words.
    if (stem.size() == 2 && is_code_and_word(stem)) {
      string1_.assign(stem);
      if (!zip_code_follows(reinterpret_cast<const unsigned char*>(original.data()), length, token_len))
        string1_[1] = static_cast<char>(to_lower(static_cast<unsigned char>(string1_[1])));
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
  // the rules left it. An output that stops short of that position ends
  // where the line ends: its last form reached the line's last byte.
  assert(written == token_len || written == length);
  std::memcpy(str, out, written);
}

}  // namespace vorbix
