// Completion of file names against a directory, and the list of matches.
#include "driver/name_completion.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "driver/home_directory.h"
#include "support/temp_dir.h"

namespace vorbix {
namespace {

using testing::TempDir;

// Gives a test a temporary directory with known names, against which relative names are completed.
// Both members are initialized before the constructor's body runs, so the files are written with
// InDirectory already in place.
class NameCompletion : public ::testing::Test {
 protected:
  NameCompletion() {
    for (const char* name : {"letter.txt", "list.txt", "notes.txt", ".hidden", ".profile"})
      dir.write(name, "x");
    // The directory has to exist before june.txt is written into it. Its name shares "letter" with
    // letter.txt, which gives the cases a common part to find.
    std::filesystem::create_directory(dir.file("letters"));
    dir.write("letters/june.txt", "x");
  }
  TempDir dir;
  // Declared after dir because its initializer takes dir.path(). Members are destroyed in reverse
  // order, so the directory outlives this one.
  testing::InDirectory inside{dir.path()};
};

TEST_F(NameCompletion, CompletesAsAShellDoes) {
  ::setenv("HOME", dir.path().c_str(), 1);
  struct Case {
    const char* typed;
    // What is to be appended to the typed text, not the whole name: "lette" gives "r", because
    // letter.txt and letters/ agree as far as "letter".
    const char* addition;
    // Names without the directory that was typed, in byte order: letter.txt comes before letters/
    // because '.' sorts before 's'.
    std::vector<std::string> matches;
  };
  const Case cases[] = {
      {"no", "tes.txt", {"notes.txt"}},                                  // unique
      {"lette", "r", {"letter.txt", "letters/"}},                        // the common part
      {"letters", "/", {"letters/"}},                                    // a directory gets its /
      {"l", "", {"letter.txt", "letters/", "list.txt"}},                 // nothing in common
      {"", "", {"letter.txt", "letters/", "list.txt", "notes.txt"}},     // no hidden files
      {".", "", {".hidden", ".profile"}},                                // hidden files when asked
      {".h", "idden", {".hidden"}},
      {"letters/", "june.txt", {"june.txt"}},                            // inside a directory
      {"~/no", "tes.txt", {"notes.txt"}},                                // the home directory
      {"~", "/", {"~/"}},
      {"x", "", {}},                                                     // no match
      {"missing/x", "", {}},
  };
  for (const Case& c : cases) {
    console::Completion found = complete_file_name(c.typed);
    EXPECT_EQ(found.addition, c.addition) << c.typed;
    EXPECT_EQ(found.matches, c.matches) << c.typed;
  }
}

TEST(HomeDirectory, OnlyALeadingTildeAndSlashIsExpanded) {
  ::setenv("HOME", "/home/ann", 1);
  const std::pair<const char*, const char*> cases[] = {
      {"~", "/home/ann"}, {"~/letters/june.txt", "/home/ann/letters/june.txt"},
      {"~ann/x", "~ann/x"}, {"a/~/b", "a/~/b"}, {" ~/x", " ~/x"}, {"", ""}};
  for (auto [typed, expanded] : cases) EXPECT_EQ(expand_home(typed), expanded) << typed;
}

TEST(MatchList, FillsTheFreeRowsThenSaysHowManyMore) {
  console::Screen screen;
  screen.set_white_on_blue();
  // A column is as wide as the longest name and two blanks, here 10 + 2 = 12, so letters/ is
  // followed by four blanks.
  draw_match_list(screen, {"letter.txt", "letters/", "list.txt"});
  EXPECT_EQ(screen.text(18, 1, 32), "letter.txt  letters/    list.txt");
  EXPECT_EQ(screen.text(19), std::string(80, ' '));
  EXPECT_EQ(screen.cell(1, 18).attr, console::white_on_blue);

  std::vector<std::string> many;
  // The added zero makes all names three characters long, hence the columns of 5.
  for (int i = 0; i < 70; ++i) many.push_back((i < 10 ? "f0" : "f") + std::to_string(i));
  draw_match_list(screen, many);  // 16 places of 5 columns a row
  EXPECT_EQ(screen.text(18, 1, 10), "f00  f01  ");
  EXPECT_EQ(screen.text(20, 76, 5), "f47  ");
  // Rows 18 to 21 have 4 * 16 = 64 places. The note takes the last two, so 62 names are shown, f00
  // to f61, and 70 - 62 = 8 are left.
  EXPECT_EQ(screen.text(21, 66, 15), "f61  and 8 more");
  EXPECT_EQ(screen.text(22), std::string(80, ' ')) << "nothing past the list's rows";

  draw_match_list(screen, {std::string(100, 'n')});  // cut to fit its row
  EXPECT_EQ(screen.text(18), std::string(79, 'n') + " ");
  EXPECT_EQ(screen.text(19), std::string(80, ' '));
}

}  // namespace
}  // namespace vorbix
