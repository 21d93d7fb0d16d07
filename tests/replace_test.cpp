#include "convert/replace.h"
#include "convert/replace_fast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>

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

// The fast rewrite on every instruction set this build has, held to the
// plain algorithm. A set the build or the processor lacks is skipped, and
// says so.
class ReplaceFast : public testing::TestWithParam<ReplacePath> {
 protected:
  // The fast rewrite of `text`, which lies in a heap block of its own size,
  // so that a read past its end shows in the sanitizer build.
  std::string replaced_fast(std::string_view text, std::string_view search,
                            std::string_view replacement) {
    auto exact = std::make_unique<char[]>(text.size());
    std::copy(text.begin(), text.end(), exact.get());
    std::optional<std::string_view> replaced;
    if (!replace_into(GetParam(), {exact.get(), text.size()}, search, replacement, room_, replaced))
      ADD_FAILURE() << "path not in this build";
    EXPECT_EQ(replaced.has_value(), occurs(text, search));
    return replaced ? std::string(*replaced) : std::string(text);
  }

  void SetUp() override {
    std::optional<std::string_view> unused;
    if (!replace_into(GetParam(), "", "x", "", room_, unused))
      GTEST_SKIP() << "this build or processor has no " << name_of(GetParam()) << " path";
  }

  // One work buffer for every text, as the pass keeps it.
  ReplaceBuffer room_;
};

TEST_P(ReplaceFast, GivesTheCasesOfThePlainAlgorithm) {
  for (const ReplaceCase& c : replace_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(replaced_fast(c.line, c.search, c.replacement), c.expected);
  }
}

// Texts long enough to be searched and copied in blocks, with replacements
// shorter and longer than the blocks, and search strings that are pieces of
// the text itself, so that long ones occur too.
TEST_P(ReplaceFast, AgreesWithThePlainAlgorithmOnRandomLines) {
  std::mt19937 random(7);
  auto text = [&](std::size_t most) {
    std::string s(std::uniform_int_distribution<std::size_t>(0, most)(random), ' ');
    for (char& c : s) c = "aab\n"[std::uniform_int_distribution<int>(0, 3)(random)];
    return s;
  };
  std::string plain_temp;
  for (int n = 0; n < 20000; ++n) {
    const std::string line = text(n % 2 ? 90 : 400);
    std::string search = text(5), replacement = text(n % 3 ? 6 : 40);
    if (n % 4 == 0 && line.size() > 1) {
      std::size_t at = random() % (line.size() - 1);
      search = line.substr(at, 1 + random() % std::min<std::size_t>(20, line.size() - at - 1));
    }
    if (search.empty()) continue;
    std::string expected = line;
    vorbix::replace(expected, search, replacement, plain_temp);
    ASSERT_EQ(replaced_fast(line, search, replacement), expected)
        << "search \"" << search << "\" replacement \"" << replacement << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, ReplaceFast, testing::Values(ReplacePath::portable, ReplacePath::sse2, ReplacePath::avx2),
                         [](const testing::TestParamInfo<ReplacePath>& path) {
                           return std::string(name_of(path.param));
                         });

}  // namespace
}  // namespace vorbix
