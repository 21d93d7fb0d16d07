#include "convert/proper_case.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "convert/case_map.h"
#include "convert/folded_compare.h"
#include "convert/region_codes.h"

namespace vorbix {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view usual_nouns = "AAA\r\ndeGrazia\r\nMacDonald\r\n";

std::string proper(std::string line, std::string_view dictionary_file = usual_nouns) {
  NounDictionary noun;
  noun.load(dictionary_file);
  ProperCase proper_case(noun);
  proper_case.convert(line);
  return line;
}

struct Case {
  std::string line;  // without its line end: every case is tried with CR LF
  std::string expected;
  std::string_view dictionary = usual_nouns;
};

TEST(ProperCase, NamesAndAddresses) {
  const Case cases[] = {
      {"mary ann smith", "Mary Ann Smith"},
      {"JOHN Q. PUBLIC", "John Q. Public"},
      {"mcdonald", "McDonald"},
      {"MCDONALD", "McDonald"},
      {"mc donald", "Mc Donald"},
      {"mc2", "Mc2"},
      {"mc", "Mc"},
      {"1234 elm street", "1234 Elm Street"},
      {"austin, tx 78701", "Austin, TX 78701"},
      {"123 main st. sw", "123 Main St. SW"},
      {"ottawa, on k1a 0b1", "Ottawa, ON K1A 0B1"},
      {"yellowknife nwt", "Yellowknife NWT"},
      {"a1a highway", "A1A Highway"},
      {"1st ave", "1st Ave"},
      {"smith-jones", "Smith-Jones"},
      {"john\tsmith", "John\tsmith"},  // a tab is no separator
      {"a/b\\c*d\"e", "A/B\\C*D\"E"},
      {"mary of the lake", "Mary Of The Lake"},
      // Ordinary words that are region codes are written as codes.
      {"living in boston", "Living IN Boston"},
      {"or me on hi ok oh", "OR ME ON HI OK OH"},
      // Apostrophes.
      {"o'brien", "O'Brien"},
      {"d'arcy", "D'Arcy"},
      {"john's", "John's"},
      {"rock 'n' roll", "Rock 'n' Roll"},
      {"i'm", "I'm"},
      {"'s", "'s"},
      {"5'9", "5'9"},
      // The dictionary's own letter case.
      {"angus macdonald", "Angus MacDonald"},
      {"MARY DEGRAZIA", "Mary deGrazia"},
      {"aaa auto club", "AAA Auto Club"},
      {"living in boston", "Living in Boston", "in\r\n"},
      {"IN OR OUT", "In Or Out", "In\r\nOr\r\n"},
      // The four codes that are also words: codes only with a digit five bytes on.
      {"al jones", "Al Jones"},
      {"birmingham, al 35203", "Birmingham, AL 35203"},
      {"al 35203", "AL 35203"},
      {"al 35203", "Al 35203", "Al\r\n"},
      {"al jones", "Al Jones", "Al\r\n"},
      {"jackson, ms", "Jackson, Ms"},
      {"jackson, ms 39201", "Jackson, MS 39201"},
      {"dover de 19901", "Dover DE 19901"},
      {"dover de  19901", "Dover DE  19901"},
      {"dover de   19901", "Dover DE   19901"},
      {"dover de    19901", "Dover De    19901"},
      {"ms. ann lee", "Ms. Ann Lee"},
      {"la jolla, ca 92037", "La Jolla, CA 92037"},
      {"new orleans, la 70112", "New Orleans, LA 70112"},
      {"de soto", "De Soto"},
      // NUL is an ordinary byte of its token.
      {std::string("jo\0hn smith", 11), std::string("Jo\0hn Smith", 11)},
      {std::string("tx\0 tx", 6), std::string("Tx\0 TX", 6)},
      {std::string("mc\0donald", 9), std::string("Mc\0donald", 9)},
      // Separators only, and the empty line.
      {"---", "---"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(proper(c.line + "\r\n", c.dictionary), c.expected + "\r\n")
        << "line '" << c.line << "' with dictionary '" << c.dictionary << "'";
  }
}

TEST(ProperCase, KeepsTheLineEndAfterEveryForm) {
  const Case cases[] = {
      {"john smith\n", "John Smith\n"},
      {"john smith", "John Smith"},
      {"smith, va\r\n", "Smith, VA\r\n"},
      {"tx\r\n", "TX\r\n"},
      {"tx\n", "TX\n"},
      {"tx", "TX"},
      {"k1a\r\n", "K1A\r\n"},
      {"mary degrazia\r\n", "Mary deGrazia\r\n"},
      {"dover de\r\n", "Dover De\r\n"},
      {"smith..", "Smith.."},
      {"smith, ", "Smith, "},
      {"\r\n", "\r\n"},
      // The line end alone is a token with an empty stem; an empty entry
      // matches it and gives an empty form, and the line end still follows.
      {"\r\n", "\r\n", "\r\nAAA\r\n"},
      {"smith.\r\n", "Smith.\r\n", "\r\nAAA\r\n"},
      {"smith.\r\n", "Smith.\r\n"},
      // A carriage return inside a line ends the stem of its token.
      {"tx\rok\n", "TX\rok\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(proper(c.line, c.dictionary), c.expected) << "line '" << c.line << "'";
  }
}

TEST(ProperCase, LeavesBytesAbove127AsTheyAre) {
  for (int b = 128; b < 256; ++b) {
    const std::string high(1, static_cast<char>(b));
    EXPECT_EQ(proper(high + "ABC x" + high + " " + high + "\r\n"),
              high + "abc X" + high + " " + high + "\r\n")
        << "byte " << b;
  }
}

TEST(ProperCase, ConvertsALongLineWhole) {
  std::string prefix, expected_prefix;
  for (int i = 0; i < 340; ++i) {
    prefix += "xy ";
    expected_prefix += "Xy ";
  }
  // 1020 bytes: the next word runs across byte 1023 and stays one word.
  EXPECT_EQ(proper(prefix + "mcdonaldsburg tx\r\n"), expected_prefix + "McDonaldsburg TX\r\n");
  std::string long_word(5000, 'W');
  EXPECT_EQ(proper(long_word + " mi\n"), "W" + std::string(4999, 'w') + " MI\n");
}

// Random lines over the bytes that matter to the rules, with a dictionary
// that holds an empty entry and a code that is also a word.
class RandomLines {
 public:
  std::string next() {
    static constexpr std::string_view alphabet = " .',\\*\"-/\t\0aLmcdeMsk1905\x1a\xe9"sv;
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 40), line_end(0, 39);
    std::string line;
    for (int n = length(random_); n > 0; --n) {
      // Now and then a carriage return or line feed inside the line.
      int r = line_end(random_);
      line += r == 0 ? '\r' : r == 1 ? '\n' : alphabet[pick(random_)];
    }
    static constexpr std::string_view ends[] = {"", "\n", "\r\n"};
    return line + std::string(ends[static_cast<std::size_t>(line_end(random_)) % 3]);
  }

 private:
  std::mt19937 random_{20240601};
};

constexpr std::string_view random_nouns = "\nAl\nMc\nK1a\ndeGrazia\nme\nmS\n";

// Whatever the line, the output has its length and differs from it only in
// the case of ASCII letters: forms are never longer than their tokens, and
// the bytes around them come from the line as it was read.
TEST(ProperCase, ChangesNothingButLetterCaseOnAnyLine) {
  NounDictionary noun;
  noun.load(random_nouns);
  ProperCase proper_case(noun);
  RandomLines lines;
  for (int round = 0; round < 20000; ++round) {
    const std::string source = lines.next();
    std::string line = source;
    proper_case.convert_step_by_step(line.data(), line.size());
    ASSERT_EQ(line.size(), source.size()) << "line '" << source << "'";
    for (std::size_t i = 0; i < source.size(); ++i) {
      ASSERT_EQ(to_lower(static_cast<unsigned char>(line[i])), to_lower(static_cast<unsigned char>(source[i])))
          << "byte " << i << " of '" << source << "' became '" << line << "'";
    }
  }
}

// The in-place way that convert() takes for ordinary lines must give the
// step-by-step way's bytes on every line, including those it hands over.
TEST(ProperCase, InPlaceAndStepByStepAgree) {
  NounDictionary noun;
  noun.load(random_nouns);
  ProperCase proper_case(noun);
  RandomLines lines;
  for (int round = 0; round < 50000; ++round) {
    const std::string source = lines.next();
    std::string fast = source, literal = source;
    proper_case.convert(fast);
    proper_case.convert_step_by_step(literal.data(), literal.size());
    ASSERT_EQ(fast, literal) << "line '" << source << "'";
  }
  // Lines across the 64-byte blocks of the separator marks.
  for (std::size_t n = 1; n < 200; ++n) {
    std::string source(n, 'x');
    for (std::size_t i = 2; i < n; i += 3) source[i] = i % 2 ? ' ' : '-';
    source += "ca\r\n";
    std::string fast = source, literal = source;
    proper_case.convert(fast);
    proper_case.convert_step_by_step(literal.data(), literal.size());
    ASSERT_EQ(fast, literal) << "line '" << source << "'";
  }
}

// The region codes are found through a table by letter pair; it must answer
// as the binary search over the 71 codes does, for every word that could
// compare equal to a code and for the words around them.
TEST(RegionCodes, AnswerAsTheBinarySearch) {
  auto search = [](std::string_view word) {
    std::size_t found = binary_search_folded(word, states.size(), [](std::size_t i) { return states[i]; });
    return found < states.size() ? states[found] : std::string_view();
  };
  std::string word(2, ' ');
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      word[0] = static_cast<char>(a);
      word[1] = static_cast<char>(b);
      ASSERT_EQ(find_region_code(word), search(word)) << "word " << a << " " << b;
    }
  }
  for (std::string_view code : states) {
    std::string folded(code);
    for (char& c : folded) c = static_cast<char>(to_lower(static_cast<unsigned char>(c)));
    for (std::string w : {folded, folded + "a", folded.substr(0, 1), "u" + folded, folded + "\0"})
      EXPECT_EQ(find_region_code(w), search(w)) << w;
  }
  EXPECT_EQ(find_region_code("nwt"), "NWT");
  EXPECT_EQ(find_region_code("Usa"), "USA");
  EXPECT_EQ(find_region_code("usb"), "");
}

}  // namespace
}  // namespace vorbix
