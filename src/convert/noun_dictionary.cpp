#include "convert/noun_dictionary.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>

#include "convert/case_map.h"
#include "convert/folded_compare.h"

namespace vorbix {

namespace {

// Closes the dictionary on every way out of the load.
struct DictionaryFile {
  FileIo& io;
  int fd;
  ~DictionaryFile() {
    if (fd >= 0) io.close(fd);
  }
};

// A growable byte buffer whose every allocation can fail without throwing,
// so that a failure can be reported as the dictionary's own message.
class FileBytes {
 public:
  bool reserve(std::size_t capacity) {
    if (capacity <= capacity_) return true;
    std::unique_ptr<char[]> bigger(new (std::nothrow) char[capacity]);
    if (!bigger) return false;
    if (size_ > 0) std::memcpy(bigger.get(), bytes_.get(), size_);
    bytes_ = std::move(bigger);
    capacity_ = capacity;
    return true;
  }
  char* end() { return bytes_.get() + size_; }
  std::size_t room() const { return capacity_ - size_; }
  void grow(std::size_t count) { size_ += count; }
  std::string_view view() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

constexpr std::size_t smallest_read = 64 * 1024;

}  // namespace

void NounDictionary::load(std::string_view file_bytes) {
  static std::atomic<std::uint64_t> loads{0};
  generation_ = ++loads;
  noun_.clear();
  std::size_t start = 0;
  while (start < file_bytes.size()) {
    std::size_t feed = file_bytes.find('\n', start);
    std::size_t line_end = feed == std::string_view::npos ? file_bytes.size() : feed;
    std::string_view line = file_bytes.substr(start, line_end - start);
    noun_.emplace_back(line.substr(0, line.find('\r')));
    start = line_end + 1;
  }
  // Users type their words in any order; a stable sort keeps the file's
  // order among words that differ only in letter case, so a file that is
  // already in order gives exactly its own table.
  std::stable_sort(noun_.begin(), noun_.end(), [](const std::string& a, const std::string& b) {
    return compare_folded(a, b) < 0;
  });
  index_entries();
}

void NounDictionary::index_entries() {
  slots_.clear();
  if (noun_.empty()) return;
  std::size_t size = 64;
  while (size < 4 * noun_.size()) size *= 2;
  slots_.assign(size, Slot{});
  slot_mask_ = size - 1;
  const std::size_t mask = slot_mask_;
  for (std::size_t i = 0; i < noun_.size(); ++i) {
    // Equal words stand together after the sort: the first of them stands
    // for all, and the search decides which one answers.
    if (i > 0 && compare_folded(noun_[i], noun_[i - 1]) == 0) continue;
    std::size_t found = binary_search_folded(noun_[i], noun_.size(), [this](std::size_t k) {
      return std::string_view(noun_[k]);
    });
    const FoldedKey key = folded_key(noun_[i]);
    std::size_t at = key.hash & mask;
    while (slots_[at].entry != 0) at = (at + 1) & mask;
    slots_[at] = Slot{key.head, key.length, found + 1};
  }
}

PassResult load_noun_dictionary(FileIo& io, const std::string& path, NounDictionary& dictionary) {
  DictionaryFile file{io, io.open_for_reading(path.c_str())};
  if (file.fd < 0) return failure(Message::cannot_open_dictionary, path, errno);
  struct stat s;
  bool known_size = fstat(file.fd, &s) == 0;
  if (known_size && S_ISDIR(s.st_mode)) return failure(Message::cannot_open_dictionary, path, EISDIR);

  // The whole file is read before any entry is made. Its size is a first
  // guess only: a device or a pipe tells none, and a file may still grow.
  FileBytes bytes;
  std::size_t guess = known_size && s.st_size > 0 ? static_cast<std::size_t>(s.st_size) + 1 : 0;
  if (!bytes.reserve(std::max(guess, smallest_read)))
    return failure(Message::cannot_assign_noun_buffer, path, ENOMEM);
  for (;;) {
    if (bytes.room() == 0 && !bytes.reserve(2 * bytes.view().size()))
      return failure(Message::cannot_assign_noun_buffer, path, ENOMEM);
    ssize_t n = read_some(io, file.fd, bytes.end(), bytes.room());
    if (n == 0) break;
    if (n < 0) return failure(Message::cannot_read_dictionary, path, errno);
    bytes.grow(static_cast<std::size_t>(n));
  }
  try {
    dictionary.load(bytes.view());
  } catch (const std::bad_alloc&) {
    return failure(Message::cannot_assign_noun_buffer, path, ENOMEM);
  }
  return {};
}

}  // namespace vorbix
