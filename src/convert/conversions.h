// The five conversions of the menu, as Conversion objects for the pass.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "convert/conversion.h"
#include "convert/encoding.h"
#include "convert/rules.h"
#include "convert/sentence.h"

namespace vorbix {

enum class Choice { sentence = 1, replace = 2, proper = 3, lower = 4, upper = 5 };

// "sentence", "replace", "proper", "lower", "upper" in any letter case, or the menu digit.
std::optional<Choice> parse_choice(std::string_view word);

// What a conversion needs beyond its bytes: the strings are typed (or
// given) for every pass of choice 2.
struct ConversionSettings {
  std::string search;
  std::string replacement;
  std::string dictionary_path = "noun.dct";  // empty: no dictionary
  Rules rules = Rules::classic();  // of sentence and proper case, for the whole run
  Encoding encoding;               // of the text, for the whole run: ascii by default
};

// `times` is the sentence state, which outlives the pass: choice 1 reads
// and leaves it there for the next pass.
std::unique_ptr<Conversion> make_conversion(Choice choice, const ConversionSettings& settings,
                                            SentenceState& times);

}  // namespace vorbix
