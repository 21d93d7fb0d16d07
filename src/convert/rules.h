// Which rules sentence case and proper case follow: those of their time
// (classic, the default, byte for byte as always), or those a reader of
// today expects (modern). Every rule that modern adds is one named switch,
// so the two presets differ in the lines below and a later rule is one more
// switch here and one more named step in the plain algorithm.
#pragma once

#include <optional>
#include <string_view>

namespace vorbix {

struct Rules {
  // Sentence case.
  // "End." at the end of a line (blanks and tabs after it allowed) or of the
  // file ends the sentence: the next line begins one.
  bool sentence_ends_at_line_end = false;
  // Closing quotes and brackets between a terminator and its blank still
  // end the sentence: `."`, `?)`, `!'`.
  bool closers_after_terminator = false;
  // Opening quotes and brackets before a sentence's first letter do not
  // stop its capital: `. "eight` gives `. "Eight`.
  bool openers_before_capital = false;
  // The word i alone, and i'm, i'll, i've, i'd, take a capital I.
  bool capital_i = false;

  // Proper case.
  // QC, NL, NU, NT, AS and MP join the region codes.
  bool todays_region_codes = false;
  // Digits and one letter, a unit or flat number: "4B", "12A".
  bool unit_letter = false;
  // A Canadian postal code written without its blank: "M5V3L9".
  bool postal_code_without_blank = false;
  // The name suffixes II, III and IV.
  bool name_suffixes = false;

  static constexpr Rules classic() { return {}; }
  static constexpr Rules modern() {
    Rules r;
    r.sentence_ends_at_line_end = true;
    r.closers_after_terminator = true;
    r.openers_before_capital = true;
    r.capital_i = true;
    r.todays_region_codes = true;
    r.unit_letter = true;
    r.postal_code_without_blank = true;
    r.name_suffixes = true;
    return r;
  }

  bool any_sentence_rule() const {
    return sentence_ends_at_line_end || closers_after_terminator || openers_before_capital || capital_i;
  }
  bool any_proper_rule() const {
    return todays_region_codes || unit_letter || postal_code_without_blank || name_suffixes;
  }
  friend constexpr bool operator==(const Rules&, const Rules&) = default;
};

// "classic" or "modern", in any letter case.
std::optional<Rules> parse_rules(std::string_view name);

}  // namespace vorbix
