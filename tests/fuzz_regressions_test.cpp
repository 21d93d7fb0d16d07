// Replays the fuzz corpora and every input a fuzzer ever crashed on
// (tests/fuzz/corpus/<target>/ and tests/fuzz/regressions/<target>/)
// through the fuzz targets' own checks, without the fuzzer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.h"

namespace vorbix::fuzz {

// GoogleTest finds this by argument-dependent lookup, which does not look into an unnamed
// namespace, so it has to stay out here.
void PrintTo(const NamedTarget& target, std::ostream* out) { *out << target.name; }

namespace {

namespace fs = std::filesystem;

// Also the base that failure messages cut off: a file is reported as regressions/proper/x, not by
// its full path.
const fs::path fuzz_dir = fs::path(VORBIX_SOURCE_DIR) / "tests" / "fuzz";

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<fs::path> inputs(const std::string& target) {
  std::vector<fs::path> files;
  for (const char* kind : {"corpus", "regressions"}) {
    fs::path dir = fuzz_dir / kind / target;
    // A target may lack either directory, and directory_iterator would throw on a missing one.
    // Files in deeper directories are not picked up.
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

class FuzzReplay : public ::testing::TestWithParam<NamedTarget> {};

TEST_P(FuzzReplay, EveryKeptInputPassesTheTargetsChecks) {
  const NamedTarget& target = GetParam();
  std::vector<fs::path> files = inputs(target.name);
  // With no files the loop below would pass without checking anything. A file in either directory
  // is enough to satisfy this.
  EXPECT_FALSE(files.empty()) << "no corpus for " << target.name;
  for (const fs::path& file : files) {
    std::string bytes = contents(file);
    // Caught for each file, so one bad input does not hide the ones after it. A failed check shows
    // its own message, while an exception that escaped the target is marked "threw".
    try {
      target.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    } catch (const FuzzFailure& failure) {
      ADD_FAILURE() << file.lexically_relative(fuzz_dir).string() << ": " << failure.what();
    } catch (const std::exception& e) {
      ADD_FAILURE() << file.lexically_relative(fuzz_dir).string() << ": threw " << e.what();
    }
  }
}

// GoogleTest builds test names from this, so target names have to be unique and made of letters,
// digits and underscores.
std::string target_name(const ::testing::TestParamInfo<NamedTarget>& target) {
  return target.param.name;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(targets), target_name);

// The proper-case inputs once more on each vector path alone, so that a
// path this build or this processor lacks shows as skipped.
class ProperFuzzReplayOnPath : public ::testing::TestWithParam<VectorPath> {};

TEST_P(ProperFuzzReplayOnPath, EveryKeptInputPassesTheChecks) {
  const VectorPath path = GetParam();
  if (!vector_path_available(path))
    GTEST_SKIP() << "the " << name_of(path) << " path is not in this build or on this processor";
  for (const fs::path& file : inputs("proper")) {
    std::string bytes = contents(file);
    try {
      // A failure under classic throws out of this loop, so modern is not tried on that file; the
      // next file still starts with both.
      for (const Rules& rules : {Rules::classic(), Rules::modern()})
        fuzz_proper_on(path, rules, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    } catch (const FuzzFailure& failure) {
      ADD_FAILURE() << file.lexically_relative(fuzz_dir).string() << ": " << failure.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(VectorPaths, ProperFuzzReplayOnPath, ::testing::ValuesIn(vector_paths),
                         [](const ::testing::TestParamInfo<VectorPath>& path) { return name_of(path.param); });

// An input kept under a misspelt target name would never be replayed.
TEST(FuzzReplay, EveryKeptDirectoryNamesATarget) {
  for (const char* kind : {"corpus", "regressions"}) {
    fs::path dir = fuzz_dir / kind;
    if (!fs::is_directory(dir)) continue;
    // Entries are not filtered by kind, so a stray plain file here fails as well.
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::string name = entry.path().filename().string();
      bool known = false;
      for (const NamedTarget& t : targets) known = known || name == t.name;
      EXPECT_TRUE(known) << kind << "/" << name << " is no fuzz target";
    }
  }
}

}  // namespace
}  // namespace vorbix::fuzz
