// Proper case through a line in pieces: the bytes of converting the line
// whole, whatever the pieces, in a window that stays small unless the line
// holds a carriage return inside a word.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "convert/noun_dictionary.h"
#include "convert/proper_case.h"
#include "convert/proper_stream.h"

namespace vorbix {
namespace {

using namespace std::string_view_literals;

// Entries of one to twelve bytes, "Al" among them for the codes that are
// also words, and an empty one.
constexpr std::string_view nouns = "\nAl\nMc\nK1a\ndeGrazia\nIn\nMcAllisterSons\nTX\nabcDEFgh\n"sv;

// Lines of the tokens the rules single out, long ones among them, with
// separators, ZIP code digits at every distance and line-end bytes inside
// and between words.
class RandomLine {
 public:
  explicit RandomLine(std::uint32_t seed) : random_(seed) {}

  std::string next() {
    std::string line;
    for (std::size_t n = below(16); n > 0; --n) line += token() + separator();
    static constexpr std::string_view ends[] = {"\n", "\r\n", "", "\r", "\r\r\n"};
    return line + std::string(ends[below(std::size(ends))]);
  }

  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

 private:
  std::string token() {
    static constexpr std::string_view words[] = {
        "al", "ms", "la", "de", "as", "tx", "in", "nwt", "k1a", "0b1", "mc", "mcdonald", "s", "m", "degrazia",
        "mcallistersons", "abcdefgh", "35203", "9", "12a", "4b", "m5v3l9", "iii", "qc", "tx\r", "al\rms", "va\r\rx",
        "x\ry", "\r", "o", "\xe9t\xe9", "\t", std::string_view("n\0", 2)};
    std::string word;
    switch (below(8)) {
      case 0: word = long_word("abcmM\r", 6 + below(60)); break;  // long, now and then with a line end
      case 1: word = std::string(1 + below(40), '7') + (below(2) ? "a" : "ab"); break;  // a unit number
      case 2: word = "mc" + long_word("xyzXYZ", 5 + below(30)); break;
      default: word = words[below(std::size(words))];
    }
    for (char& c : word) {
      if (below(3) == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return word;
  }

  std::string long_word(std::string_view alphabet, std::size_t length) {
    std::string word;
    for (std::size_t i = 0; i < length; ++i) {
      char c = alphabet[below(alphabet.size())];
      if (c == '\r' && below(8) != 0) c = 'q';  // rare, so that most long words stream
      word += c;
    }
    return word;
  }

  std::string separator() {
    static constexpr std::string_view between[] = {" ", "  ", "   ", "    ", ".", "'", ",", "-", "/", ", ",
                                                   "\r", "' ", "1", " 1", "  12345", "   9"};
    return std::string(between[below(std::size(between))]);
  }

  std::mt19937 random_;
};

// The line in pieces of random sizes, mostly small, at times single bytes.
std::string streamed(ProperStream& stream, RandomLine& random, std::string_view line, std::size_t& most_held) {
  std::string out;
  stream.begin();
  const std::size_t largest = random.below(4) == 0 ? 1 : 1 + random.below(24);
  while (!line.empty()) {
    const std::size_t n = std::min(line.size(), 1 + random.below(largest));
    stream.piece(line.data(), n, out);
    line.remove_prefix(n);
    most_held = std::max(most_held, stream.held());
  }
  stream.end(out);
  return out;
}

TEST(ProperStream, GivesTheBytesOfTheWholeLine) {
  NounDictionary noun;
  noun.load(nouns);
  for (const Rules& rules : {Rules::classic(), Rules::modern()}) {
    ProperCase whole(noun, rules);
    ProperCase rules_for_stream(noun, rules);
    ProperStream stream(rules_for_stream, noun, rules);
    RandomLine random(rules == Rules::classic() ? 7 : 8);
    for (int round = 0; round < 20000; ++round) {
      const std::string line = random.next();
      std::string expected = line;
      whole.convert(expected);
      std::size_t most_held = 0;
      const std::string got = streamed(stream, random, line, most_held);
      ASSERT_EQ(got, expected) << (rules == Rules::classic() ? "classic" : "modern") << " rules, from \"" << line
                               << "\"";
    }
  }
}

// Unless a word with a line-end byte inside takes a shorter form, the
// window holds at most a word that may still take a form and the bytes
// after it that a ZIP code may stand in, however long the line and its
// words.
TEST(ProperStream, HoldsLittleOfALongLine) {
  NounDictionary noun;
  noun.load(nouns);
  const std::size_t longest_entry = std::string_view("McAllisterSons").size();
  for (const Rules& rules : {Rules::classic(), Rules::modern()}) {
    ProperCase proper(noun, rules);
    ProperStream stream(proper, noun, rules);
    std::string line;
    for (int i = 0; i < 2000; ++i) line += "mary ann mcallistersons, al  35203 k1a ms. o'brien 12a ";
    line += std::string(100000, 'b') + " " + std::string(100000, '4') + "b " + "mc" + std::string(5000, 'D') + " ";
    line += "smith\r" + std::string(100000, 'C');  // a stem that keeps its own form
    line += "\r\n";
    std::string expected = line;
    proper.convert(expected);

    RandomLine random(1);
    std::size_t most_held = 0;
    EXPECT_TRUE(streamed(stream, random, line, most_held) == expected);
    EXPECT_LE(most_held, longest_entry + 8);
  }
}

}  // namespace
}  // namespace vorbix
