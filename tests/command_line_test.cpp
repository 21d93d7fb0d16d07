// The option forms the command line takes, and the usage errors it names.
#include <gtest/gtest.h>

#include "driver/command_line.h"
#include "driver/getpath.h"
#include "driver/quoted_name.h"

namespace vorbix {
namespace {

using Words = std::vector<std::string>;

TEST(CommandLine, TakesTheUsualOptionForms) {
  struct Case {
    Words args;
    Choice choice;
    Words files;
  };
  // `files` must hold just the words left once options and their values are taken: in the row with
  // `-d n.dct`, only `a` remains. That row also picks the conversion by number, 3 for proper.
  const Case cases[] = {
      {{"--convert=upper", "a"}, Choice::upper, {"a"}},
      {{"--convert", "upper", "a"}, Choice::upper, {"a"}},
      {{"-c", "upper", "a"}, Choice::upper, {"a"}},
      {{"-cupper", "a"}, Choice::upper, {"a"}},
      {{"--conv=UPPER", "a", "b"}, Choice::upper, {"a", "b"}},  // an abbreviation, any letter case
      {{"a", "--co", "Sentence"}, Choice::sentence, {"a"}},      // options after the names
      {{"-c", "3", "-d", "n.dct", "a"}, Choice::proper, {"a"}},
      {{"-c", "lower", "--", "-c"}, Choice::lower, {"-c"}},      // "--" ends the options
      {{"-c", "lower", "-"}, Choice::lower, {"-"}},
  };
  for (const Case& c : cases) {
    CommandLine command = parse_command_line(c.args);
    std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(command.error, "") << shown;
    // Asserted, because without a conversion the choice checked next would mean nothing.
    ASSERT_TRUE(command.convert) << shown;
    EXPECT_EQ(command.choice, c.choice) << shown;
    EXPECT_EQ(command.files, c.files) << shown;
  }
}

TEST(CommandLine, ValuesAndSwitchesReachTheirFields) {
  // `--repl` is a shortened `--replace`, and the empty word after it counts as its value, so text
  // can be replaced by nothing. The empty `error` shows that it was not taken as a missing value.
  CommandLine replace = parse_command_line({"-c", "replace", "-s", "-x-", "--repl", "", "a"});
  EXPECT_EQ(replace.error, "");
  EXPECT_EQ(replace.search, "-x-");  // a value may begin with '-'
  EXPECT_EQ(replace.replace, "");

  // `-q` takes no value, so `c` can follow it in the same word and take `upper` from the next one.
  // Three names are accepted only because `-o` is given; without `-o` or `-i` they are an error.
  CommandLine many = parse_command_line({"-qc", "upper", "-o", "out", "a", "b", "c"});
  EXPECT_EQ(many.error, "");
  EXPECT_TRUE(many.quiet);
  EXPECT_EQ(many.output_dir, "out");
  EXPECT_EQ(many.files.size(), 3u);

  CommandLine in_place = parse_command_line({"-i", "--force", "--prog", "-c", "lower", "a", "b"});
  EXPECT_EQ(in_place.error, "");
  EXPECT_TRUE(in_place.in_place);
  EXPECT_TRUE(in_place.force);
  EXPECT_TRUE(in_place.progress);
  EXPECT_FALSE(many.progress);

  EXPECT_EQ(parse_command_line({"-c", "sentence", "a"}).rules, Rules::classic());
  EXPECT_EQ(parse_command_line({"--rules=Modern", "-c", "proper", "a"}).rules, Rules::modern());
  EXPECT_EQ(parse_command_line({"--ru", "modern", "a"}).rules, Rules::modern());  // for the menu too

  EXPECT_TRUE(parse_command_line({"-h"}).help);  // the menu form too
  EXPECT_TRUE(parse_command_line({"a", "--help"}).help);
  EXPECT_TRUE(parse_command_line({"-V"}).version);
  // Without a conversion the names are kept for the menu and are no error.
  CommandLine menu = parse_command_line({"a.txt", "b.txt"});
  EXPECT_EQ(menu.error, "");
  EXPECT_FALSE(menu.convert);
  EXPECT_EQ(menu.files, (Words{"a.txt", "b.txt"}));
}

TEST(CommandLine, UsageErrorsNameTheOption) {
  struct Case {
    Words args;
    std::string error;
  };
  // Messages repeat the option as it was typed, so `--conv` is not completed to `--convert`. The
  // last two rows hold options that are valid in themselves but need a conversion to act on.
  const Case cases[] = {
      {{"--frobnicate", "a"}, "unknown option --frobnicate"},
      {{"-x", "a"}, "unknown option -x"},
      {{"a", "--convert"}, "option --convert needs a value"},
      {{"a", "--conv"}, "option --conv needs a value"},
      {{"a", "-c"}, "option -c needs a value"},
      {{"--help=me"}, "option --help takes no value"},
      {{"-c", "title", "a"}, "unknown conversion: title"},
      {{"-c", "upper", "a", "b", "c"},
       "more than two names: to convert many files write -o DIR FILE... (each to DIR) or -i FILE... (each in place)"},
      {{"-c", "upper", "-i", "-o", "d", "a"}, "--in-place and --output-dir cannot go together"},
      {{"-c", "upper", "-i", "-"}, "standard input (-) cannot be converted in place or into a directory"},
      {{"-c", "upper", "--force", "a"}, "--force goes with --in-place"},
      {{"--rules=new", "a"}, "--rules is classic or modern: new"},
      {{"-i", "a"}, "--search, --replace, --dictionary, -o, -i, --force and -q need --convert"},
      {{"--progress", "a"}, "--progress goes with --convert"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_command_line(c.args).error, c.error) << ::testing::PrintToString(c.args);
}

TEST(DerivedNames, TheCommandLineKeepsTheWholeBaseNameAndTheMenuCutsBeforeACharacter) {
  struct Case {
    std::string source, batch, menu;
  };
  // The menu keeps at most 8 bytes of the base name, not counting the directory. `chapter10` and
  // `chapter11` both shrink to `chapter1`, a clash the batch form avoids. In the accented name,
  // byte 8 is the first half of a two-byte letter, so the cut moves back to 7. `archive.tar` is
  // cut just after its dot, which gives the double dot once `.cvt` is added. The batch form
  // replaces only the last extension, or appends one if there is none.
  const Case cases[] = {
      {"chapter10.txt", "chapter10.cvt", "chapter1.cvt"},
      {"chapter11.txt", "chapter11.cvt", "chapter1.cvt"},
      {"dir/na\xC3\xAFvet\xC3\xA9_notes.txt", "dir/na\xC3\xAFvet\xC3\xA9_notes.cvt", "dir/na\xC3\xAFvet.cvt"},
      {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC.txt", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC.cvt",
       "\xE2\x82\xAC\xE2\x82\xAC.cvt"},                       // three 3-byte characters: two fit
      {"abcdefg\xF0\x9F\x98\x80.txt", "abcdefg\xF0\x9F\x98\x80.cvt", "abcdefg.cvt"},
      {"abcdefgh\xC3\xA9", "abcdefgh\xC3\xA9.cvt", "abcdefgh.cvt"},  // the cut falls before it anyway
      {"archive.tar.gz", "archive.tar.cvt", "archive..cvt"},
      {"list", "list.cvt", "list.cvt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(batch_destination(c.source), c.batch) << c.source;
    EXPECT_EQ(getpath(c.source), c.menu) << c.source;
  }
}

TEST(QuotedName, OrdinaryNamesStayAndHostileOnesAreEscaped) {
  struct Case {
    std::string name, shown;
  };
  // A name with nothing to escape stays bare, even with blanks or an apostrophe. Otherwise the
  // whole name becomes adjoining shell quotes: plain stretches in `'...'`, escaped bytes in
  // `$'...'`, and an apostrophe as `'\''`. Bytes without a short form such as `\n` or `\a` get
  // three octal digits, so 0x1B becomes `\033` and 0x7F becomes `\177`. The literal with `\x9B` is
  // split in two because a hex escape would otherwise take in the digits `31` as well.
  const Case cases[] = {
      {"letter.txt", "letter.txt"},
      {"my letter's draft.txt", "my letter's draft.txt"},
      {"na\xC3\xAFvet\xC3\xA9.txt", "na\xC3\xAFvet\xC3\xA9.txt"},
      {"x\x1B[31mRED.txt", "'x'$'\\033''[31mRED.txt'"},
      {"two\nlines", "'two'$'\\n''lines'"},
      {"\x1B", "$'\\033'"},
      {"it's\x07", "'it'\\''s'$'\\a'"},
      {"bad\xC3(", "'bad'$'\\303''('"},             // a lead byte without its continuation
      {"c1\xC2\x9B" "31m", "'c1'$'\\302\\233''31m'"},  // U+009B, a C1 control
      {"del\x7F", "'del'$'\\177'"},
  };
  // The failure message prints the name through `PrintToString`, which escapes control bytes, so a
  // failing row does not send them raw to the terminal.
  for (const Case& c : cases) EXPECT_EQ(quoted_name(c.name), c.shown) << ::testing::PrintToString(c.name);
}

}  // namespace
}  // namespace vorbix
