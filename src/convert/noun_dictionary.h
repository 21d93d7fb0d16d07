// The noun dictionary: words whose letter case the proper-name conversion
// takes as written, loaded from noun.dct afresh for every pass.
#pragma once

#include <bitset>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "convert/file_io.h"
#include "convert/pass.h"

namespace vorbix {

class NounDictionary {
 public:
  // Replaces the table with the entries of a dictionary file's bytes: one
  // entry per line, the bytes before the line's first carriage return or
  // line feed; stably sorted under the case-insensitive comparison.
  void load(std::string_view file_bytes);
  // The matching entry, or nullptr. Among entries that differ only in
  // letter case, the one the binary search meets first.
  const std::string* lookup(std::string_view word) const;
  std::size_t size() const { return noun_.size(); }
  const std::vector<std::string>& entries() const { return noun_; }

 private:
  // False when no entry can compare equal to `word`: equal words have equal
  // lengths and equal folded first bytes. Most words of a text are answered
  // here without a search, and the answer is the search's own.
  bool may_hold(std::string_view word) const;

  static constexpr std::size_t long_entry = 63;  // this length and longer share one bit
  std::vector<std::string> noun_;
  std::bitset<long_entry + 1> lengths_;
  std::bitset<256> first_bytes_;
};

// Reads `path` into `dictionary`. Failures: cannot_open_dictionary (a
// directory included), cannot_assign_noun_buffer, cannot_read_dictionary.
PassResult load_noun_dictionary(FileIo& io, const std::string& path, NounDictionary& dictionary);

}  // namespace vorbix
