#include "convert/proper_case.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "convert/case_map.h"
#include "convert/folded_compare.h"
#include "convert/region_codes.h"

namespace vorbix {

void PrintTo(VectorPath path, std::ostream* out) { *out << name_of(path); }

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

// Runs each test on one path of the fast path, or skips it, saying why,
// where this build or this processor lacks the path.
class ProperCaseOnPath : public ::testing::TestWithParam<VectorPath> {
 protected:
  void SetUp() override {
    if (!ProperCase::use_vector_path(GetParam()))
      GTEST_SKIP() << "the " << name_of(GetParam()) << " path is not in this build or on this processor";
  }
  void TearDown() override { ProperCase::use_best_vector_path(); }
};

INSTANTIATE_TEST_SUITE_P(VectorPaths, ProperCaseOnPath,
                         ::testing::Values(VectorPath::portable, VectorPath::sse2, VectorPath::avx2,
                                           VectorPath::avx512),
                         [](const ::testing::TestParamInfo<VectorPath>& path) { return name_of(path.param); });

TEST_P(ProperCaseOnPath, NamesAndAddresses) {
  const Case cases[] = {
      // lower_case_token and capital_first.
      {"mary ann smith", "Mary Ann Smith"},
      {"JOHN Q. PUBLIC", "John Q. Public"},
      // mc_prefix.
      {"mcdonald", "McDonald"},
      {"MCDONALD", "McDonald"},
      {"mc donald", "Mc Donald"},
      {"mc2", "Mc2"},
      {"mc", "Mc"},
      // region_code and postal_fragment.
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
      // single_letter_after_apostrophe, and capital_first after an apostrophe.
      {"o'brien", "O'Brien"},
      {"d'arcy", "D'Arcy"},
      {"john's", "John's"},
      {"rock 'n' roll", "Rock 'n' Roll"},
      {"i'm", "I'm"},
      {"'s", "'s"},
      {"5'9", "5'9"},
      // dictionary_form, which goes before region_code.
      {"angus macdonald", "Angus MacDonald"},
      {"MARY DEGRAZIA", "Mary deGrazia"},
      {"aaa auto club", "AAA Auto Club"},
      {"living in boston", "Living in Boston", "in\r\n"},
      {"IN OR OUT", "In Or Out", "In\r\nOr\r\n"},
      // code_before_zip: the four codes that are also words are codes only
      // with a digit five bytes on.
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

// An entry of eight bytes is written as the dictionary has it whatever its
// last byte, also one from 128 up: such a form is no code that is also a
// word, whose second letter would depend on a ZIP code.
TEST_P(ProperCaseOnPath, EightByteEntriesKeepTheirFormWhateverTheirLastByte) {
  const Case cases[] = {
      {"ASTZBZQ\xff", "aStzbzq\xff", "aStzbzq\xff\n"},
      {"astzbzq\xe9 main", "aStzbzq\xe9 Main", "aStzbzq\xe9\n"},
      {std::string("AST\0\x82" "B\x0f\xff", 8), std::string("aSt\0\x82" "b\x0f\xff", 8),
       std::string_view("aSt\0\x82" "b\x0f\xff\n", 9)},
      {"ms\x80\x80\x80\x80\x80\x80 ms", "mS\x80\x80\x80\x80\x80\x80 Ms", "mS\x80\x80\x80\x80\x80\x80\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(proper(c.line + "\r\n", c.dictionary), c.expected + "\r\n") << "line '" << c.line << "'";
}

TEST_P(ProperCaseOnPath, KeepsTheLineEndAfterEveryForm) {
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

TEST_P(ProperCaseOnPath, LeavesBytesAbove127AsTheyAre) {
  for (int b = 128; b < 256; ++b) {
    const std::string high(1, static_cast<char>(b));
    EXPECT_EQ(proper(high + "ABC x" + high + " " + high + "\r\n"),
              high + "abc X" + high + " " + high + "\r\n")
        << "byte " << b;
  }
}

TEST_P(ProperCaseOnPath, ConvertsALongLineWhole) {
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

// Random lines of the words the rules single out, in any letter case, with
// separators, blanks before ZIP codes, tabs, NUL, bytes above 127 and
// carriage returns between them.
class RandomWords {
 public:
  explicit RandomWords(std::uint32_t seed) : random_(seed) {}

  std::string line(bool end_with_feed) {
    std::string line;
    for (std::size_t n = below(12); n > 0; --n) line += piece();
    static constexpr std::string_view ends[] = {"\r\n", "\n", "\n", "", "\r", "\r\r\n"};
    std::string_view end = ends[below(std::size(ends))];
    if (end_with_feed && (end.empty() || end.back() != '\n')) end = "\n";
    if (!end_with_feed && !end.empty() && end.back() == '\n') end = "";
    return line + std::string(end);
  }

 private:
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  std::string piece() {
    static constexpr std::string_view words[] = {
        "al", "la", "de", "ms", "tx", "in", "or", "nwt", "usa", "k1a", "0b1", "a1a", "1a1", "mc", "mcdonald",
        "m", "degrazia", "macdonald", "aaa", "s", "n", "me", "35203", "9", "12", "mcallisterandsons",
        "verylongwordindeed", "smith", "\xe9t\xe9", "x\x1ay", std::string_view("n\0l", 3), std::string_view("tx\0", 3),
        "\t", "1st", "abcdefgh", "qc", "nu", "as", "mp", "ii", "iii", "iv", "4b", "12a", "m5v3l9", "21st",
        "1", "b", "h2x1y4"};
    static constexpr std::string_view between[] = {" ", "  ", "   ", "    ", ".", "'", ",", "\\", "*",
                                                   "\"", "-", "/", ", ", "\t", "\r", ""};
    std::string word(words[below(std::size(words))]);
    for (char& c : word) {
      if (below(3) == 0) c = static_cast<char>(to_upper(static_cast<unsigned char>(c)));
    }
    return word + std::string(between[below(std::size(between))]);
  }

  std::mt19937 random_;
};

// With an empty entry, entries equal but for case, a long one, one of
// eight bytes, and one that differs from another only by a NUL at its end.
constexpr std::string_view random_nouns = "\nAl\nMc\nK1a\ndeGrazia\nme\nmS\nIn\nin\nMcAllisterAndSons\nTX\nABCDefgh\ntX\0\n"sv;

// The line algorithm taken step by step on each line of `text`, a line
// ending after its line feed.
std::string step_by_step_lines(ProperCase& proper_case, std::string text) {
  for (std::size_t start = 0; start < text.size();) {
    std::size_t feed = text.find('\n', start);
    std::size_t end = feed == std::string::npos ? text.size() : feed + 1;
    proper_case.convert_step_by_step(text.data() + start, end - start);
    start = end;
  }
  return text;
}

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

// The quick way that convert() takes for ordinary lines must give the
// step-by-step way's bytes on every line, including those it hands over
// and those with a line feed inside.
void in_place_and_step_by_step_agree(const Rules& rules) {
  NounDictionary noun;
  noun.load(random_nouns);
  ProperCase proper_case(noun, rules);
  RandomLines lines;
  RandomWords words(7);
  for (int round = 0; round < 50000; ++round) {
    const std::string source = round % 2 ? lines.next() : words.line(round % 4 == 0);
    std::string fast = source, literal = source;
    proper_case.convert(fast);
    proper_case.convert_step_by_step(literal.data(), literal.size());
    ASSERT_EQ(fast, literal) << "line '" << source << "'";
  }
  // Lines across the 64-byte blocks in which the quick way marks bytes.
  for (std::size_t n = 1; n < 300; ++n) {
    std::string source(n, 'x');
    for (std::size_t i = 2; i < n; i += 3) source[i] = i % 2 ? ' ' : '-';
    source += "ca\r\n";
    std::string fast = source, literal = source;
    proper_case.convert(fast);
    proper_case.convert_step_by_step(literal.data(), literal.size());
    ASSERT_EQ(fast, literal) << "line '" << source << "'";
  }
}

TEST_P(ProperCaseOnPath, InPlaceAndStepByStepAgree) {
  for (const Rules& rules : {Rules::classic(), Rules::modern()}) {
    SCOPED_TRACE(rules == Rules::modern() ? "modern" : "classic");
    in_place_and_step_by_step_agree(rules);
  }
}

// A run of lines converted in one sweep gives what each line gives alone,
// wherever the lines and the words fall against the blocks of the sweep.
void run_of_lines_agrees_with_line_by_line(const Rules& rules) {
  NounDictionary noun;
  noun.load(random_nouns);
  ProperCase proper_case(noun, rules);
  RandomWords words(11);
  RandomLines odd_lines;
  std::mt19937 random(3);
  for (int round = 0; round < 3000; ++round) {
    std::string run;
    const int lines = std::uniform_int_distribution<int>(1, 40)(random);
    for (int i = 0; i < lines; ++i) {
      // Now and then a line of the bytes alone, carriage returns inside included.
      std::string line = i % 7 == 3 ? odd_lines.next() : words.line(true);
      while (line.find('\n') != std::string::npos && line.find('\n') + 1 < line.size())
        line.erase(line.find('\n'), 1);
      if (line.empty() || line.back() != '\n') line += '\n';
      run += line;
    }
    if (round % 5 == 0) run += words.line(false);  // a last line without a line feed
    std::string swept = run;
    proper_case.convert_run(swept.data(), swept.size());
    ASSERT_EQ(swept, step_by_step_lines(proper_case, run)) << "run '" << run << "'";
  }
}

TEST_P(ProperCaseOnPath, RunOfLinesAgreesWithLineByLine) {
  for (const Rules& rules : {Rules::classic(), Rules::modern()}) {
    SCOPED_TRACE(rules == Rules::modern() ? "modern" : "classic");
    run_of_lines_agrees_with_line_by_line(rules);
  }
}

// Words whose rules look at the bytes around them (mc_prefix,
// postal_fragment, single_letter_after_apostrophe, code_before_zip) and
// long words, found and not, at every position against the blocks.
void run_of_lines_agrees_with_line_by_line_at_every_offset(const Rules& rules) {
  NounDictionary noun;
  noun.load(random_nouns);
  ProperCase proper_case(noun, rules);
  for (std::size_t shift = 0; shift < 140; ++shift) {
    std::string run = std::string(shift, ' ') + "MCALLISTERANDSONS mcallisterandsonsx " + std::string(70, 'q') +
                      " al 35203\r\nx " + std::string(130, 'y') + "\nmcallisterandsons";
    for (std::string_view piece : {"mcd k1a 0B1 rock 'n' roll o'b de  19901 ms\n", "'s\n", "MCA\r\n", "n'\n",
                                   "12a m5v3l9 iii qc 4b 1234567890c\n"})
      run = std::string(shift % 67, '.') + std::string(piece) + run;
    std::string swept = run;
    proper_case.convert_run(swept.data(), swept.size());
    ASSERT_EQ(swept, step_by_step_lines(proper_case, run)) << "shift " << shift;
    const std::string line = run.substr(0, run.find('\n') + 1);
    std::string fast = line;
    proper_case.convert(fast);
    ASSERT_EQ(fast, step_by_step_lines(proper_case, line)) << "shift " << shift;
  }
}

TEST_P(ProperCaseOnPath, RunOfLinesAgreesWithLineByLineAtEveryOffset) {
  for (const Rules& rules : {Rules::classic(), Rules::modern()}) {
    SCOPED_TRACE(rules == Rules::modern() ? "modern" : "classic");
    run_of_lines_agrees_with_line_by_line_at_every_offset(rules);
  }
}

// A run takes each line with a bare carriage return its own way, wherever
// that carriage return falls in a long run of lines ended by carriage
// return and line feed: the run's search for one first looks for any
// carriage return, and must tell the bare one from those before a feed.
TEST_P(ProperCaseOnPath, RunFindsABareCarriageReturnWhereverItFalls) {
  NounDictionary noun;
  noun.load(random_nouns);
  ProperCase proper_case(noun);
  std::string run;
  for (int i = 0; i < 24; ++i) run += "in al tx mcallisterandsons " + std::string(i % 5, 'q') + "\r\n";
  for (std::size_t at = 0; at < run.size(); ++at) {
    if (run[at] == '\r' || run[at] == '\n') continue;
    std::string odd = run;
    odd[at] = '\r';
    std::string swept = odd;
    proper_case.convert_run(swept.data(), swept.size());
    ASSERT_EQ(swept, step_by_step_lines(proper_case, odd)) << "at " << at;
  }
}

// A dictionary of thousands of short words: many share their first slot in
// the table of short forms, and every one must still be found.
TEST_P(ProperCaseOnPath, LargeDictionaryAgreesWithStepByStep) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> length(1, 9), letter(0, 3);
  std::vector<std::string> words;
  std::string file;
  for (int i = 0; i < 5000; ++i) {
    std::string w;
    for (int n = length(random); n > 0; --n) w += static_cast<char>("aBcD"[letter(random)]);
    words.push_back(w);
    file += w + "\n";
  }
  NounDictionary noun;
  noun.load(file);
  ProperCase proper_case(noun);
  std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
  for (int round = 0; round < 2000; ++round) {
    std::string run;
    for (int i = 0; i < 20; ++i) run += words[pick(random)] + (i % 5 == 4 ? "\r\n" : " ");
    std::string swept = run;
    proper_case.convert_run(swept.data(), swept.size());
    ASSERT_EQ(swept, step_by_step_lines(proper_case, run)) << "run '" << run << "'";
  }
}

// The stems looked up are picked by their first and second bytes: forms
// whose first byte is no letter, and stems at every place in a block, the
// last byte of a block and of a vector among them, where the byte after is
// read in the next.
TEST_P(ProperCaseOnPath, FormsAreFoundByTheirFirstTwoBytesAtEveryPlace) {
  NounDictionary noun;
  noun.load("#Tag\n3Dx\nvAn\nbY\nMacDonald\n");
  ProperCase proper_case(noun);
  for (std::string_view stem : {"#TAG", "3dx", "VAN", "by", "bye", "macdonald", "TX", "nwt", "x"}) {
    for (std::size_t offset = 0; offset < 130; ++offset) {  // past two blocks of 64
      const std::string run = std::string(offset, ' ') + std::string(stem) + " " + std::string(stem) + "\n";
      std::string swept = run;
      proper_case.convert_run(swept.data(), swept.size());
      ASSERT_EQ(swept, step_by_step_lines(proper_case, run)) << "stem '" << stem << "' at " << offset;
    }
  }
}

// The table of short forms follows the dictionary when it is loaded again.
TEST_P(ProperCaseOnPath, FollowsTheDictionaryWhenItIsLoadedAgain) {
  NounDictionary noun;
  noun.load("In\n");
  ProperCase proper_case(noun);
  std::string line = "in or out\n";
  proper_case.convert_run(line.data(), line.size());
  EXPECT_EQ(line, "In OR Out\n");
  noun.load("oR\n");
  line = "in or out\n";
  proper_case.convert_run(line.data(), line.size());
  EXPECT_EQ(line, "IN oR Out\n");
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
