/*
 * Checks how a word list becomes a table sorted without regard to letter case, and how words are
 * found in it. The NounDictionary tests hand load() the text itself and read it back through
 * entries() and lookup(). The LoadNounDictionary tests go through load_noun_dictionary(), where
 * classes derived from FileIo replace single system calls to make a read fail or to deliver a
 * pipe. lookup() answers with a pointer to the table's own entry, or null when none matches, so
 * the table has to stay loaded as it is while an answer is in use.
 */
#include "convert/noun_dictionary.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "convert/folded_compare.h"
#include "support/temp_dir.h"

namespace vorbix {
namespace {

using namespace std::string_literals;
using testing::TempDir;

struct LoadCase {
  const char* what;
  std::string file;
  std::vector<std::string> entries;  // in table order
};

TEST(NounDictionary, MakesOneEntryOfEveryLine) {
  // The expected orders pin down the comparison. Letters compare as capitals: '_' (0x5F) lies
  // above 'B' (0x42) but below 'b' (0x62), so abc comes before a_b. The sort is stable: Macdonald
  // stays ahead of MacDonald, though plain byte order would swap them. The NUL case needs the s
  // suffix, without which the string would end after the O.
  const LoadCase cases[] = {
      {"carriage return and line feed", "AAA\r\ndeGrazia\r\nMacDonald\r\n", {"AAA", "deGrazia", "MacDonald"}},
      {"line feed alone", "AAA\ndeGrazia\nMacDonald\n", {"AAA", "deGrazia", "MacDonald"}},
      {"last line without line end", "AAA\r\nZed", {"AAA", "Zed"}},
      {"blank lines are empty entries", "b\n\r\n\na\n", {"", "", "a", "b"}},
      {"long lines stay whole", "VanDerWesthuizenOfTheLongName\r\nAbcdefghijklm\r\nAbcdefghijklmn\n",
       {"Abcdefghijklm", "Abcdefghijklmn", "VanDerWesthuizenOfTheLongName"}},
      {"the entry ends at the first carriage return", "Mac\rDonald\r\n", {"Mac"}},
      {"blanks belong to the entry", "Lee \n", {"Lee "}},
      {"an unsorted file is sorted", "MacDonald\ndeGrazia\nAAA\n", {"AAA", "deGrazia", "MacDonald"}},
      {"byte 26 at the end is an entry", "AAA\r\n\x1a", {"\x1a", "AAA"}},
      {"the underscore sorts after the letters", "a_b\nabc\n", {"abc", "a_b"}},
      {"words differing in case keep the file's order", "Macdonald\nAAA\nMacDonald\n",
       {"AAA", "Macdonald", "MacDonald"}},
      {"NUL is an ordinary byte", "O\0Neil\n"s, {"O\0Neil"s}},
      {"an empty file", "", {}},
  };
  for (const LoadCase& c : cases) {
    NounDictionary noun;
    noun.load("stale\n");  // every load starts from an empty table
    noun.load(c.file);
    EXPECT_EQ(noun.entries(), c.entries) << c.what;
  }
}

TEST(NounDictionary, LooksUpWithoutRegardToLetterCase) {
  NounDictionary noun;
  // The long entry has 71 characters, and the lookups below differ from it in case or in the last
  // character alone, so a comparison that stopped early would give a wrong answer.
  noun.load("MacDonald\r\nAAA\r\ndeGrazia\r\n" + std::string(70, 'q') + "Z\r\n");
  for (const char* word : {"macdonald", "MACDONALD", "MacDonald"}) {
    const std::string* entry = noun.lookup(word);
    ASSERT_NE(entry, nullptr) << word;
    EXPECT_EQ(*entry, "MacDonald");
  }
  // A beginning of an entry, an entry with something after it and the empty word are all misses:
  // the whole word has to match.
  for (const char* word : {"Mac", "MacDonalds", "", "Macdonald_"}) EXPECT_EQ(noun.lookup(word), nullptr) << word;
  const std::string* long_entry = noun.lookup(std::string(70, 'Q') + "z");
  ASSERT_NE(long_entry, nullptr);
  EXPECT_EQ(*long_entry, std::string(70, 'q') + "Z");
  EXPECT_EQ(noun.lookup(std::string(70, 'Q') + "y"), nullptr);
}

TEST(NounDictionary, BlankLineMatchesOnlyTheEmptyWord) {
  NounDictionary noun;
  noun.load("AAA\n\n");
  ASSERT_NE(noun.lookup(""), nullptr);
  EXPECT_EQ(*noun.lookup(""), "");
  EXPECT_EQ(noun.lookup("B"), nullptr);
}

// Among entries equal under the comparison the binary search's first probe
// wins: with three, the middle one of the file's order.
TEST(NounDictionary, EqualEntriesGiveTheOneTheSearchMeetsFirst) {
  NounDictionary noun;
  noun.load("MACDONALD\nMacdonald\nMacDonald\n");
  ASSERT_NE(noun.lookup("macdonald"), nullptr);
  EXPECT_EQ(*noun.lookup("macdonald"), "Macdonald");
}

// The lookup keeps the binary search's answers; it must give them for words
// in the table, words that differ from an entry in case only, and words
// that are not there, also among entries equal in the comparison.
TEST(NounDictionary, AnswersAsTheBinarySearch) {
  // A fixed seed repeats the same words on each run, so a failure can be reproduced.
  std::mt19937 random(7);
  // Six letters in two cases and lengths from 0 make short words recur among the 3000 lines, which
  // yields many entries equal under the comparison, empty ones included.
  std::uniform_int_distribution<int> length(0, 12), letter(0, 5), upper(0, 1);
  auto word = [&] {
    std::string w;
    for (int n = length(random); n > 0; --n) w += static_cast<char>((upper(random) ? 'A' : 'a') + letter(random));
    return w;
  };
  std::string file;
  for (int i = 0; i < 3000; ++i) file += word() + (i % 2 ? "\n" : "\r\n");
  NounDictionary noun;
  noun.load(file);
  const std::vector<std::string>& entries = noun.entries();
  for (int i = 0; i < 20000; ++i) {
    // Odd rounds ask for a random word, even ones for an entry of the table. Every fourth round
    // then puts a random word in front of that entry, which mostly makes a word that is not there;
    // i = 2, 6, 10 and so on keep the entry as it is.
    std::string w = i % 2 ? word() : entries[static_cast<std::size_t>(i) % entries.size()];
    if (i % 4 == 0) w = word() + w;
    // An index that is not below the number of entries means not found, and is turned into null to
    // compare with lookup().
    std::size_t found = binary_search_folded(w, entries.size(), [&](std::size_t k) { return std::string_view(entries[k]); });
    const std::string* expected = found < entries.size() ? &entries[found] : nullptr;
    // Compares the pointers, not the text: among equal entries it must be the very one the binary
    // search stops at.
    ASSERT_EQ(noun.lookup(w), expected) << "word '" << w << "'";
  }
}

// Reads the file's bytes through the real calls, failing once `good_bytes`
// have been delivered.
class FailingRead : public FileIo {
 public:
  explicit FailingRead(std::size_t good_bytes) : left_(good_bytes) {}
  ssize_t read(int fd, void* buffer, std::size_t size) override {
    if (left_ == 0) {
      errno = EIO;
      return -1;
    }
    // Asks for no more than is left, so exactly good_bytes can be delivered before the error.
    ssize_t n = FileIo::read(fd, buffer, std::min(size, left_));
    // End of file and errors leave the count alone; a -1 converted to std::size_t would raise it
    // by one.
    if (n > 0) left_ -= static_cast<std::size_t>(n);
    return n;
  }

 private:
  std::size_t left_;
};

TEST(LoadNounDictionary, ReadsTheFile) {
  TempDir dir;
  NounDictionary noun;
  PassResult result = load_noun_dictionary(system_io(), dir.write("noun.dct", "MacDonald\r\nAAA\r\n"), noun);
  ASSERT_TRUE(result.ok()) << result.describe();
  EXPECT_EQ(noun.entries(), (std::vector<std::string>{"AAA", "MacDonald"}));
}

TEST(LoadNounDictionary, ReportsWhatKeepsItFromTheFile) {
  TempDir dir;
  NounDictionary noun;
  // dir.file() just names the path here; nothing has been written to it, hence ENOENT.
  PassResult missing = load_noun_dictionary(system_io(), dir.file("noun.dct"), noun);
  EXPECT_EQ(missing.message, Message::cannot_open_dictionary);
  EXPECT_EQ(missing.reason, std::strerror(ENOENT));

  // POSIX lets a directory be opened for reading, and reading it gives EISDIR. The result expected
  // is still the message for a file that cannot be opened.
  PassResult directory = load_noun_dictionary(system_io(), dir.path(), noun);
  EXPECT_EQ(directory.message, Message::cannot_open_dictionary);
  EXPECT_EQ(directory.reason, std::strerror(EISDIR));

  // Five bytes reach as far as "AAA\nM", so the error comes after a whole line has been read.
  FailingRead failing(5);
  PassResult unreadable = load_noun_dictionary(failing, dir.write("noun.dct", "AAA\nMacDonald\n"), noun);
  EXPECT_EQ(unreadable.message, Message::cannot_read_dictionary);
  EXPECT_EQ(unreadable.reason, std::strerror(EIO));
  EXPECT_EQ(message_text(unreadable.message), "  Cannot read NOUN.DCT file  ");
}

// A pipe tells no size, so the whole stream is read into a growing buffer.
class PipedDictionary : public FileIo {
 public:
  explicit PipedDictionary(std::string bytes) : bytes_(std::move(bytes)) {}
  ~PipedDictionary() override {
    // Destroying a thread that is still joinable ends the program, and the writer uses bytes_
    // until it is done. If the pipe was never opened there is nothing to join.
    if (writer_.joinable()) writer_.join();
  }
  int open_for_reading(const char*) override {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    // Writing needs its own thread: a pipe holds a limited amount, so writing it all before
    // returning would block with nobody reading yet. The writer closes its end even after a failed
    // write, since the reader sees the end of the stream only then.
    writer_ = std::thread([this, out = ends[1]] {
      std::size_t done = 0;
      while (done < bytes_.size()) {
        ssize_t n = ::write(out, bytes_.data() + done, bytes_.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(out);
    });
    return ends[0];
  }

 private:
  std::string bytes_;
  std::thread writer_;
};

TEST(LoadNounDictionary, ReadsAStreamOfUnknownSize) {
  std::string file;
  // Makes 428890 bytes, far more than the 64 KiB a Linux pipe holds by default, so reading and
  // writing have to alternate.
  for (int i = 0; i < 40000; ++i) file += "Word" + std::to_string(i) + "\r\n";
  PipedDictionary io(file);
  NounDictionary noun;
  // The name is ignored by PipedDictionary, so no such file has to exist.
  PassResult result = load_noun_dictionary(io, "noun.dct", noun);
  ASSERT_TRUE(result.ok()) << result.describe();
  EXPECT_EQ(noun.size(), 40000u);
  ASSERT_NE(noun.lookup("WORD39999"), nullptr);
  EXPECT_EQ(*noun.lookup("WORD39999"), "Word39999");
}

}  // namespace
}  // namespace vorbix
