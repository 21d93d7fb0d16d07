// The vector steps of lower and upper case on every path: in UTF-8 what
// they may change is read from the case tables, and on accented text, at
// every offset from a step's edge, they give the bytes of the plain
// mapping of one character at a time; in a code page every byte maps by
// its table.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "convert/encoding.h"
#include "convert/pair_case.h"
#include "fuzz/fuzz_targets.h"

namespace vorbix {

namespace {

// The truth that the block-wise ways are held to, as the fuzz target has it.
using fuzz::detail::each_character_in_case;

TEST(PairCase, WhatTheStepsMayChangeComesFromTheTables) {
  const Encoding utf8 = *Encoding::named("utf-8");
  const CharacterSet& set = utf8.characters();
  for (bool upper : {false, true}) {
    auto mapping = [&](Unit u) { return upper ? set.upper(u) : set.lower(u); };
    const PairCase pairs = pair_case(mapping, upper);
    ASSERT_TRUE(pairs.usable);
    // Every character of the lead as the steps take it, against its mapping.
    for (unsigned second = 0x80; second < 0xC0; ++second) {
      const Unit u = ((pairs.lead & 0x1Fu) << 6) | (second & 0x3Fu);
      const bool elsewhere = second == pairs.elsewhere[0] || second == pairs.elsewhere[1];
      const bool flipped = !elsewhere && second >= pairs.first && second < pairs.first + pairs.count &&
                           second != pairs.kept[0] && second != pairs.kept[1];
      if (!elsewhere) {
        EXPECT_EQ(static_cast<unsigned>(mapping(u)), static_cast<unsigned>(flipped ? u ^ 0x20 : u))
            << std::hex << "U+" << static_cast<unsigned>(u);
      }
    }
    // The typographic apostrophe's prefix: General Punctuation keeps its form.
    EXPECT_TRUE(pairs.has_prefix);
  }
  // ÿ's capital Ÿ has another lead: its steps go the plain way.
  const PairCase upper = pair_case([&](Unit u) { return set.upper(u); }, true);
  EXPECT_TRUE(upper.elsewhere[0] == 0xBF || upper.elsewhere[1] == 0xBF);
  // A mapping the steps cannot describe is not taken at all, and a prefix
  // with a character that changes is not left alone.
  auto odd = [&](Unit u) { return u == 0xC1 || u == 0xC5 || u == 0xC9 || u == 0x2010 ? u + 1 : set.lower(u); };
  EXPECT_FALSE(pair_case(odd, false).usable);
  EXPECT_FALSE(pair_case([&](Unit u) { return u == 0x2010 ? u + 1 : set.lower(u); }, false).has_prefix);
}

class CaseStepsOnPath : public ::testing::TestWithParam<VectorPath> {
 protected:
  void SetUp() override {
    if (!use_case_path(GetParam())) GTEST_SKIP() << "not available here";
  }
  void TearDown() override { use_best_case_path(); }
};

TEST_P(CaseStepsOnPath, EqualTheCharacterWiseMappingFromEveryOffset) {
  const Encoding utf8 = *Encoding::named("utf-8");
  const CharacterSet& set = utf8.characters();
  // Mostly pairs of lead 0xC3 and ASCII, now and then what the steps refuse
  // and the bytes of an 8-bit code page that begin no character (é and ï
  // of Latin-1, a lead of four bytes, one that is never a lead).
  const std::string pieces[] = {"é", "É", "à", "Ñ", "ß", "×", "÷", "ÿ", "Ÿ", "’", "a", "Z", " ", "\n", "q",
                                "\xC3", "\x80", "\xC3\xC3", "\xC3" "A", "Ω", "\xF0\x9F\x98\x80", "\xE2\x80",
                                "\xE9", "\xEF" "a", "\xF0" "Z", "\xFF" " ", "\xE2" "b"};
  std::mt19937 random(5);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const std::size_t kinds = round % 2 ? 15 : std::size(pieces);  // half the texts without a refused byte
    while (text.size() < 150) text += pieces[random() % kinds];
    for (std::size_t offset = 0; offset <= 40; ++offset) {
      const std::string in = text.substr(offset);
      for (bool upper : {false, true}) {
        std::string out = in;
        upper ? set.upper_case(out.data(), out.size()) : set.lower_case(out.data(), out.size());
        ASSERT_EQ(out, each_character_in_case(set, in, upper)) << (upper ? "upper " : "lower ") << in;
      }
    }
  }
}

TEST_P(CaseStepsOnPath, CodePagesMapEveryByteByTheirTable) {
  std::string text;
  std::mt19937 random(3);
  for (int i = 0; i < 1000; ++i) text += static_cast<char>(random() % 256);
  for (const char* name : {"latin-1", "cp1252", "cp437", "cp850", "cp863"}) {
    const Encoding code_page = *Encoding::named(name);
    const CharacterSet& set = code_page.characters();
    for (std::size_t offset = 0; offset < 33; ++offset) {
      const std::string in = text.substr(offset);
      for (bool upper : {false, true}) {
        std::string out = in;
        upper ? set.upper_case(out.data(), out.size()) : set.lower_case(out.data(), out.size());
        ASSERT_EQ(out, each_character_in_case(set, in, upper)) << name << (upper ? " upper" : " lower");
      }
    }
  }
}

// Every length up to a few steps, so that each way of ending a text is
// taken, and the bytes just past the end are left as they were.
TEST_P(CaseStepsOnPath, CodePagesMapEveryLengthAndNothingPastIt) {
  std::string text;
  std::mt19937 random(7);
  for (int i = 0; i < 300; ++i) text += static_cast<char>(random() % 256);
  for (const char* name : {"cp1252", "cp850"}) {
    const Encoding code_page = *Encoding::named(name);
    const CharacterSet& set = code_page.characters();
    for (std::size_t length = 0; length <= 260; ++length)
      for (bool upper : {false, true}) {
        std::string out = text;
        upper ? set.upper_case(out.data(), length) : set.lower_case(out.data(), length);
        ASSERT_EQ(out.substr(0, length), each_character_in_case(set, text.substr(0, length), upper))
            << name << (upper ? " upper " : " lower ") << length;
        ASSERT_EQ(out.substr(length), text.substr(length)) << name << " past " << length;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(VectorPaths, CaseStepsOnPath,
                         ::testing::Values(VectorPath::portable, VectorPath::sse2, VectorPath::avx2, VectorPath::avx512),
                         [](const ::testing::TestParamInfo<VectorPath>& path) { return name_of(path.param); });

}  // namespace
}  // namespace vorbix
