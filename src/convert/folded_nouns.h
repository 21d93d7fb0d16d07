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

  // Whether some entry holds a character that is not ASCII and folds to
  // `folded`: a word that holds a letter folding otherwise is no entry.
  bool holds_folded(Unit folded) const { return folded < 0x80 || (folded < 0x800 ? two_bytes_[folded] : longer_); }
  // Whether no entry could be a word of the text as proper case's UTF-8
  // image writes it (proper_in_place.cpp), nor one of the character image:
  // every entry is well-formed, each character from 128 up in it a letter
  // or an apostrophe, and no entry holds "xx" in any letter case.
  bool image_safe() const { return image_safe_; }
  // Counts the loads, for tables made from the entries.
  std::uint64_t generation() const { return generation_; }

 private:
  static constexpr std::size_t hash_words = 128;  // 8192 bits

  std::unordered_map<std::u32string, std::u32string> forms_;
  std::array<std::uint64_t, hash_words> hashes_{};
  std::array<std::uint64_t, 256> by_first_{};  // bit n: an entry of n characters
  std::array<bool, 0x800> two_bytes_{};  // the folded characters of two bytes in UTF-8 that entries hold
  bool longer_ = false;                  // an entry holds a folded character of three bytes or more
  bool image_safe_ = true;
  std::uint64_t generation_ = 0;
  bool all_ascii_ = true;
};

}  // namespace vorbix
