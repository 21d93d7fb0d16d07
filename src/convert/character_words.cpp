#include "convert/character_words.h"

#include "convert/case_map.h"

namespace vorbix {

namespace {

std::uint16_t two_bytes(Unit u) {  // pre: 0x80 <= u < 0x800
  return static_cast<std::uint16_t>((0xC0 | (u >> 6)) | ((0x80 | (u & 0x3F)) << 8));
}

}  // namespace

CharacterWords::CharacterWords(const CharacterSet& set, const FoldedNouns& nouns, const Rules& rules)
    : t_(set), nouns_(nouns), unit_letter_(rules.unit_letter), utf8_(set.tables().utf8),
      typographic_apostrophe_(set.is_apostrophe(0x2019)) {
  const CharacterTables t = set.tables();
  for (unsigned b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    if (b < 0x80) {
      kind_[b] = proper::is_separator[b] ? separates : (b == '\r' || b == '\n') ? line_end : single;
    } else if (!utf8_) {
      kind_[b] = single;
    } else {
      kind_[b] = b >= 0xC2 && b <= 0xDF ? lead : other;
    }
    const bool one_byte = b < 0x80 || !utf8_;
    if (one_byte && kind_[b] == single && !keeps_the_token(t, b)) kind_[b] = other;
    lower_[b] = one_byte ? static_cast<unsigned char>(t.lower[b]) : byte;
    title_[b] = one_byte ? static_cast<unsigned char>(t.title[t.lower[b]]) : byte;
    upper_[b] = one_byte ? static_cast<unsigned char>(t.upper[b]) : byte;
    fold_[b] = one_byte ? t.fold[b] : Unit{b};
  }
  if (utf8_) {
    // Every mapping keeps a character's length: these have two bytes too.
    lower_two_.assign(0x800, 0);
    title_two_.assign(0x800, 0);
    upper_two_.assign(0x800, 0);
    fold_two_.assign(0x800, 0);
    for (Unit u = 0x80; u < 0x800 && u < t.size; ++u) {
      if (!keeps_the_token(t, u)) continue;  // 0: not held
      lower_two_[u] = two_bytes(t.lower[u]);
      title_two_[u] = two_bytes(t.title[t.lower[u]]);
      upper_two_[u] = two_bytes(t.upper[u]);
      fold_two_[u] = t.fold[u];
    }
  }
}

// The one reading writes every character as it goes, small or the first
// in the title case of its small form, which leaves the general way the
// same to do for a token found not of this kind, if the characters
// written are those whose small form is its own small form and that of
// its title case, and that neither become nor stop being a separator or a
// line end. The few others (U+0345, whose title case is a capital iota)
// the tables do not hold.
bool CharacterWords::keeps_the_token(const CharacterTables& t, Unit u) {
  auto ends = [](Unit c) { return c < 0x80 && (proper::is_separator[c] || c == '\r' || c == '\n'); };
  const Unit lower = t.lower[u];
  const Unit title = t.title[lower];
  return t.lower[lower] == lower && t.lower[title] == lower && ends(u) == ends(lower) && ends(u) == ends(title);
}

bool CharacterWords::rewrite(unsigned char* p, std::size_t length, const Token& token, std::size_t& end,
                             std::size_t& from_letter) const {
  // One reading: each character checked, hashed (a hash goes on past a
  // line end, but the stem's is the one kept) and written at once, the
  // first in the title case of its small form, the others small. Every
  // character has one byte or two, so the characters are counted by the
  // characters of two bytes.
  const std::size_t start = token.start;
  std::size_t at = start;
  std::size_t twos = 0;
  std::size_t twos_before = 0;  // of them before letter_at
  std::uint32_t hash = FoldedNouns::first_hash;
  {
    const unsigned char c = p[at];
    const Kind kind = kind_[c];
    if (kind == single) {
      if (unit_letter_ && is_digit(c)) return false;
      hash = FoldedNouns::next_hash(hash, fold_[c]);
      p[at++] = title_[c];
    } else if (kind == lead && at + 1 < length && (p[at + 1] & 0xC0) == 0x80 &&
               title_two_[((c & 0x1Fu) << 6) | (p[at + 1] & 0x3Fu)] != 0) {
      hash = FoldedNouns::next_hash(hash, fold_two_[((c & 0x1Fu) << 6) | (p[at + 1] & 0x3Fu)]);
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
  std::uint32_t stem_hash = hash;
  while (at < length) {
    const unsigned char c = p[at];
    const Kind kind = kind_[c];
    if (kind == single) {
      hash = FoldedNouns::next_hash(hash, fold_[c]);
      p[at++] = lower_[c];
      continue;
    }
    if (kind == lead) {
      if (at + 1 >= length || (p[at + 1] & 0xC0) != 0x80) return false;
      const unsigned code = ((c & 0x1Fu) << 6) | (p[at + 1] & 0x3Fu);
      const std::uint16_t small = lower_two_[code];
      if (small == 0) return false;
      hash = FoldedNouns::next_hash(hash, fold_two_[code]);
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
        stem_hash = hash;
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
    stem_hash = hash;
    stem_twos = twos;
  }
  if (nouns_.may_hold(stem_hash)) return false;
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
