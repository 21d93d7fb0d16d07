#include "convert/proper_case.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "convert/case_map.h"
#include "convert/folded_compare.h"
#include "convert/region_codes.h"

namespace vorbix {

namespace {

// The bytes that end a token. Tab, the line-end bytes and NUL are not among
// them, so they belong to the token they touch: a word before the line end
// carries it, and the stem leaves it out again.
constexpr std::string_view tokensep = " .',\\*\"-/";

constexpr std::array<bool, 256> separator_table() {
  std::array<bool, 256> table{};
  for (char c : tokensep) table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr std::array<bool, 256> is_separator = separator_table();

constexpr std::size_t none = std::string_view::npos;
constexpr std::size_t block = 64;  // bytes per word of bit marks

std::size_t skip_separators(const unsigned char* line, std::size_t from, std::size_t length) {
  while (from < length && is_separator[line[from]]) ++from;
  return from;
}

// Either half of a Canadian postal code: letter, digit, letter or digit, letter, digit.
bool is_postal_fragment(std::string_view stem) {
  auto letter = [&](std::size_t i) { return is_letter(static_cast<unsigned char>(stem[i])); };
  auto digit = [&](std::size_t i) { return is_digit(static_cast<unsigned char>(stem[i])); };
  return stem.size() == 3 &&
         ((letter(0) && digit(1) && letter(2)) || (digit(0) && letter(1) && digit(2)));
}

// The region codes that are also words: written as codes only before a ZIP code.
constexpr std::string_view codes_and_words[] = {"AL", "LA", "DE", "MS"};

bool is_code_and_word(std::string_view stem) {
  for (std::string_view word : codes_and_words) {
    if (compare_folded(stem, word) == 0) return true;
  }
  return false;
}

// A ZIP code is taken to follow a code when a digit stands five bytes after
// the code's first byte: one to three blanks and the ZIP code. With four
// blanks the digit is missed and "Dover De" stays a word; users' files rely
// on exactly this reach.
bool zip_code_follows(const unsigned char* line, std::size_t length, std::size_t code_position) {
  return code_position + 5 < length && is_digit(line[code_position + 5]);
}

// The same in the eight bytes from a code's first: its line ends at the
// window's end, or, when line feeds end lines, after a line feed.
template <bool feeds_end_lines>
bool zip_code_follows(std::uint64_t window) {
  bool same_line = true;
  if constexpr (feeds_end_lines) {
    for (int i = 2; i < 5; ++i) same_line &= static_cast<unsigned char>(window >> (8 * i)) != '\n';
  }
  return same_line && is_digit(static_cast<unsigned char>(window >> 40));
}

std::uint64_t load8(const unsigned char* at) {
  std::uint64_t bytes;
  std::memcpy(&bytes, at, 8);
  return bytes;
}

// The first carriage return that no line feed follows, or `length`.
std::size_t find_bare_carriage_return(const unsigned char* text, std::size_t length) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 17 <= length; i += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 1));
    const __m128i bare = _mm_andnot_si128(_mm_cmpeq_epi8(next, _mm_set1_epi8('\n')),
                                          _mm_cmpeq_epi8(here, _mm_set1_epi8('\r')));
    if (const int found = _mm_movemask_epi8(bare); found != 0)
      return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(found)));
  }
#endif
  for (; i < length; ++i) {
    if (text[i] == '\r' && (i + 1 == length || text[i + 1] != '\n')) return i;
  }
  return length;
}

std::size_t offset_of(const void* found, const unsigned char* text, std::size_t otherwise) {
  return found ? static_cast<std::size_t>(static_cast<const unsigned char*>(found) - text) : otherwise;
}

// The first carriage return or line feed, or `length`.
std::size_t first_line_end(const unsigned char* text, std::size_t length) {
  const std::size_t feed = offset_of(std::memchr(text, '\n', length), text, length);
  return offset_of(std::memchr(text, '\r', feed), text, feed);
}

bool holds_separator(const unsigned char* bytes, std::size_t length) {
  return std::any_of(bytes, bytes + length, [](unsigned char c) { return is_separator[c]; });
}

// A word's bytes as a little-endian number, zeros past its end (at most 8).
std::uint64_t packed(std::string_view word) {
  std::uint64_t bytes = 0;
  std::memcpy(&bytes, word.data(), std::min<std::size_t>(word.size(), 8));
  return bytes;
}

}  // namespace

// ---------------------------------------------------------------------------
// The short forms.

void ProperCase::ShortForms::index(const NounDictionary& noun) {
  // The dictionary's forms come first and so win over the codes (rule 6
  // before rule 7); among its entries equal but for case, the one its
  // lookup answers; each word once.
  std::vector<Word> words;
  std::set<std::pair<std::uint64_t, std::size_t>> seen;
  auto add = [&](std::string_view word, std::uint64_t form) {
    std::uint64_t key = packed(word);
    lower_case(reinterpret_cast<char*>(&key), sizeof key);
    if (seen.emplace(key, word.size()).second) words.push_back(Word{key, word.size(), form, is_code_and_word(word)});
  };
  long_lengths_ = 0;
  for (const std::string& entry : noun.entries()) {
    if (entry.size() - 1 < 8) add(entry, packed(*noun.lookup(entry)));
    if (entry.size() > 8) long_lengths_ |= std::uint64_t{1} << std::min<std::size_t>(entry.size() - 9, 63);
  }
  for (std::string_view code : states) add(code, packed(code));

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

void ProperCase::ShortForms::clear(std::size_t size, std::uint64_t multiplier) {
  slots_.assign(size, Slot{});
  marks_.assign(size, 0);
  multiplier_ = multiplier;
  shift_ = 64 - static_cast<unsigned>(std::countr_zero(size));
}

bool ProperCase::ShortForms::place_at_home(const std::vector<Word>& words, std::size_t size,
                                           std::uint64_t multiplier) {
  clear(size, multiplier);
  const Reader table = reader();
  for (const Word& w : words) {
    const std::size_t at = table.slot_of(w.key, w.length);
    if (marks_[at] != 0) return false;
    slots_[at] = Slot{w.key, w.form};
    marks_[at] = static_cast<std::uint8_t>(w.length | (w.code_and_word ? code_and_word_flag : 0));
  }
  return true;
}

void ProperCase::ShortForms::place_moving_on(const std::vector<Word>& words, std::size_t size) {
  clear(size, 0x9e3779b97f4a7c15u);
  const Reader table = reader();
  for (const Word& w : words) {
    const std::size_t home = table.slot_of(w.key, w.length);
    std::size_t at = home;
    while (marks_[at] != 0) at = (at + 1) & table.last_slot();
    slots_[at] = Slot{w.key, w.form};
    marks_[at] = static_cast<std::uint8_t>(w.length | (w.code_and_word ? code_and_word_flag : 0));
    if (at != home) marks_[home] |= moved_on_flag;
  }
}

inline std::size_t ProperCase::ShortForms::Reader::slot_of(std::uint64_t word, std::size_t length) const {
  // The length is not hashed: words of one length and another differ in
  // their bytes but for NULs at the end, and the slot holds the length.
  static_cast<void>(length);
  return static_cast<std::size_t>((word * multiplier_) >> shift_);
}

template <bool at_home>
inline bool ProperCase::ShortForms::Reader::find(std::uint64_t word, std::size_t length, std::uint64_t& form,
                                                 bool& code_and_word) const {
  const std::size_t at = slot_of(word, length);
  const unsigned mark = marks_[at];
  // A word whose own slot was taken stands further on: rare, as the table
  // is sparse. Otherwise the word is in its slot or nowhere, and whether it
  // is found is left to the caller to select by. Even a test never passed
  // costs the lookup of every word a good share of its time, so the tables
  // that need none are read without it.
  if constexpr (!at_home) {
    if (mark & moved_on_flag) [[unlikely]]
      return find_from(at, word, length, form, code_and_word);
  }
  const Slot& slot = slots_[at];
  const bool found = ((slot.word ^ word) | ((mark ^ length) & length_bits)) == 0;
  form = slot.form;
  code_and_word = found & ((mark & code_and_word_flag) != 0);
  return found;
}

[[gnu::noinline]] bool ProperCase::ShortForms::Reader::find_from(std::size_t at, std::uint64_t word, std::size_t length,
                                               std::uint64_t& form, bool& code_and_word) const {
  for (;; at = (at + 1) & last_slot()) {
    const unsigned mark = marks_[at];
    if (mark == 0) {
      form = 0;
      code_and_word = false;
      return false;
    }
    if (slots_[at].word == word && (mark & length_bits) == length) {
      form = slots_[at].form;
      code_and_word = (mark & code_and_word_flag) != 0;
      return true;
    }
  }
}

// ---------------------------------------------------------------------------
// The fast ways.

namespace {

// What a block of 64 bytes holds once in lower case, one bit a byte.
struct Marks {
  std::uint64_t breaks = ~std::uint64_t{0};  // separators, line-end bytes and bytes past the range
  std::uint64_t starts = 0;                  // the first byte of a stem
  std::uint64_t ends = 0;                    // the break after a stem's last byte
  std::uint64_t letters = 0;                 // a to z
  std::uint64_t digits = 0;
  std::uint64_t m = 0;  // "m" and "c", for rule 3
  std::uint64_t c = 0;
  std::uint64_t apostrophes = 0;
};

// Two ways of lowering, marking and flipping blocks: with the 16-byte
// vectors that every x86-64 processor has, and with the 32-byte vectors of
// those that have AVX2, where the work takes a third of the instructions.
// The marks are those of Marks but the starts and ends, which depend on
// the block before. Each works on `count` blocks one after another, so that
// the vector constants are made once for them all.
struct NarrowBlocks {
  static void lower_and_mark(const unsigned char* bytes, unsigned char* lowered, Marks* marks, std::size_t count);
  // Flips the case of the bytes whose bit is set, from `lowered` into `out`.
  static void flip_case(const unsigned char* lowered, const std::uint64_t* flips, unsigned char* out,
                        std::size_t count);
};

[[gnu::always_inline]] inline void lower_and_mark_block(const unsigned char* bytes, unsigned char* lowered,
                                                        Marks& marks) {
#if defined(__SSE2__)
  std::uint64_t breaks = 0, letters = 0, digits = 0, m = 0, c = 0, apostrophes = 0;
  for (int part = 0; part < 4; ++part) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    auto is = [](__m128i x, char b) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(b)); };
    // From `low`, `count` bytes on: signed compares after moving the range to the bottom.
    auto in_range = [](__m128i x, char low, char count) {
      return _mm_cmplt_epi8(_mm_sub_epi8(x, _mm_set1_epi8(static_cast<char>(low + 128))),
                            _mm_set1_epi8(static_cast<char>(-128 + count)));
    };
    const __m128i low = _mm_or_si128(v, _mm_and_si128(in_range(v, 'A', 26), _mm_set1_epi8(0x20)));
    _mm_store_si128(reinterpret_cast<__m128i*>(lowered + 16 * part), low);
    // Blank and double quote differ in one bit, and comma, hyphen, full
    // stop and slash are the four bytes from 0x2c: two tests for six bytes.
    const __m128i blank_or_quote = is(_mm_or_si128(v, _mm_set1_epi8(0x02)), 0x22);
    const __m128i comma_to_slash = is(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xfc))), 0x2c);
    const __m128i apostrophe = is(v, '\'');
    const __m128i found =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(blank_or_quote, comma_to_slash), _mm_or_si128(apostrophe, is(v, '*'))),
                     _mm_or_si128(is(v, '\\'), _mm_or_si128(is(v, '\r'), is(v, '\n'))));
    auto bits = [part](__m128i x) {
      return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(x))} << (16 * part);
    };
    breaks |= bits(found);
    letters |= bits(in_range(low, 'a', 26));
    digits |= bits(in_range(v, '0', 10));
    m |= bits(is(low, 'm'));
    c |= bits(is(low, 'c'));
    apostrophes |= bits(apostrophe);
  }
  marks.breaks = breaks;
  marks.letters = letters;
  marks.digits = digits;
  marks.m = m;
  marks.c = c;
  marks.apostrophes = apostrophes;
#else
  marks = Marks{0, 0, 0, 0, 0, 0, 0, 0};
  for (std::size_t i = 0; i < block; ++i) {
    const unsigned char b = to_lower(bytes[i]);
    lowered[i] = b;
    marks.breaks |= std::uint64_t{is_separator[b] || b == '\r' || b == '\n'} << i;
    marks.letters |= std::uint64_t{is_lower(b)} << i;
    marks.digits |= std::uint64_t{is_digit(b)} << i;
    marks.m |= std::uint64_t{b == 'm'} << i;
    marks.c |= std::uint64_t{b == 'c'} << i;
    marks.apostrophes |= std::uint64_t{b == '\''} << i;
  }
#endif
}

// 0x20 in each byte of eight whose bit is set in the index.
constexpr std::array<std::uint64_t, 256> spread_table() {
  std::array<std::uint64_t, 256> table{};
  for (std::size_t bits = 0; bits < 256; ++bits) {
    for (std::size_t i = 0; i < 8; ++i) {
      if (bits >> i & 1) table[bits] |= std::uint64_t{0x20} << (8 * i);
    }
  }
  return table;
}
constexpr std::array<std::uint64_t, 256> spread = spread_table();

void NarrowBlocks::lower_and_mark(const unsigned char* bytes, unsigned char* lowered, Marks* marks,
                                  std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) lower_and_mark_block(bytes + i * block, lowered + i * block, marks[i]);
}

[[gnu::always_inline]] inline void flip_case_block(const unsigned char* lowered, std::uint64_t flips,
                                                   unsigned char* out) {
#if defined(__SSE2__)
  for (int part = 0; part < 4; ++part) {
    const auto bits = static_cast<unsigned>(flips >> (16 * part));
    const __m128i flip = _mm_set_epi64x(static_cast<long long>(spread[bits >> 8 & 0xff]),
                                        static_cast<long long>(spread[bits & 0xff]));
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(lowered + 16 * part));
    _mm_store_si128(reinterpret_cast<__m128i*>(out + 16 * part), _mm_xor_si128(v, flip));
  }
#else
  for (std::size_t i = 0; i < block; i += 8) {
    const std::uint64_t bytes = load8(lowered + i) ^ spread[flips >> i & 0xff];
    std::memcpy(out + i, &bytes, 8);
  }
#endif
}

void NarrowBlocks::flip_case(const unsigned char* lowered, const std::uint64_t* flips, unsigned char* out,
                             std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) flip_case_block(lowered + i * block, flips[i], out + i * block);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VORBIX_WIDE_BLOCKS 1

struct WideBlocks {
  __attribute__((target("avx2"))) static void lower_and_mark(const unsigned char* bytes, unsigned char* lowered,
                                                             Marks* marks, std::size_t count);
  __attribute__((target("avx2"))) static void flip_case(const unsigned char* lowered, const std::uint64_t* flips,
                                                        unsigned char* out, std::size_t count);
};

#define VORBIX_AVX2 __attribute__((target("avx2"), always_inline)) inline
VORBIX_AVX2 __m256i wide_is(__m256i x, char b) { return _mm256_cmpeq_epi8(x, _mm256_set1_epi8(b)); }
// From `low`, `count` bytes on: signed compares after moving the range to the bottom.
VORBIX_AVX2 __m256i wide_in_range(__m256i x, char low, char count) {
  return _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(-128 + count)),
                           _mm256_sub_epi8(x, _mm256_set1_epi8(static_cast<char>(low + 128))));
}
VORBIX_AVX2 std::uint64_t wide_bits(__m256i x, int part) {
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(x))} << (32 * part);
}

VORBIX_AVX2 void wide_lower_and_mark_block(const unsigned char* bytes, unsigned char* lowered, Marks& marks) {
  // A byte breaks a stem when the class of its low half and that of its
  // high half share a bit: the high halves 0, 2 and 5 are one class each,
  // and the low halves list the classes they break in.
  const __m256i low_half_classes =
      _mm256_setr_epi8(2, 0, 2, 0, 0, 0, 0, 2, 0, 0, 3, 0, 6, 3, 2, 2, 2, 0, 2, 0, 0, 0, 0, 2, 0, 0, 3, 0, 6, 3, 2, 2);
  const __m256i high_half_classes =
      _mm256_setr_epi8(1, 0, 2, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i halves = _mm256_set1_epi8(0x0f);
  std::uint64_t breaks = 0, letters = 0, digits = 0, m = 0, c = 0, apostrophes = 0;
  for (int part = 0; part < 2; ++part) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * part));
    const __m256i low = _mm256_or_si256(v, _mm256_and_si256(wide_in_range(v, 'A', 26), _mm256_set1_epi8(0x20)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(lowered + 32 * part), low);
    const __m256i classes =
        _mm256_and_si256(_mm256_shuffle_epi8(low_half_classes, _mm256_and_si256(v, halves)),
                         _mm256_shuffle_epi8(high_half_classes, _mm256_and_si256(_mm256_srli_epi16(v, 4), halves)));
    breaks |= wide_bits(_mm256_cmpeq_epi8(classes, _mm256_setzero_si256()), part) ^
              (std::uint64_t{0xffffffff} << (32 * part));
    letters |= wide_bits(wide_in_range(low, 'a', 26), part);
    digits |= wide_bits(wide_in_range(v, '0', 10), part);
    m |= wide_bits(wide_is(low, 'm'), part);
    c |= wide_bits(wide_is(low, 'c'), part);
    apostrophes |= wide_bits(wide_is(v, '\''), part);
  }
  marks.breaks = breaks;
  marks.letters = letters;
  marks.digits = digits;
  marks.m = m;
  marks.c = c;
  marks.apostrophes = apostrophes;
}

VORBIX_AVX2 void wide_flip_case_block(const unsigned char* lowered, std::uint64_t flips, unsigned char* out) {
  // Each byte takes the byte of the bits that holds its bit, and its bit.
  const __m256i byte_of_bit =
      _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
  const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201));
  for (int part = 0; part < 2; ++part) {
    const __m256i spread_bits =
        _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(flips >> (32 * part))), byte_of_bit);
    const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(spread_bits, bit), bit);
    const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(lowered + 32 * part));
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + 32 * part),
                       _mm256_xor_si256(v, _mm256_and_si256(set, _mm256_set1_epi8(0x20))));
  }
}

#undef VORBIX_AVX2

__attribute__((target("avx2"))) void WideBlocks::lower_and_mark(const unsigned char* bytes, unsigned char* lowered,
                                                                Marks* marks, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) wide_lower_and_mark_block(bytes + i * block, lowered + i * block, marks[i]);
}

__attribute__((target("avx2"))) void WideBlocks::flip_case(const unsigned char* lowered, const std::uint64_t* flips,
                                                           unsigned char* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) wide_flip_case_block(lowered + i * block, flips[i], out + i * block);
}

// find_bare_carriage_return() 32 bytes at a time.
__attribute__((target("avx2"))) std::size_t wide_find_bare_carriage_return(const unsigned char* text,
                                                                           std::size_t length) {
  std::size_t i = 0;
  for (; i + 33 <= length; i += 32) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + 1));
    const __m256i bare = _mm256_andnot_si256(_mm256_cmpeq_epi8(next, _mm256_set1_epi8('\n')),
                                             _mm256_cmpeq_epi8(here, _mm256_set1_epi8('\r')));
    if (const auto found = static_cast<unsigned>(_mm256_movemask_epi8(bare)); found != 0)
      return i + static_cast<std::size_t>(std::countr_zero(found));
  }
  return i + find_bare_carriage_return(text + i, length - i);
}

bool processor_has_wide_blocks() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}
#endif

bool wide_blocks_allowed = true;

// Stores the first `count` bytes of `bytes`; out of line, so that the
// usual eight-byte store needs no copy of its word in memory.
[[gnu::noinline]] void store_first_bytes(unsigned char* at, std::uint64_t bytes, std::size_t count) {
  std::memcpy(at, &bytes, count);
}

// The first n bytes of a word, n from 0 to 8.
constexpr std::array<std::uint64_t, 9> first_bytes_mask = {
    0, 0xff, 0xffff, 0xffffff, 0xffffffff, 0xffffffffff, 0xffffffffffff, 0xffffffffffffff, ~std::uint64_t{0}};

// Bits of the positions `j` bytes on, and `j` bytes back, across blocks.
constexpr std::uint64_t ahead(std::uint64_t now, std::uint64_t next, int j) { return now >> j | next << (64 - j); }
constexpr std::uint64_t behind(std::uint64_t before, std::uint64_t now, int j) {
  return now << j | before >> (64 - j);
}

// Rules 2 to 5 for every stem of block `now` at once, as the bytes to flip
// from lower case: the first letter (but a single letter after an
// apostrophe), the letter after a leading "mc", the letters of a postal-code
// fragment. `mc` and `postal` carry the stems of the block before that
// reach into this one, and take this block's.
[[gnu::always_inline]] inline std::uint64_t case_flips(const Marks& before, const Marks& now, const Marks& next,
                                                       std::uint64_t& mc, std::uint64_t& postal) {
  const std::uint64_t single = now.starts & ahead(now.breaks, next.breaks, 1);
  const std::uint64_t after_apostrophe = behind(before.apostrophes, now.apostrophes, 1);
  const std::uint64_t capitals = now.starts & now.letters & ~(single & after_apostrophe);
  const std::uint64_t mc_here =
      now.starts & now.m & ahead(now.c, next.c, 1) & ahead(now.letters, next.letters, 2);
  const std::uint64_t letter_digit_letter =
      now.letters & ahead(now.digits, next.digits, 1) & ahead(now.letters, next.letters, 2);
  const std::uint64_t digit_letter_digit =
      now.digits & ahead(now.letters, next.letters, 1) & ahead(now.digits, next.digits, 2);
  const std::uint64_t postal_here =
      now.starts & ahead(now.breaks, next.breaks, 3) & (letter_digit_letter | digit_letter_digit);
  const std::uint64_t flips =
      capitals | behind(mc, mc_here, 2) |
      (now.letters & (postal_here | behind(postal, postal_here, 1) | behind(postal, postal_here, 2)));
  mc = mc_here;
  postal = postal_here;
  return flips;
}

// The last few blocks of the range in lower case and as rules 2 to 5 leave
// them, each at its position modulo their size, with the first 16 bytes of
// the block at 0 once more after the end, so that eight bytes can be read
// at any position. The stems read from here rather than from the text, so
// that their reads keep clear of the writes that the stems before them
// have just made to the text: a read that overlaps a write still on its
// way to memory waits for it.
constexpr std::size_t chunk_blocks = 4;  // blocks taken at a time
constexpr std::size_t kept_blocks = 4 * chunk_blocks;
constexpr std::size_t kept_bytes = kept_blocks * block;

struct KeptBlocks {
  alignas(64) std::array<unsigned char, kept_bytes + 16> bytes{};

  unsigned char* slot(std::size_t k) { return bytes.data() + k % kept_blocks * block; }
  std::uint64_t window(std::size_t at) const { return load8(bytes.data() + at % kept_bytes); }
  // After blocks are kept: the first bytes again after the end.
  void kept() { std::memcpy(bytes.data() + kept_bytes, bytes.data(), 16); }
};

}  // namespace

void ProperCase::use_wide_vectors(bool use) { wide_blocks_allowed = use; }

namespace {

std::size_t bare_carriage_return(const unsigned char* text, std::size_t length) {
#if VORBIX_WIDE_BLOCKS
  if (wide_blocks_allowed && processor_has_wide_blocks()) return wide_find_bare_carriage_return(text, length);
#endif
  return find_bare_carriage_return(text, length);
}

}  // namespace

void ProperCase::refresh_short_forms() {
  if (short_forms_.generation() != noun_.generation()) short_forms_.index(noun_);
}

void ProperCase::convert(char* line, std::size_t length) {
  auto* text = reinterpret_cast<unsigned char*>(line);
  const std::size_t first_end = first_line_end(text, length);
  if (first_end < length && holds_separator(text + first_end, length - first_end)) {
    convert_step_by_step(line, length);
    return;
  }
  refresh_short_forms();
  // What follows the first line-end byte is the rest of the last token:
  // rule 1 alone touches it, and the token's stem ends before it.
  lower_case(line + first_end, length - first_end);
  convert_stems<false>(text, first_end, length);
}

void ProperCase::convert_run(char* lines, std::size_t length) {
  refresh_short_forms();
  auto* text = reinterpret_cast<unsigned char*>(lines);
  std::size_t done = 0;
  while (done < length) {
    const std::size_t odd = done + bare_carriage_return(text + done, length - done);
    if (odd == length) {
      convert_stems<true>(text + done, length - done, length - done);
      return;
    }
    // A carriage return inside a line may stand before a later separator:
    // that line goes its own way, and the lines before it as a run.
    const std::size_t line_start = offset_of(memrchr(text + done, '\n', odd - done), text, done - 1) + 1;
    const std::size_t line_end = offset_of(std::memchr(text + odd, '\n', length - odd), text, length - 1) + 1;
    if (line_start > done) convert_stems<true>(text + done, line_start - done, line_start - done);
    convert(lines + line_start, line_end - line_start);
    done = line_end;
  }
}

// A stem of more than eight bytes: no region code nor postal-code fragment
// is this long, so only the dictionary is left. The stem may have begun
// before the blocks kept, but stands in the text. Kept out of the loop over
// the stems, where most stems are short.
void ProperCase::convert_long_stem(unsigned char* text, std::size_t start, std::size_t length,
                                   std::size_t bound) const {
  const std::string_view stem(reinterpret_cast<const char*>(text + start), length);
  const FoldedKey key =
      start + length + 7 <= bound ? folded_key_of_padded(text + start, length) : folded_key(stem);
  if (const std::string* noun = noun_.lookup(stem, key)) std::memcpy(text + start, noun->data(), length);
}

// Rule 1 for every token at once, then rules 2 to 5 for every stem at once,
// then rules 6 to 8 stem by stem. With no carriage return or line feed
// before a later separator of its line, every form has the length of its
// token: the output position is the token's own position, the separator
// carry finds the token where it stands and carries the separators before
// it unchanged, and the output is the line with every stem replaced by its
// form and all else as rule 1 left it. Stems, then, are the runs of bytes
// that are neither separators nor line-end bytes: a token's stem leaves out
// the line end it carries. The lookups compare without regard to case, so
// they may look at a stem before rules 2 to 5 have set its case; and a form
// they give covers the whole stem, where those rules work.
//
// The stems of [0, length) are found from bit marks, 64 bytes at a time;
// the bytes up to `bound` may be read and written. When `feeds_end_lines`
// the range holds whole lines, and no carriage return but before a line
// feed; otherwise it holds neither.
#if VORBIX_WIDE_BLOCKS
// The whole sweep built for the processors with AVX2, which all have the
// bit instructions as well: finding the lowest bit, clearing it, shifting
// by a register's count and counting bits take one instruction each.
struct WideSweep {
  template <bool feeds_end_lines>
  __attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt"))) static void convert_stems(ProperCase& proper_case,
                                                                                   unsigned char* text,
                                                                                   std::size_t length,
                                                                                   std::size_t bound) {
    proper_case.convert_stems_choosing<feeds_end_lines, WideBlocks>(text, length, bound);
  }
};
#endif

template <bool feeds_end_lines>
void ProperCase::convert_stems(unsigned char* text, std::size_t length, std::size_t bound) {
#if VORBIX_WIDE_BLOCKS
  if (wide_blocks_allowed && processor_has_wide_blocks()) {
    WideSweep::convert_stems<feeds_end_lines>(*this, text, length, bound);
    return;
  }
#endif
  convert_stems_choosing<feeds_end_lines, NarrowBlocks>(text, length, bound);
}

template <bool feeds_end_lines, typename Blocks>
[[gnu::always_inline]] inline void ProperCase::convert_stems_choosing(unsigned char* text, std::size_t length,
                                                                      std::size_t bound) {
  if (short_forms_.at_home())
    convert_stems_with<feeds_end_lines, Blocks, true>(text, length, bound);
  else
    convert_stems_with<feeds_end_lines, Blocks, false>(text, length, bound);
}

template <bool feeds_end_lines, typename Blocks, bool at_home>
[[gnu::always_inline]] inline void ProperCase::convert_stems_with(unsigned char* text, std::size_t length,
                                                                  std::size_t bound) {
  // Blocks 0 to last hold the range; last + 1 is kept as well, for the
  // eight bytes read from a stem that ends near the range's end, and
  // last + 2 is marked for the rules of last + 1.
  const std::size_t last = length / block;
  KeptBlocks lowered, converted;
  // By block modulo their number; the last stands at first for none before the first.
  std::array<Marks, kept_blocks> marks;
  std::uint64_t mc = 0, postal = 0;

  auto lower_chunk = [&](std::size_t chunk) {
    const std::size_t first = chunk * chunk_blocks;
    // The blocks wholly in the range, then those partly or wholly past it.
    const std::size_t whole = last > first ? std::min(chunk_blocks, last - first) : 0;
    Blocks::lower_and_mark(text + first * block, lowered.slot(first), &marks[first % kept_blocks], whole);
    for (std::size_t k = first + whole; k < first + chunk_blocks && k <= last + 2; ++k) {
      // The bytes past the range are read for the look-ahead of rule 8
      // only: as blanks past `bound`, and all as breaks.
      const std::size_t from = k * block;
      std::array<unsigned char, block> padded;
      padded.fill(' ');
      const std::size_t present = from < bound ? std::min(block, bound - from) : 0;
      if (present > 0) std::memcpy(padded.data(), text + from, present);
      Marks& now = marks[k % kept_blocks];
      Blocks::lower_and_mark(padded.data(), lowered.slot(k), &now, 1);
      const std::uint64_t past = from < length ? ~std::uint64_t{0} << (length - from) : ~std::uint64_t{0};
      now.breaks |= past;
      now.letters &= ~past;
      now.digits &= ~past;
      now.m &= ~past;
      now.c &= ~past;
    }
    lowered.kept();
    for (std::size_t k = first; k < first + chunk_blocks && k <= last + 2; ++k) {
      Marks& now = marks[k % kept_blocks];
      const std::uint64_t break_before = now.breaks << 1 | marks[(k + kept_blocks - 1) % kept_blocks].breaks >> 63;
      now.starts = ~now.breaks & break_before;
      now.ends = now.breaks & ~break_before;
    }
  };

  auto apply_rules_2_to_5 = [&](std::size_t chunk) {
    const std::size_t first = chunk * chunk_blocks;
    const std::size_t count = std::min(chunk_blocks, last + 2 - first);
    std::array<std::uint64_t, chunk_blocks> flips;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t k = first + i;
      flips[i] = case_flips(marks[(k + kept_blocks - 1) % kept_blocks], marks[k % kept_blocks],
                            marks[(k + 1) % kept_blocks], mc, postal);
    }
    Blocks::flip_case(lowered.slot(first), flips.data(), converted.slot(first), count);
    converted.kept();
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t from = (first + i) * block;
      if (from + block <= bound) [[likely]]
        std::memcpy(text + from, converted.slot(first + i), block);
      else if (from < bound)
        std::memcpy(text + from, converted.slot(first + i), bound - from);
    }
  };

  // The stems that have a form, kept until the chunk's stems are all
  // looked up and then written: most stems have none, and the text holds
  // them as they are to stay.
  struct Found {
    std::size_t start;
    std::uint64_t form;
    std::size_t length;
    bool code_and_word;
  };
  std::array<Found, chunk_blocks * block / 2 + 1> found;  // a stem takes a byte and a break at least
  std::size_t found_count = 0;
  auto write_forms = [&] {
    for (std::size_t i = 0; i < found_count; ++i) {
      const Found& stem = found[i];
      std::uint64_t form = stem.form;
      if (stem.code_and_word) [[unlikely]] {
        // Rule 8, for a region code and for a dictionary form alike.
        if (!zip_code_follows<feeds_end_lines>(lowered.window(stem.start)))
          form ^= std::uint64_t{is_upper(static_cast<unsigned char>(form >> 8))} << 13;
      }
      // The form has no bytes past the stem.
      const std::uint64_t bytes = (converted.window(stem.start) & ~first_bytes_mask[stem.length]) | form;
      if (stem.start + 8 <= bound) [[likely]]
        std::memcpy(text + stem.start, &bytes, 8);
      else
        store_first_bytes(text + stem.start, bytes, bound - stem.start);
    }
    found_count = 0;
  };

  const ShortForms::Reader short_forms = short_forms_.reader();
  auto convert_stem = [&](std::size_t start, std::size_t end) {
    const std::size_t stem_length = end - start;
    if (stem_length > 8) [[unlikely]] {
      if (short_forms_.may_have_long(stem_length)) {
        write_forms();  // the forms before it may reach into it
        convert_long_stem(text, start, stem_length, bound);
      }
      return;
    }
    // Noted whether or not it has a form, and counted only if it has:
    // whether a word is found is anybody's guess, and a branch on it would
    // often go wrong.
    Found& stem = found[found_count];
    stem.start = start;
    stem.length = stem_length;
    found_count += short_forms.find<at_home>(lowered.window(start) & first_bytes_mask[stem_length], stem_length,
                                             stem.form, stem.code_and_word);  // rules 6 and 7
  };

  bool open = false;  // a stem has begun in a block before
  std::size_t open_start = 0;
  auto convert_stems_of_chunk = [&](std::size_t chunk) {
    const std::size_t first = chunk * chunk_blocks;
    for (std::size_t k = first; k < first + chunk_blocks && k <= last; ++k) {
      std::uint64_t starts = marks[k % kept_blocks].starts;
      std::uint64_t ends = marks[k % kept_blocks].ends;
      const std::size_t base = k * block;
      auto take_lowest = [base](std::uint64_t& bits) {
        const std::size_t at = base + static_cast<unsigned>(std::countr_zero(bits));
        bits &= bits - 1;
        return at;
      };
      if (open) {
        if (ends == 0) continue;  // a stem longer than the block
        convert_stem(open_start, take_lowest(ends));
        open = false;
      }
      while (starts != 0) {
        const std::size_t start = take_lowest(starts);
        if (ends == 0) {
          open = true;
          open_start = start;
          break;
        }
        convert_stem(start, take_lowest(ends));
      }
    }
    write_forms();
  };

  // Four blocks at a time, in three stages a chunk apart: the vector work
  // that lowers and marks them; rules 2 to 5, which look two bytes into
  // the chunk after, and the writing of the blocks to the text; and the
  // stems that end in them, read from blocks kept since well before.
  const std::size_t last_chunk = last / chunk_blocks;
  lower_chunk(0);
  for (std::size_t chunk = 0; chunk <= last_chunk + 1; ++chunk) {
    if ((chunk + 1) * chunk_blocks <= last + 2) lower_chunk(chunk + 1);
    if (chunk * chunk_blocks <= last + 1) apply_rules_2_to_5(chunk);
    if (chunk >= 1) convert_stems_of_chunk(chunk - 1);
  }
}

// The output position `token_len` counts the bytes of new_line before the
// current token. Forms are never longer than their tokens, and the
// separators are carried from the untouched copy str2, so new_line is the
// line rewritten position for position: it never outgrows the line, and the
// token's bytes are always found again at or before their own place.
void ProperCase::convert_step_by_step(char* str, std::size_t length) {
  auto* line = reinterpret_cast<unsigned char*>(str);
  std::size_t next = skip_separators(line, 0, length);
  if (next == length) return;  // separators only, or nothing: written as read

  str2_.assign(str, length);
  const std::string_view original(str2_);
  if (new_line_.size() < length) new_line_.resize(length);
  char* const out = new_line_.data();
  std::size_t written = 0;
  std::size_t token_len = 0;

  while (next < length) {
    const std::size_t start = next;
    // Finds the token's end and its stem's end, and puts the token in lower
    // case on the way (rule 1). The separator carry below compares the
    // token as it was read, which str2 still holds.
    std::size_t end = start;
    std::size_t stem_end = none;
    for (; end < length && !is_separator[line[end]]; ++end) {
      unsigned char c = line[end];
      if (stem_end == none && (c == '\r' || c == '\n')) stem_end = end;
      line[end] = to_lower(c);
    }
    if (stem_end == none) stem_end = end;

    // Separator carry: what lies between the output position and the token
    // goes to the output as it was read.
    std::size_t found = token_len == start
                            ? start
                            : original.find(original.substr(start, end - start), token_len);
    if (found != none) {
      std::memcpy(out + written, original.data() + token_len, found - token_len);
      written += found - token_len;
      token_len = found;
    }

    // Rule 2: a capital first letter; a first byte that is no small letter stays.
    line[start] = to_upper(line[start]);
    // Rule 3: "Mc" and a capital after it.
    if (end - start >= 3 && line[start] == 'M' && line[start + 1] == 'c')
      line[start + 2] = to_upper(line[start + 2]);

    std::string_view form(str + start, end - start);
    std::string_view stem = form.substr(0, stem_end - start);
    if (is_postal_fragment(stem)) {
      // Rule 4: the fragment in capitals; the rules below still look at it.
      for (std::size_t i = 0; i < 3; ++i)
        canada_zip_[i] = static_cast<char>(to_upper(static_cast<unsigned char>(stem[i])));
      form = stem = std::string_view(canada_zip_.data(), 3);
    } else if (stem.size() == 1 && written > 0 && out[written - 1] == '\'') {
      // Rule 5: a single letter after an apostrophe stays small, as in
      // "John's" and "Rock 'n' Roll".
      line[start] = to_lower(line[start]);
    }

    if (const std::string* noun = noun_.lookup(stem)) {
      form = stem = *noun;  // rule 6: as the dictionary writes it
    } else if (std::string_view code = find_region_code(stem); !code.empty()) {
      form = stem = code;  // rule 7
    }

    // Rule 8: the codes that are also words.
    if (stem.size() == 2 && is_code_and_word(stem)) {
      string1_.assign(stem);
      if (!zip_code_follows(reinterpret_cast<const unsigned char*>(original.data()), length, token_len))
        string1_[1] = static_cast<char>(to_lower(static_cast<unsigned char>(string1_[1])));
      form = string1_;
    }

    std::memcpy(out + written, form.data(), form.size());
    written += form.size();
    token_len += form.size();
    // The byte after the form: the separator that ended the token or, when
    // a shorter form replaced a token that carried the line end, the line
    // end's first byte.
    if (token_len < length) out[written++] = original[token_len];
    ++token_len;

    next = skip_separators(line, end, length);
  }

  // The output, then the rest of the line from the final output position as
  // the rules left it. An output that stops short of that position ends
  // where the line ends: its last form reached the line's last byte.
  assert(written == token_len || written == length);
  std::memcpy(str, out, written);
}

}  // namespace vorbix
