#include "convert/proper_characters.h"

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
  make_character_image(set_, lines, length, image_);
  ascii_.convert_run(image_.data(), image_.size());
  write_back(lines, length, true);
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
  word_rules(after_apostrophe);
  for (const Character& c : token_) set_.encode(c.unit, bytes + c.at);
}

void ProperCharacters::word_rules(bool after_apostrophe) {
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
  for (Character& c : t) c.unit = set_.lower(c.unit);
  t[0].unit = set_.title(t[0].unit);
  if (n >= 3 && t[0].unit == 'M' && t[1].unit == 'c') t[2].unit = set_.upper(t[2].unit);
  // single_letter_after_apostrophe: no postal fragment holds such a letter.
  if (stem == 1 && after_apostrophe) t[0].unit = set_.lower(t[0].unit);
  // unit_letter: digits, then one letter.
  if (rules_.unit_letter && stem >= 2 && set_.is_letter(t[stem - 1].unit)) {
    bool digits = true;
    for (std::size_t i = 0; i + 1 < stem; ++i) digits = digits && t[i].unit < 0x80 && is_digit(static_cast<unsigned char>(t[i].unit));
    if (digits) t[stem - 1].unit = set_.upper(t[stem - 1].unit);
  }
  // dictionary_form: each character as the entry writes it, but one whose
  // form there has another length.
  folded_.clear();
  for (std::size_t i = 0; i < stem; ++i) folded_.push_back(set_.fold(t[i].unit));
  if (const std::u32string* form = nouns_.lookup(folded_)) {
    for (std::size_t i = 0; i < stem; ++i)
      if (set_.length_of((*form)[i]) == t[i].length) t[i].unit = (*form)[i];
  }
}

}  // namespace vorbix
