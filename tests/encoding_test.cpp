// The conversions in UTF-8 and the 8-bit code pages: cases of every mode,
// and properties over random text: pure ASCII converts as in ascii, no
// line changes its length, bytes that are no character never change, the
// buffer size never matters, and the fast ways equal the plain ones.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "convert/case_map.h"
#include "convert/conversions.h"
#include "convert/encoding.h"
#include "convert/folded_nouns.h"
#include "convert/noun_dictionary.h"
#include "convert/pass.h"
#include "convert/proper_characters.h"
#include "convert/sentence_characters.h"
#include "driver/command_line.h"
#include "support/temp_dir.h"

namespace vorbix {
namespace {

const char* const every_encoding[] = {"utf-8", "latin-1", "cp1252", "cp437", "cp850", "cp863"};

Encoding encoding(const char* name) {
  std::optional<Encoding> e = Encoding::named(name);
  EXPECT_TRUE(e) << name;
  return e.value_or(Encoding());
}

struct Run {
  Choice choice;
  const char* encoding = "utf-8";
  std::string dictionary;  // the noun dictionary's bytes
  Rules rules = Rules::classic();
  std::size_t buffer_size = default_buffer_size;
};

std::string convert(const Run& run, const std::string& text) {
  testing::TempDir dir;
  ConversionSettings settings;
  settings.encoding = encoding(run.encoding);
  settings.rules = run.rules;
  settings.dictionary_path = dir.write("noun.dct", run.dictionary);
  SentenceState state;
  std::unique_ptr<Conversion> conversion = make_conversion(run.choice, settings, state);
  const std::string destination = dir.file("out.txt");
  PassResult result =
      run_pass(*conversion, PassFiles{dir.write("in.txt", text), destination}, system_io(), run.buffer_size);
  EXPECT_TRUE(result.ok()) << result.describe();
  return testing::read_file(destination);
}

TEST(Encoding, NamesAndAliasesInAnyLetterCase) {
  for (const char* name : {"UTF-8", "utf8", "Latin1", "ISO-8859-1", "Windows-1252", "CP437", "ibm437", "IBM850",
                           "cp863", "ASCII", "us-ascii"})
    EXPECT_TRUE(Encoding::named(name)) << name;
  EXPECT_EQ(Encoding::named("Latin1")->name(), "latin-1");
  EXPECT_TRUE(Encoding::named("ascii")->is_ascii());
  for (const char* name : {"", "utf", "utf-16", "latin-2", "cp1251"}) EXPECT_FALSE(Encoding::named(name)) << name;
}

// The character tables agree with the ASCII classes on the bytes below 128:
// the letters are letters in every encoding.
TEST(Encoding, AsciiBytesKeepTheirClassesInEveryEncoding) {
  for (const char* name : every_encoding) {
    const Encoding held = encoding(name);
    const CharacterSet& set = held.characters();
    for (unsigned b = 0; b < 0x80; ++b)
      EXPECT_EQ(set.is_letter(b), is_letter(static_cast<unsigned char>(b))) << name << " byte " << b;
  }
}

TEST(Encoding, ChosenOnTheCommandLineForTheMenuAndTheBatchAlike) {
  EXPECT_TRUE(parse_command_line({"-c", "lower", "a"}).encoding.is_ascii());
  EXPECT_EQ(parse_command_line({"--encoding=UTF8", "-c", "upper", "a"}).encoding.name(), "utf-8");
  EXPECT_EQ(parse_command_line({"--enc", "IBM437", "a"}).encoding.name(), "cp437");
  const CommandLine unknown = parse_command_line({"--encoding=ebcdic", "a"});
  EXPECT_EQ(unknown.error,
            "unknown encoding ebcdic (encodings: ascii, utf-8, latin-1, cp1252, cp437, cp850, cp863)");
}

struct Case {
  Choice choice;
  std::string in, out;
};

TEST(Encoding, Utf8CasesOfEveryMode) {
  const std::string malformed = "caf\xC3 \xFF\xBF \xE2\x80 \xED\xA0\x80 \xC0\xAF";
  const Case cases[] = {
      {Choice::proper, "MONTRÉAL, QUÉBEC H2X 1Y4\n", "Montréal, Québec H2X 1Y4\n"},
      {Choice::lower, "JOSÉ GARCÍA\n", "josé garcía\n"},
      {Choice::upper, "josé garcía\n", "JOSÉ GARCÍA\n"},
      {Choice::proper, "ÉMILE O’BRIEN\n", "Émile O’Brien\n"},
      {Choice::lower, "ÉCOLE ÉLÉMENTAIRE\n", "école élémentaire\n"},
      // The typographic apostrophe is an apostrophe wherever ' is.
      {Choice::proper, "JOHN’S BAR, L’ÉCOLE\n", "John’s Bar, L’École\n"},
      {Choice::proper, "ROCK ’N’ ROLL, L’É\n", "Rock ’n’ Roll, L’é\n"},
      {Choice::sentence, "i’m here. ÉTÉ À PARIS! ÉCOLE\n", "I’m here. Été à paris! École\n"},
      // The first letter of a word in its title case; a sentence's is a capital.
      {Choice::proper, "ǄUNGLA ǆ\n", "ǅungla ǅ\n"},
      {Choice::sentence, "ǆungla. ǆ\n", "Ǆungla. Ǆ\n"},
      {Choice::proper, "MCÉWAN 12É\n", "McÉwan 12é\n"},
      // Greek and Cyrillic are letters too.
      {Choice::upper, "αβγ жизнь\n", "ΑΒΓ ЖИЗНЬ\n"},
      // Characters whose partner is written with other bytes keep their form.
      {Choice::upper, "ıſ ß\n", "ıſ ß\n"},
      {Choice::lower, "\u212AẞȾ\n", "\u212AẞȾ\n"},
      // Bytes that are no character are left as they are, and of no class.
      {Choice::upper, malformed + "\n", "CAF\xC3 \xFF\xBF \xE2\x80 \xED\xA0\x80 \xC0\xAF\n"},
      {Choice::proper, "\xC3" "ABC \xFF" "ABC\n", "\xC3" "abc \xFF" "abc\n"},
      {Choice::sentence, "end. \xC3" "abc\n", "End. \xC3" "abc\n"},
      // A sequence cut by a line end is no character.
      {Choice::upper, "\xC3\n\xA9x\n", "\xC3\n\xA9X\n"},
      {Choice::proper, "ÉCOLE\xC3\n\xA9TUDE\n", "École\xC3\n\xA9tude\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(convert({c.choice, "utf-8", ""}, c.in), c.out) << c.in;
  // The modern rules over characters too.
  EXPECT_EQ(convert({Choice::proper, "utf-8", "", Rules::modern(), default_buffer_size}, "12É RUE\n"), "12É Rue\n");
  EXPECT_EQ(convert({Choice::sentence, "utf-8", "", Rules::modern(), default_buffer_size}, "«ÉTÉ.» i’ll go\n"), "«été.» I’ll go\n");
  // The word I before the typographic apostrophe as before ': a contraction
  // or no letter after it takes the capital, another letter does not.
  EXPECT_EQ(convert({Choice::sentence, "utf-8", "", Rules::modern(), default_buffer_size},
                    "so i’m sure, I’X not, i’ll go, i’éa no, i’’m, ri’d. i’ i’d.\ni’x is.\n"),
            "So I’m sure, i’x not, I’ll go, i’éa no, I’’m, ri’d. I’ I’d.\nI’x is.\n");
}

TEST(Encoding, TheDictionaryIsMatchedAcrossLetterCase) {
  const std::string dictionary = "Québec\nMacÉwan\nDE\nπΑΝ\n";
  EXPECT_EQ(convert({Choice::proper, "utf-8", dictionary}, "QUÉBEC québec MACéWAN ΠΑΝ de\n"),
            "Québec Québec MacÉwan πΑΝ De\n");
  // An entry's character whose form has another length keeps the text's.
  EXPECT_EQ(convert({Choice::proper, "utf-8", "ſé\n"}, "SÉ\n"), "Sé\n");
  // In a code page the entries are read in it.
  EXPECT_EQ(convert({Choice::proper, "latin-1", "Qu\xE9" "bec\n"}, "QU\xC9" "BEC\n"), "Qu\xE9" "bec\n");
}

TEST(Encoding, CodePageCasesOfEveryMode) {
  // É is 0xC9 in Latin-1 and 0x90 in code page 437; é is 0xE9 and 0x82.
  const struct {
    const char* encoding;
    Case c;
  } cases[] = {
      {"latin-1", {Choice::proper, "MONTR\xC9" "AL, QU\xC9" "BEC H2X 1Y4\n", "Montr\xE9" "al, Qu\xE9" "bec H2X 1Y4\n"}},
      {"latin-1", {Choice::lower, "JOS\xC9 \xC0\xDE\xD7\n", "jos\xE9 \xE0\xFE\xD7\n"}},
      {"latin-1", {Choice::upper, "jos\xE9 \xFF\xDF\xB5\n", "JOS\xC9 \xFF\xDF\xB5\n"}},
      {"cp1252", {Choice::upper, "\xFF \x9A\n", "\x9F \x8A\n"}},
      {"latin-1", {Choice::sentence, "\xC9T\xC9. \xE9" "cole\n", "\xC9t\xE9. \xC9" "cole\n"}},
      {"cp437", {Choice::proper, "\x90" "COLE \x90L\x90MENTAIRE\n", "\x90" "cole \x90l\x82mentaire\n"}},
      {"cp437", {Choice::lower, "\x90\x8E\x99\x9A\n", "\x82\x84\x94\x81\n"}},
      {"cp850", {Choice::upper, "\x82\x85\xA0\n", "\x90\xB7\xB5\n"}},
      {"cp863", {Choice::lower, "\x90\x91\x92\n", "\x82\x8A\x88\n"}},
      // cp850's dotless i (0xD5) has the capital I.
      {"cp850", {Choice::sentence, "\xD5. \xD5 \xD5\xD5. x. \xD5.\n", "I. I \xD5\xD5. X. I.\n"}},
  };
  for (const auto& [name, c] : cases) EXPECT_EQ(convert({c.choice, name, ""}, c.in), c.out) << name << " " << c.in;
}

// A word of other letters in a code page takes the word rules alone, the
// ASCII codes and fragments never: É is 0xC9 and é 0xE9 in Latin-1.
TEST(Encoding, CodePageWordsOfOtherLettersTakeTheWordRulesAlone) {
  const struct {
    Rules rules;
    const char* in;
    const char* out;
  } cases[] = {
      // capital_first but after an apostrophe alone, mc_prefix, no unit letter.
      {Rules::classic(), "L'\xC9 L'\xC9TAT \xC9" "COLE MC\xC9ROUX MAC\xC9 12\xC9 O'\xC9\xC9\n",
       "L'\xE9 L'\xC9tat \xC9" "cole Mc\xC9roux Mac\xE9 12\xE9 O'\xC9\xE9\n"},
      {Rules::modern(), "12\xC9 1\xC9 A12\xC9 12\xC9X\r\n", "12\xC9 1\xC9 A12\xE9 12\xE9x\r\n"},
      // A word that goes on past a carriage return inside its line.
      {Rules::classic(), "TX\r\xC9 G6V\r\xC9 \xC9" "6V\n", "Tx\r\xE9 G6v\r\xE9 \xC9" "6v\n"},
  };
  for (const auto& c : cases) {
    vorbix::Run run{Choice::proper, "latin-1", ""};
    run.rules = c.rules;
    EXPECT_EQ(convert(run, c.in), c.out) << c.in;
  }
}

// Random text: words of ASCII and accented letters, separators, terminators,
// apostrophes of both kinds, digits, line ends and, in UTF-8, bytes that
// are no character and sequences cut short.
class TextGenerator {
 public:
  explicit TextGenerator(std::uint32_t seed, bool ascii_only) : random_(seed), ascii_only_(ascii_only) {}
  std::string text(int lines) {
    std::string out;
    for (int i = 0; i < lines; ++i) out += line();
    return out;
  }

 private:
  std::string line() {
    static const std::vector<std::string> ascii_pieces = {
        "MONTREAL", "quebec", "mc", "Mcdonald", "de", "DE", "o'brien", "i", "i'm", "h2x", "1y4", "12a", "tx",
        "NWT", "ii", ". ", "! ", "? ", " ", "  ", ", ", "-", "\"", "(", ")", "12345", "\r", "\t", "a", "z"};
    static const std::vector<std::string> other_pieces = {
        "É", "é", "ÉCOLE", "élémentaire", "GARCÍA", "ñ", "Ñ", "ǆ", "ǅ", "Ǆ", "’", "O’", "ß", "ẞ", "ſ", "K", "ı",
        "α", "Ж", "«", "»", "€", "\xC3", "\xE2\x80", "\xFF", "\x80", "\xC9", "\x90", "\x82", "\xE9", "\xA0"};
    std::string out;
    const int pieces = std::uniform_int_distribution<int>(0, 12)(random_);
    for (int i = 0; i < pieces; ++i) {
      const bool other = !ascii_only_ && std::uniform_int_distribution<int>(0, 2)(random_) == 0;
      const auto& from = other ? other_pieces : ascii_pieces;
      out += from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random_)];
    }
    return out + "\n";
  }
  std::mt19937 random_;
  bool ascii_only_;
};

const Choice every_choice[] = {Choice::sentence, Choice::proper, Choice::lower, Choice::upper};
const std::string dictionary = "Québec\nMacDonald\nDE\nÉcole\nNWT\n";

TEST(EncodingProperties, PureAsciiConvertsAsInAscii) {
  const std::string text = TextGenerator(7, true).text(1500);
  for (Rules rules : {Rules::classic(), Rules::modern()}) {
    for (Choice choice : every_choice) {
      const std::string ascii = convert({choice, "ascii", dictionary, rules}, text);
      for (const char* name : every_encoding)
        EXPECT_EQ(convert({choice, name, dictionary, rules}, text), ascii) << name << " " << static_cast<int>(choice);
    }
  }
}

// The positions of the bytes of `text` that are no character in UTF-8.
std::vector<std::size_t> not_characters(const std::string& text) {
  const Encoding utf8 = encoding("utf-8");
  const CharacterSet& set = utf8.characters();
  std::vector<std::size_t> at;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const CharacterSet::Decoded d = set.decode(p + i, text.size() - i);
    if (d.unit >= not_a_character) at.push_back(i);
    i += d.length;
  }
  return at;
}

TEST(EncodingProperties, LengthsKeptBytesThatAreNoCharacterKeptAndEveryBufferSizeAlike) {
  const std::string text = TextGenerator(11, false).text(800);
  const std::vector<std::size_t> malformed = not_characters(text);
  ASSERT_FALSE(malformed.empty());
  for (Rules rules : {Rules::classic(), Rules::modern()}) {
    for (Choice choice : every_choice) {
      for (const char* name : every_encoding) {
        const std::string out = convert({choice, name, dictionary, rules}, text);
        ASSERT_EQ(out.size(), text.size()) << name;
        // Line by line the lengths are kept too: the line ends stand where they stood.
        for (std::size_t i = 0; i < text.size(); ++i) {
          if (text[i] == '\n' || text[i] == '\r') {
            ASSERT_EQ(out[i], text[i]) << name << " at " << i;
          }
        }
        if (std::string(name) == "utf-8") {
          for (std::size_t at : malformed) ASSERT_EQ(out[at], text[at]) << "at " << at;
        }
        for (std::size_t size : {1, 2, 3, 7, 64})
          ASSERT_EQ(convert({choice, name, dictionary, rules, size}, text), out)
              << name << " " << static_cast<int>(choice) << " buffer " << size;
      }
    }
  }
}

// `text` with `convert(bytes, length)` applied to each of its lines in
// turn, a line ending after its line feed (the last one perhaps without).
template <typename Convert>
std::string line_by_line(const std::string& text, Convert convert) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t feed = text.find('\n', at);
    const std::size_t end = feed == std::string::npos ? text.size() : feed + 1;
    std::string line = text.substr(at, end - at);
    convert(line.data(), line.size());
    out += line;
    at = end;
  }
  return out;
}

// Sentence case over a whole run in `held`, against the same text line by
// line: the same bytes, and the same state after them.
void expect_sentence_run_equals_lines(const Encoding& held, const std::string& text, Rules rules,
                                      const std::string& label) {
  std::string run = text;
  SentenceState run_state;
  SentenceCharacters(held.characters()).convert_run(run.data(), run.size(), run_state, rules);
  SentenceState line_state;
  SentenceCharacters one_by_one(held.characters());
  const std::string by_line = line_by_line(
      text, [&](char* line, std::size_t length) { one_by_one.convert_line(line, length, line_state, rules); });
  EXPECT_EQ(run, by_line) << label;
  EXPECT_EQ(run_state.times != 0, line_state.times != 0) << label;
}

// The runs take the ASCII fast paths over the character image; a line on
// its own takes the plain ASCII algorithm over it: the two agree.
TEST(EncodingProperties, RunsEqualThePlainAlgorithmLineByLine) {
  const std::string text = TextGenerator(13, false).text(800);
  NounDictionary noun;
  noun.load(dictionary);
  for (Rules rules : {Rules::classic(), Rules::modern()})
    for (const char* name : every_encoding) {
      const Encoding held = encoding(name);
      const CharacterSet& set = held.characters();
      FoldedNouns folded;
      folded.load(noun, set);

      std::string run = text;
      ProperCase fast(noun, rules);
      ProperCharacters(set, fast, folded, rules).convert_run(run.data(), run.size());
      ProperCase plain(noun, rules);
      ProperCharacters step_by_step(set, plain, folded, rules);
      const std::string by_line = line_by_line(
          text, [&](char* line, std::size_t length) { step_by_step.convert_line_step_by_step(line, length); });
      EXPECT_EQ(run, by_line) << "proper " << name;

      std::string sentence_run = text;
      SentenceState run_state;
      SentenceCharacters(set).convert_run(sentence_run.data(), sentence_run.size(), run_state, rules);
      SentenceState line_state;
      SentenceCharacters lines(set);
      const std::string sentence_lines = line_by_line(
          text, [&](char* line, std::size_t length) { lines.convert_line(line, length, line_state, rules); });
      EXPECT_EQ(sentence_run, sentence_lines) << "sentence " << name;
      EXPECT_EQ(run_state.times != 0, line_state.times != 0);
    }
}

// With a dictionary of ASCII, and on every vector path, a code page's run
// puts its letters back by the word rules instead of rewriting its words.
TEST(EncodingProperties, CodePageRunsWithAnAsciiDictionaryEqualThePlainAlgorithm) {
  std::string text = TextGenerator(19, false).text(800);
  // Carriage returns only before line feeds, as most files have them, and
  // in a few lines of their own.
  for (std::size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at + 1))
    if (text[at + 1] != '\n') text[at] = ' ';
  const std::string crlf = "12a\r\nMC\xC9 \xC9T\xC9\r\n";
  NounDictionary noun;
  noun.load("MacDonald\nDE\nNWT\nTx\nAbc\n");
  for (Rules rules : {Rules::classic(), Rules::modern()})
    for (const char* name : {"latin-1", "cp1252", "cp437", "cp863"}) {
      const Encoding held = encoding(name);
      const CharacterSet& set = held.characters();
      FoldedNouns folded;
      folded.load(noun, set);
      ProperCase plain(noun, rules);
      ProperCharacters step_by_step(set, plain, folded, rules);
      for (const std::string& input : {text, crlf + text + crlf}) {
        const std::string by_line = line_by_line(
            input, [&](char* line, std::size_t length) { step_by_step.convert_line_step_by_step(line, length); });
        for (VectorPath path : {VectorPath::portable, VectorPath::sse2, VectorPath::avx2}) {
          if (!CodePageProper::use_path(path)) continue;
          std::string run = input;
          ProperCase fast(noun, rules);
          ProperCharacters(set, fast, folded, rules).convert_run(run.data(), run.size());
          EXPECT_EQ(run, by_line) << "proper " << name << " on the " << name_of(path) << " path";
        }
        CodePageProper::use_best_path();
      }
    }
}

// Sentence case converts a long run piece by piece, whole lines each, and a
// line longer than a piece as one: the same as line by line.
TEST(EncodingProperties, LongSentenceRunsEqualThePlainAlgorithmLineByLine) {
  TextGenerator generator(17, false);
  std::string long_line = generator.text(3000);
  for (char& c : long_line)
    if (c == '\n') c = ' ';
  const std::string text = generator.text(2000) + long_line + "\n" + generator.text(2000);
  for (Rules rules : {Rules::classic(), Rules::modern()})
    for (const char* name : every_encoding) {
      expect_sentence_run_equals_lines(encoding(name), text, rules, name);
    }
}

// A run writes a token's characters as it reads them and gives up, for
// the general way, on a token that turns out to be another kind: an entry
// of the dictionary, a character the tables do not hold (U+0345, €), a
// sequence cut short, a unit letter. Each of these comes out as the plain
// algorithm gives it, in a run of its own and among others.
TEST(EncodingProperties, RunsEqualThePlainAlgorithmOnTokensGivenUpHalfWay) {
  const std::vector<std::string> lines = {
      "ÉCOLE école Écoles\n",   "GARCÍA\xCD\x85 \xCD\x85" "a A\xCD\x85\n", "ÉTÉ€ é€x\n",
      "CAFÉ\xC3\n",             "mcélan MCÉLAN Mcé MCÉ\n",               "d’É l’é O’ÉCOLE l'É\n",
      "12É 12é 3ÉCOLE\n",       "ÉCOLE\r\n",                             "\rÉCOLE \r\xC3\x89\n",
      "québec QUÉBEC-ÉCOLE\n", "ǅemal ǄEMAL ǆ\n",                       "ſun SUN ſ\n"};
  std::string text;
  for (const std::string& line : lines) text += line;
  NounDictionary noun;
  noun.load("Québec\nÉcole\nSun\nMcÉlan\n");
  for (Rules rules : {Rules::classic(), Rules::modern()})
    for (const char* name : every_encoding) {
      const Encoding held = encoding(name);
      const CharacterSet& set = held.characters();
      FoldedNouns folded;
      folded.load(noun, set);
      ProperCase plain(noun, rules);
      ProperCharacters line_by_line(set, plain, folded, rules);
      std::string by_line;
      for (const std::string& line : lines) {
        std::string copy = line;
        line_by_line.convert_line_step_by_step(copy.data(), copy.size());
        by_line += copy;
        std::string alone = line;
        ProperCase fast(noun, rules);
        ProperCharacters(set, fast, folded, rules).convert_run(alone.data(), alone.size());
        EXPECT_EQ(alone, copy) << name << " " << line;
      }
      std::string run = text;
      ProperCase fast(noun, rules);
      ProperCharacters(set, fast, folded, rules).convert_run(run.data(), run.size());
      EXPECT_EQ(run, by_line) << name;
    }
}

// In UTF-8 a run of lines mostly without a character of more than one
// byte is converted in place, the few lines that hold one set aside and
// converted over their image: a byte that is no character before such a
// character on its line, and the last line without its line feed, come
// out as the plain algorithm gives them.
TEST(EncodingProperties, RunsWithFewLinesOfLongerCharactersEqualThePlainAlgorithm) {
  TextGenerator ascii(17, true);
  std::string text;
  for (const char* other : {"caf\xE9 QU\xC9" "BEC \xC9" "COLE-\xC3\x89" "COLE mcélan\n", "l’é O’BRIEN d'\xE9t\xE9\n",
                            "\xE9\xC3 ÉTÉ\r\n", "\xFF GARCÍA"}) {
    text += ascii.text(30) + "caf\xE9 \xE9t\xE9\n" + ascii.text(30) + other;
    NounDictionary noun;
    noun.load("Québec\nÉcole\nMcÉlan\n");
    const Encoding held = encoding("utf-8");
    FoldedNouns folded;
    folded.load(noun, held.characters());
    for (Rules rules : {Rules::classic(), Rules::modern()}) {
      ProperCase plain(noun, rules);
      ProperCharacters step_by_step(held.characters(), plain, folded, rules);
      const std::string by_line = line_by_line(
          text, [&](char* line, std::size_t length) { step_by_step.convert_line_step_by_step(line, length); });
      std::string run = text;
      ProperCase fast(noun, rules);
      ProperCharacters(held.characters(), fast, folded, rules).convert_run(run.data(), run.size());
      EXPECT_EQ(run, by_line) << other;
    }
    text += "\n";
  }
}

// Proper case in UTF-8 converts a run as its own image, each letter
// standing as bytes 'x': what the image reads otherwise than the
// characters is set right after. A code that is also a word with a longer
// character within its reach (a digit five characters on, or five bytes
// on), a lone letter after an apostrophe, a unit letter, a line with a
// bare carriage return, bytes that are no character; at every place in a
// vector step, on every vector path, with the steps and without: the same
// as line by line.
TEST(EncodingProperties, ProperRunsAsTheirOwnImageEqualThePlainAlgorithm) {
  const std::string lines[] = {
      "rue de l’église, dover de é1234, de ’12345 de é12345 de éé 5\n",
      "AL ’35203 al éé5 al é 35203 la côte, LA CÔTE 12345 ms’12345\n",
      "as é12345 AS ÉÉ9 as ’1 ms é\\12345\n",
      "l’é d’à l'É ’é o’é 'é l’é’s\n",
      "12é 4É 12éé 1é2 a12é 7’é d’12é ’4é\n",
      "’de é12345 l’al é 35203 ’ms éé5 de 1é234 al 1é2345\n",
      "12é\r3 de\ré5\n",
      "é\rde 12345 de\ré12345\n",
      "mcé MCÉTÉ Mcé ǆemal Ǆ\n",
      // A bare carriage return in a line of ASCII alone, which stays in the
      // run; bytes that are no character, alone and side by side.
      "de\r12345 al\rms 12345\n",
      "caf\xE9 na\xEFve \xC3 \xE9\xE9 r\xC3\xA9sum\xE9 \xE2\x80 \x80\xC3\xA9\n",
      // Cased characters that are no letters (Ⓚ, ͅ) take a case only in a
      // token with a letter from 128 up, also after a letter of the word rules.
      "lⓀé ſ Ⓚa ÉⓀ \xCD\x85é ſⓀ\n",
  };
  std::string text;
  for (std::size_t shift = 0; shift < 36; ++shift)
    for (const std::string& line : lines) text += std::string(shift, ' ') + line;
  const Encoding held = encoding("utf-8");
  for (const char* entries : {"AAA\n", "Ms\nQuébec\n"}) {
    NounDictionary noun;
    noun.load(entries);
    FoldedNouns folded;
    folded.load(noun, held.characters());
    for (Rules rules : {Rules::classic(), Rules::modern()}) {
      ProperCase plain(noun, rules);
      ProperCharacters step_by_step(held.characters(), plain, folded, rules);
      const std::string by_line = line_by_line(
          text, [&](char* line, std::size_t length) { step_by_step.convert_line_step_by_step(line, length); });
      for (VectorPath path : {VectorPath::portable, VectorPath::sse2, VectorPath::avx2}) {
        if (!ProperCase::use_vector_path(path)) continue;
        for (bool steps : {false, true}) {
          ProperCharacters::use_pair_steps(steps);
          std::string run = text;
          ProperCase fast(noun, rules);
          ProperCharacters(held.characters(), fast, folded, rules).convert_run(run.data(), run.size());
          EXPECT_EQ(run, by_line) << entries << name_of(path) << (steps ? " with the steps" : "");
        }
      }
      ProperCase::use_best_vector_path();
      ProperCharacters::use_pair_steps(true);
    }
  }
}

// The accented letters that the runs take in vector steps, at every place
// in a step: at a sentence's start, after a lead byte that begins no
// character, after "i’", beside letters whose other form is written
// otherwise (ß, ÿ, µ), and in a run whose pieces are dense with them and
// sparse by turns: the same as line by line.
TEST(EncodingProperties, AccentedLettersInRunsEqualThePlainAlgorithmLineByLine) {
  const std::string utf8_lines[] = {
      "\xC3\xA9t\xC3\xA9 \xC3\x89T\xC3\x89. \xC3\xA0 la f\xC3\xAAte! \xC3\xA9" "cole? \xC3\x80 \xC3\x89\n",
      "x\xC3\xC3\xA9 \xC3\xC3\x89. \xC3\xC3\xA0\xC3 \xC3\n",
      "i\xE2\x80\x99\xC3\xA9 i\xE2\x80\x99m \xC3\xA9. i\xE2\x80\x99" "d\xC3\xA9 \xC3\x89i\xE2\x80\x99ll\n",
      "stra\xC3\x9F" "e. \xC3\xBF\xC3\xBF. \xC2\xB5\xC3\xA9. \xC3\x9F\xC3\x89 \xC3\xBFI\n",
  };
  const std::string cp1252_lines[] = {
      "\xE9t\xE9 \xC9T\xC9. \xE0 la f\xEAte! \xE9" "cole? \xC0 \xC9 \xDF\xFF\x9F\x8A\x9A. \xB5\xE9\n",
  };
  for (const auto& [name, lines] :
       {std::pair{"utf-8", std::vector<std::string>(std::begin(utf8_lines), std::end(utf8_lines))},
        std::pair{"cp1252", std::vector<std::string>(std::begin(cp1252_lines), std::end(cp1252_lines))}}) {
    std::string dense, sparse;
    for (int line = 0; line < 200; ++line) sparse += std::string(200, 'a') + " b. \n";
    for (std::size_t shift = 0; shift < 40; ++shift)
      for (const std::string& line : lines) dense += std::string(shift, ' ') + line;
    std::string text;
    for (int turn = 0; turn < 24; ++turn) text += turn % 3 == 0 ? dense : sparse;
    const Encoding held = encoding(name);
    for (Rules rules : {Rules::classic(), Rules::modern()}) expect_sentence_run_equals_lines(held, text, rules, name);
  }
}

// A code page's run keeps its bytes from 128 up where they stand while the
// ASCII run converts it, then puts them in case by the bytes before them:
// the run's start, a blank, an apostrophe, "Mc" and a c elsewhere, digits
// (a unit letter with the modern rules), another such byte; letters that
// bit 0x20 pairs and others, and bytes that are no letters; at every place
// in a step, in the last bytes of a run, on every vector path: the same as
// line by line; among many lines of ASCII too, where the steps with such
// bytes are few.
TEST(EncodingProperties, CodePageLettersTakeTheirCaseByTheirNeighboursAtEveryPlaceInAStep) {
  // In cp1252 É and é are paired, Š, Ÿ, ß and µ not, and «, » and ’ are
  // no letters; in cp437 é and É are not paired.
  const std::string line =
      "\xC9t\xE9 \xE9T\xC9 l'\xE9 d'\xC9\xC9 Mc\xE9 MC\xC9 mc\xE9z amc\xE9 c\xE9 12\xE9 12\xC9z 3\xDF \x8A\x9A\x9F\xFF "
      "\xAB\xE9\xBB \x92\xC9\x92 \x82\x90 \x90\x82. \xB5\xE9\n";
  const std::string ascii_lines = "the cat sat on the mat, mc and 12 o'clock\n" + std::string(300, 'a') + "\n";
  NounDictionary noun;
  noun.load("MacDonald\nTx\n");
  for (Rules rules : {Rules::classic(), Rules::modern()})
    for (const char* name : {"cp1252", "cp437"}) {
      const Encoding held = encoding(name);
      const CharacterSet& set = held.characters();
      FoldedNouns folded;
      folded.load(noun, set);
      ProperCase plain(noun, rules);
      ProperCharacters step_by_step(set, plain, folded, rules);
      auto by_line = [&](const std::string& text) {
        return line_by_line(
            text, [&](char* at, std::size_t length) { step_by_step.convert_line_step_by_step(at, length); });
      };
      for (const std::string& between : {std::string(), ascii_lines}) {
        std::string whole;
        for (std::size_t shift = 0; shift < 40; ++shift) {
          const std::string input = std::string(shift, ' ') + line + between;
          whole += input;
          for (VectorPath path : {VectorPath::portable, VectorPath::sse2, VectorPath::avx2}) {
            if (!CodePageProper::use_path(path)) continue;
            for (const std::string& in : {input, whole}) {
              std::string run = in;
              ProperCase fast(noun, rules);
              ProperCharacters(set, fast, folded, rules).convert_run(run.data(), run.size());
              EXPECT_EQ(run, by_line(in)) << name << " on the " << name_of(path) << " path, shifted " << shift;
            }
          }
          CodePageProper::use_best_path();
        }
      }
      // A run that ends at such a letter, which the byte after it would
      // tell otherwise, at each place about a block's edge; a letter that
      // bit 0x20 does not pair there too, in the block the run's end cuts.
      for (const char* end : {"l'\xE9", "Mc\xE9", "d'\xC9\xC9", "12\xE9", "Mc\x9A", "l'\x8A", "12\x9F"})
        for (std::size_t shift = 56; shift < 72; ++shift) {
          const std::string input = std::string(shift, 'a') + " " + end;
          std::string run = input;
          ProperCase fast(noun, rules);
          ProperCharacters(set, fast, folded, rules).convert_run(run.data(), run.size());
          EXPECT_EQ(run, by_line(input)) << name << ", shifted " << shift;
        }
    }
}

// The typographic apostrophe at every place of a block of 64 bytes and
// across its edge, after an i and not, doubled, cut short, and as the
// run's last bytes: sentence case of the run as line by line.
TEST(EncodingProperties, TypographicApostrophesInSentenceRunsEqualThePlainAlgorithm) {
  const std::string apostrophe = "\xE2\x80\x99";
  const std::string words = apostrophe + "tis. l" + apostrophe + "\xC3\xA9t\xC3\xA9 i" + apostrophe + "m I" +
                            apostrophe + "d. " + apostrophe + apostrophe + " x\xE2\x80. i" + apostrophe + "\n";
  std::string text;
  for (std::size_t shift = 0; shift < 70; ++shift) text += std::string(shift, 'a') + words;
  const Encoding held = encoding("utf-8");
  for (const std::string& input : {text + "end i" + apostrophe, text + "end \xE2\x80"})
    for (Rules rules : {Rules::classic(), Rules::modern()}) expect_sentence_run_equals_lines(held, input, rules, "");
}

// In UTF-8 the runs pass over the text by steps of 128 bytes, and a step
// whose bytes from 128 up are all followed by ASCII holds no character of
// more than a byte: a character at a sentence's start whose first byte
// ends a step of ASCII and whose other bytes begin the next, at every place
// across the edge, beside bytes that begin no character, the same as line
// by line.
TEST(EncodingProperties, CharactersAcrossTheEdgeOfAStepInSentenceRunsEqualThePlainAlgorithm) {
  const std::string characters[] = {"\xC3\xA9", "\xCE\xB1", "\xE2\x80\x99", "\xF0\x9D\x90\x80", "\xE9"};
  std::string text;
  for (std::size_t edge = 124; edge < 132; ++edge)
    for (const std::string& c : characters) {
      // The character's first byte at `edge` from the start of a step.
      const std::size_t pad = (edge - (text.size() + 2) % 128 + 128) % 128;
      text += std::string(pad, 'a') + ". " + c + "b \xE9 \xEF" "c.\n";
    }
  const Encoding held = encoding("utf-8");
  for (Rules rules : {Rules::classic(), Rules::modern()}) expect_sentence_run_equals_lines(held, text, rules, "");
}

}  // namespace
}  // namespace vorbix
