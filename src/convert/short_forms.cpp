#include "convert/short_forms.h"

#include <algorithm>
#include <cassert>
#include <bit>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "convert/case_map.h"
#include "convert/proper_case_rules.h"
#include "convert/region_codes.h"

namespace vorbix {

namespace {

// A word's bytes as a little-endian number, zeros past its end (at most 8).
std::uint64_t packed(std::string_view word) {
  std::uint64_t bytes = 0;
  std::memcpy(&bytes, word.data(), std::min<std::size_t>(word.size(), 8));
  return bytes;
}

}  // namespace

void ShortForms::index(const NounDictionary& noun, const Rules& rules) {
  // The dictionary's forms come first and so win over the codes, as the
  // dictionary_form rule does over region_code; among its entries equal
  // but for case, the one its lookup answers; each word once.
  std::vector<Word> words;
  std::set<std::pair<std::uint64_t, std::size_t>> seen;
  bool only_letters_begin = true;
  auto add = [&](std::string_view word, std::uint64_t form) {
    std::uint64_t bytes = packed(word);
    lower_case(reinterpret_cast<char*>(&bytes), sizeof bytes);
    assert(word.find('\n') == std::string_view::npos);  // see key()
    const std::uint64_t key = ShortForms::key(bytes, word.size());
    if (seen.emplace(key, word.size()).second) {
      // The codes that are also words have two bytes: the bit stands clear of them.
      const bool code_and_word = proper::is_code_and_word(word, rules);
      assert(!code_and_word || word.size() < 8);
      words.push_back(Word{key, word.size(), code_and_word ? form | code_and_word_bit : form});
      const auto first = static_cast<unsigned char>(bytes & 0xff);
      const auto second = static_cast<unsigned char>(bytes >> 8 & 0xff);
      lengths_by_first_[first] |= static_cast<std::uint16_t>(1u << word.size());
      if (word.size() > 1) lengths_by_second_[second] |= static_cast<std::uint16_t>(1u << word.size());
      note_pair(first, word.size() > 1 ? second : 0, word.size());
      only_letters_begin &= is_lower(first);
    }
  };
  long_lengths_ = 0;
  form_firsts_ = simd::FormFirsts{};
  lengths_by_first_.fill(0);
  lengths_by_second_.fill(0);
  std::array<bool, 256> begins_long{};
  for (const std::string& entry : noun.entries()) {
    if (entry.size() - 1 < 8) add(entry, packed(*noun.lookup(entry)));
    if (entry.size() > 8) {
      long_lengths_ |= std::uint64_t{1} << std::min<std::size_t>(entry.size() - 9, 63);
      // The dictionary folds a to z alone: a long stem meets an entry whose
      // first byte is its own in lower case.
      const unsigned char first = to_lower(static_cast<unsigned char>(entry[0]));
      begins_long[first] = true;
      note_pair(first, to_lower(static_cast<unsigned char>(entry[1])), entry.size());
      lengths_by_second_[to_lower(static_cast<unsigned char>(entry[1]))] |= 1u << 9;
      only_letters_begin &= is_lower(first);
    }
  }
  for (std::string_view code : states) add(code, packed(code));
  if (rules.todays_region_codes)
    for (std::string_view code : todays_states) add(code, packed(code));
  if (rules.name_suffixes)
    for (std::string_view suffix : proper::name_suffixes) add(suffix, packed(suffix));
  note_form_firsts(begins_long);
  form_firsts_.only_letters_begin = only_letters_begin;

  // Sparse, so that a word without a form, as most are, meets an empty
  // slot or another word at once. For the few words of a usual dictionary
  // a multiplier is sought that gives every word a slot of its own, so
  // that no lookup need go on to the slots after; the table then stays
  // small enough for the first-level cache. Failing that, words move on.
  std::size_t size = 64;
  while (size < 4 * words.size() || (size < 16 * words.size() && size < 1024)) size *= 2;
  std::uint64_t seed = 0x9e3779b97f4a7c15u;
  for (std::size_t tried_size = size; tried_size <= std::max<std::size_t>(size, 2048); tried_size *= 2) {
    for (int attempt = 0; attempt < 32; ++attempt) {
      seed += 0x9e3779b97f4a7c15u;
      if (place_at_home(words, tried_size, folding::mix(seed) | 1)) {
        at_home_ = true;
        generation_ = noun.generation();
        return;
      }
    }
  }
  place_moving_on(words, size);
  at_home_ = false;
  generation_ = noun.generation();
}

void ShortForms::note_pair(unsigned char first, unsigned char second, std::size_t length) {
  if (!is_lower(first)) return;  // the paths take any other first byte to begin every form
  for (int grouping = 0; grouping < 2; ++grouping) {
    simd::FormFirsts::PairTables& tables = form_firsts_.pairs[static_cast<std::size_t>(grouping)];
    std::array<std::uint8_t, 64>& pairs = length == 2 ? tables.two : length == 3 ? tables.three : tables.other;
    // A form of one byte ends where the stem's second byte is a break.
    pairs[first % 64] |= length > 1 && is_lower(second) ? simd::FormFirsts::pair_group(grouping, second)
                                                        : static_cast<std::uint8_t>(1);
  }
}

void ShortForms::note_form_firsts(const std::array<bool, 256>& begins_long) {
  constexpr std::uint16_t two = 1u << 2, three = 1u << 3;
  auto classes_of = [&](std::uint16_t lengths) {
    std::uint8_t classes = 0;
    if (lengths & two) classes |= simd::FormFirsts::two;
    if (lengths & three) classes |= simd::FormFirsts::three;
    if ((lengths & ~(two | three)) != 0) classes |= simd::FormFirsts::other;
    return classes;
  };
  for (unsigned i = 0; i < 32; ++i) {
    const unsigned char b = static_cast<unsigned char>(simd::FormFirsts::first + i);
    const std::uint8_t firsts = classes_of(lengths_by_first_[b]) | (begins_long[b] ? simd::FormFirsts::other : 0);
    const std::uint8_t seconds = classes_of(lengths_by_second_[b]);
    (i < 16 ? form_firsts_.low_half : form_firsts_.high_half)[i % 16] =
        static_cast<std::uint8_t>(firsts | seconds >> simd::FormFirsts::second_shift);
  }
}

void ShortForms::clear(std::size_t size, std::uint64_t multiplier) {
  slots_.assign(size, Slot{});
  marks_.assign(size, 0);
  multiplier_ = multiplier;
  shift_ = 64 - static_cast<unsigned>(std::countr_zero(size));
}

void ShortForms::put(std::size_t at, const Word& w) {
  slots_[at] = Slot{w.key, w.form};
  marks_[at] = taken_flag;
}

bool ShortForms::place_at_home(const std::vector<Word>& words, std::size_t size, std::uint64_t multiplier) {
  clear(size, multiplier);
  const Reader table = reader();
  for (const Word& w : words) {
    const std::size_t at = table.slot_of(w.key);
    if (marks_[at] != 0) return false;
    put(at, w);
  }
  return true;
}

void ShortForms::place_moving_on(const std::vector<Word>& words, std::size_t size) {
  clear(size, 0x9e3779b97f4a7c15u);
  const Reader table = reader();
  for (const Word& w : words) {
    const std::size_t home = table.slot_of(w.key);
    std::size_t at = home;
    while (marks_[at] != 0) at = (at + 1) & table.last_slot();
    put(at, w);
    if (at != home) marks_[home] |= moved_on_flag;
  }
}

[[gnu::noinline]] bool ShortForms::Reader::find_from(std::uint64_t word, std::size_t& at) const {
  for (;; at = (at + 1) & last_slot()) {
    if (marks_[at] == 0) return false;
    if (slots_[at].word == word) return true;
  }
}

}  // namespace vorbix
