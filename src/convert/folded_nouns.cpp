#include "convert/folded_nouns.h"

namespace vorbix {

void FoldedNouns::load(const NounDictionary& noun, const CharacterSet& set) {
  forms_.clear();
  hashes_.fill(0);
  by_first_.fill(0);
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
      at += d.length;
    }
    const std::uint32_t hash = hash_of(folded);
    hashes_[(hash / 64) % hash_words] |= std::uint64_t{1} << (hash % 64);
    if (!folded.empty()) by_first_[folded[0] & 0xFF] |= std::uint64_t{1} << (folded.size() < 63 ? folded.size() : 63);
    forms_.emplace(std::move(folded), std::move(units));
  }
}

}  // namespace vorbix
