// Lines far longer than the pass's buffer go through the conversions in
// pieces: the bytes and the sentence state must be those of converting
// each line whole, whatever the buffer, the destination and the threads.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "convert/conversions.h"
#include "convert/long_line.h"
#include "convert/pass.h"
#include "support/temp_dir.h"

namespace vorbix {
namespace {

using testing::TempDir;
using testing::read_file;

// A destination that cannot be written again in place, as a pipe: the pass
// must spill a line whose first letter waits for its end.
class NoRandomAccess : public FileIo {
 public:
  off_t rewritable_position(int) override { return -1; }
};

struct Mode {
  const char* name;
  Choice choice;
  Rules rules;
  const char* encoding;
  std::string_view alphabet;  // what the lines are made of
};

const Mode modes[] = {
    {"sentence classic", Choice::sentence, Rules::classic(), "ascii", "aBi. !?  \t\r'\"()x1,"},
    {"sentence modern", Choice::sentence, Rules::modern(), "ascii", "aBi. !?  \t\r'\"()[]mlvedx1."},
    {"replace", Choice::replace, Rules::classic(), "ascii", "ab aab\r"},
    {"replace utf-8", Choice::replace, Rules::classic(), "utf-8", "ab aab\xc3\xa9"},
    {"proper classic", Choice::proper, Rules::classic(), "ascii", "alms  1\r'.,bBc-9"},
    {"proper modern", Choice::proper, Rules::modern(), "ascii", "alms  1\r'.,4bBcM-9"},
};

std::string random_text(std::mt19937& random, std::string_view alphabet, std::size_t lines, std::size_t longest) {
  std::string text;
  for (std::size_t l = 0; l < lines; ++l) {
    const std::size_t length = random() % longest;
    for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    if (l + 1 < lines || random() % 2) text += '\n';
  }
  return text;
}

// For proper case: entries that codes, words and long words match.
const std::string& dictionary_path() {
  static TempDir dir;
  static const std::string path = dir.write("noun.dct", "Al\nMS\nBalms\nmcBallmsbal\n");
  return path;
}

ConversionSettings settings_of(const Mode& mode, std::mt19937& random) {
  ConversionSettings settings;
  if (mode.choice == Choice::proper) settings.dictionary_path = dictionary_path();
  settings.rules = mode.rules;
  settings.encoding = *Encoding::named(mode.encoding);
  static const char* const searches[] = {"a", "ab", "aab", "b a", "aaba"};
  settings.search = searches[random() % 5];
  settings.replacement = random() % 2 ? "XYZ" : "";
  return settings;
}

// Whole lines, one at a time: the bytes the pass must write.
std::string whole_lines(const Mode& mode, const ConversionSettings& settings, std::string_view text,
                        SentenceState& state) {
  auto conversion = make_conversion(mode.choice, settings, state);
  auto& lines = dynamic_cast<LineConversion&>(*conversion);
  EXPECT_TRUE(lines.prepare(system_io()).ok());
  std::string out;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    std::string line(text.substr(0, feed == std::string_view::npos ? text.size() : feed + 1));
    text.remove_prefix(line.size());
    lines.convert_line(line);
    out += line;
  }
  return out;
}

TEST(LongLines, StreamTheBytesOfTheWholeLine) {
  std::mt19937 random(13);
  NoRandomAccess no_random_access;
  for (const Mode& mode : modes) {
    for (int round = 0; round < 60; ++round) {
      const ConversionSettings settings = settings_of(mode, random);
      const std::string text = random_text(random, mode.alphabet, 1 + random() % 4, 400);
      const int times = static_cast<int>(random() % 2);
      SentenceState expected_state{times};
      const std::string expected = whole_lines(mode, settings, text, expected_state);

      const std::size_t buffer = 1 + random() % 24;
      const bool spill = round % 2;
      Threading threading;
      if (round % 3 == 0) threading = Threading{3, 1 + random() % 40, 0};
      TempDir dir;
      SentenceState state{times};
      auto conversion = make_conversion(mode.choice, settings, state);
      PassResult result = run_pass(*conversion, PassFiles{dir.write("in", text), dir.file("out")},
                                   spill ? no_random_access : system_io(), buffer, threading);
      ASSERT_TRUE(result.ok()) << result.describe();
      const std::string got = read_file(dir.file("out"));
      ASSERT_EQ(got, expected) << mode.name << ", buffer " << buffer << (spill ? ", spilled" : "")
                               << ", threads " << threading.threads << ", search \"" << settings.search
                               << "\", from \"" << text << "\"";
      ASSERT_EQ(state.times == 0, expected_state.times == 0) << mode.name << " from \"" << text << "\"";
    }
  }
}

// A block far larger than the pieces the streams are handed at once: the
// pieces meet inside the block, anywhere in a line.
TEST(LongLines, StreamInPiecesSmallerThanTheBlock) {
  std::mt19937 random(29);
  for (const Mode& mode : modes) {
    const ConversionSettings settings = settings_of(mode, random);
    const std::string text = random_text(random, mode.alphabet, 3, 5 * LongLine::most_at_once);
    SentenceState expected_state{1};
    const std::string expected = whole_lines(mode, settings, text, expected_state);

    TempDir dir;
    SentenceState state{1};
    auto conversion = make_conversion(mode.choice, settings, state);
    const std::size_t buffer = 2 * LongLine::most_at_once + 1 + random() % 4096;
    PassResult result = run_pass(*conversion, PassFiles{dir.write("in", text), dir.file("out")}, system_io(), buffer);
    ASSERT_TRUE(result.ok()) << result.describe();
    EXPECT_TRUE(read_file(dir.file("out")) == expected) << mode.name << ", buffer " << buffer;
    EXPECT_EQ(state.times == 0, expected_state.times == 0) << mode.name;
  }
}

}  // namespace
}  // namespace vorbix
