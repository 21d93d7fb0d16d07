#include "convert/sentence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "convert/case_map.h"
#include "driver/menu.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"

namespace vorbix {

const char* reader_name(SentenceReader reader) {
  switch (reader) {
    case SentenceReader::bytewise: return "bytewise";
    case SentenceReader::sse2: return "sse2";
    case SentenceReader::avx2: return "avx2";
    case SentenceReader::avx512: return "avx512";
  }
  return "unknown";
}
void PrintTo(SentenceReader reader, std::ostream* out) { *out << reader_name(reader); }

namespace {

using namespace std::string_literals;

// A state that is not pending, at the top of its range: a call that counted
// up instead of only marking "not zero" would overflow here.
constexpr int not_pending = INT_MAX;
constexpr int pending = 0;

struct SentenceCase {
  const char* name;
  int times;  // the state when the first line's three calls begin
  std::vector<std::string> lines;
  std::vector<std::string> expected;
  bool pending_after;
};

const SentenceCase sentence_cases[] = {
    {"first line of a run", pending, {"hello world.\n"}, {"Hello world.\n"}, false},
    {"upper case lowered first", pending, {"HELLO. WORLD\n"}, {"Hello. World\n"}, false},
    {"all three terminators", pending, {"one. two! three? four.\n"}, {"One. Two! Three? Four.\n"}, false},
    {"leading blanks and tabs", pending, {" \t  leading blanks. and more.\n"},
     {" \t  Leading blanks. And more.\n"}, false},
    {"several blanks, or a blank and tabs", pending, {"hi.  two. \t\tthree\n"}, {"Hi.  Two. \t\tThree\n"}, false},
    {"a tab alone is no terminator", pending, {"hi.\tthere\n"}, {"Hi.\tthere\n"}, false},
    {"full stop before the line end", pending, {"end.\n", "next line\n"}, {"End.\n", "next line\n"}, false},
    {"full stop and blank before the line end", pending, {"end. \n", "next line\n"},
     {"End. \n", "next line\n"}, false},
    {"full stop and blank at the end, not pending", not_pending, {"hello there. \n"}, {"Hello there. \n"}, false},
    {"exclamation and blank at the end", not_pending, {"why! \n", "next\n"}, {"Why! \n", "next\n"}, false},
    {"question and blank at the end carries over", pending, {"why? \n", "next\n"},
     {"Why? \n", "Next\n"}, false},
    {"question mark alone at the end", pending, {"why?\n", "next\n"}, {"Why?\n", "next\n"}, false},
    {"last line without a line end", pending, {"done."}, {"Done."}, false},
    {"last line without a line end, not pending", not_pending, {"done."}, {"done."}, false},
    {"ellipsis", pending, {"wait... then\n"}, {"Wait... Then\n"}, false},
    {"abbreviation with inner points", pending, {"e.g. x\n"}, {"E.g. X\n"}, false},
    {"abbreviation with one point", pending, {"mr. smith\n"}, {"Mr. Smith\n"}, false},
    {"repeated terminators", pending, {"x. . y\n"}, {"X. . Y\n"}, false},
    {"digits after terminators", pending, {"3 apples. 4 pears. x\n"}, {"3 apples. 4 pears. X\n"}, false},
    {"bracket after a terminator clears the state", not_pending, {"he said. (go) now\n"},
     {"He said. (go) now\n"}, false},
    {"blank line begins a sentence", not_pending, {"a line\n", "\n", "new para\n"},
     {"a line\n", "\n", "New para\n"}, false},
    {"line of blanks and tabs is a blank line", not_pending, {"a line\n", " \t \r\n", "new para\n"},
     {"a line\n", " \t \r\n", "New para\n"}, false},
    {"line beginning with punctuation", not_pending, {"(aside) text\n", "next\n"},
     {"(aside) text\n", "Next\n"}, false},
    {"line beginning with escape", not_pending, {"\x1b" "aside\n", "next\n"}, {"\x1b" "aside\n", "Next\n"}, false},
    {"question mark inside a line", not_pending, {"is it? yes\n", "next\n"}, {"is it? Yes\n", "next\n"}, false},
    {"bytes 128 to 255 are no class", pending, {"so. \xe9t\xe9 \xc9T\xc9\n", "\xe9t\xe9\n", "next\n"},
     {"So. \xe9t\xe9 \xc9t\xc9\n", "\xe9t\xe9\n", "next\n"}, false},
    {"NUL is an ordinary byte", pending, {"one\0 two. three\n"s, "\0zero\n"s, "next\n"},
     {"One\0 two. Three\n"s, "\0zero\n"s, "Next\n"}, false},
    {"terminator beyond any read limit", not_pending, {std::string(3000, 'a') + ". b? \n", "c\n"},
     {std::string(3000, 'a') + ". B? \n", "C\n"}, false},
    {"long space behind a terminator", pending, {"one. " + std::string(40, ' ') + "two\n"},
     {"One. " + std::string(40, ' ') + "Two\n"}, false},
    {"line ending in a question and blank leaves the state pending", not_pending, {"why? "}, {"why? "}, true},
};

TEST(Sentence, CapitalisesTheFirstLetterOfEverySentence) {
  for (const SentenceCase& c : sentence_cases) {
    SCOPED_TRACE(c.name);
    SentenceState state{c.times};
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      std::string line = c.lines[i];
      capitalise_sentences(line, state);
      EXPECT_EQ(line, c.expected[i]) << "line " << i + 1;
    }
    EXPECT_EQ(state.times == 0, c.pending_after);
  }
}

// Each call of `sentence` may use up the pending state of the one before:
// the ". " call's end test clears it and the "! " call capitalises at once.
TEST(Sentence, EachCallHandsItsEndTestToTheNext) {
  SentenceState state{not_pending};
  std::string line = "go. ";
  sentence(line, ". ", state);
  EXPECT_EQ(line, "go. ");
  EXPECT_EQ(state.times, 0);
  sentence(line, "! ", state);
  EXPECT_EQ(line, "Go. ");
  EXPECT_NE(state.times, 0);
}

// The line transformation on each line of `text` (every line ends in a
// line feed) in turn, the state carried from one to the next.
std::string line_by_line(const std::string& text, SentenceState& state, const Rules& rules) {
  std::string converted;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start) + 1;
    std::string line = text.substr(start, end - start);
    capitalise_sentences(line, state, rules);
    converted += line;
    start = end;
  }
  return converted;
}

// A random line of the bytes that matter, its line feed not included: mostly
// mixed, sometimes only space, or with space longer than the blocks the run
// is read in, or ending in a terminator and a blank. For the modern rules,
// quotes, brackets and the letter i as well.
std::string random_line(std::mt19937& random, bool modern = false) {
  static constexpr char classic_alphabet[] = "aaZ.!? \t\r(7\x1b\xe9\0";
  static constexpr char modern_alphabet[] = "aaZ.!? \t\r(7\x1b\xe9\0i'\")]Ii[{}m";
  const char* alphabet = modern ? modern_alphabet : classic_alphabet;
  const std::size_t alphabet_size = modern ? sizeof modern_alphabet : sizeof classic_alphabet;
  static constexpr char blanks[] = " \t\r\v";
  auto some = [&](const char* from, std::size_t kinds, std::size_t most) {
    std::string s(random() % (most + 1), ' ');
    for (char& c : s) c = from[random() % kinds];
    return s;
  };
  switch (random() % 10) {
    case 0: return "";
    case 1: return some(blanks, sizeof blanks - 1, 60);
    case 2: return some(alphabet, alphabet_size, 20) + ". " + some(blanks, sizeof blanks - 1, 150) + some(alphabet, alphabet_size, 20);
    case 3: return some(alphabet, alphabet_size, 150);
    default: {
      std::string line = some(alphabet, alphabet_size, 60);
      if (random() % 3 == 0) line += ".!?"[random() % 3] + std::string(" \r").substr(0, 1 + random() % 2);
      return line;
    }
  }
}

// Every way of reading a run is tried; one that this build or processor
// lacks is skipped, and says so.
class SentenceRun : public ::testing::TestWithParam<SentenceReader> {
 protected:
  void SetUp() override {
    SentenceState state;
    if (!capitalise_sentence_run(GetParam(), nullptr, 0, state))
      GTEST_SKIP() << "this build or processor has no " << reader_name(GetParam()) << " reader";
  }

  // The text as runs that end at `run_ends`, each in a heap block of its
  // own size: a read past its end shows in the sanitizer build.
  void convert_runs(std::string& text, const std::vector<std::size_t>& run_ends, SentenceState& state,
                    const Rules& rules = Rules::classic()) {
    std::size_t at = 0;
    for (std::size_t end : run_ends) {
      auto run = std::make_unique<char[]>(end - at);
      std::copy(text.begin() + at, text.begin() + end, run.get());
      capitalise_sentence_run(GetParam(), run.get(), end - at, state, rules);
      std::copy(run.get(), run.get() + (end - at), text.begin() + at);
      at = end;
    }
  }

  // `text` (lines that each end in a line feed) converted as one run,
  // from a pending state, against the line transformation.
  void expect_one_run_as_line_by_line(std::string text, const Rules& rules) {
    SentenceState by_line{pending};
    const std::string expected = line_by_line(text, by_line, rules);
    SentenceState by_run{pending};
    convert_runs(text, {text.size()}, by_run, rules);
    ASSERT_EQ(text, expected);
    ASSERT_EQ(by_run.times == 0, by_line.times == 0);
  }

  void long_runs_agree_with_the_line_transformation(const Rules& rules);
};

INSTANTIATE_TEST_SUITE_P(Readers, SentenceRun,
                         ::testing::Values(SentenceReader::bytewise, SentenceReader::sse2, SentenceReader::avx2,
                                           SentenceReader::avx512),
                         [](const ::testing::TestParamInfo<SentenceReader>& reader) {
                           return std::string(reader_name(reader.param));
                         });

// Short texts of the characters that matter, each one run, line feeds
// anywhere: most end inside the first block, so the padded last block does
// the work. The bytes and the state must be those of lower case and the
// three calls of `sentence` on every line.
TEST_P(SentenceRun, ShortRunsAgreeWithThreeCallsOfSentenceOnEveryLine) {
  static constexpr char alphabet[] = "aZ.!? \t\r\n(7\x1b\xe9\0";
  std::mt19937 random(2024);
  std::uniform_int_distribution<std::size_t> length(0, 100), pick(0, sizeof alphabet - 1);
  SentenceState by_run, by_calls;
  for (int n = 0; n < 20000; ++n) {
    std::string text;
    for (std::size_t i = length(random); i > 0; --i) text += alphabet[pick(random)];
    std::string expected;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t feed = text.find('\n', at);
      const std::size_t end = feed == std::string::npos ? text.size() : feed + 1;
      std::string line = text.substr(at, end - at);
      lower_case(line);
      for (std::string_view pattern : {". ", "! ", "? "}) sentence(line, pattern, by_calls);
      expected += line;
      at = end;
    }
    convert_runs(text, {text.size()}, by_run);
    ASSERT_EQ(text, expected) << "text " << n;
    ASSERT_EQ(by_run.times == 0, by_calls.times == 0) << "text " << n;
  }
}

// The run transformation must hand on exactly the bytes and the state of
// the line transformation on every line. The text is cut into runs at random line ends, as the pass's
// buffers cut it, and its last line may lack a line feed: that line is
// either the end of the last run or passed to the line transformation
// alone.
TEST_P(SentenceRun, LongRunsAgreeWithTheLineTransformationOnEveryLine) {
  for (const Rules& rules : {Rules::classic(), Rules::modern()})
    long_runs_agree_with_the_line_transformation(rules);
}

void SentenceRun::long_runs_agree_with_the_line_transformation(const Rules& rules) {
  const bool modern = rules == Rules::modern();
  SCOPED_TRACE(modern ? "modern" : "classic");
  std::mt19937 random(1999);
  for (int text_number = 0; text_number < 400; ++text_number) {
    SCOPED_TRACE("text " + std::to_string(text_number));
    std::vector<std::string> lines(random() % 80);
    for (std::string& line : lines) line = random_line(random, modern) + '\n';
    // A file's last line without a line feed holds at least one byte.
    const bool last_unterminated = !lines.empty() && lines.back().size() > 1 && random() % 2 == 0;
    if (last_unterminated) lines.back().pop_back();

    const int initial = random() % 2 ? pending : not_pending;
    SentenceState by_line{initial};
    std::string text, expected;
    for (const std::string& line : lines) {
      std::string converted = line;
      capitalise_sentences(converted, by_line, rules);
      text += line;
      expected += converted;
    }

    const bool tail_alone = last_unterminated && random() % 2 == 0;
    const std::size_t runs_end = tail_alone ? text.size() - lines.back().size() : text.size();
    std::vector<std::size_t> run_ends;  // each run ends at a line end, or at the end of the text
    for (std::size_t at = 0; at < runs_end; at = run_ends.back()) {
      std::size_t feed = text.find('\n', std::min(at + random() % 600, runs_end - 1));
      run_ends.push_back(std::min(feed == std::string::npos ? runs_end : feed + 1, runs_end));
    }

    std::string converted = text;
    SentenceState by_run{initial};
    convert_runs(converted, run_ends, by_run, rules);
    if (tail_alone) capitalise_sentences(converted.data() + runs_end, text.size() - runs_end, by_run, rules);
    ASSERT_EQ(converted, expected);
    ASSERT_EQ(by_run.times == 0, by_line.times == 0);
  }
}

// Where a block of 64 bytes ends inside a pair, a run of quotes and
// brackets, the space before a line end or the word I, the blocks on
// either side must hand each other what the line transformation reads
// across the edge, whichever of them holds the quotes that make it look
// at its bytes. Each piece is put at every place across the first edge,
// after filler that may hold a quote of its own.
TEST_P(SentenceRun, PiecesAcrossABlockEdgeAgreeWithTheLineTransformation) {
  const char* const pieces[] = {"x. y",      "x? y",      "x.\" y", "x?) y",  "x. (\"y", "x.)  (y",
                                "x. \n y",   "x.\n(y",    "i x",    "x i'm",  "(i) x",  "x.. y",
                                "x.  \r\ny", "x!\"\n'y", "x.' \"y", "x \"i\" y"};
  for (const Rules& rules : {Rules::classic(), Rules::modern()}) {
    SCOPED_TRACE(rules == Rules::modern() ? "modern" : "classic");
    for (const char* filler : {"abc def ghi ", "abc \"def\" gh "}) {
      for (std::string_view piece : pieces) {
        for (std::size_t at = 54; at < 66; ++at) {
          std::string text;
          while (text.size() < at) text += filler;
          text.resize(at);
          text += piece;
          text += " z.\n";
          SCOPED_TRACE(text);
          ASSERT_NO_FATAL_FAILURE(expect_one_run_as_line_by_line(text, rules));
        }
      }
    }
  }
}

// Where a block's scans stop at punctuation, which the modern rules read
// byte by byte for a quote or bracket: a quote among many other such bytes,
// early or late, or behind bytes from 128 up, must count as the line
// transformation counts it, and so must the bytes that are no quote.
TEST_P(SentenceRun, QuotesAmongOtherPunctuationWhereScansStop) {
  const Rules rules = Rules::modern();
  const char* const befores[] = {". ", ".", "? ", "!", "\n", "\n "};
  const char* const stops[] = {",", ":", "-", "\x1b", "\xe9", "\"", "(", ")", "'"};
  std::mt19937 random(77);
  for (int n = 0; n < 4000; ++n) {
    SCOPED_TRACE("text " + std::to_string(n));
    // Mostly bytes that are no quote, a few to many of them in a block.
    const std::size_t quotes_from = random() % 2 ? 5 : std::size(stops);
    std::string text;
    while (text.size() < 300) {
      text += befores[random() % std::size(befores)];
      text += stops[random() % (random() % 8 ? quotes_from : std::size(stops))];
      for (std::size_t letters = 1 + random() % 24; letters > 0; --letters) text += "ai"[random() % 2];
    }
    text += '\n';
    ASSERT_NO_FATAL_FAILURE(expect_one_run_as_line_by_line(text, rules));
  }
}

// An empty run holds no line, so the state it is given stays.
TEST_P(SentenceRun, EmptyRunLeavesTheState) {
  for (int times : {pending, not_pending}) {
    SentenceState state{times};
    capitalise_sentence_run(GetParam(), nullptr, 0, state);
    EXPECT_EQ(state.times, times);
  }
}

// Two choice-1 passes in one run of the menu, with a choice-4 pass between
// them: the state left by the first file's last line decides the second
// file's first letter, and the lower-case pass neither reads nor changes it.
struct TwoPassCase {
  const char* name;
  std::string first_file;
  std::string lower_file;  // ends the other way, so that touching the state would show
  std::string second_expected;
};

const TwoPassCase two_pass_cases[] = {
    {"first file ends with a sentence", "the first.\nthe end.\n", "LOWER\n\n", "second file\n"},
    {"first file ends with a blank line", "the first.\nthe end.\n\n", "LOWER. end\n", "Second file\n"},
};

TEST(SentenceMenu, StateCarriesFromOnePassToTheNext) {
  for (const TwoPassCase& c : two_pass_cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    std::string first = dir.write("first.txt", c.first_file);
    std::string lower = dir.write("lower.txt", c.lower_file);
    std::string second = dir.write("second.txt", "second file\n");

    testing::ScriptedTerminal terminal;
    for (auto [key, file] : {std::pair{"1", first}, {"4", lower}, {"1", second}})
      terminal.type(key + file + "\rn ");
    terminal.type("6");
    console::Console console(terminal);
    EXPECT_EQ(run_menu(console, {}), 1);
    EXPECT_EQ(terminal.keys_left(), 0u);

    EXPECT_EQ(testing::read_file(dir.file("first.cvt")).substr(0, 4), "The ");
    EXPECT_EQ(testing::read_file(dir.file("second.cvt")), c.second_expected);
  }
}

}  // namespace
}  // namespace vorbix
