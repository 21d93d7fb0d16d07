#include "convert/character_words.h"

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
// its title case, that neither become nor stop being a separator or a
// line end, and that fold as their small form and its title case do (the
// stem is hashed from what was written). The few others (U+0345, whose title case is a capital iota)
// the tables do not hold.
bool CharacterWords::keeps_the_token(const CharacterTables& t, Unit u) {
  auto ends = [](Unit c) { return c < 0x80 && (proper::is_separator[c] || c == '\r' || c == '\n'); };
  const Unit lower = t.lower[u];
  const Unit title = t.title[lower];
  return t.lower[lower] == lower && t.lower[title] == lower && ends(u) == ends(lower) && ends(u) == ends(title) &&
         t.fold[lower] == t.fold[u] && t.fold[title] == t.fold[u];
}

}  // namespace vorbix
