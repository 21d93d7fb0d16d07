// The modern rules (--rules=modern) beside the classic ones: each row gives
// what classic writes and what modern writes, first the cases that asked
// for the modern rules, then a table for each rule.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "convert/noun_dictionary.h"
#include "convert/proper_case.h"
#include "convert/rules.h"
#include "convert/sentence.h"

namespace vorbix {
namespace {

// The state counts as pending when times is 0: the next letter that may begin a sentence gets its
// capital.
constexpr int pending = 0;
constexpr int not_pending = INT_MAX;

// classic and modern are read at the same index as lines, so they need an entry for each line. The
// flags give the state after the last line; a row that leaves them out claims that no capital is
// pending under either set of rules.
struct SentenceRow {
  const char* name;
  int times;  // before the first line
  std::vector<std::string> lines;
  std::vector<std::string> classic;
  std::vector<std::string> modern;
  bool classic_pending_after = false;
  bool modern_pending_after = false;
};

// A dictionary entry's spelling wins over the rules: with 4b listed, modern keeps 4b where it
// would write 4B.
struct ProperRow {
  std::string line;  // tried with CR LF, LF and no line end
  std::string classic;
  std::string modern;
  std::string_view dictionary = "";
};

// Each line in turn through the line transformation, the state carried,
// and the whole text as one run of lines, which must agree with it.
void check_sentences(const SentenceRow& row, const Rules& rules, const std::vector<std::string>& expected,
                     bool pending_after) {
  SentenceState by_line{row.times};
  std::string text, want;
  for (std::size_t i = 0; i < row.lines.size(); ++i) {
    std::string line = row.lines[i];
    // Gathered before the conversion, which changes line in place.
    text += line;
    want += expected[i];
    capitalise_sentences(line, by_line, rules);
    EXPECT_EQ(line, expected[i]) << "line " << i + 1;
  }
  EXPECT_EQ(by_line.times == 0, pending_after) << "state after the lines";
  // Starts from the row's state again; reusing by_line would begin the run with what the last line
  // left.
  SentenceState by_run{row.times};
  capitalise_sentence_run(text.data(), text.size(), by_run, rules);
  EXPECT_EQ(text, want) << "as one run";
  EXPECT_EQ(by_run.times == 0, pending_after) << "state after the run";
}

void check_sentence_rows(const std::vector<SentenceRow>& rows) {
  for (const SentenceRow& row : rows) {
    SCOPED_TRACE(row.name);
    {
      SCOPED_TRACE("classic");
      check_sentences(row, Rules::classic(), row.classic, row.classic_pending_after);
    }
    {
      SCOPED_TRACE("modern");
      check_sentences(row, Rules::modern(), row.modern, row.modern_pending_after);
    }
  }
}

// The fast way, line by line and as a run, and the step-by-step way.
void check_proper(const ProperRow& row, const Rules& rules, const std::string& expected) {
  NounDictionary noun;
  noun.load(row.dictionary);
  ProperCase proper(noun, rules);
  for (std::string_view end : {"\r\n", "\n", ""}) {
    const std::string line = row.line + std::string(end);
    const std::string want = expected + std::string(end);
    // All three copies are taken before any conversion, as each is changed in place. run holds the
    // line twice, so anything wrongly carried over from the first line can show in the second.
    std::string fast = line, step = line, run = line + line;
    proper.convert(fast);
    proper.convert_step_by_step(step.data(), step.size());
    EXPECT_EQ(fast, want) << "'" << row.line << "' fast";
    EXPECT_EQ(step, want) << "'" << row.line << "' step by step";
    // Without a line end the doubled line would be one line, 4b giving 4b4b, so the run is left
    // out. empty() is asked first because back() on an empty view is undefined.
    if (!end.empty() && end.back() == '\n') {
      proper.convert_run(run.data(), run.size());
      EXPECT_EQ(run, want + want) << "'" << row.line << "' as a run";
    }
  }
}

void check_proper_rows(const std::vector<ProperRow>& rows) {
  for (const ProperRow& row : rows) {
    check_proper(row, Rules::classic(), row.classic);
    check_proper(row, Rules::modern(), row.modern);
  }
}

TEST(ModernRules, TheCasesThatAskedForThem) {
  // In the second row classic loses the pending capital at the quote, so eight stays small; modern
  // carries it through the opening quote, and the next one through the closing quote to Then.
  check_sentence_rows({
      {"a full stop at the line end", pending, {"END.\n", "NEXT LINE\n"}, {"End.\n", "next line\n"},
       {"End.\n", "Next line\n"}},
      {"a quote after a full stop, and before a letter", pending, {"he said. \"EIGHT.\" then\n"},
       {"He said. \"eight.\" then\n"}, {"He said. \"Eight.\" Then\n"}},
      {"the word I", pending, {"I THINK I'M RIGHT, I SAID.\n"}, {"I think i'm right, i said.\n"},
       {"I think I'm right, I said.\n"}, false, true},
  });
  check_proper_rows({
      {"MONTREAL, QC H2X 1Y4", "Montreal, Qc H2X 1Y4", "Montreal, QC H2X 1Y4"},
      {"IQALUIT, NU X0A 0H0", "Iqaluit, Nu X0A 0H0", "Iqaluit, NU X0A 0H0"},
      {"APT 4B, 12A MAIN ST", "Apt 4b, 12a Main St", "Apt 4B, 12A Main St"},
      {"TORONTO ON M5V3L9", "Toronto ON M5v3l9", "Toronto ON M5V3L9"},
      {"JOHN SMITH III", "John Smith Iii", "John Smith III"},
  });
}

// Classic acts on a terminator inside a line, so "end. more" gives "End. More", but drops it at
// the line end. Modern carries it over, also past blanks, tabs and CR. An empty line leaves the
// state pending under both.
TEST(ModernRules, SentenceEndsAtLineEnd) {
  check_sentence_rows({
      {"blanks, tabs and CR after the full stop", pending, {"end. \t\r\n", "next\n"}, {"End. \t\r\n", "next\n"},
       {"End. \t\r\n", "Next\n"}},
      {"exclamation mark", pending, {"why!\n", "next\n"}, {"Why!\n", "next\n"}, {"Why!\n", "Next\n"}},
      {"question mark", pending, {"really?\n", "so\n"}, {"Really?\n", "so\n"}, {"Really?\n", "So\n"}},
      {"not pending before the line", not_pending, {"the end.\n", "next\n"}, {"the end.\n", "next\n"},
       {"the end.\n", "Next\n"}},
      {"the end of the file", pending, {"done."}, {"Done."}, {"Done."}, false, true},
      {"a terminator inside the line changes nothing", pending, {"end. more\n", "next\n"},
       {"End. More\n", "next\n"}, {"End. More\n", "next\n"}},
      {"a blank line still begins a sentence", not_pending, {"a line\n", "\n", "new\n"},
       {"a line\n", "\n", "New\n"}, {"a line\n", "\n", "New\n"}},
  });
}

// Modern lets quotes, apostrophes and brackets stand between the terminator and the blank. Classic
// ends the bracket row still pending, as nothing in that line took the capital.
TEST(ModernRules, ClosersAfterTerminator) {
  check_sentence_rows({
      {"closing quote", pending, {"he said \"stop.\" then\n"}, {"He said \"stop.\" then\n"},
       {"He said \"stop.\" Then\n"}},
      {"apostrophe as a closing quote", pending, {"stop!' said he\n"}, {"Stop!' said he\n"},
       {"Stop!' Said he\n"}},
      {"bracket, the line opening with one", pending, {"(really?) yes\n"}, {"(really?) yes\n"},
       {"(Really?) Yes\n"}, true, false},
      {"several closers", pending, {"it ended.\") so\n"}, {"It ended.\") so\n"}, {"It ended.\") So\n"}},
      {"closers before the line end", not_pending, {"said \"end.\"\n", "next\n"}, {"said \"end.\"\n", "next\n"},
       {"said \"end.\"\n", "Next\n"}},
  });
}

// Modern keeps a capital pending through an opening quote or bracket, but a digit uses it up, so
// the t of "3 times" stays small. In the row of two lines classic passes the capital on to Next,
// while modern spends it on Hello.
TEST(ModernRules, OpenersBeforeCapital) {
  check_sentence_rows({
      {"opening quote", pending, {"go. \"why\" not\n"}, {"Go. \"why\" not\n"}, {"Go. \"Why\" not\n"}},
      {"opening bracket", pending, {"go. (see) this\n"}, {"Go. (see) this\n"}, {"Go. (See) this\n"}},
      // The bracket no longer clears the state, so the line's first letter
      // keeps its small letter when it does not begin a sentence.
      {"a bracket after a terminator, not pending", not_pending, {"he said. (go) now\n"},
       {"He said. (go) now\n"}, {"he said. (Go) now\n"}},
      {"a line opening with a quote", pending, {"\"hello,\" she said\n", "next\n"},
       {"\"hello,\" she said\n", "Next\n"}, {"\"Hello,\" she said\n", "next\n"}},
      {"no letter behind the quote", pending, {"go. \"3 times\" x\n"}, {"Go. \"3 times\" x\n"},
       {"Go. \"3 times\" x\n"}},
  });
}

// The word takes its capital whether or not a sentence begins, alone or before 'll, 've, 'd and
// 'm. The contraction must end there, so i'mm stays small. The quoted row starts not pending, yet
// classic ends it pending: the line opens with an apostrophe, not a letter.
TEST(ModernRules, CapitalI) {
  check_sentence_rows({
      {"the word alone", pending, {"so i think, as i said\n"}, {"So i think, as i said\n"},
       {"So I think, as I said\n"}},
      {"contractions", not_pending, {"i'll go, i've been, i'd say, i'm\r\n"}, {"i'll go, i've been, i'd say, i'm\r\n"},
       {"I'll go, I've been, I'd say, I'm\r\n"}},
      {"a quoted i, and one at the line end", not_pending, {"'i' he said, like i\n"},
       {"'i' he said, like i\n"}, {"'I' he said, like I\n"}, true, false},
      {"not the word", not_pending, {"ski, i.e., in, iv, i's, i'x, pi, 3i, i3, i'mm\n"},
       {"ski, i.e., in, iv, i's, i'x, pi, 3i, i3, i'mm\n"}, {"ski, i.e., in, iv, i's, i'x, pi, 3i, i3, i'mm\n"}},
  });
}

// PQ and NWT are capitals under classic already; NL, NT, AS and MP come with modern.
TEST(ModernRules, TodaysRegionCodes) {
  check_proper_rows({
      {"st. john's, nl a1c 5m2", "St. John's, Nl A1C 5M2", "St. John's, NL A1C 5M2"},
      {"yellowknife, nt x1a 2l9", "Yellowknife, Nt X1A 2L9", "Yellowknife, NT X1A 2L9"},
      {"pago pago, as 96799", "Pago Pago, As 96799", "Pago Pago, AS 96799"},
      {"saipan, mp 96950", "Saipan, Mp 96950", "Saipan, MP 96950"},
      {"quebec pq, yellowknife nwt", "Quebec PQ, Yellowknife NWT", "Quebec PQ, Yellowknife NWT"},
      // AS is a word too: a code only before a ZIP code, as AL, LA, DE and MS are.
      {"as good as new", "As Good As New", "As Good As New"},
      {"pago pago as    96799", "Pago Pago As    96799", "Pago Pago As    96799"},
      {"as good as new", "As Good As New", "As Good As New", "As\n"},
  });
}

// The letter has to close a word that is otherwise digits: 100c gives 100C, while a44b starts with
// a letter, 4bc has two letters and 1st is an ordinal. Classic already writes 4B2 and the lone B.
TEST(ModernRules, UnitLetter) {
  check_proper_rows({
      {"apt 4b", "Apt 4b", "Apt 4B"},
      {"12a main st, unit 100c", "12a Main St, Unit 100c", "12A Main St, Unit 100C"},
      {"1st 2nd 3rd 4th 21st 112th", "1st 2nd 3rd 4th 21st 112th", "1st 2nd 3rd 4th 21st 112th"},
      {"4b-5c/6d", "4b-5c/6d", "4B-5C/6D"},
      {"a44b 4b2 4 b 4bc", "A44b 4B2 4 B 4bc", "A44b 4B2 4 B 4bc"},
      {"4b", "4b", "4b", "4b\n"},
  });
}

// Six characters, letter and digit in turn: m5v3l is one short, m5v3l9x one too long and 5v3l9m
// begins with a digit.
TEST(ModernRules, PostalCodeWithoutBlank) {
  check_proper_rows({
      {"toronto on m5v3l9", "Toronto ON M5v3l9", "Toronto ON M5V3L9"},
      {"k1a0b1, m5v 3l9", "K1a0b1, M5V 3L9", "K1A0B1, M5V 3L9"},
      {"m5v3l m5v3l9x 5v3l9m", "M5v3l M5v3l9x 5v3l9m", "M5v3l M5v3l9x 5v3l9m"},
      {"m5v3l9", "M5v3L9", "M5v3L9", "M5v3L9\n"},
  });
}

// The numerals have to be whole words, so ivy keeps its ordinary form; viii and iiii are not among
// them.
TEST(ModernRules, NameSuffixes) {
  check_proper_rows({
      {"louis ii, louis iii, louis iv", "Louis Ii, Louis Iii, Louis Iv", "Louis II, Louis III, Louis IV"},
      {"henry viii, ivy, iiii", "Henry Viii, Ivy, Iiii", "Henry Viii, Ivy, Iiii"},
      {"john smith iv", "John Smith Iv", "John Smith Iv", "Iv\n"},
  });
}

// Classic must have no rule switched on, as it is the base that the modern results are set
// against.
TEST(ModernRules, ByName) {
  EXPECT_EQ(parse_rules("classic"), Rules::classic());
  EXPECT_EQ(parse_rules("MODERN"), Rules::modern());
  EXPECT_EQ(parse_rules("new"), std::nullopt);
  EXPECT_FALSE(Rules::classic().any_sentence_rule() || Rules::classic().any_proper_rule());
}

}  // namespace
}  // namespace vorbix
