// The noun dictionary as words of characters, for the words that hold
// more than ASCII: each entry decoded in the text's encoding and found by
// its simple case folding, so that QUÉBEC finds the entry Québec.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "convert/encoding.h"
#include "convert/noun_dictionary.h"

namespace vorbix {

class FoldedNouns {
 public:
  // Of entries that fold alike, the first in the sorted table is kept.
  void load(const NounDictionary& noun, const CharacterSet& set);
  // The entry whose folding is `folded`, as characters, or nullptr.
  const std::u32string* lookup(const std::u32string& folded) const {
    // Most words of a text are no entry: a hash of theirs missing from the
    // set of the entries' hashes says so without the map.
    if (!may_hold(hash_of(folded))) return nullptr;
    auto found = forms_.find(folded);
    return found == forms_.end() ? nullptr : &found->second;
  }

  // The hash of a folded word, unit by unit (FNV-1a), from first_hash on.
  static constexpr std::uint32_t first_hash = 2166136261u;
  static std::uint32_t next_hash(std::uint32_t hash, Unit folded) {
    return (hash ^ static_cast<std::uint32_t>(folded)) * 16777619u;
  }
  static std::uint32_t hash_of(const std::u32string& folded) {
    std::uint32_t hash = first_hash;
    for (Unit u : folded) hash = next_hash(hash, u);
    return hash;
  }
  // False when no entry has this hash: then no entry folds so.
  bool may_hold(std::uint32_t hash) const { return (hashes_[(hash / 64) % hash_words] >> (hash % 64)) & 1; }
  // False when no entry of `characters` characters (63 standing for any
  // more) folds to a first character with these low 8 bits.
  bool may_hold(Unit first_folded, std::size_t characters) const {
    return (by_first_[first_folded & 0xFF] >> (characters < 63 ? characters : 63)) & 1;
  }
  // Whether every entry is ASCII: then no word of another letter is one.
  bool all_ascii() const { return all_ascii_; }

 private:
  static constexpr std::size_t hash_words = 128;  // 8192 bits

  std::unordered_map<std::u32string, std::u32string> forms_;
  std::array<std::uint64_t, hash_words> hashes_{};
  std::array<std::uint64_t, 256> by_first_{};  // bit n: an entry of n characters
  bool all_ascii_ = true;
};

}  // namespace vorbix
