#include "convert/proper_characters.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "convert/ascii_copy.h"
#include "convert/case_map.h"
#include "convert/character_image.h"
#include "convert/proper_case_rules.h"

namespace vorbix {

void ProperCharacters::convert_line(char* line, std::size_t length) {
  make_character_image(set_, line, length, image_);
  ascii_.convert(image_);
  write_back(line, length, false);
}

void ProperCharacters::convert_line_step_by_step(char* line, std::size_t length) {
  make_character_image(set_, line, length, image_);
  ascii_.convert_step_by_step(image_.data(), image_.size());
  write_back(line, length, false);
}

void ProperCharacters::convert_run(char* lines, std::size_t length) {
  const std::size_t ascii = ascii_prefix(lines, length);
  if (ascii == length) {
    ascii_.convert_run(lines, length);
    return;
  }
  if (tables_.is_utf8() && nouns_.image_safe()) {
    convert_utf8_in_place(lines, length);
    return;
  }
  if (code_page_.takes(nouns_) && code_page_.convert_run(lines, length, ascii_)) return;
  if (convert_run_in_place(lines, length, ascii)) return;
  const std::size_t characters = run_image_.make(lines, length);
  ascii_.convert_run(run_image_.data(), characters);
  write_back_in_steps(lines, length);
}

bool ProperCharacters::is_separator(Unit u) const {
  return u < 0x80 ? proper::is_separator[u] : set_.is_apostrophe(u);
}

// Token by token: a token of ASCII letters only takes its image's bytes,
// one with another letter the word rules. In a run a line feed ends the
// token, as the end of its line.
void ProperCharacters::write_back(char* bytes, std::size_t length, bool run) {
  auto* p = reinterpret_cast<unsigned char*>(bytes);
  std::size_t character = 0;
  bool after_apostrophe = false;
  token_.clear();
  std::size_t token_first = 0;
  auto end_token = [&] {
    if (!token_.empty()) write_token(p, token_first, after_apostrophe);
    token_.clear();
  };
  for (std::size_t at = 0; at < length; ++character) {
    const CharacterSet::Decoded d = p[at] < 0x80 ? CharacterSet::Decoded{p[at], 1} : set_.decode(p + at, length - at);
    if (is_separator(d.unit)) {
      end_token();
      if (d.unit < 0x80) p[at] = static_cast<unsigned char>(image_[character]);
      after_apostrophe = set_.is_apostrophe(d.unit);
    } else {
      if (token_.empty()) token_first = character;
      token_.push_back({d.unit, at, d.length});
      if (run && d.unit == '\n') {
        end_token();
        after_apostrophe = false;
      }
    }
    at += d.length;
  }
  end_token();
}

void ProperCharacters::write_token(unsigned char* bytes, std::size_t first_character, bool after_apostrophe) {
  bool other_letter = false;
  for (const Character& c : token_) other_letter = other_letter || (c.unit >= 0x80 && set_.is_letter(c.unit));
  if (!other_letter) {
    for (std::size_t i = 0; i < token_.size(); ++i)
      if (token_[i].unit < 0x80) bytes[token_[i].at] = static_cast<unsigned char>(image_[first_character + i]);
    return;
  }
  word_rules(set_, after_apostrophe);
  for (const Character& c : token_) set_.encode(c.unit, bytes + c.at);
}

template <typename Characters>
void ProperCharacters::word_rules(const Characters& set, bool after_apostrophe) {
  std::vector<Character>& t = token_;
  const std::size_t n = t.size();
  std::size_t stem = n;
  for (std::size_t i = 0; i < n; ++i) {
    if (t[i].unit == '\r' || t[i].unit == '\n') {
      stem = i;
      break;
    }
  }
  // lower_case_token, capital_first, mc_prefix.
  for (Character& c : t) c.unit = set.lower(c.unit);
  t[0].unit = set.title(t[0].unit);
  if (n >= 3 && t[0].unit == 'M' && t[1].unit == 'c') t[2].unit = set.upper(t[2].unit);
  // single_letter_after_apostrophe: no postal fragment holds such a letter.
  if (stem == 1 && after_apostrophe) t[0].unit = set.lower(t[0].unit);
  // unit_letter: digits, then one letter.
  if (rules_.unit_letter && stem >= 2 && set.is_letter(t[stem - 1].unit)) {
    bool digits = true;
    for (std::size_t i = 0; i + 1 < stem; ++i) digits = digits && t[i].unit < 0x80 && is_digit(static_cast<unsigned char>(t[i].unit));
    if (digits) t[stem - 1].unit = set.upper(t[stem - 1].unit);
  }
  // dictionary_form: each character as the entry writes it, but one whose
  // form there has another length.
  folded_.clear();
  for (std::size_t i = 0; i < stem; ++i) folded_.push_back(set.fold(t[i].unit));
  if (const std::u32string* form = nouns_.lookup(folded_)) {
    for (std::size_t i = 0; i < stem; ++i)
      if (set.length_of((*form)[i]) == t[i].length) t[i].unit = (*form)[i];
  }
}

}  // namespace vorbix

namespace vorbix {

// What write_back does for a run, in steps: 8 or 64 bytes of ASCII take
// their image's bytes whole (read as little-endian words), and a letter
// from 128 up has its token found around it and the word rules applied;
// any other character stays as it is.
void ProperCharacters::write_back_in_steps(char* bytes, std::size_t length) {
  static_assert(std::endian::native == std::endian::little);
  constexpr std::uint64_t high_bits = 0x8080808080808080u;
  auto* p = reinterpret_cast<unsigned char*>(bytes);
  const char* image = run_image_.data();  // with room to read a step past its end
  std::size_t at = 0;
  std::size_t character = 0;
  while (at < length) {
    if (at + 8 <= length) {
      std::uint64_t text;
      std::uint64_t imaged;
      std::memcpy(&text, p + at, 8);
      std::memcpy(&imaged, image + character, 8);
      const std::uint64_t high = text & high_bits;
      const std::size_t plain = high == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(high)) / 8;
      const std::uint64_t taken = plain == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * plain)) - 1;
      const std::uint64_t merged = (imaged & taken) | (text & ~taken);
      std::memcpy(p + at, &merged, 8);
      at += plain;
      character += plain;
      if (plain == 8) {
        // A stretch of ASCII, maybe: 64 bytes a step while it lasts.
        const std::size_t copied = copy_while_ascii(p + at, image + character, bytes + at, length - at);
        at += copied;
        character += copied;
        continue;
      }
    } else if (p[at] < 0x80) {
      p[at++] = static_cast<unsigned char>(image[character++]);
      continue;
    }
    // The image of a letter from 128 up is a letter, whatever its case now.
    const char c = image[character];
    if (c == image::other_letter || c == to_upper(image::other_letter)) {
      at = rewrite_word(p, length, at, character);
    } else {
      at += tables_.decode(p + at, length - at).length;
      ++character;
    }
  }
}

// The token that holds the letter at `letter_at` (character `character`)
// from its start to its end, the word rules applied; gives its end, and
// `character` moved there. The ASCII bytes before the letter took their
// image's bytes already, which differ from them only in letter case, and
// the word rules make every letter small before anything else.
std::size_t ProperCharacters::rewrite_word(unsigned char* p, std::size_t length, std::size_t letter_at,
                                           std::size_t& character) {
  const CharacterWords::Token token = words_.token_at(p, letter_at);
  std::size_t end = 0;
  std::size_t from_letter = 0;
  if (words_.rewrite(p, length, token, end, from_letter)) {
    character += from_letter;
    return end;
  }
  return rewrite_word_generally(p, length, token, character);
}

// Any token: its characters decoded, word_rules over them.
std::size_t ProperCharacters::rewrite_word_generally(unsigned char* p, std::size_t length,
                                                     const CharacterWords::Token& token, std::size_t& character) {
  token_.clear();
  std::size_t at = token.start;
  while (at < length) {
    const CharacterSet::Decoded d = tables_.decode(p + at, length - at);
    if (d.unit < 0x80 ? proper::is_separator[d.unit] : tables_.is_apostrophe(d.unit)) break;
    token_.push_back({d.unit, at, d.length});
    if (at >= token.letter_at) ++character;
    at += d.length;
    if (d.unit == '\n') break;
  }
  word_rules(tables_, token.after_apostrophe);
  for (const Character& c : token_) tables_.encode(c.unit, p + c.at);
  return at;
}

// A run is its own image for the ASCII conversion where every character
// is one byte: each byte from 128 up is held aside and stands as its
// image's byte meanwhile. Then they are put back, and the tokens around
// the letters among them take the word rules, as in write_back_in_steps.
// So it is in a code page always. In UTF-8 the bytes held are those that
// are no character (text in an 8-bit code page, read as UTF-8), of no
// class; a line that holds a character of more than one byte is set aside
// whole, blanks standing in its place (the lines of a run convert alone),
// and the lines set aside convert over their image as one run of their
// own. False, and the run left as it was, when they come to more than a
// quarter of it, or to most of its first lines: then the whole run's
// image costs less.
bool ProperCharacters::convert_run_in_place(char* lines, std::size_t length, std::size_t ascii) {
  auto* p = reinterpret_cast<unsigned char*>(lines);
  const bool utf8 = tables_.is_utf8();
  held_.clear();
  aside_.clear();
  side_.clear();
  for (std::size_t at = ascii; at < length; ++at) {
    at += ascii_prefix(lines + at, length - at);
    if (at == length) break;
    if (!utf8) {
      const bool letter = tables_.is_letter(p[at]);  // and no apostrophe: that is ASCII
      held_.push_back({at, p[at], letter});
      p[at] = static_cast<unsigned char>(letter ? image::other_letter : image::no_class);
      continue;
    }
    if (tables_.decode(p + at, length - at).length == 1) {
      held_.push_back({at, p[at], false});
      p[at] = static_cast<unsigned char>(image::no_class);
      continue;
    }
    const void* before = ::memrchr(lines, '\n', at);
    const std::size_t start = before ? static_cast<std::size_t>(static_cast<const char*>(before) - lines) + 1 : 0;
    const void* line_feed = std::memchr(lines + at, '\n', length - at);
    const std::size_t end = line_feed ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - lines) + 1 : length;
    for (; !held_.empty() && held_.back().at >= start; held_.pop_back()) p[held_.back().at] = held_.back().byte;
    aside_.push_back({start, end - start});
    side_.append(lines + start, end - start);
    std::memset(lines + start, ' ', end - start - (lines[end - 1] == '\n' ? 1 : 0));
    // Most lines set aside so far, or more than a quarter of the run.
    if ((end > 4096 && side_.size() > end / 2) || side_.size() > length / 4) {
      for (const Held& h : held_) p[h.at] = h.byte;
      std::size_t from = 0;
      for (const Aside& line : aside_) {
        std::memcpy(lines + line.at, side_.data() + from, line.length);
        from += line.length;
      }
      return false;
    }
    at = end - 1;
  }
  ascii_.convert_run(lines, length);
  for (const Held& h : held_) p[h.at] = h.byte;
  std::size_t done = 0;  // the end of the last token rewritten
  for (const Held& h : held_) {
    std::size_t unused = 0;
    if (h.letter && h.at >= done) done = rewrite_word(p, length, h.at, unused);
  }
  if (!aside_.empty()) {
    const std::size_t characters = run_image_.make(side_.data(), side_.size());
    ascii_.convert_run(run_image_.data(), characters);
    write_back_in_steps(side_.data(), side_.size());
    std::size_t from = 0;
    for (const Aside& line : aside_) {
      std::memcpy(lines + line.at, side_.data() + from, line.length);
      from += line.length;
    }
  }
  return true;
}

}  // namespace vorbix
