#include "driver/getpath.h"

#include <gtest/gtest.h>

namespace vorbix {
namespace {

TEST(Getpath, DerivesTheDestinationFromTheSource) {
  struct Case {
    const char* source;
    const char* destination;
  };
  const Case cases[] = {
      {"C:\\LETTERS\\JUNE.TXT", "C:\\LETTERS\\JUNE.cvt"},
      {"report", "report.cvt"},
      {"CHAPTER12.DOC", "CHAPTER1.cvt"},
      {"a.b.c", "a.b.cvt"},
      {"REPORT.CVT", "REPORT.cvt"},
      {"letters/june.txt", "letters/june.cvt"},
      {"/home/ann/mail/list.txt", "/home/ann/mail/list.cvt"},
      {"./notes.text", "./notes.cvt"},           // the extension is cut to four characters
      {"  padded.txt", "padded.cvt"},            // leading blanks are skipped
      {"dir.d/file", "dir.d/file.cvt"},          // a full stop in the directory is no extension
      {".profile", ".cvt"},                      // the whole name is the extension
      {"archive.tar.gz", "archive..cvt"},        // base name cut to eight characters
      {"a:b/c:d.txt", "a:b/c:d.cvt"},            // a colon after the first two is ordinary
      {"x:", "x:.cvt"},
      {"../", "../.cvt"},
      {"sub/..", "sub/../.cvt"},                 // "." and ".." are directories
      {"..", "../.cvt"},
      {"", ".cvt"},
  };
  for (const Case& c : cases) EXPECT_EQ(getpath(c.source), c.destination) << "source: " << c.source;
}

TEST(Getpath, KeepsLongDirectoriesWhole) {
  std::string dir(300, 'd');
  EXPECT_EQ(getpath(dir + "/verylongname.txt"), dir + "/verylong.cvt");
}

}  // namespace
}  // namespace vorbix
