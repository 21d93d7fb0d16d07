// The noun dictionary as words of characters, for the words that hold
// more than ASCII: each entry decoded in the text's encoding and found by
// its simple case folding, so that QUÉBEC finds the entry Québec.
#pragma once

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
    auto found = forms_.find(folded);
    return found == forms_.end() ? nullptr : &found->second;
  }

 private:
  std::unordered_map<std::u32string, std::u32string> forms_;
};

}  // namespace vorbix
