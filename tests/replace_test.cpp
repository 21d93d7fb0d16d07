#include "convert/replace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>

namespace vorbix {
namespace {

using namespace std::string_literals;

struct ReplaceCase {
  const char* name;
  std::string line;
  std::string search;
  std::string replacement;
  std::string expected;
};

const ReplaceCase replace_cases[] = {
    {"case is distinguished", "The theory\n", "the", "a", "The aory\n"},
    {"no overlap, even count", "aaaa\n", "aa", "b", "bb\n"},
    {"no overlap, odd count", "aaa\n", "aa", "b", "ba\n"},
    {"replacement holding the search string", "banana\n", "a", "aa", "baanaanaa\n"},
    {"both ends of the line", "xax", "x", "y", "yay"},
    {"swapped neighbours do not cascade", "abab\n", "ab", "ba", "baba\n"},
    {"empty replacement deletes", "a b c\n", " ", "", "abc\n"},
    {"trailing blank in the search string", "cat cats\n", "cat ", "dog ", "dog cats\n"},
    {"whole line is one occurrence", "word", "word", "", ""},
    {"no occurrence", "nothing here\n", "xyz", "abc", "nothing here\n"},
    {"line end stays", "the\r\n", "the", "a", "a\r\n"},
    {"empty search leaves the line", "abc\n", "", "x", "abc\n"},
    {"NUL is an ordinary byte", "x\0the\0y\n"s, "the", "a", "x\0a\0y\n"s},
    {"occurrence beyond any read limit", std::string(5000, '-') + "the\n", "the", "these",
     std::string(5000, '-') + "these\n"},
    {"very long growth", std::string(3000, 'a') + "\n", "a", std::string(100, 'b'),
     std::string(300000, 'b') + "\n"},
    {"line that shrinks after one that grew", "the other\n", "the", "", " or\n"},
};

// One work buffer for every case, as the pass keeps it from line to line:
// whatever a longer line left in it must not show in the next.
TEST(Replace, ReplacesEveryOccurrenceLeftToRight) {
  std::string temp;
  for (const ReplaceCase& c : replace_cases) {
    SCOPED_TRACE(c.name);
    std::string line = c.line;
    vorbix::replace(line, c.search, c.replacement, temp);
    EXPECT_EQ(line, c.expected);
  }
}

// The steps of the algorithm as plainly as they can be written, to hold the
// fast search to on lines where every block boundary and overlap occurs.
std::string replaced_plainly(const std::string& line, const std::string& search,
                             const std::string& replacement) {
  std::string out;
  std::size_t scan = 0;
  for (std::size_t at; (at = line.find(search, scan)) != std::string::npos; scan = at + search.size())
    out += line.substr(scan, at - scan) + replacement;
  return out + line.substr(scan);
}

// Texts long enough to be searched and copied in blocks, with replacements
// shorter and longer than the blocks, and search strings that are pieces of
// the text itself, so that long ones occur too. Every other text is
// searched where it lies in a heap block of its own size, so that a read
// past its end shows in the sanitizer build.
TEST(Replace, AgreesWithThePlainAlgorithmOnRandomLines) {
  std::mt19937 random(7);
  auto text = [&](std::size_t most) {
    std::string s(std::uniform_int_distribution<std::size_t>(0, most)(random), ' ');
    for (char& c : s) c = "aab\n"[std::uniform_int_distribution<int>(0, 3)(random)];
    return s;
  };
  std::string temp;
  for (int n = 0; n < 20000; ++n) {
    std::string line = text(n % 2 ? 90 : 400);
    std::string search = text(5), replacement = text(n % 3 ? 6 : 40);
    if (n % 4 == 0 && line.size() > 1) {
      std::size_t at = random() % (line.size() - 1);
      search = line.substr(at, 1 + random() % std::min<std::size_t>(20, line.size() - at - 1));
    }
    if (search.empty()) continue;
    std::string expected = replaced_plainly(line, search, replacement);
    if (n % 2 == 0) {
      auto exact = std::make_unique<char[]>(line.size());
      std::copy(line.begin(), line.end(), exact.get());
      std::optional<std::string_view> replaced =
          replace_into({exact.get(), line.size()}, search, replacement, temp);
      line = replaced ? std::string(*replaced) : line;
    } else {
      vorbix::replace(line, search, replacement, temp);
    }
    ASSERT_EQ(line, expected) << "search \"" << search << "\" replacement \"" << replacement << "\"";
  }
}

}  // namespace
}  // namespace vorbix
