// A character set read straight from its tables: the same answers as the
// CharacterSet, without a virtual call for the characters that the tables
// hold (in UTF-8 those of one or two bytes, in a code page all). Rules
// written once over a set (a template parameter) take either.
#pragma once

#include <cstddef>

#include "convert/encoding.h"

namespace vorbix {

class TableCharacters {
 public:
  explicit TableCharacters(const CharacterSet& set)
      : set_(set), t_(set.tables()), typographic_apostrophe_(set.is_apostrophe(0x2019)) {}

  CharacterSet::Decoded decode(const unsigned char* p, std::size_t left) const {
    const unsigned char c = p[0];
    if (c < 0x80 || !t_.utf8) return {c, 1};
    if (c >= 0xC2 && c <= 0xDF && left >= 2 && (p[1] & 0xC0) == 0x80) return {((c & 0x1Fu) << 6) | (p[1] & 0x3Fu), 2};
    return set_.decode(p, left);
  }
  void encode(Unit u, unsigned char* out) const {
    if (u < 0x80 || !t_.utf8) {
      out[0] = static_cast<unsigned char>(u);
    } else if (u < 0x800) {
      out[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
      out[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    } else {
      set_.encode(u, out);
    }
  }
  std::size_t length_of(Unit u) const {
    if (u < 0x80 || !t_.utf8) return 1;
    return u < 0x800 ? 2 : set_.length_of(u);
  }

  bool is_letter(Unit u) const { return u < t_.size ? t_.letter[u] : set_.is_letter(u); }
  bool is_apostrophe(Unit u) const { return u == '\'' || (u == 0x2019 && typographic_apostrophe_); }
  Unit lower(Unit u) const { return u < t_.size ? t_.lower[u] : set_.lower(u); }
  Unit upper(Unit u) const { return u < t_.size ? t_.upper[u] : set_.upper(u); }
  Unit title(Unit u) const { return u < t_.size ? t_.title[u] : set_.title(u); }
  Unit fold(Unit u) const { return u < t_.size ? t_.fold[u] : set_.fold(u); }

  // Whether a character may take more than one byte.
  bool is_utf8() const { return t_.utf8; }
  // Whether ’ (U+2019) is an apostrophe, as it is in UTF-8.
  bool has_typographic_apostrophe() const { return typographic_apostrophe_; }

 private:
  const CharacterSet& set_;
  CharacterTables t_;
  bool typographic_apostrophe_;
};

}  // namespace vorbix
