/*
 * Rebuilds, from the dictionary's sorted entries, a map from folded to written form, the bit
 * filters that spare lookups the map, and flags telling what characters the entries hold.
 */
#include "convert/folded_nouns.h"

namespace vorbix {

void FoldedNouns::load(const NounDictionary& noun, const CharacterSet& set) {
  forms_.clear();
  hashes_.fill(0);
  by_first_.fill(0);
  two_bytes_.fill(false);
  longer_ = false;
  image_safe_ = true;
  ++generation_;
  all_ascii_ = true;
  for (const std::string& entry : noun.entries()) {
    all_ascii_ = all_ascii_ && !holds_non_ascii(entry.data(), entry.size());
    std::u32string units;
    std::u32string folded;
    const auto* p = reinterpret_cast<const unsigned char*>(entry.data());
    for (std::size_t at = 0; at < entry.size();) {
      const CharacterSet::Decoded d = set.decode(p + at, entry.size() - at);
      units.push_back(d.unit);
      folded.push_back(set.fold(d.unit));
      if (d.unit >= 0x80 && d.unit < not_a_character) {
        const Unit f = folded.back();
        if (f >= 0x800)
          longer_ = true;
        else if (f >= 0x80)
          two_bytes_[f] = true;
      }
      const bool other = d.unit >= 0x80 && !set.is_letter(d.unit) && !set.is_apostrophe(d.unit);
      const bool double_x = at > 0 && (p[at] | 0x20) == 'x' && (p[at - 1] | 0x20) == 'x';
      if (d.unit >= not_a_character || other || double_x) image_safe_ = false;
      at += d.length;
    }
    const std::uint32_t hash = hash_of(folded);
    // Hash 8200, for example, sets bit 8 of word 0, since 8200 / 64 is 128, which wraps.
    hashes_[(hash / 64) % hash_words] |= std::uint64_t{1} << (hash % 64);
    // Lengths from 63 up share bit 63, as in may_hold; a shift by 64 would be undefined.
    if (!folded.empty()) by_first_[folded[0] & 0xFF] |= std::uint64_t{1} << (folded.size() < 63 ? folded.size() : 63);
    // emplace keeps an existing key's value, so the first entry stays; the filters above must read
    // `folded` before it is moved from.
    forms_.emplace(std::move(folded), std::move(units));
  }
}

}  // namespace vorbix
