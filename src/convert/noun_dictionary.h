// The noun dictionary: words whose letter case the proper-name conversion
// takes as written, loaded from noun.dct afresh for every pass.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "convert/file_io.h"
#include "convert/folded_compare.h"
#include "convert/pass_result.h"

namespace vorbix {

static_assert(std::endian::native == std::endian::little, "a word's first byte is the low byte of its key");

// A word as the lookups see it: its length, its first eight bytes with a-z
// folded to upper case (zeros past its end), and a hash of the whole word so
// folded. Words equal under the case-insensitive comparison have equal keys,
// and words of up to eight bytes with equal keys are equal.
struct FoldedKey {
  std::uint64_t head = 0;
  std::uint64_t hash = 0;
  std::size_t length = 0;
};

namespace folding {

constexpr std::uint64_t ones = 0x0101010101010101u;
constexpr std::uint64_t high_bits = 0x8080808080808080u;

// Eight bytes at once, a-z to A-Z, every other byte unchanged: the high bit
// of each byte's lane says whether the byte lies from 'a' to 'z'.
constexpr std::uint64_t upper_case(std::uint64_t bytes) {
  const std::uint64_t seven_bits = bytes & ~high_bits;
  const std::uint64_t from_a = seven_bits + (0x80 - 'a') * ones;
  const std::uint64_t past_z = seven_bits + (0x7f - 'z') * ones;
  const std::uint64_t small = from_a & ~past_z & ~bytes & high_bits;
  return bytes ^ (small >> 2);
}

constexpr std::uint64_t mix(std::uint64_t x) {
  x *= 0xbf58476d1ce4e5b9u;
  return x ^ (x >> 31);
}

// The first `count` bytes (fewer than 8) of an 8-byte load.
constexpr std::uint64_t first_bytes(std::uint64_t bytes, std::size_t count) {
  return count >= 8 ? bytes : bytes & ((std::uint64_t{1} << (8 * count)) - 1);
}

template <typename Load>
FoldedKey key_of(const unsigned char* word, std::size_t length, Load load) {
  FoldedKey key;
  key.length = length;
  key.head = upper_case(first_bytes(load(word, length), length));
  key.hash = mix(key.head ^ (length * 0x9e3779b97f4a7c15u));
  for (std::size_t at = 8; at < length; at += 8)
    key.hash = mix(key.hash ^ upper_case(first_bytes(load(word + at, length - at), length - at)));
  return key;
}

}  // namespace folding

// Reads only the bytes of `word`.
inline FoldedKey folded_key(std::string_view word) {
  return folding::key_of(reinterpret_cast<const unsigned char*>(word.data()), word.size(),
                         [](const unsigned char* p, std::size_t left) {
                           std::uint64_t bytes = 0;
                           std::memcpy(&bytes, p, left < 8 ? left : 8);
                           return bytes;
                         });
}

// The same key, reading whole words of memory: the 7 bytes after `word`
// must be readable too.
inline FoldedKey folded_key_of_padded(const unsigned char* word, std::size_t length) {
  return folding::key_of(word, length, [](const unsigned char* p, std::size_t) {
    std::uint64_t bytes;
    std::memcpy(&bytes, p, 8);
    return bytes;
  });
}

class NounDictionary {
 public:
  // Replaces the table with the entries of a dictionary file's bytes: one
  // entry per line, the bytes before the line's first carriage return or
  // line feed; stably sorted under the case-insensitive comparison.
  void load(std::string_view file_bytes);
  // The entry that the binary search of the sorted table finds for `word`,
  // or nullptr. Among entries that differ only in letter case, that is the
  // one the search's probing meets first. Allocates nothing.
  const std::string* lookup(std::string_view word) const { return lookup(word, folded_key(word)); }
  // The same, with the word's key already made.
  const std::string* lookup(std::string_view word, const FoldedKey& key) const;
  std::size_t size() const { return noun_.size(); }
  // Changes with every load, and no two loads share one (0: never
  // loaded): tables made from the entries know by it when they are stale.
  std::uint64_t generation() const { return generation_; }
  const std::vector<std::string>& entries() const { return noun_; }

 private:
  // Every word of a text is looked up, so the binary search runs once per
  // distinct entry, at load, and its answers are kept in a hash table by
  // key: a lookup costs a hash and, mostly, a single probe.
  struct Slot {
    std::uint64_t head = 0;
    std::size_t length = 0;
    std::size_t entry = 0;  // index + 1 of the search's answer; 0: empty
  };
  void index_entries();

  std::vector<std::string> noun_;
  std::vector<Slot> slots_;     // a power of two in size, at most a quarter full
  std::size_t slot_mask_ = 0;   // the size less one
  std::uint64_t generation_ = 0;
};

inline const std::string* NounDictionary::lookup(std::string_view word, const FoldedKey& key) const {
  if (slots_.empty()) return nullptr;
  for (std::size_t at = key.hash & slot_mask_;; at = (at + 1) & slot_mask_) {
    const Slot& slot = slots_[at];
    if (slot.entry == 0) return nullptr;
    if (slot.head == key.head && slot.length == key.length) {
      const std::string& entry = noun_[slot.entry - 1];
      // Equal heads make the first eight bytes equal under the comparison
      // already: only the bytes past them are left to compare.
      if (key.length <= 8 || compare_folded(word.substr(8), std::string_view(entry).substr(8)) == 0) return &entry;
    }
  }
}

// Reads `path` into `dictionary`. Failures: cannot_open_dictionary (a
// directory included), cannot_assign_noun_buffer, cannot_read_dictionary.
PassResult load_noun_dictionary(FileIo& io, const std::string& path, NounDictionary& dictionary);

}  // namespace vorbix
