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
  bool rewrite(unsigned char* p, std::size_t length, const Token& token, std::size_t& end,
               std::size_t& from_letter) const;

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

}  // namespace vorbix
