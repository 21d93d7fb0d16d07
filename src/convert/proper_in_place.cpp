// Proper case over a run of UTF-8 lines, with the text as its own image:
// each character that the ASCII rules must read otherwise than as bytes
// from 128 up is replaced where it stands by as many ASCII bytes, the ASCII
// run (ProperCase::convert_run, on its fast path) converts the text in
// place, and the characters are put back, in the case that the run left
// at their first byte. No copy of the text is made.
//
// A letter of n bytes becomes n bytes 'x'. The ASCII rules then treat its
// token as the character image's rules treat it (the word rules of
// ProperCharacters::word_rules), letter for letter, but where they count:
//   - the run makes every letter small, the first of the token a capital
//     and the one after "Mc" a capital, at the letter's first byte;
//   - no region code, short form, postal fragment, unit or suffix holds
//     two letters x, and no entry of a dictionary that FoldedNouns finds
//     image_safe() does: such a token keeps the case the run gave it;
//   - a lone letter after an apostrophe, and a letter after digits with the
//     modern rules, are told here by their neighbours, and their forms
//     chosen to match (hold_letter_by_neighbours);
//   - a token whose letter some entry holds folded, and a letter whose
//     case the tables give otherwise than by two bytes for two (its title
//     case no capital, its folding ASCII), take the word rules after, from
//     the characters put back (general_).
// The apostrophe ’ becomes three bytes '\'': separators, the last an
// apostrophe before the token after it, as its image's one byte is.
// Any other character keeps its bytes, of no class as its image's byte.
//
// Only code_before_zip counts characters beyond a stem: five from the
// code's first. A code that is also a word with a character of more than
// one byte in those five is noted (codes_), and set right after if the
// characters and the bytes disagree on the digit. A line whose carriage
// return stands before more of it converts its own way, which may move
// its bytes: such a line with a byte from 128 up is set aside, blanks in
// its place, and converted alone over its character image.
//
// Where the processor has AVX2, the accented Latin letters after C3 whose
// two cases differ in bit 0x20 of the second byte are taken and put back
// 32 bytes a step (take_letter_steps, put_pair_steps), the others one at a
// time (hold_utf8, put_back_held); the taking step marks the few of its
// letters whose neighbours may matter, which are minded one by one once
// all is back (mind_neighbours) as the hold minds its own.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>
#include <string_view>

#if defined(__SSE2__) && !defined(VORBIX_NO_VECTORS)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(VORBIX_NO_VECTORS)
#include <immintrin.h>
#define VORBIX_PROPER_PAIR_STEPS 1
#endif

#include "convert/case_map.h"
#include "convert/character_image.h"
#include "convert/proper_characters.h"
#include "convert/proper_case_rules.h"
#include "convert/simd/block_marks.h"
#include "convert/simd/vector_path.h"
#include "convert/in_place_steps.h"

namespace vorbix {

using namespace in_place;  // the steps shared by the runs converted as their own image

namespace {

// Lines converted at a time, so that what is held stays in the cache.
constexpr std::size_t piece = 32768;
// The most bytes a piece may have, for the held positions.
constexpr std::size_t max_piece = 0xFFFFFF00u;

std::uint32_t two_bytes(Unit u) {  // pre: 0x80 <= u < 0x800
  return (0xC0 | (u >> 6)) | ((0x80 | (u & 0x3F)) << 8);
}

inline bool is_boundary(unsigned char b) { return proper::is_separator[b] || b == '\n'; }

// Whether a token begins at `at`: at the start, or after a separator, a
// line feed or ’ (its bytes, put back, or its image's).
inline bool begins_token(const unsigned char* p, std::size_t at) {
  return at == 0 || is_boundary(p[at - 1]) || (at >= 3 && p[at - 1] == 0x99 && p[at - 2] == 0x80 && p[at - 3] == 0xE2);
}

// Whether the character at `at` ends the stem of its token: a separator,
// a line end, the apostrophe ’, or the end of the text.
inline bool ends_stem(const unsigned char* p, std::size_t length, std::size_t at) {
  if (at >= length) return true;
  const unsigned char b = p[at];
  if (proper::is_separator[b] || b == '\r' || b == '\n') return true;
  return b == 0xE2 && at + 2 < length && p[at + 1] == 0x80 && p[at + 2] == 0x99;
}

bool pair_steps_wanted = true;

#if VORBIX_PROPER_PAIR_STEPS
// What a byte of the text is to the neighbours of a letter,
// by its low and its high four bits: each class a set of bytes that both
// halves pick out, a bit of the two tables' common bits. Some hold more
// bytes than they name, which only marks more letters to mind. The bits
// stand so that each test moves its bytes' bits onto bit 7, which
// movemask gathers.
//   0x80  a separator: 20 22 27 2A 2C 2D 2E 2F 5C (and P R W Z ] ^ _);
//   0x40  a last letter of a code that is also a word: l a e s, either
//         case (and c q u and others);
//   0x20  a first letter of such a code: a l d m, either case;
//   0x10  an apostrophe: 27, and 99, the last byte of ’ (and 29, 97);
//   0x08  a digit.
struct NibbleClasses {
  alignas(16) unsigned char low[16] = {};
  alignas(16) unsigned char high[16] = {};
};
constexpr NibbleClasses nibble_classes = [] {
  NibbleClasses t;
  auto set = [&](std::initializer_list<unsigned> highs, std::initializer_list<unsigned> lows, unsigned char bit) {
    for (unsigned h : highs) t.high[h] |= bit;
    for (unsigned l : lows) t.low[l] |= bit;
  };
  set({0x2, 0x5}, {0x0, 0x2, 0x7, 0xA, 0xC, 0xD, 0xE, 0xF}, 0x80);
  set({0x4, 0x5, 0x6, 0x7}, {0x1, 0x3, 0x5, 0xC}, 0x40);
  set({0x4, 0x6}, {0x1, 0x4, 0xC, 0xD}, 0x20);
  set({0x2, 0x9}, {0x7, 0x9}, 0x10);
  set({0x3}, {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9}, 0x08);
  return t;
}();
static_assert((nibble_classes.low['\\' & 0xF] & nibble_classes.high['\\' >> 4] & 0x80) != 0);
static_assert((nibble_classes.low['s' & 0xF] & nibble_classes.high['s' >> 4] & 0x40) != 0);
static_assert((nibble_classes.low['M' & 0xF] & nibble_classes.high['M' >> 4] & 0x20) != 0);

// The letters after pair_lead whose second byte `classes` takes, as
// take_pair_steps takes them from the `length` bytes at `p` (replaced by
// two bytes 'x'), but into `held` only the letters taken: pair_lead and
// the second byte in its small form (bit 0x20 set), every other byte
// below 128. The put-back then needs no test of what the run left to
// know which bytes are the letters': the top bit of `held` tells them,
// and the lead, which has no bit 0x20, comes through the masking of that
// bit in the second byte unchanged.
//
// The positions of the letters whose neighbours may matter go into
// `marked` (room for `length`), their count into `marks`: read here from
// the bytes as they were, which the run changes only in the case of
// letters, whose classes do not tell it, and the hold in the bytes of
// characters from 128 up, which put_back_held gives back before the
// marks are minded. Gives how many steps of 32 bytes held a byte from 128
// up.
template <bool digits>
__attribute__((target("avx2"))) std::size_t take_letter_steps(unsigned char* p, std::size_t length,
                                                              const unsigned char* classes, unsigned char* held,
                                                              std::uint32_t* marked, std::size_t& marks) {
  const __m256i table = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(classes)));
  const __m256i bit_of_high = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                               0, 1, 2, 4, 8, 0, 0, 0, 0);
  const __m256i low_classes =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(nibble_classes.low)));
  const __m256i high_classes =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(nibble_classes.high)));
  const __m256i low4 = _mm256_set1_epi8(0x0F);
  const __m256i lead = _mm256_set1_epi8(static_cast<char>(pair_lead));
  const __m256i letters = _mm256_set1_epi8(image::other_letter);
  const __m256i case_bit = _mm256_set1_epi8(0x20);
  const __m256i zero = _mm256_setzero_si256();
  // Without the digits' class, the classes take the four high bits and
  // the lead's test the four low ones of one pair of tables: two lookups
  // for both. (The low bits left in the classes never reach bit 7.)
  const __m256i high_half = _mm256_set1_epi8(static_cast<char>(0xF0));
  const __m256i low_both = _mm256_or_si256(table, _mm256_and_si256(low_classes, high_half));
  const __m256i high_both = _mm256_or_si256(bit_of_high, _mm256_and_si256(high_classes, high_half));
  __m256i leads_before = zero;
  // The classes of the bytes after each of the step before (the last two
  // of those read here), and whether a code stood before its last byte
  // (bit 31). At the start, and after a step of ASCII, which computes
  // none: every class, which marks more letters to mind.
  __m256i classes_before = _mm256_set1_epi8(-1);
  std::uint32_t code_before = ~std::uint32_t{0};
  std::uint32_t* out = marked;
  std::size_t s = 0, count = 0;
  // Two steps a turn, the carries of one flowing into the next.
  auto step = [&](std::size_t at) __attribute__((target("avx2"), always_inline)) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
    if (_mm256_movemask_epi8(a) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(held + at), a);  // no top bit: nothing held
      leads_before = zero;
      classes_before = _mm256_set1_epi8(-1);
      code_before = ~std::uint32_t{0};
      return;
    }
    ++count;
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at + 1));
    const __m256i next_low = _mm256_and_si256(next, low4);
    const __m256i next_high = _mm256_and_si256(_mm256_srli_epi16(next, 4), low4);
    __m256i after, second_taken;
    if constexpr (digits) {
      second_taken = _mm256_and_si256(_mm256_shuffle_epi8(table, next_low), _mm256_shuffle_epi8(bit_of_high, next_high));
      after = _mm256_and_si256(_mm256_shuffle_epi8(low_classes, next_low), _mm256_shuffle_epi8(high_classes, next_high));
    } else {
      after = _mm256_and_si256(_mm256_shuffle_epi8(low_both, next_low), _mm256_shuffle_epi8(high_both, next_high));
      second_taken = _mm256_and_si256(after, low4);
    }
    const __m256i leads =
        _mm256_andnot_si256(_mm256_cmpeq_epi8(second_taken, zero), _mm256_cmpeq_epi8(a, lead));
    const __m256i seconds = bytes_before<1>(leads, leads_before);
    const __m256i taken = _mm256_or_si256(leads, seconds);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(held + at),
                        _mm256_and_si256(taken, _mm256_or_si256(a, _mm256_and_si256(seconds, case_bit))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + at), _mm256_blendv_epi8(a, letters, taken));
    leads_before = leads;
    // An apostrophe (or, `digits`, a digit) right before a letter; a
    // separator one byte before it after the last and the first letter of
    // a code that is also a word, or the same a byte earlier: the first
    // test's bits moved on by one. The classes are those of the bytes
    // after each, whose four bits the lead's test has split.
    const __m256i one = bytes_before<2>(after, classes_before);
    const __m256i two = bytes_before<3>(after, classes_before);
    const __m256i three = bytes_before<4>(after, classes_before);
    const auto code = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_and_si256(_mm256_slli_epi16(two, 1), one), _mm256_slli_epi16(three, 2))));
    __m256i notable = _mm256_slli_epi16(one, 3);
    if constexpr (digits) notable = _mm256_or_si256(notable, _mm256_slli_epi16(one, 4));
    const auto hits = code | code << 1 | code_before >> 31 | static_cast<std::uint32_t>(_mm256_movemask_epi8(notable));
    classes_before = after;
    code_before = code;
    std::uint32_t bits = hits & static_cast<std::uint32_t>(_mm256_movemask_epi8(leads));
    if (bits != 0) [[unlikely]] {
      for (; bits != 0; bits &= bits - 1)
        *out++ = static_cast<std::uint32_t>(at + static_cast<std::size_t>(std::countr_zero(bits)));
    }
  };
  for (; s + 64 < length; s += 64) {
    step(s);
    step(s + 32);
  }
  if (s + 32 < length) {
    step(s);
    s += 32;
  }
  std::memset(held + s, 0, length - s);
  if (_mm256_movemask_epi8(leads_before) < 0) {  // the last lead's second byte
    held[s] = p[s] | 0x20;
    p[s] = image::other_letter;
  }
  marks = static_cast<std::size_t>(out - marked);
  return count;
}

#endif

}  // namespace

// Each letter of two bytes is fast when the tables give its small form and
// its capital in two bytes each, the capital also its title case, and its
// folding, not ASCII, is held by no entry; and the token rules keep it
// (CharacterWords::keeps_the_token's terms, through the set).
bool ProperCharacters::has_other_case(Unit u) const {
  return tables_.lower(u) != u || tables_.upper(u) != u || tables_.title(u) != u;
}

void ProperCharacters::refresh_pair_tables() {
  if (pair_tables_of_ == nouns_.generation()) return;
  pair_tables_of_ = nouns_.generation();
  pair_kind_.assign(0x800, no_class);
  pair_forms_.assign(0x800, 0);
  for (Unit u = 0x80; u < 0x800; ++u) {
    if (!tables_.is_letter(u)) {
      if (has_other_case(u)) pair_kind_[u] = cased_other;
      continue;
    }
    pair_kind_[u] = general_letter;
    const Unit lower = tables_.lower(u);
    const Unit upper = tables_.upper(lower);
    const Unit folded = tables_.fold(u);
    const bool two = lower >= 0x80 && lower < 0x800 && upper >= 0x80 && upper < 0x800;
    if (!two || tables_.title(lower) != upper || tables_.lower(upper) != lower || tables_.lower(lower) != lower)
      continue;
    if (tables_.fold(lower) != folded || tables_.fold(upper) != folded || nouns_.holds_folded(folded)) continue;
    pair_kind_[u] = fast_letter;
    pair_forms_[u] = two_bytes(lower) | two_bytes(upper) << 16;
  }
  // The vector steps take a fast letter after pair_lead whose forms are
  // its own bytes with bit 0x20 of the second byte set and clear.
  std::fill(std::begin(pair_classes_), std::end(pair_classes_), 0);
  bool any = false;
  for (unsigned second = 0x80; second < 0xC0; ++second) {
    const Unit u = ((pair_lead & 0x1Fu) << 6) | (second & 0x3Fu);
    if (pair_kind_[u] != fast_letter) continue;
    const std::uint32_t f = pair_forms_[u];
    const std::uint32_t small = pair_lead | (second | 0x20) << 8, capital = pair_lead | (second & ~0x20u) << 8;
    if ((f & 0xFFFF) != small || f >> 16 != capital) continue;
    pair_classes_[second & 0x0F] |= static_cast<unsigned char>(1u << ((second >> 4) - 8));
    any = true;
  }
#if VORBIX_PROPER_PAIR_STEPS
  pair_steps_ = any && __builtin_cpu_supports("avx2");
#else
  pair_steps_ = false;
  (void)any;
#endif
}

void ProperCharacters::use_pair_steps(bool wanted) { pair_steps_wanted = wanted; }

void ProperCharacters::convert_utf8_in_place(char* lines, std::size_t length) {
  refresh_pair_tables();
  auto* p = reinterpret_cast<unsigned char*>(lines);
  for (std::size_t at = 0; at < length;) {
    std::size_t end = length;
    if (length - at > piece) {
      const void* line_end = std::memchr(p + at + piece - 1, '\n', length - at - piece + 1);
      if (line_end) end = static_cast<std::size_t>(static_cast<const unsigned char*>(line_end) - p) + 1;
    }
    if (end - at <= max_piece) {
      convert_utf8_piece(p + at, end - at);
    } else {
      // Past what a held position counts: line by line, over the image.
      for (std::size_t line = at; line < end;) {
        const void* line_end = std::memchr(p + line, '\n', end - line);
        const std::size_t next =
            line_end ? static_cast<std::size_t>(static_cast<const unsigned char*>(line_end) - p) + 1 : end;
        convert_line(lines + line, next - line);
        line = next;
      }
    }
    at = end;
  }
}

// A piece of ASCII alone goes the same way: the hold's sweep finds
// nothing in it, for less than a search for a byte from 128 up before it
// would cost.
void ProperCharacters::convert_utf8_piece(unsigned char* p, std::size_t length) {
  // Held characters become ASCII bytes other than a carriage return, and
  // the lines set aside blanks: the run need look for a bare one only
  // where one is left.
  const bool bare_returns = set_aside_odd_lines(p, length);
  // The steps cost a few instructions for every 32 bytes and save tens
  // for every letter they take: they are taken while half the steps of
  // the last piece or more held a byte from 128 up, or, when they were
  // not taken, while it had a letter held one by one in every 64 bytes.
  const bool steps = pair_steps_ && pair_steps_wanted && pair_steps_pay_;
  std::size_t stepped = 0;
#if VORBIX_PROPER_PAIR_STEPS
  std::size_t marks = 0;  // the letters the steps marked to mind
  if (steps) {
    if (pair_copies_.size() < length) pair_copies_.resize(std::max(length, std::size_t{2} * piece));
    if (marked_.size() < length) marked_.resize(std::max(length, std::size_t{2} * piece));
    stepped = rules_.unit_letter
                  ? take_letter_steps<true>(p, length, pair_classes_, pair_copies_.data(), marked_.data(), marks)
                  : take_letter_steps<false>(p, length, pair_classes_, pair_copies_.data(), marked_.data(), marks);
  }
#endif
  hold_utf8(p, length);
  pair_steps_pay_ = steps ? stepped * 64 >= length : shorts_count_ * 64 >= length;
  if (bare_returns)
    ascii_.convert_run(reinterpret_cast<char*>(p), length);
  else
    ascii_.convert_run_without_bare_returns(reinterpret_cast<char*>(p), length);
  put_back_held(p);
#if VORBIX_PROPER_PAIR_STEPS
  if (steps) {
    put_pair_steps(p, length, pair_copies_.data());
    for (std::size_t i = 0; i < marks; ++i) mind_neighbours(p, length, marked_[i]);
  }
#endif
  rewrite_general_words(p, length);
  std::size_t from = 0;
  for (const Aside& line : aside_) {
    char* bytes = side_.data() + from;
    convert_line(bytes, line.length);
    std::memcpy(p + line.at, bytes, line.length);
    from += line.length;
  }
}

namespace {

// The first carriage return that no line feed follows, or `length`, on
// the widest vector path there is.
std::size_t (*const find_bare_carriage_return)(const unsigned char*, std::size_t) = [] {
  switch (best_vector_path()) {
#if VORBIX_HAS_AVX2
    case VectorPath::avx2: return &simd::Avx2Blocks::find_bare_carriage_return;
#endif
#if VORBIX_HAS_SSE2
    case VectorPath::sse2: return &simd::Sse2Blocks::find_bare_carriage_return;
#endif
    default: return &simd::PortableBlocks::find_bare_carriage_return;
  }
}();

}  // namespace

// The lines with a carriage return that no line feed follows and a byte
// from 128 up, into side_, blanks in their place (the line feed kept).
// Gives whether such a carriage return is left, in a line of ASCII, for
// the ASCII run to look for again.
bool ProperCharacters::set_aside_odd_lines(unsigned char* p, std::size_t length) {
  aside_.clear();
  side_.clear();
  if (!std::memchr(p, '\r', length)) return false;  // the usual text, whose lines end in line feeds
  bool left = false;
  for (std::size_t at = 0; at < length;) {
    const std::size_t cr = at + find_bare_carriage_return(p + at, length - at);
    if (cr >= length) return left;
    const void* before = ::memrchr(p, '\n', cr);
    const std::size_t start = before ? static_cast<std::size_t>(static_cast<const unsigned char*>(before) - p) + 1 : 0;
    const void* line_feed = std::memchr(p + cr, '\n', length - cr);
    const std::size_t end =
        line_feed ? static_cast<std::size_t>(static_cast<const unsigned char*>(line_feed) - p) + 1 : length;
    const char* line = reinterpret_cast<const char*>(p + start);
    if (holds_non_ascii(line, end - start)) {
      aside_.push_back({start, end - start});
      side_.append(line, end - start);
      std::memset(p + start, ' ', end - start - (p[end - 1] == '\n' ? 1 : 0));
    } else {
      left = true;
    }
    at = end;
  }
  return left;
}

namespace {

// What the bytes before a fast letter tell (neighbour_classes): a
// separator; a byte that a code that is also a word ends with; an
// apostrophe; a digit.
enum : std::uint8_t { separator_byte = 1, code_end_byte = 2, apostrophe_byte = 4, digit_byte = 8 };

constexpr std::array<std::uint8_t, 256> neighbour_classes = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    if (proper::is_separator[b]) table[b] |= separator_byte;
    if (b == '\'') table[b] |= apostrophe_byte;
    if (b >= '0' && b <= '9') table[b] |= digit_byte;
  }
  for (std::string_view words : {std::string_view("ALLADEMSAS")}) {
    for (std::size_t i = 1; i < words.size(); i += 2) {
      table[static_cast<unsigned char>(words[i])] |= code_end_byte;
      table[static_cast<unsigned char>(words[i] | 0x20)] |= code_end_byte;
    }
  }
  return table;
}();

// Whether the bytes before a character of more than one byte at `at` (4 or
// more; those before it replaced) may make the word rules or a code's
// reach read it otherwise than its image: an apostrophe or a digit right
// before, or a separator one or two bytes before that ends a word whose
// last letter a code that is also a word may have.
inline bool neighbours_matter(const unsigned char* p, std::size_t at) {
  const unsigned b1 = neighbour_classes[p[at - 1]];
  const unsigned b2 = neighbour_classes[p[at - 2]];
  const unsigned b3 = neighbour_classes[p[at - 3]];
  return ((b1 & (apostrophe_byte | digit_byte)) | (b1 & (b2 >> 1) & separator_byte) |
          (b2 & (b3 >> 1) & separator_byte)) != 0;
}

}  // namespace

namespace {

#if VORBIX_PROPER_PAIR_STEPS
// The scans of the hold: steps of 128 bytes, and their bytes from 128 up.
//   mark_steps: the steps (their first bytes) where a character of more
//     bytes than one may begin into `steps` (every one where one does), the
//     last, shorter steps always; gives their count.
//     Each step's offset is written and the count moved on by the test,
//     so that no branch waits on the text.
//   step_masks: the bytes from 128 up of the step at `step`, the first 64
//     and the rest, a bit each.
struct Avx2Scan {
  __attribute__((target("avx2"))) static std::size_t mark_steps(const unsigned char* p, std::size_t length,
                                                                 std::uint32_t* steps);
  __attribute__((target("avx2"))) static void step_masks(const unsigned char* p, std::size_t step, std::size_t length,
                                                          std::uint64_t& low, std::uint64_t& high) {
    if (step + 128 <= length) {
      const unsigned char* q = p + step;
      low = high_bits_of(load_32(q), load_32(q + 32));
      high = high_bits_of(load_32(q + 64), load_32(q + 96));
    } else {
      const std::size_t count = length - step;
      low = count >= 64 ? high_bytes(p + step) : high_bytes(p + step, count);
      high = count > 64 ? high_bytes(p + step + 64, count - 64) : 0;
    }
  }
};

__attribute__((target("avx2"))) inline std::size_t Avx2Scan::mark_steps(const unsigned char* p, std::size_t length,
                                                                       std::uint32_t* steps) {
  std::size_t count = 0;
  std::size_t step = 0;
  // A character of more bytes than one has a byte of 80 to BF after its
  // first: a step where none follows bytes begins none (its bytes from 128
  // up stand alone, or side by side, as bytes that are no character).
  for (; step + 129 <= length; step += 128) {
    const unsigned char* q = p + step + 1;
    const __m256i any = _mm256_or_si256(_mm256_or_si256(continuations(q), continuations(q + 32)),
                                        _mm256_or_si256(continuations(q + 64), continuations(q + 96)));
    steps[count] = static_cast<std::uint32_t>(step);
    count += _mm256_movemask_epi8(any) != 0;
  }
  for (; step < length; step += 128) steps[count++] = static_cast<std::uint32_t>(step);
  return count;
}
#endif

// The bits of a step's mask below bit `bits` cleared, the first 64 in
// `low`: without a branch below 128.
inline void clear_below(std::size_t bits, std::uint64_t& low, std::uint64_t& high) {
  if (bits >= 128) [[unlikely]] {
    low = high = 0;
    return;
  }
  const std::uint64_t kept = ~std::uint64_t{0} << (bits & 63);
  const std::uint64_t in_low = 0 - std::uint64_t{bits < 64};  // every bit, or none
  low &= kept & in_low;
  high &= kept | in_low;
}

// The first bit set of a step's mask (not empty), the first 64 in `low`.
inline std::size_t first_bit(std::uint64_t low, std::uint64_t high) {
  // countr_zero gives 64 for no bit: then the first of `high` follows.
  const auto in_high = 0 - static_cast<unsigned>(low == 0);
  return static_cast<std::size_t>(static_cast<unsigned>(std::countr_zero(low)) +
                                  (static_cast<unsigned>(std::countr_zero(high)) & in_high));
}

struct PortableScan {
  static std::size_t mark_steps(const unsigned char* p, std::size_t length, std::uint32_t* steps) {
    std::size_t count = 0;
    std::size_t step = 0;
    for (; step + 128 <= length; step += 128) {
      steps[count] = static_cast<std::uint32_t>(step);
      count += (high_bytes(p + step) | high_bytes(p + step + 64)) != 0;
    }
    if (step < length) steps[count++] = static_cast<std::uint32_t>(step);
    return count;
  }
  static void step_masks(const unsigned char* p, std::size_t step, std::size_t length, std::uint64_t& low,
                         std::uint64_t& high) {
    const std::size_t count = length - step;
    low = count >= 64 ? high_bytes(p + step) : high_bytes(p + step, count);
    high = count >= 128 ? high_bytes(p + step + 64) : count > 64 ? high_bytes(p + step + 64, count - 64) : 0;
  }
};

}  // namespace

// Every character that the image reads otherwise than its bytes, held and
// replaced. The steps of 128 bytes where such a character may begin are
// found first, in one sweep without a branch on the text (mark_steps);
// then each has the mask of its bytes from 128 up: the first one set
// begins a character, whose bytes are all from 128 up; taking it clears as
// many bits. A byte that ASCII (or the end) follows begins no such
// character, only a byte that is no character, which keeps its byte: its
// bit is cleared at once. Finding the mask's next bit and clearing those
// before it take no branch.
void ProperCharacters::hold_utf8(unsigned char* p, std::size_t length) {
#if VORBIX_PROPER_PAIR_STEPS
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    hold_utf8_avx2(p, length);
    return;
  }
#endif
  hold_utf8_by<PortableScan>(p, length);
}

#if VORBIX_PROPER_PAIR_STEPS
// The same loop with the scan inline, in its instructions.
__attribute__((target("avx2"), flatten)) void ProperCharacters::hold_utf8_avx2(unsigned char* p, std::size_t length) {
  hold_utf8_by<Avx2Scan>(p, length);
}
#endif

template <typename Scan>
inline void ProperCharacters::hold_utf8_by(unsigned char* p, std::size_t length) {
  kept_.clear();
  general_.clear();
  cased_.clear();
  codes_.clear();
  // Room for a letter of two bytes in every two bytes of the piece.
  if (shorts_.size() < length / 2 + 1) shorts_.resize(std::max(length, 2 * piece) / 2 + 1);
  if (steps_.size() < length / 128 + 1) steps_.resize(std::max(length, 2 * piece) / 128 + 1);
  Short* out = shorts_.data();
  const std::uint32_t* forms_of = pair_forms_.data();
  const PairKind* kinds = pair_kind_.data();
  const bool typographic_apostrophe = tables_.has_typographic_apostrophe();
  const std::size_t steps = Scan::mark_steps(p, length, steps_.data());
  std::size_t next = 0;  // where the last character taken ends
  for (std::size_t i = 0; i < steps; ++i) {
    const std::size_t block = steps_[i];
    std::uint64_t low = 0, high = 0;
    Scan::step_masks(p, block, length, low, high);
    const std::uint64_t after = block + 128 < length ? std::uint64_t{p[block + 128]} >> 7 : 0;
    low &= (low >> 1) | high << 63;
    high &= (high >> 1) | after << 63;
    if (next > block) clear_below(next - block, low, high);
    while ((low | high) != 0) {
      const std::size_t at = block + first_bit(low, high);
      const unsigned char c = p[at];
      std::size_t bytes = 2;
      // The usual characters inline: a fast letter of two bytes whose
      // neighbours do not matter, and ’; the others in hold_character.
      if (static_cast<unsigned char>(c - 0xC2) < 0x1E && at + 1 < length && (p[at + 1] & 0xC0) == 0x80) [[likely]] {
        const Unit u = ((c & 0x1Fu) << 6) | (p[at + 1] & 0x3Fu);
        if (kinds[u] == fast_letter && at >= 4 && !neighbours_matter(p, at)) [[likely]] {
          *out++ = {static_cast<std::uint32_t>(at), forms_of[u]};
          p[at] = p[at + 1] = image::other_letter;
        } else {
          bytes = hold_character(p, length, at, out);
        }
      } else if (c == 0xE2 && at + 2 < length && p[at + 1] == 0x80 && p[at + 2] == 0x99 && typographic_apostrophe) {
        bytes = hold_apostrophe(p, at);
      } else {
        bytes = hold_character(p, length, at, out);
      }
      next = at + bytes;
      clear_below(next - block, low, high);
    }
  }
  shorts_count_ = static_cast<std::size_t>(out - shorts_.data());
}

// ’ at `at`, the most common character of three bytes in such text, held
// as the apostrophe it stands for; gives its length.
std::size_t ProperCharacters::hold_apostrophe(unsigned char* p, std::size_t at) {
  kept_.push_back({static_cast<std::uint32_t>(at), 0x9980E2u, 3});
  p[at] = p[at + 1] = p[at + 2] = '\'';
  note_codes_before(p, at, true);
  return 3;
}

// Any character from 128 up at `at` that begins a character of more than
// one byte maybe, held as hold_utf8 holds it; gives its length.
std::size_t ProperCharacters::hold_character(unsigned char* p, std::size_t length, std::size_t at, Short*& out) {
  const std::uint32_t* forms_of = pair_forms_.data();
  const PairKind* kinds = pair_kind_.data();
  const bool typographic_apostrophe = tables_.has_typographic_apostrophe();
  const unsigned char c = p[at];
  std::size_t bytes = 1;
  if (static_cast<unsigned char>(c - 0xC2) < 0x1E && at + 1 < length && (p[at + 1] & 0xC0) == 0x80) {
    bytes = 2;
    const Unit u = ((c & 0x1Fu) << 6) | (p[at + 1] & 0x3Fu);
    const PairKind kind = kinds[u];
    const bool matter = at < 4 || neighbours_matter(p, at);
    if (kind == fast_letter) {
      std::uint32_t forms = forms_of[u];
      if (matter) [[unlikely]]
        hold_letter_by_neighbours(p, length, at, forms);
      *out++ = {static_cast<std::uint32_t>(at), forms};
      p[at] = p[at + 1] = image::other_letter;
    } else if (kind == general_letter) {
      kept_.push_back({static_cast<std::uint32_t>(at), std::uint32_t{c} | std::uint32_t{p[at + 1]} << 8, 2});
      general_.push_back(static_cast<std::uint32_t>(at));
      p[at] = p[at + 1] = image::other_letter;
    } else if (kind == cased_other) [[unlikely]] {
      cased_.push_back(static_cast<std::uint32_t>(at));  // its bytes stay, of no class
    }
    if (matter) [[unlikely]]
      note_codes_before(p, at, false);
  } else if (c == 0xE2 && at + 2 < length && p[at + 1] == 0x80 && p[at + 2] == 0x99 && typographic_apostrophe) {
    bytes = hold_apostrophe(p, at);
  } else {
    const CharacterSet::Decoded d = tables_.decode(p + at, length - at);
    bytes = d.length;
    if (bytes > 1) {
      const bool apostrophe = tables_.is_apostrophe(d.unit);
      if (apostrophe || tables_.is_letter(d.unit)) {
        std::uint32_t was = 0;
        std::memcpy(&was, p + at, bytes);
        kept_.push_back({static_cast<std::uint32_t>(at), was, static_cast<std::uint32_t>(bytes)});
        if (!apostrophe) general_.push_back(static_cast<std::uint32_t>(at));
        std::memset(p + at, apostrophe ? '\'' : image::other_letter, bytes);
      } else if (has_other_case(d.unit)) [[unlikely]] {
        cased_.push_back(static_cast<std::uint32_t>(at));  // its bytes stay, of no class
      }
      note_codes_before(p, at, apostrophe);
    }
  }
  return bytes;
}

// A fast letter at `at` (its bytes not yet replaced; those before it are)
// whose neighbours make the word rules give it a case that its image's
// 'x' does not take there: alone after an apostrophe, it stays small where
// the run makes its first byte a capital; last after digits, with the
// modern rules, it becomes a capital where the run leaves it small.
void ProperCharacters::hold_letter_by_neighbours(const unsigned char* p, std::size_t length, std::size_t at,
                                                 std::uint32_t& forms) const {
  if (at == 0) return;
  const unsigned char before = p[at - 1];
  if (before == '\'') {
    if (ends_stem(p, length, at + 2)) forms = (forms & 0xFFFF) | (forms << 16);
    return;
  }
  if (!rules_.unit_letter || !is_digit(before) || !ends_stem(p, length, at + 2)) return;
  std::size_t start = at - 1;
  while (start > 0 && is_digit(p[start - 1])) --start;
  if (begins_token(p, start)) forms = (forms >> 16) | (forms & 0xFFFF0000u);
}

namespace {

// The codes that are also words, each as its two letters made small, the
// first in the low byte: the classic ones, then those today's rules add.
constexpr std::size_t classic_codes = std::size(proper::codes_and_words);
constexpr auto folded_codes = [] {
  std::array<std::uint16_t, classic_codes + std::size(proper::todays_codes_and_words)> folded{};
  auto fold = [](std::string_view code) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(code[0]) | 0x20u) |
                                      (static_cast<unsigned char>(code[1]) | 0x20u) << 8);
  };
  std::size_t n = 0;
  for (std::string_view code : proper::codes_and_words) folded[n++] = fold(code);
  for (std::string_view code : proper::todays_codes_and_words) folded[n++] = fold(code);
  return folded;
}();

}  // namespace

// A code that is also a word whose five characters from its first hold
// the character of more than one byte at `at` (its bytes replaced, and
// those before it): its stem ends two bytes from its start, before `at`
// or at ’ right there.
void ProperCharacters::note_codes_before(const unsigned char* p, std::size_t at, bool apostrophe) {
  if (apostrophe && at >= 2) note_code_at(p, at - 2);
  if (at >= 3 && proper::is_separator[p[at - 1]]) note_code_at(p, at - 3);
  if (at >= 4 && proper::is_separator[p[at - 2]]) note_code_at(p, at - 4);
}


void ProperCharacters::put_back_held(unsigned char* p) {
  for (const Short& s : std::span(shorts_.data(), shorts_count_)) {
    const auto letter = static_cast<std::uint16_t>(p[s.at] == 'X' ? s.forms >> 16 : s.forms);
    std::memcpy(p + s.at, &letter, 2);
  }
  for (const Kept& k : kept_) std::memcpy(p + k.at, &k.bytes, k.length);
}

// The two bytes at `start`, a separator after them, into codes_ if they
// are a code that is also a word standing as a token.
[[gnu::always_inline]] inline void ProperCharacters::note_code_at(const unsigned char* p, std::size_t start) {
  if (!begins_token(p, start)) return;
  const auto pair = static_cast<std::uint16_t>((p[start] | 0x20u) | (p[start + 1] | 0x20u) << 8);
  bool code = false;
  for (std::size_t i = 0; i < classic_codes; ++i) code = code || pair == folded_codes[i];
  if (rules_.todays_region_codes)
    for (std::size_t i = classic_codes; i < folded_codes.size(); ++i) code = code || pair == folded_codes[i];
  // Only letters fold to those pairs by that bit.
  if (code && is_letter(p[start]) && is_letter(p[start + 1])) codes_.push_back(static_cast<std::uint32_t>(start));
}

// A letter that the vector steps took and put back whose neighbours may
// matter, every character back: as hold_letter_by_neighbours would have
// held it, and the codes before it noted.
void ProperCharacters::mind_neighbours(unsigned char* p, std::size_t length, std::size_t at) {
  if (at < 4) [[unlikely]] {
    mind_neighbours_near_start(p, length, at);
    return;
  }
  const unsigned char before = p[at - 1];
  if (before == '\'' || (before == 0x99 && p[at - 2] == 0x80 && p[at - 3] == 0xE2)) {
    if (ends_stem(p, length, at + 2)) p[at + 1] |= 0x20;
  } else if (is_digit(before)) {
    mind_digits_before(p, length, at);
  }
  if (proper::is_separator[before]) note_code_at(p, at - 3);
  if (proper::is_separator[p[at - 2]]) note_code_at(p, at - 4);
}

void ProperCharacters::mind_neighbours_near_start(unsigned char* p, std::size_t length, std::size_t at) {
  const bool after_apostrophe =
      at > 0 && (p[at - 1] == '\'' || (at >= 3 && p[at - 1] == 0x99 && p[at - 2] == 0x80 && p[at - 3] == 0xE2));
  if (after_apostrophe) {
    if (ends_stem(p, length, at + 2)) p[at + 1] |= 0x20;
  } else if (at > 0 && is_digit(p[at - 1])) {
    mind_digits_before(p, length, at);
  }
  note_codes_before(p, at, false);
}

// A letter right after a digit: with the modern rules, a capital when it
// ends the stem and digits alone come before it in its token.
void ProperCharacters::mind_digits_before(unsigned char* p, std::size_t length, std::size_t at) {
  if (!rules_.unit_letter || !ends_stem(p, length, at + 2)) return;
  std::size_t start = at - 1;
  while (start > 0 && is_digit(p[start - 1])) --start;
  if (begins_token(p, start)) p[at + 1] &= static_cast<unsigned char>(~0x20u);
}

void ProperCharacters::rewrite_general_words(unsigned char* p, std::size_t length) {
  std::size_t done = 0;  // the end of the last token rewritten
  for (const std::uint32_t at : general_) {
    if (at < done) continue;
    std::size_t unused = 0;
    done = rewrite_word_generally(p, length, words_.token_at(p, at), unused);
  }
  // A character of another case that is no letter takes it, as every
  // character does, only in a token that holds a letter from 128 up.
  // (A token rewritten twice comes out the same.)
  done = 0;
  for (const std::uint32_t at : cased_) {
    const CharacterWords::Token token = words_.token_at(p, at);
    if (token.start < done || !holds_other_letter(p, length, token.start)) continue;
    std::size_t unused = 0;
    done = rewrite_word_generally(p, length, token, unused);
  }
  for (const std::uint32_t at : codes_) fix_code_before_zip(p, length, at);
}

bool ProperCharacters::holds_other_letter(const unsigned char* p, std::size_t length, std::size_t start) const {
  for (std::size_t at = start; at < length;) {
    const CharacterSet::Decoded d = tables_.decode(p + at, length - at);
    if (d.unit < 0x80 ? proper::is_separator[d.unit] || d.unit == '\n' : tables_.is_apostrophe(d.unit)) return false;
    if (d.unit >= 0x80 && tables_.is_letter(d.unit)) return true;
    at += d.length;
  }
  return false;
}

namespace {

// Whether a digit stands among the bytes from `at` + zip_code_reach to
// before `at` + 3 * zip_code_reach (and `length`): most codes have none,
// and sixteen bytes at a time tell it in a few instructions.
inline bool digit_near_code(const unsigned char* p, std::size_t length, std::size_t at) {
  static_assert(3 * proper::zip_code_reach <= 16);
#if defined(__SSE2__) && !defined(VORBIX_NO_VECTORS)
  if (at + 16 <= length) {
    const __m128i v = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), _mm_set1_epi8('0'));
    const __m128i digits = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(9)), v);
    constexpr unsigned reach = (1u << (3 * proper::zip_code_reach)) - (1u << proper::zip_code_reach);
    return (static_cast<unsigned>(_mm_movemask_epi8(digits)) & reach) != 0;
  }
#endif
  bool near = false;
  for (std::size_t i = at + proper::zip_code_reach; i < at + 3 * proper::zip_code_reach && i < length; ++i)
    near = near || is_digit(p[i]);
  return near;
}

}  // namespace

// The code at `at` as the character image converts it, when the digit five
// characters on and the one five bytes on disagree: the code and the
// characters up to the fifth, as a line of their image.
void ProperCharacters::fix_code_before_zip(unsigned char* p, std::size_t length, std::size_t at) {
  auto digit_at = [&](std::size_t i) { return i < length && is_digit(p[i]); };
  // The fifth character begins at most three bytes a character later
  // than the fifth byte: no digit there, and both read none.
  if (!digit_near_code(p, length, at)) return;
  bool bytes_same_line = true;
  for (std::size_t i = at + 2; i < at + proper::zip_code_reach && i < length; ++i)
    bytes_same_line = bytes_same_line && p[i] != '\n';
  const bool by_bytes = bytes_same_line && digit_at(at + proper::zip_code_reach);
  char image[proper::zip_code_reach + 1] = {static_cast<char>(p[at]), static_cast<char>(p[at + 1])};
  std::size_t count = 2;
  std::size_t i = at + 2;
  for (; count <= proper::zip_code_reach && i < length && p[i] != '\n'; ++count) {
    const CharacterSet::Decoded d = tables_.decode(p + i, length - i);
    image[count] = d.unit < 0x80 ? static_cast<char>(d.unit) : image_of(tables_, d.unit);
    i += d.length;
  }
  const bool by_characters = count == proper::zip_code_reach + 1 && is_digit(static_cast<unsigned char>(image[count - 1]));
  if (by_bytes == by_characters) return;
  ascii_.convert(image, count);
  p[at] = static_cast<unsigned char>(image[0]);
  p[at + 1] = static_cast<unsigned char>(image[1]);
}

}  // namespace vorbix
