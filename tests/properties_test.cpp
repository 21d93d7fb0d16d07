// Properties of the conversions on a few thousand random lines of words,
// separators, sentence ends, digits, region codes, carriage returns, bytes
// from 128 to 255 and NUL: the case conversions change letter case and
// nothing else, replacing a string by itself changes nothing, and the pass
// writes the same bytes whatever the size of its stream buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "convert/case_map.h"
#include "convert/conversions.h"
#include "convert/folded_compare.h"
#include "convert/noun_dictionary.h"
#include "convert/pass.h"
#include "convert/proper_case.h"
#include "convert/proper_case_rules.h"
#include "convert/region_codes.h"
#include "convert/rules.h"
#include "convert/replace.h"
#include "convert/sentence.h"
#include "convert/sentence_rules.h"
#include "support/temp_dir.h"

namespace vorbix {
namespace {

// A fixed seed makes a failing run repeat with the same build. The numbers of mt19937 are set by
// the standard, but uniform_int_distribution is left to the library, so another standard library
// may build other lines from this seed.
constexpr std::uint32_t seed = 0x5eed2024;
constexpr int line_count = 3000;

// Makes raw bytes readable in a failure message. Printable ASCII stays; other bytes, and the quote
// and backslash themselves, become \x and two hex digits, so a letter a followed by a carriage
// return shows as "a\x0d".
std::string escaped(std::string_view bytes) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : bytes) {
    // Where char is signed, a byte from 128 up would be negative, and c >> 4 would index before
    // the start of hex. As unsigned, 0xe9 gives the digits at 14 and 9.
    auto c = static_cast<unsigned char>(ch);
    if (c >= 32 && c < 127 && c != '"' && c != '\\') {
      out += ch;
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out + "\"";
}

// Works on its own copy, so the caller's string keeps its letter case. Strings that differ in
// letter case alone come out equal.
std::string folded(std::string s) {
  lower_case(s);
  return s;
}

// Words the dictionary below knows in other letter cases, and some that the
// proper-case rules treat on their own (Mc, region codes, a single letter).
constexpr std::array<std::string_view, 22> words = {
    "mary",  "ANN",  "smith", "macdonald", "MCDONALD", "degrazia", "aaa",    "o",
    "brien", "john", "s",     "in",        "OR",       "boston",   "street", "Elm",
    "the",   "i",    "m",     "n",         "rock",     "roll"};
constexpr std::array<std::string_view, 12> region_codes = {"tx", "AL",  "nwt", "Ms", "de",  "La",
                                                           "on", "k1a", "0b1", "ca", "usa", "Nw"};
// Nine characters. piece() draws an index from 0 to 8, so that range has to change together with
// this string.
constexpr std::string_view separators = " .',\\*\"-/";
// Half carry a blank and half do not, so a terminator can also run straight into the next piece.
constexpr std::array<std::string_view, 6> terminators = {". ", "! ", "? ", ".", "!", "?"};

class TextGenerator {
 public:
  explicit TextGenerator(std::uint32_t s) : random_(s) {}

  // A line with its line end: line feed, or carriage return and line feed.
  std::string line() {
    // Up to twelve pieces, or none, which leaves a bare line end. No piece holds a line feed, so
    // the one added last is the line's only one, and lines_of cuts a text back into these same
    // lines.
    std::string out;
    for (int pieces = pick(0, 12); pieces > 0; --pieces) out += piece();
    out += pick(0, 9) < 4 ? "\r\n" : "\n";
    return out;
  }

  std::string text(int lines) {
    std::string out;
    for (int i = 0; i < lines; ++i) out += line();
    return out;
  }

 private:
  // Both ends are included. The distribution is made anew for each call, so random_ is the only
  // state, and an added or removed draw changes the text that follows it under the same seed.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  template <typename List>
  std::string_view one_of(const List& list) {
    // The upper end is size - 1 because pick includes it. The list must not be empty, or the range
    // would run from 0 to -1.
    return list[static_cast<std::size_t>(pick(0, static_cast<int>(list.size()) - 1))];
  }

  // A letter case applied at random: as given, lower, upper, or mixed.
  std::string any_case(std::string_view word) {
    std::string out(word);
    int style = pick(0, 3);
    for (char& c : out) {
      // Both tests below read u, the letter as given. In style 3 each makes its own draw and the
      // upper case is written last, so about half the letters end up upper, a quarter lower and a
      // quarter as given.
      auto u = static_cast<unsigned char>(c);
      if (style == 1 || (style == 3 && pick(0, 1) == 0)) c = static_cast<char>(to_lower(u));
      if (style == 2 || (style == 3 && pick(0, 1) == 0)) c = static_cast<char>(to_upper(u));
    }
    return out;
  }

  std::string piece() {
    // Fourteen equally likely draws, so the number of labels on a branch is its weight: a known
    // word comes 3 times in 14, a separator twice, the single blank of the default once.
    switch (pick(0, 13)) {
      case 0:
      case 1:
      case 2:
        return any_case(one_of(words));
      case 3: {
        std::string w;
        for (int n = pick(1, 10); n > 0; --n) w += static_cast<char>('a' + pick(0, 25));
        return any_case(w);
      }
      case 4:
      case 5:
        return std::string(1, separators[static_cast<std::size_t>(pick(0, 8))]);
      case 6:
        return std::string(one_of(terminators));
      case 7: {
        std::string d;
        for (int n = pick(1, 6); n > 0; --n) d += static_cast<char>('0' + pick(0, 9));
        return d;
      }
      case 8:
        return any_case(one_of(region_codes));
      case 9:
        // Can land in mid-line, where it is no part of a line end.
        return "\r";
      case 10: {
        std::string high;
        for (int n = pick(1, 3); n > 0; --n) high += static_cast<char>(pick(128, 255));
        return high;
      }
      case 11:
        // Built by count, since a string made from the literal "\0" would stop at the NUL and be
        // empty.
        return std::string(1, '\0');
      case 12:
        return pick(0, 1) ? "\t" : "   ";
      default:
        return " ";
    }
  }

  std::mt19937 random_;
};

// Mixed-case forms of words the text holds, sorted as the dictionary file
// must be, one per line with carriage return and line feed.
std::string dictionary_file() {
  std::vector<std::string> entries = {"MacDonald", "deGrazia", "AAA", "In", "Or", "O",
                                      "bRIEN",     "SMith",    "tX",  "Al", "Elm"};
  // Sorting here lets the entries above stand in any order. A plain byte sort would not do: it
  // puts capitals first, so "SMith" would come before "deGrazia".
  std::stable_sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
    return compare_folded(a, b) < 0;
  });
  std::string file;
  for (const std::string& e : entries) file += e + "\r\n";
  return file;
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    // Keeps the line feed with its line and also takes a last line that has none. For "ab\ncd" the
    // first length is min(2, 4) + 1 = 3; for the remaining "cd" find gives npos, and min(npos, 1)
    // + 1 = 2 takes the rest. The loop condition keeps size() - 1 from wrapping round.
    std::size_t length = std::min(text.find('\n'), text.size() - 1) + 1;
    lines.emplace_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

TEST(Properties, CaseConversionsChangeOnlyTheCaseOfLetters) {
  const std::vector<std::string> lines = lines_of(TextGenerator(seed).text(line_count));
  NounDictionary dictionary;
  dictionary.load(dictionary_file());
  ProperCase proper(dictionary);
  // One state for the whole run of lines, since the end of one line can decide the first letter of
  // the next.
  SentenceState state;

  const std::vector<std::pair<const char*, std::function<void(std::string&)>>> conversions = {
      {"lower", [](std::string& s) { lower_case(s); }},
      {"upper", [](std::string& s) { upper_case(s); }},
      {"sentence", [&](std::string& s) { capitalise_sentences(s, state); }},
      {"proper", [&](std::string& s) { proper.convert(s); }},
  };
  for (const auto& [name, convert] : conversions) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string out = lines[i];
      convert(out);
      // Both sides are folded because the generated line is itself in mixed case.
      if (out.size() != lines[i].size() || folded(out) != folded(lines[i])) {
        ADD_FAILURE() << name << " changed more than letter case (seed " << seed << ", line " << i
                      << "):\n  " << escaped(lines[i]) << "\n  " << escaped(out);
        // One report for a conversion is enough; the loop outside goes on to the next conversion.
        break;
      }
    }
  }
}

TEST(Properties, ReplacingAStringByItselfChangesNothing) {
  const std::vector<std::string> lines = lines_of(TextGenerator(seed).text(line_count));
  // Separate from the text's own generator, so the picks below have no effect on the lines.
  std::mt19937 random(seed);
  std::string temp;
  const std::vector<std::string> fixed = {"a", ". ", "tx", "\r", "\xff", std::string(1, '\0'),
                                          "  "};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    std::vector<std::string> searches = fixed;
    // A piece of the line itself, so that it occurs at least once.
    if (line.size() > 1) {
      // The piece starts before the last byte and ends before it too, so the closing line feed is
      // never part of it. In "ab\r\n" a start of 2 leaves min(6, 1) = 1, which gives "\r". A line
      // of one byte is kept out because it would mean a remainder by zero.
      std::size_t at = random() % (line.size() - 1);
      searches.push_back(
          line.substr(at, 1 + random() % std::min<std::size_t>(6, line.size() - 1 - at)));
    }
    for (const std::string& search : searches) {
      std::string out = line;
      // The same temp serves every call, so leftovers of a longer line would show up in a later
      // one.
      vorbix::replace(out, search, search, temp);
      if (out != line) {
        ADD_FAILURE() << "replacing " << escaped(search) << " by itself changed line " << i
                      << " (seed " << seed << "):\n  " << escaped(line) << "\n  " << escaped(out);
        // Ends the whole test at the first difference, as the remaining lines would probably
        // repeat it.
        return;
      }
    }
  }
}

TEST(Properties, PassWritesTheSameBytesWhateverItsBufferSize) {
  TextGenerator generator(seed);
  // Ordinary lines, one line longer than the largest buffer tried below
  // but the default, and a last line without a line end.
  std::string text = generator.text(300);
  std::string long_line;
  while (long_line.size() < 3000) {
    std::string l = generator.line();
    // Cuts at the first carriage return or line feed, whichever comes first, because a piece may
    // be a lone carriage return. The long line thus holds neither until its end is added.
    long_line += l.substr(0, l.find_first_of("\r\n"));
  }
  text += long_line + "\n" + generator.text(100);
  text += "no line end. at the END? of the FILE";

  testing::TempDir dir;
  const std::string source = dir.write("source.txt", text);
  const std::string destination = dir.file("destination.txt");

  struct Case {
    Choice choice;
    std::string search, replacement;
  };
  // Replacement is tried both growing ("on" to "ON!") and shrinking ("ab" to nothing), so the
  // output runs ahead of the input in one case and falls behind in the other.
  const Case cases[] = {{Choice::sentence, "", ""},  {Choice::replace, "on", "ON!"},
                        {Choice::replace, "ab", ""}, {Choice::proper, "", ""},
                        {Choice::lower, "", ""},     {Choice::upper, "", ""}};
  // The default size must stay first: its output becomes the reference, and a size run before it
  // would be compared with an empty string. The smallest sizes can cut between a terminator and
  // its blank, or between carriage return and line feed.
  const std::size_t buffer_sizes[] = {default_buffer_size, 1, 2, 3, 7, 64};

  for (const Case& c : cases) {
    std::string reference;
    for (std::size_t size : buffer_sizes) {
      // New for each pass; a state left by the pass before could change the first letter of this
      // one.
      SentenceState state;
      ConversionSettings settings;
      settings.search = c.search;
      settings.replacement = c.replacement;
      settings.dictionary_path = dir.write("noun.dct", dictionary_file());
      std::unique_ptr<Conversion> conversion = make_conversion(c.choice, settings, state);
      PassResult result = run_pass(*conversion, PassFiles{source, destination}, system_io(), size);
      ASSERT_TRUE(result.ok()) << result.describe();
      std::string out = testing::read_file(destination);
      if (size == default_buffer_size) {
        reference = out;
        continue;
      }
      if (out != reference) {
        // With both ends given, mismatch stops at the shorter string, so an output that merely
        // breaks off early yields its own length. The message shows 60 bytes from 20 before the
        // difference: 100 gives bytes 80 to 139.
        std::size_t at = static_cast<std::size_t>(
            std::mismatch(out.begin(), out.end(), reference.begin(), reference.end()).first -
            out.begin());
        ADD_FAILURE() << "choice " << static_cast<int>(c.choice) << " " << escaped(c.search)
                      << " with a buffer of " << size << " differs from the default buffer at byte "
                      << at << " of " << reference.size() << " (seed " << seed << "):\n  "
                      << escaped(out.substr(at > 20 ? at - 20 : 0, 60)) << "\n  "
                      << escaped(reference.substr(at > 20 ? at - 20 : 0, 60));
      }
    }
  }
}

// Whether a modern rule could apply anywhere in `line`, judged wide: any
// quote or bracket, an i, a terminator before the line end, or a word
// (cut at separators and line-end bytes) of one of the modern shapes or codes.
bool a_modern_rule_may_apply(std::string_view line) {
  // Answers true in doubt. A line turned down needlessly costs another draw, while one let through
  // wrongly would fail the test below.
  for (char ch : line) {
    const auto c = static_cast<unsigned char>(ch);
    if (sentence_rules::is_opener(c) || sentence_rules::is_closer(c) || c == 'i' || c == 'I') return true;
  }
  // Steps back over trailing space, so a terminator counts even with blanks behind it. A line of
  // nothing but space counts as well.
  std::size_t end = line.size();
  while (end > 0 && is_space(static_cast<unsigned char>(line[end - 1]))) --end;
  if (end == 0 || sentence_rules::is_terminator(static_cast<unsigned char>(line[end - 1]))) return true;
  // Two separators in a row give an empty word, which is checked like the others. At the end of
  // the line, stop + 1 lies past size() and ends the loop.
  for (std::size_t at = 0; at < line.size();) {
    std::size_t stop = at;
    while (stop < line.size() && !proper::is_separator[static_cast<unsigned char>(line[stop])] &&
           line[stop] != '\r' && line[stop] != '\n')
      ++stop;
    const std::string_view word = line.substr(at, stop - at);
    // The region code is looked up twice, with and without the extra argument; a word on which the
    // two disagree is one the rules may treat differently.
    if (proper::is_unit(word) || proper::is_whole_postal_code(word) || !proper::find_name_suffix(word).empty() ||
        find_region_code(word, true) != find_region_code(word))
      return true;
    at = stop + 1;
  }
  return false;
}

// On text where none of the modern rules applies, they write exactly the
// bytes of the classic rules, through the pass with every buffer size.
TEST(Properties, ModernRulesChangeNothingWhereNoneApplies) {
  TextGenerator generator(seed + 10);
  std::string text;
  int kept = 0;
  // Lines turned down are replaced by new draws, so the filter affects which lines are tested but
  // not how many.
  while (kept < 1000) {
    std::string line = generator.line();
    if (a_modern_rule_may_apply(line)) continue;
    text += line;
    ++kept;
  }
  // Added without passing the filter, which would turn it down for the i inside "line".
  text += "no line end, no terminator AT THE END OF THE FILE";

  testing::TempDir dir;
  const std::string source = dir.write("source.txt", text);
  const std::string destination = dir.file("destination.txt");
  const std::size_t buffer_sizes[] = {default_buffer_size, 1, 2, 3, 7, 64};
  for (Choice choice : {Choice::sentence, Choice::proper}) {
    // Empty again for each choice. Classic rules and the default size lead their lists, so the
    // first of the twelve passes fills it and the rest are held to it.
    std::string classic;
    for (const Rules& rules : {Rules::classic(), Rules::modern()}) {
      for (std::size_t size : buffer_sizes) {
        SentenceState state;
        ConversionSettings settings;
        settings.rules = rules;
        settings.dictionary_path = dir.write("noun.dct", dictionary_file());
        std::unique_ptr<Conversion> conversion = make_conversion(choice, settings, state);
        PassResult result = run_pass(*conversion, PassFiles{source, destination}, system_io(), size);
        ASSERT_TRUE(result.ok()) << result.describe();
        const std::string out = testing::read_file(destination);
        if (classic.empty()) classic = out;
        // Has to come before the mismatch and end the test on failure: the form used there is
        // given no end for classic and would read past it if out were longer.
        ASSERT_EQ(out.size(), classic.size());
        const auto at = static_cast<std::size_t>(std::mismatch(out.begin(), out.end(), classic.begin()).first - out.begin());
        ASSERT_EQ(at, out.size()) << "choice " << static_cast<int>(choice) << (rules == Rules::modern() ? " modern" : " classic")
                                  << " with a buffer of " << size << " differs from classic at byte " << at << ":\n  "
                                  << escaped(out.substr(at > 20 ? at - 20 : 0, 60)) << "\n  "
                                  << escaped(classic.substr(at > 20 ? at - 20 : 0, 60));
      }
    }
  }
}

}  // namespace
}  // namespace vorbix
