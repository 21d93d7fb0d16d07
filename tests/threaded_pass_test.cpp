// The pass on many threads writes the bytes of the single-thread way, and
// leaves the same sentence state, whatever the threads, the run size and
// the line lengths.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "convert/conversions.h"
#include "convert/pass.h"
#include "support/temp_dir.h"

namespace vorbix {
namespace {

using testing::TempDir;
using testing::read_file;

// Lines of mixed length, sentence ends, names and line ends: some lines
// far longer than the tiny runs used here, some empty, a last line with or
// without its line feed.
std::string random_text(std::mt19937& random, std::size_t lines) {
  static const char* const words[] = {"the", "THE", "mcdonald", "o'brien", "usa", "Dr.", "ny", "end.",
                                      "why?", "so!", "a", "", "\t", "van", "x\xe9y", "12345"};
  static const char* const ends[] = {"\n", "\r\n", ". \n", "! ", "? \r\n", "\n\n"};
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    std::size_t count = random() % 4 == 0 ? random() % 60 : random() % 8;
    for (std::size_t w = 0; w < count; ++w) {
      text += words[random() % std::size(words)];
      text += random() % 5 == 0 ? ". " : " ";
    }
    text += ends[random() % std::size(ends)];
  }
  if (random() % 2) text += "no line end";
  return text;
}

struct Outcome {
  std::string bytes;
  int times;
};

Outcome convert(const TempDir& dir, Choice choice, const ConversionSettings& settings, int times_before,
                const std::string& source, const Threading& threading) {
  SentenceState times{times_before};
  auto conversion = make_conversion(choice, settings, times);
  PassResult result =
      run_pass(*conversion, PassFiles{source, dir.file("out")}, system_io(), default_buffer_size, threading);
  EXPECT_TRUE(result.ok()) << result.describe();
  return {read_file(dir.file("out")), times.times};
}

TEST(ThreadedPass, WritesTheBytesOfOneThread) {
  TempDir dir;
  std::mt19937 random(13);
  ConversionSettings settings;
  settings.dictionary_path = dir.write("noun.dct", "AAA\nMcDonald\nUSA\nvan\n");
  // Every round tries each conversion with one of the ways of cutting the
  // source, in turn, so that the whole table is met over the rounds.
  const Threading ways[] = {{2, 1, 0}, {16, 7, 0}, {3, 64, 0}, {8, 4096, 0}, {16, 1, 0}, {2, 300, 0}};
  std::size_t next_way = 0;
  for (int round = 0; round < 16; ++round) {
    std::string source = dir.write("in", random_text(random, 40 + random() % 200));
    for (Choice choice : {Choice::sentence, Choice::replace, Choice::proper, Choice::lower, Choice::upper}) {
      settings.search = round % 2 ? "the" : "e";
      settings.replacement = round % 3 ? "THESE" : "";
      for (int times_before : {0, 1}) {
        const Threading& way = ways[next_way++ % std::size(ways)];
        Outcome one = convert(dir, choice, settings, times_before, source, Threading{});
        Outcome many = convert(dir, choice, settings, times_before, source, way);
        ASSERT_EQ(many.bytes, one.bytes) << "choice " << static_cast<int>(choice) << ", " << way.threads
                                         << " threads, runs of " << way.run_size << ", round " << round;
        ASSERT_EQ(many.times != 0, one.times != 0) << "sentence state, " << way.threads << " threads";
      }
    }
  }
}

// Every thread's copy of the conversion follows the rules of the run.
TEST(ThreadedPass, TheModernRulesReachEveryThread) {
  TempDir dir;
  ConversionSettings settings;
  settings.dictionary_path.clear();
  settings.rules = Rules::modern();
  std::string text;
  for (int i = 0; i < 3000; ++i) text += i % 2 ? "IT ENDS.\n" : "SO I SAID APT 4B, MONTREAL QC JOHN III\n";
  const std::string source = dir.write("in", text);
  for (Choice choice : {Choice::sentence, Choice::proper}) {
    Outcome one = convert(dir, choice, settings, 0, source, Threading{});
    Outcome many = convert(dir, choice, settings, 0, source, Threading{8, 64, 0});
    EXPECT_EQ(many.bytes, one.bytes);
    EXPECT_NE(one.bytes.find(choice == Choice::sentence ? "So I said" : "4B, Montreal QC John III"),
              std::string::npos);
  }
}

TEST(ThreadedPass, ASearchStringWithALineFeedIsOneStream) {
  TempDir dir;
  ConversionSettings settings;
  settings.search = "a\nb";
  settings.replacement = "-";
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "xa\nbx\n";
  std::string source = dir.write("in", text);
  Outcome one = convert(dir, Choice::replace, settings, 0, source, Threading{});
  Outcome many = convert(dir, Choice::replace, settings, 0, source, Threading{8, 5, 0});
  EXPECT_EQ(many.bytes, one.bytes);
}

TEST(ThreadedPass, AnEmptySourceWritesNothing) {
  TempDir dir;
  ConversionSettings settings;
  for (Choice choice : {Choice::sentence, Choice::upper}) {
    Outcome many = convert(dir, choice, settings, 0, dir.write("in", ""), Threading{4, 16, 0});
    EXPECT_EQ(many.bytes, "");
    EXPECT_EQ(many.times, 0);
  }
}

TEST(ThreadedPass, DefaultThreadsAreTheCoresUpToEight) {
  EXPECT_GE(default_threads(), 1u);
  EXPECT_LE(default_threads(), 8u);
}

}  // namespace
}  // namespace vorbix

namespace vorbix {
namespace {

// Upper case by lines that runs out of memory on the line "boom".
class RunsOutOfMemory : public LineConversion {
 public:
  std::unique_ptr<Conversion> copy_for_thread() const override { return std::make_unique<RunsOutOfMemory>(); }
  void convert_line(std::string& line) override { check(line); }
  std::string_view convert_run(char* lines, std::size_t length) override {
    check({lines, length});
    return {lines, length};
  }

 private:
  static void check(std::string_view text) {
    if (text.find("boom") != std::string_view::npos) throw std::bad_alloc();
  }
};

TEST(ThreadedPass, MemoryRunningOutOnAThreadEndsThePassAfterTheRunsBeforeIt) {
  TempDir dir;
  std::string before;
  for (int i = 0; i < 200; ++i) before += "line " + std::to_string(i) + "\n";
  std::string source = dir.write("in", before + "boom\n" + before);
  Threading threading;
  threading.threads = 4;
  threading.run_size = 64;
  threading.smallest_source = 0;
  RunsOutOfMemory conversion;
  PassResult result = run_pass(conversion, PassFiles{source, dir.file("out")}, system_io(),
                               default_buffer_size, threading);
  EXPECT_EQ(result.message, Message::cannot_assign_buffers);
  // Whole runs before the failing one, in order, and nothing after it.
  std::string written = read_file(dir.file("out"));
  EXPECT_EQ(before.compare(0, written.size(), written), 0);
  EXPECT_LE(written.size(), before.size());
  EXPECT_TRUE(written.empty() || written.back() == '\n');
}

}  // namespace
}  // namespace vorbix
