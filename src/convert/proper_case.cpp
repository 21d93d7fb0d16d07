#include "convert/proper_case.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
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

// 0x80 in each byte of `bytes` from `low` to `high` (both below 0x80), 0
// elsewhere: eight bytes tested at once, without carries between them.
constexpr std::uint64_t bytes_between(std::uint64_t bytes, unsigned char low, unsigned char high) {
  using folding::high_bits, folding::ones;
  const std::uint64_t seven_bits = bytes & ~high_bits;
  return (seven_bits + (0x80 - low) * ones) & ~(seven_bits + (0x7f - high) * ones) & ~bytes & high_bits;
}

// Rules 2 and 3 on a stem's first bytes in lower case: a capital first
// letter and, after "Mc", a capital third letter; `first` false leaves the
// first byte small (rule 5). `small_letters` holds 0x20 in each byte that is
// a small letter.
std::uint64_t capitalised(std::uint64_t bytes, std::uint64_t small_letters, bool first) {
  const bool mc = (bytes & 0xffff) == ('m' | 'c' << 8);
  const std::uint64_t raised = (first ? 0xff : 0) | (mc ? 0xff0000 : 0);
  return bytes ^ (small_letters & raised);
}

// Rule 4's shape in a stem of three bytes in lower case, from its letters
// and digits marked as by bytes_between(): a letter, a digit and a letter,
// or a digit, a letter and a digit.
bool is_postal_fragment(std::uint64_t letters, std::uint64_t digits) {
  const std::uint64_t shape = letters | digits >> 1;  // 0x80 a letter, 0x40 a digit
  return (shape == 0x804080) | (shape == 0x408040);
}

// Puts 64 bytes in lower case where they stand and in `copy`, and returns
// which of them end a stem, as bits: the separators, carriage returns and
// line feeds.
std::uint64_t lower_and_mark(unsigned char* bytes, unsigned char* copy) {
  std::uint64_t breaks = 0;
#if defined(__SSE2__)
  for (int part = 0; part < 4; ++part) {
    auto* at = reinterpret_cast<__m128i*>(bytes + 16 * part);
    const __m128i v = _mm_loadu_si128(at);
    auto is = [v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    // Blank and double quote differ in one bit, and comma, hyphen, full
    // stop and slash are the four bytes from 0x2c: two tests for six bytes.
    const __m128i blank_or_quote = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x02)), _mm_set1_epi8(0x22));
    const __m128i comma_to_slash =
        _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xfc))), _mm_set1_epi8(0x2c));
    const __m128i found =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(blank_or_quote, comma_to_slash), _mm_or_si128(is('\''), is('*'))),
                     _mm_or_si128(is('\\'), _mm_or_si128(is('\r'), is('\n'))));
    // A to Z: signed compares after moving the range to the bottom.
    const __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>('A' + 128)));
    const __m128i capital = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + 26)));
    const __m128i lowered = _mm_or_si128(v, _mm_and_si128(capital, _mm_set1_epi8(0x20)));
    _mm_storeu_si128(at, lowered);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + 16 * part), lowered);
    breaks |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(found))} << (16 * part);
  }
#else
  for (std::size_t i = 0; i < block; ++i) {
    const unsigned char c = bytes[i];
    breaks |= std::uint64_t{is_separator[c] || c == '\r' || c == '\n'} << i;
    bytes[i] = copy[i] = to_lower(c);
  }
#endif
  return breaks;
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

constexpr std::uint64_t hash_multiplier = 0x9e3779b97f4a7c15u;

}  // namespace

// ---------------------------------------------------------------------------
// The short forms.

inline std::size_t ProperCase::ShortForms::Reader::slot_of(std::uint64_t word, std::size_t length) const {
  return static_cast<std::size_t>(((word ^ length) * hash_multiplier) >> shift_);
}

void ProperCase::ShortForms::index(const NounDictionary& noun) {
  std::size_t words = states.size();
  for (const std::string& entry : noun.entries()) words += entry.size() - 1 < 8;
  // Sparse, so that a word without a form, as most are, meets an empty
  // slot at once; very sparse while that still fits the first-level cache.
  std::size_t size = 64;
  while (size < 4 * words || (size < 16 * words && size < 1024)) size *= 2;
  slots_.assign(size, Slot{});
  marks_.assign(size, 0);
  shift_ = 64 - static_cast<unsigned>(std::countr_zero(size));
  // The dictionary's forms come first and so win over the codes (rule 6
  // before rule 7); among its entries equal but for case, the one its
  // lookup answers.
  for (const std::string& entry : noun.entries()) {
    if (entry.size() - 1 >= 8) continue;
    insert(entry, packed(*noun.lookup(entry)), is_code_and_word(entry));
  }
  for (std::string_view code : states) insert(code, packed(code), is_code_and_word(code));
  generation_ = noun.generation();
}

void ProperCase::ShortForms::insert(std::string_view word, std::uint64_t form, bool code_and_word) {
  std::uint64_t key = packed(word);
  lower_case(reinterpret_cast<char*>(&key), sizeof key);
  const std::size_t length = word.size();
  const Reader table = reader();
  const std::size_t home = table.slot_of(key, length);
  for (std::size_t at = home;; at = (at + 1) & table.mask_) {
    if (marks_[at] == 0) {
      slots_[at] = Slot{key, form};
      marks_[at] = static_cast<std::uint8_t>(length | (code_and_word ? code_and_word_flag : 0));
      if (at != home) marks_[home] |= moved_on_flag;
      return;
    }
    if (slots_[at].word == key && (marks_[at] & length_bits) == length) return;  // the word has its form
  }
}

inline bool ProperCase::ShortForms::Reader::find(std::uint64_t word, std::size_t length, std::uint64_t& form,
                                                 bool& code_and_word) const {
  const std::size_t at = slot_of(word, length);
  const unsigned mark = marks_[at];
  // A word whose own slot was taken stands further on: rare, as the table
  // is sparse. Otherwise the word is in its slot or nowhere, and whether it
  // is found is left to the caller to select by.
  if (mark & moved_on_flag) [[unlikely]]
    return find_from(at, word, length, form, code_and_word);
  const Slot& slot = slots_[at];
  const bool found = (slot.word == word) & ((mark & length_bits) == length);
  form = slot.form;
  code_and_word = found & ((mark & code_and_word_flag) != 0);
  return found;
}

bool ProperCase::ShortForms::Reader::find_from(std::size_t at, std::uint64_t word, std::size_t length,
                                               std::uint64_t& form, bool& code_and_word) const {
  for (;; at = (at + 1) & mask_) {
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

// The text's blocks in lower case, as the stems read them: the last four,
// each at its position modulo 256, and the first 16 bytes of the newest
// block at 0 once more after the end, so that eight bytes can be read from
// any position. Reading the stems from here rather than from the text
// keeps those reads clear of the writes that the stems before them have
// just made to the text: a read that overlaps a write still on its way
// would wait for it.
constexpr std::size_t kept_blocks = 4;
constexpr std::size_t kept_bytes = kept_blocks * block;

struct LoweredBlocks {
  alignas(64) std::array<unsigned char, kept_bytes + 16> bytes{};  // nothing before the text

  std::uint64_t window(std::size_t at) const { return load8(bytes.data() + at % kept_bytes); }
  unsigned char before(std::size_t at) const { return bytes[(at - 1) % kept_bytes]; }

  // Lowers block k of the text where it stands and keeps it here; returns
  // where stems break in it. Of the block, the bytes before `length` are
  // the range's; those from there to `bound` are kept only, to be looked
  // ahead into, and are counted as breaks, as are those past `bound`,
  // which are kept as blanks.
  std::uint64_t take(unsigned char* text, std::size_t k, std::size_t length, std::size_t bound) {
    unsigned char* kept = bytes.data() + k % kept_blocks * block;
    const std::size_t from = k * block;
    std::uint64_t breaks;
    if (from + block <= length) [[likely]] {
      breaks = lower_and_mark(text + from, kept);
    } else {
      const std::size_t present = from < bound ? std::min(block, bound - from) : 0;
      std::memset(kept, ' ', block);
      if (present > 0) std::memcpy(kept, text + from, present);
      breaks = lower_and_mark(kept, kept);
      if (present > 0) std::memcpy(text + from, kept, present);
      if (from + block > length) breaks |= from < length ? ~std::uint64_t{0} << (length - from) : ~std::uint64_t{0};
    }
    if (k % kept_blocks == 0) std::memcpy(bytes.data() + kept_bytes, kept, 16);
    return breaks;
  }
};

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
    const std::size_t odd = done + find_bare_carriage_return(text + done, length - done);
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

// One stem, [start, end): rules 2 to 8 on the stem in lower case, its first
// eight bytes converted as one word and written back whole (fewer at the
// end of the range). The lookups compare without regard to case, so they
// may look at the stem before rules 2 to 5 have set its case; and a form
// they give covers the whole stem, where those rules work.
template <bool feeds_end_lines>
[[gnu::always_inline]] inline void ProperCase::convert_stem(unsigned char* text, const unsigned char* lowered,
                                                            std::size_t start, std::size_t end, std::size_t bound,
                                                            const ShortForms::Reader& short_forms) const {
  const auto& kept = *reinterpret_cast<const LoweredBlocks*>(lowered);
  const std::size_t length = end - start;
  std::uint64_t converted;

  if (length > 8) [[unlikely]] {
    // No region code nor postal-code fragment is this long: the dictionary,
    // or rules 2 and 3. The stem may have begun before the blocks kept, but
    // stands lowered in the text.
    const std::uint64_t window = load8(text + start);
    const std::string_view stem(reinterpret_cast<const char*>(text + start), length);
    const FoldedKey key =
        start + length + 7 <= bound ? folded_key_of_padded(text + start, length) : folded_key(stem);
    if (const std::string* noun = noun_.lookup(stem, key)) {
      std::memcpy(&converted, noun->data(), 8);
      std::memcpy(text + start + 8, noun->data() + 8, length - 8);
    } else {
      converted = capitalised(window, bytes_between(window, 'a', 'z') >> 2, true);
    }
  } else {
    const std::uint64_t window = kept.window(start);
    const std::uint64_t mask = ~std::uint64_t{0} >> (64 - 8 * length);
    const std::uint64_t stem = window & mask;
    std::uint64_t found_form;
    bool code_and_word;
    const bool found = short_forms.find(stem, length, found_form, code_and_word);  // rules 6 and 7
    const std::uint64_t letters = bytes_between(stem, 'a', 'z');
    // Rule 5: a single letter after an apostrophe stays small.
    const bool after_apostrophe = (length == 1) & (kept.before(start) == '\'');
    std::uint64_t form = capitalised(stem, letters >> 2, !after_apostrophe);
    // Rule 4: the fragment in capitals.
    const bool postal = (length == 3) & is_postal_fragment(letters, bytes_between(stem, '0', '9'));
    form = postal ? stem ^ letters >> 2 : form;
    form = found ? found_form : form;
    if (code_and_word) [[unlikely]] {
      // Rule 8, for a region code and for a dictionary form alike.
      if (!zip_code_follows<feeds_end_lines>(window))
        form ^= std::uint64_t{is_upper(static_cast<unsigned char>(form >> 8))} << 13;
    }
    converted = (window & ~mask) | form;
  }
  if (start + 8 <= bound) [[likely]]
    std::memcpy(text + start, &converted, 8);
  else
    std::memcpy(text + start, &converted, bound - start);
}

// Rule 1 for every token at once, then the other rules stem by stem.
// With no carriage return or line feed before a later separator of its
// line, every form has the length of its token: the output position is the
// token's own position, the separator carry finds the token where it
// stands and carries the separators before it unchanged, and the output is
// the line with every stem replaced by its form and all else as rule 1 left
// it. Stems, then, are the runs of bytes that are neither separators nor
// line-end bytes: a token's stem leaves out the line end it carries.
//
// The stems of [0, length) are found from bit marks, 64 bytes at a time,
// two blocks behind the lowering; the bytes up to `bound` may be read and
// written. When `feeds_end_lines` the range holds whole lines, and no
// carriage return but before a line feed; otherwise it holds neither.
template <bool feeds_end_lines>
void ProperCase::convert_stems(unsigned char* text, std::size_t length, std::size_t bound) {
  LoweredBlocks lowered;
  const std::size_t last = length / block;  // the last block, partly or wholly past the end
  std::uint64_t current = lowered.take(text, 0, length, bound);
  std::uint64_t following = lowered.take(text, 1, length, bound);
  const ShortForms::Reader short_forms = short_forms_.reader();
  std::uint64_t carry = 1;  // the range begins as after a separator
  bool open = false;        // a stem has begun in a block before
  std::size_t open_start = 0;
  for (std::size_t k = 0; k <= last; ++k) {
    const std::uint64_t breaks = current;
    current = following;
    if (k + 2 <= last + 1) following = lowered.take(text, k + 2, length, bound);

    const std::uint64_t break_before = breaks << 1 | carry;
    carry = breaks >> 63;
    std::uint64_t starts = ~breaks & break_before;
    std::uint64_t ends = breaks & ~break_before;  // the break after a stem's last byte
    const std::size_t base = k * block;
    auto take_lowest = [base](std::uint64_t& bits) {
      const std::size_t at = base + static_cast<std::size_t>(std::countr_zero(bits));
      bits &= bits - 1;
      return at;
    };
    if (open) {
      if (ends == 0) continue;  // a stem longer than the block
      convert_stem<feeds_end_lines>(text, lowered.bytes.data(), open_start, take_lowest(ends), bound, short_forms);
      open = false;
    }
    while (starts != 0) {
      const std::size_t start = take_lowest(starts);
      if (ends == 0) {
        open = true;
        open_start = start;
        break;
      }
      convert_stem<feeds_end_lines>(text, lowered.bytes.data(), start, take_lowest(ends), bound, short_forms);
    }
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
