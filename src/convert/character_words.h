// The word rules of the common token over characters, straight in its
// bytes, for the runs of proper case (proper_characters.h): a token whose
// characters the tables hold (ASCII and, in UTF-8, those of two bytes;
// every byte in a code page), that begins with neither a digit (a unit
// letter, maybe) nor a line end, and whose folded hash no entry of the
// dictionary has. For it the word rules come down to every letter small,
// the first in its title case (small again when it is all the stem after
// an apostrophe) and the capital after "Mc". One reading checks the
// token, hashes it and writes it, through tables of bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert/case_map.h"
#include "convert/encoding.h"
#include "convert/folded_nouns.h"
#include "convert/proper_case_rules.h"
#include "convert/rules.h"
#include "convert/table_characters.h"

namespace vorbix {

class CharacterWords {
 public:
  CharacterWords(const CharacterSet& set, const FoldedNouns& nouns, const Rules& rules);

  struct Token {
    std::size_t start;      // its first byte, after a separator, an apostrophe or a line feed
    std::size_t letter_at;  // a letter of it
    bool after_apostrophe;
  };

  // The token that holds the letter at `letter_at`: it begins after an
  // ASCII separator, an apostrophe or a line feed.
  Token token_at(const unsigned char* p, std::size_t letter_at) const {
    std::size_t start = letter_at;
    for (; start > 0; --start) {
      const unsigned char b = p[start - 1];
      if (!may_begin_token[b]) continue;
      if (b == '\n') break;
      if (proper::is_separator[b]) return {start, letter_at, b == '\''};
      // ’ is E2 80 99: no byte of another character is E2, so these three
      // bytes are that character wherever they stand.
      if (typographic_apostrophe_ && start >= 3 && p[start - 2] == 0x80 && p[start - 3] == 0xE2)
        return {start, letter_at, true};
    }
    return {start, letter_at, false};
  }

  // The token's word rules applied, its end into `end` and the count of
  // its characters from `letter_at` on into `from_letter`; false for a
  // token that is not of this kind, which may be left with its letters
  // small, the first in its title case (the word rules give such a token
  // what they give it as it was).
  [[gnu::always_inline]] inline bool rewrite(unsigned char* p, std::size_t length, const Token& token,
                                             std::size_t& end, std::size_t& from_letter) const;

 private:
  // The bytes after which a token may begin: the separators, the line
  // feed and the last byte of ’.
  static constexpr std::array<bool, 256> may_begin_token = [] {
    std::array<bool, 256> table = proper::is_separator;
    table['\n'] = true;
    table[0x99] = true;
    return table;
  }();

  // What the first byte of a character says of the token.
  enum Kind : std::uint8_t {
    single,     // a character of one byte
    separates,  // an ASCII separator: the token ends before it
    line_end,   // CR or LF: it ends the stem; a line feed ends the token after it
    lead,       // in UTF-8, the first of two bytes
    other,      // anything else: the apostrophe ’ ends the token, the rest is not held
  };
  static bool keeps_the_token(const CharacterTables& t, Unit u);
  // A character of two bytes, by code point, in the table `two` (its two
  // bytes, the first in the low byte).
  static void put_two(unsigned char* at, const std::vector<std::uint16_t>& two) {
    const std::uint16_t bytes = two[((at[0] & 0x1Fu) << 6) | (at[1] & 0x3Fu)];
    at[0] = static_cast<unsigned char>(bytes);
    at[1] = static_cast<unsigned char>(bytes >> 8);
  }

  TableCharacters t_;
  const FoldedNouns& nouns_;
  bool unit_letter_;
  bool utf8_;
  bool typographic_apostrophe_;
  std::array<Kind, 256> kind_{};
  // A character of one byte small, in the title case of its small form,
  // in its upper case, and folded.
  std::array<unsigned char, 256> lower_{};
  std::array<unsigned char, 256> title_{};
  std::array<unsigned char, 256> upper_{};
  std::array<Unit, 256> fold_{};
  // UTF-8's characters of two bytes, by code point, likewise; 0 in the
  // first three for a character that the tables do not hold.
  std::vector<std::uint16_t> lower_two_;
  std::vector<std::uint16_t> title_two_;
  std::vector<std::uint16_t> upper_two_;
  std::vector<Unit> fold_two_;
};

// Inline: it runs once a token, from the loop of the run.
inline bool CharacterWords::rewrite(unsigned char* p, std::size_t length, const Token& token, std::size_t& end,
                                    std::size_t& from_letter) const {
  // One reading: each character checked and written at once, the first
  // in the title case of its small form, the others small. Every
  // character has one byte or two, so the characters are counted by the
  // characters of two bytes.
  const std::size_t start = token.start;
  std::size_t at = start;
  std::size_t twos = 0;
  std::size_t twos_before = 0;  // of them before letter_at
  Unit first_folded = 0;
  {
    const unsigned char c = p[at];
    const Kind kind = kind_[c];
    if (kind == single) {
      if (unit_letter_ && is_digit(c)) return false;
      first_folded = fold_[c];
      p[at++] = title_[c];
    } else if (kind == lead && at + 1 < length && (p[at + 1] & 0xC0) == 0x80 &&
               title_two_[((c & 0x1Fu) << 6) | (p[at + 1] & 0x3Fu)] != 0) {
      first_folded = fold_two_[((c & 0x1Fu) << 6) | (p[at + 1] & 0x3Fu)];
      put_two(p + at, title_two_);
      twos_before = at < token.letter_at;
      twos = 1;
      at += 2;
    } else {
      return false;  // a line end first, or a character that the tables do not hold
    }
  }
  constexpr std::size_t none = ~std::size_t{0};
  std::size_t stem_end = none;
  std::size_t stem_twos = 0;
  while (at < length) {
    const unsigned char c = p[at];
    const Kind kind = kind_[c];
    if (kind == single) {
      p[at++] = lower_[c];
      continue;
    }
    if (kind == lead) {
      if (at + 1 >= length || (p[at + 1] & 0xC0) != 0x80) return false;
      const unsigned code = ((c & 0x1Fu) << 6) | (p[at + 1] & 0x3Fu);
      const std::uint16_t small = lower_two_[code];
      if (small == 0) return false;
      p[at] = static_cast<unsigned char>(small);
      p[at + 1] = static_cast<unsigned char>(small >> 8);
      twos_before += at < token.letter_at;
      ++twos;
      at += 2;
      continue;
    }
    if (kind == line_end) {
      if (stem_end == none) {
        stem_end = at;
        stem_twos = twos;
      }
      ++at;
      if (c == '\n') break;
      continue;
    }
    if (kind == separates) break;
    if (typographic_apostrophe_ && c == 0xE2 && at + 2 < length && p[at + 1] == 0x80 && p[at + 2] == 0x99) break;
    return false;
  }
  if (stem_end == none) {
    stem_end = at;
    stem_twos = twos;
  }
  // dictionary_form: the stem hashed only if an entry begins and ends as
  // it might, from the characters as written (they fold as they did).
  if (nouns_.may_hold(first_folded, (stem_end - start) - stem_twos)) {
    std::uint32_t hash = FoldedNouns::first_hash;
    for (std::size_t i = start; i < stem_end;) {
      const unsigned char c = p[i];
      if (kind_[c] == lead) {
        hash = FoldedNouns::next_hash(hash, fold_two_[((c & 0x1Fu) << 6) | (p[i + 1] & 0x3Fu)]);
        i += 2;
      } else {
        hash = FoldedNouns::next_hash(hash, fold_[c]);
        ++i;
      }
    }
    if (nouns_.may_hold(hash)) return false;
  }
  end = at;
  from_letter = (end - token.letter_at) - (twos - twos_before);

  // mc_prefix: the first a title-case M, the second a small c, and a third.
  if (p[start] == 'M' && (end - start) - twos >= 3 && p[start + 1] == 'c') {
    unsigned char* third = p + start + 2;
    if (utf8_ && *third >= 0x80)
      put_two(third, upper_two_);
    else
      *third = upper_[*third];
  }
  // single_letter_after_apostrophe: the first small again.
  if (token.after_apostrophe && (stem_end - start) - stem_twos == 1) {
    if (utf8_ && p[start] >= 0x80)
      put_two(p + start, lower_two_);
    else
      p[start] = lower_[p[start]];
  }
  return true;
}

}  // namespace vorbix
