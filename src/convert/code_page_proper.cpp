#include "convert/code_page_proper.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#if VORBIX_HAS_SSE2
#include <immintrin.h>
#endif

#include "convert/case_map.h"
#include "convert/character_image.h"
#include "convert/proper_case_rules.h"

namespace vorbix {

namespace {

VectorPath chosen_path = best_vector_path();

constexpr auto no_class = static_cast<unsigned char>(image::no_class);

// A step of 32 bytes, and the byte after it, as each path reads them: the
// bytes from 128 up, a bit each; whether a carriage return stands before
// another byte than a line feed; the bytes from 128 up made no_class.
struct PortableStep {
  static std::uint32_t high(const unsigned char* p) {
    std::uint32_t high = 0;
    for (unsigned i = 0; i < 32; ++i) high |= static_cast<std::uint32_t>(p[i] >> 7) << i;
    return high;
  }
  static bool bare_carriage_return(const unsigned char* p) {
    for (unsigned i = 0; i < 32; ++i)
      if (p[i] == '\r' && p[i + 1] != '\n') return true;
    return false;
  }
  static void stand_in(unsigned char* p) {
    for (unsigned i = 0; i < 32; ++i) p[i] = std::min(p[i], no_class);
  }
};

#if VORBIX_HAS_SSE2
struct Sse2Step {
  static __m128i at(const unsigned char* p, unsigned i) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
  }
  static std::uint32_t bits(__m128i a, __m128i b) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(a)) | static_cast<std::uint32_t>(_mm_movemask_epi8(b)) << 16;
  }
  static std::uint32_t high(const unsigned char* p) { return bits(at(p, 0), at(p, 16)); }
  static bool bare_carriage_return(const unsigned char* p) {
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    auto bare = [&](unsigned i) {
      return _mm_andnot_si128(_mm_cmpeq_epi8(at(p, i + 1), lf), _mm_cmpeq_epi8(at(p, i), cr));
    };
    return bits(bare(0), bare(16)) != 0;
  }
  static void stand_in(unsigned char* p) {
    const __m128i stand = _mm_set1_epi8(static_cast<char>(no_class));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_min_epu8(at(p, 0), stand));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_min_epu8(at(p, 16), stand));
  }
};
#endif

// The steps of the run but the last 32 bytes or fewer: the steps that
// hold a byte from 128 up into `kept` (their bytes, room for every step)
// and `kept_at`, those bytes made no_class. Gives where it stopped, or
// SIZE_MAX for a bare carriage return, and the steps kept in `count`.
template <class Step>
[[gnu::always_inline]] inline std::size_t stand_in_steps(unsigned char* text, std::size_t length, unsigned char* kept,
                                                         std::size_t* kept_at, std::size_t& count) {
  std::size_t at = 0, k = 0;
  for (; at + 32 < length; at += 32) {
    if (Step::bare_carriage_return(text + at)) {
      count = k;
      return SIZE_MAX;
    }
    if (Step::high(text + at) == 0) [[likely]]
      continue;
    kept_at[k] = at;
    std::memcpy(kept + 32 * k++, text + at, 32);
    Step::stand_in(text + at);
  }
  count = k;
  return at;
}

#if VORBIX_HAS_AVX2
struct Avx2Step {
  __attribute__((target("avx2"))) static __m256i at(const unsigned char* p, unsigned i) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
  }
  __attribute__((target("avx2"))) static std::uint32_t high(const unsigned char* p) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(at(p, 0)));
  }
  __attribute__((target("avx2"))) static bool bare_carriage_return(const unsigned char* p) {
    const __m256i bare = _mm256_andnot_si256(_mm256_cmpeq_epi8(at(p, 1), _mm256_set1_epi8('\n')),
                                             _mm256_cmpeq_epi8(at(p, 0), _mm256_set1_epi8('\r')));
    return _mm256_movemask_epi8(bare) != 0;
  }
  __attribute__((target("avx2"))) static void stand_in(unsigned char* p) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                        _mm256_min_epu8(at(p, 0), _mm256_set1_epi8(static_cast<char>(no_class))));
  }
};

// The same, 64 bytes a test: the steps of ASCII without a bare carriage
// return are most.
__attribute__((target("avx2"))) std::size_t stand_in_avx2(unsigned char* text, std::size_t length,
                                                          unsigned char* kept, std::size_t* kept_at,
                                                          std::size_t& count) {
  std::size_t at = 0;
  std::size_t k = 0;
  const __m256i cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n');
  for (; at + 64 < length; at += 64) {
    const unsigned char* p = text + at;
    const __m256i a = Avx2Step::at(p, 0), b = Avx2Step::at(p, 32);
    const __m256i bare_a = _mm256_andnot_si256(_mm256_cmpeq_epi8(Avx2Step::at(p, 1), lf), _mm256_cmpeq_epi8(a, cr));
    const __m256i bare_b = _mm256_andnot_si256(_mm256_cmpeq_epi8(Avx2Step::at(p, 33), lf), _mm256_cmpeq_epi8(b, cr));
    if (_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(bare_a, bare_b))) == 0) [[likely]]
      continue;
    if (_mm256_movemask_epi8(_mm256_or_si256(bare_a, bare_b)) != 0) {
      count = k;
      return SIZE_MAX;
    }
    // Both halves kept where they lie, each counted if it holds a byte
    // from 128 up; the ASCII bytes stay as they are.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(kept + 32 * k), a);
    kept_at[k] = at;
    k += _mm256_movemask_epi8(a) != 0;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(kept + 32 * k), b);
    kept_at[k] = at + 32;
    k += _mm256_movemask_epi8(b) != 0;
    const __m256i stand = _mm256_set1_epi8(static_cast<char>(no_class));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(text + at), _mm256_min_epu8(a, stand));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(text + at + 32), _mm256_min_epu8(b, stand));
  }
  // The steps after the last 64 bytes.
  std::size_t more = 0;
  const std::size_t rest = stand_in_steps<Avx2Step>(text + at, length - at, kept + 32 * k, kept_at + k, more);
  for (std::size_t i = 0; i < more; ++i) kept_at[k + i] += at;
  count = k + more;
  return rest == SIZE_MAX ? SIZE_MAX : at + rest;
}

// The bit of each byte's high half, 8 to 15, that the entries of rows of
// the bytes from 128 up have for it (none below 8).
__attribute__((target("avx2"))) inline __m256i high_row_bits(__m256i x) {
  const __m256i bit_of_high = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128,  //
                                               0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128);
  return _mm256_shuffle_epi8(bit_of_high, _mm256_and_si256(_mm256_srli_epi16(x, 4), _mm256_set1_epi8(0x0f)));
}

// The lanes of `x` that the rows `rows` of the bytes from 128 up hold, by
// its low halves `low` and its bits `bits` (high_row_bits): each row's
// entry looked up by the low half holds the bit of the high half.
__attribute__((target("avx2"))) inline std::uint32_t in_high_rows(__m256i rows, __m256i low, __m256i bits) {
  const __m256i entry = _mm256_shuffle_epi8(rows, low);
  return ~static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(entry, bits), _mm256_setzero_si256())));
}

// The bits by which the rows of the bytes below 128 tell the bytes `x`:
// each byte's bit of its high half, 0 to 7.
__attribute__((target("avx2"))) inline __m256i low_row_bits(__m256i x) {
  const __m256i bit_of_high = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                               1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
  return _mm256_shuffle_epi8(bit_of_high, _mm256_and_si256(_mm256_srli_epi16(x, 4), _mm256_set1_epi8(0x0f)));
}

// The lanes of `x` that the rows `rows` of the bytes below 128 do not
// hold, `bits` being low_row_bits(x); a byte from 128 up is in none.
__attribute__((target("avx2"))) inline __m256i not_in_low_rows(__m256i rows, __m256i x, __m256i bits) {
  const __m256i entry = _mm256_shuffle_epi8(rows, x);  // a top bit looks up nothing
  return _mm256_cmpeq_epi8(_mm256_and_si256(entry, bits), _mm256_setzero_si256());
}

__attribute__((target("avx2"))) inline __m256i rows_of(const unsigned char* rows) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(rows)));
}

// The kept steps put back: in one store the bytes from 128 up, the letters
// of the paired rows by their bit 0x20, capitals at a word's first byte
// (after a blank, say) and small elsewhere; then the other letters from
// the tables `lower` and `upper`; then the letters after a byte that may
// make them capitals otherwise (an apostrophe, the c of "Mc", a digit),
// given to `raise`.
template <class Raise>
__attribute__((target("avx2"))) void put_back_avx2(unsigned char* text, const unsigned char* kept,
                                                   const std::size_t* kept_at, std::size_t count,
                                                   const CodePageRows& r, const unsigned char* lower,
                                                   const unsigned char* upper, Raise raise) {
  const __m256i raise_rows = rows_of(r.raise), begin_rows = rows_of(r.begins);
  const __m256i paired_rows = rows_of(r.paired), other_rows = rows_of(r.others);
  const __m256i case_bit = _mm256_set1_epi8(0x20), low4 = _mm256_set1_epi8(0x0f);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t at = kept_at[k];
    const unsigned char* was_bytes = kept + 32 * k;
    const __m256i was = Avx2Step::at(was_bytes, 0);
    unsigned char* step = text + at;
    // The bytes before: the run's start begins a word, as a line feed does.
    unsigned char first[33];
    if (at == 0) {
      first[0] = '\n';
      std::memcpy(first + 1, step, 32);
    }
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at > 0 ? step - 1 : first));
    const __m256i before_bits = low_row_bits(before);
    const __m256i not_first = not_in_low_rows(begin_rows, before, before_bits);
    const __m256i low = _mm256_and_si256(was, low4), bits = high_row_bits(was);
    const __m256i not_paired = _mm256_cmpeq_epi8(
        _mm256_and_si256(_mm256_shuffle_epi8(paired_rows, low), bits), _mm256_setzero_si256());
    const auto paired = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(not_paired));
    const std::uint32_t others = in_high_rows(other_rows, low, bits);
    // A letter after a byte that may make it a capital: the rest of the
    // word tells.
    const std::uint32_t raised =
        ~static_cast<std::uint32_t>(_mm256_movemask_epi8(not_in_low_rows(raise_rows, before, before_bits))) &
        (paired | others);
    // The paired letters: small with the case bit set, a capital with it
    // clear; every other byte from 128 up as it was, the other letters
    // put in case after.
    const __m256i small = _mm256_or_si256(was, _mm256_andnot_si256(not_paired, case_bit));
    const __m256i capitals = _mm256_andnot_si256(_mm256_or_si256(not_paired, not_first), case_bit);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(step),
                        _mm256_blendv_epi8(Avx2Step::at(step, 0), _mm256_xor_si256(small, capitals), was));
    const std::uint32_t other = others & ~raised;
    if (other != 0) [[unlikely]] {
      const auto firsts = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(not_first));
      for (std::uint32_t o = other; o != 0; o &= o - 1) {
        const unsigned i = static_cast<unsigned>(__builtin_ctz(o));
        step[i] = (firsts >> i & 1) ? upper[was_bytes[i]] : lower[was_bytes[i]];
      }
    }
    for (std::uint32_t up = raised; up != 0; up &= up - 1) {
      const unsigned i = static_cast<unsigned>(__builtin_ctz(up));
      raise(at + i, was_bytes[i]);
    }
  }
}
#endif

std::uint32_t high_bytes(const unsigned char* step) {
  switch (chosen_path) {
#if VORBIX_HAS_AVX2
    case VectorPath::avx2: return Avx2Step::high(step);
#endif
#if VORBIX_HAS_SSE2
    case VectorPath::sse2: return Sse2Step::high(step);
#endif
    default: return PortableStep::high(step);
  }
}

}  // namespace

bool CodePageProper::use_path(VectorPath path) {
  if (!vector_path_available(path)) return false;
  chosen_path = path;
  return true;
}

void CodePageProper::use_best_path() { chosen_path = best_vector_path(); }

CodePageProper::CodePageProper(const CharacterSet& set, const Rules& rules)
    : unit_letter_(rules.unit_letter) {
  const CharacterTables t = set.tables();
  for (unsigned b = 0; b < 256; ++b) {
    begins_word_after_[b] = proper::is_separator[b] || b == '\n';
    ends_stem_[b] = proper::is_separator[b] || b == '\n' || b == '\r';
    may_raise_after_[b] =
        begins_word_after_[b] || b == 'c' || b == 'C' || (unit_letter_ && is_digit(static_cast<unsigned char>(b)));
    lower_[b] = upper_[b] = static_cast<unsigned char>(b);
    // In rows: the bytes after which a letter is a capital, and those
    // after which it may be one, as put_letter tells.
    if (b < 0x80 && begins_word_after_[b] && b != '\'')
      rows_.begins[b & 0x0F] |= static_cast<unsigned char>(1u << (b >> 4));
    else if (b < 0x80 && may_raise_after_[b])
      rows_.raise[b & 0x0F] |= static_cast<unsigned char>(1u << (b >> 4));
  }
  if (t.utf8 || t.size < 256) return;
  bool fits = true;
  for (unsigned b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    if (b < 0x80) {
      fits = fits && t.lower[b] == to_lower(byte) && t.upper[b] == to_upper(byte) && t.title[b] == to_upper(byte) &&
             t.fold[b] == to_lower(byte);
      continue;
    }
    if (!t.letter[b]) {
      // The word rules put it in lower case and in title case: neither changes it.
      fits = fits && t.lower[b] == b && t.title[b] == b;
      continue;
    }
    const Unit lower = t.lower[b], upper = t.upper[b];
    auto high = [](Unit u) { return u >= 0x80 && u < 0x100; };
    // The word rules' forms of a letter, its small form in lower, title
    // and upper case, are the small form and one capital, and its folding
    // is no ASCII's.
    fits = fits && high(lower) && high(upper) && t.lower[lower] == lower && t.title[lower] == upper &&
           t.upper[lower] == upper && t.lower[upper] == lower && high(t.fold[b]);
    letter_[b] = true;
    lower_[b] = static_cast<unsigned char>(lower);
    upper_[b] = static_cast<unsigned char>(upper);
    const auto row = static_cast<unsigned char>(1u << ((b >> 4) - 8));
    if (lower == (b | 0x20u) && upper == (b & ~0x20u))
      rows_.paired[b & 0x0F] |= row;
    else
      rows_.others[b & 0x0F] |= row;
  }
  usable_ = fits;
}

bool CodePageProper::convert_run(char* lines, std::size_t length, ProperCase& ascii) {
  auto* text = reinterpret_cast<unsigned char*>(lines);
  if (!stand_in(text, length)) return false;
  ascii.convert_run(lines, length);
  put_back(text, length);
  return true;
}

// Every step that holds a byte from 128 up kept, and those bytes made
// no_class; false, and the run as it was, for a bare carriage return.
bool CodePageProper::stand_in(unsigned char* text, std::size_t length) {
  const std::size_t steps = length / step + 2;  // and one written past the last kept
  if (kept_room_ < steps) {
    kept_at_ = std::make_unique_for_overwrite<std::size_t[]>(steps);
    kept_ = std::make_unique_for_overwrite<unsigned char[]>(steps * step);
    kept_room_ = steps;
  }
  std::size_t at;
  switch (chosen_path) {
#if VORBIX_HAS_AVX2
    case VectorPath::avx2: at = stand_in_avx2(text, length, kept_.get(), kept_at_.get(), kept_count_); break;
#endif
#if VORBIX_HAS_SSE2
    case VectorPath::sse2:
      at = stand_in_steps<Sse2Step>(text, length, kept_.get(), kept_at_.get(), kept_count_);
      break;
#endif
    default: at = stand_in_steps<PortableStep>(text, length, kept_.get(), kept_at_.get(), kept_count_); break;
  }
  for (std::size_t i = at == SIZE_MAX ? length : at; i + 1 < length; ++i)
    if (text[i] == '\r' && text[i + 1] != '\n') at = SIZE_MAX;
  if (at == SIZE_MAX) {
    for (std::size_t k = 0; k < kept_count_; ++k) std::memcpy(text + kept_at_[k], kept_.get() + k * step, step);
    return false;
  }
  // The last bytes, in a step of their own padded with ASCII.
  if (at < length) {
    unsigned char* last = kept_.get() + kept_count_ * step;
    std::memset(last, 0, step);
    std::memcpy(last, text + at, length - at);
    if (PortableStep::high(last) != 0) {
      kept_at_[kept_count_++] = at;
      for (std::size_t i = at; i < length; ++i) text[i] = std::min(text[i], no_class);
    }
  }
  return true;
}

// Every byte from 128 up back where it stands, a letter in its case: small
// but after the few bytes after which it may be a capital. The bytes
// before a byte are back already, and its neighbours that are ASCII have
// the classes they had.
void CodePageProper::put_back(unsigned char* text, std::size_t length) const {
#if VORBIX_HAS_AVX2
  if (chosen_path == VectorPath::avx2) {
    // The last step may reach past the text: it is put back byte by byte.
    const std::size_t whole =
        kept_count_ > 0 && kept_at_[kept_count_ - 1] + step > length ? kept_count_ - 1 : kept_count_;
    put_back_avx2(text, kept_.get(), kept_at_.get(), whole, rows_, lower_, upper_,
                  [&](std::size_t at, unsigned char c) { text[at] = put_letter(text, length, at, c); });
    put_back_bytes(text, length, whole);
    return;
  }
#endif
  put_back_bytes(text, length, 0);
}

// The kept steps from `first` on, byte by byte.
void CodePageProper::put_back_bytes(unsigned char* text, std::size_t length, std::size_t first) const {
  for (std::size_t k = first; k < kept_count_; ++k) {
    const unsigned char* was = kept_.get() + k * step;
    const std::size_t at = kept_at_[k];
    for (std::uint32_t high = high_bytes(was); high != 0; high &= high - 1) {
      const unsigned i = static_cast<unsigned>(__builtin_ctz(high));
      const std::size_t byte = at + i;
      if (byte == 0 || may_raise_after_[text[byte - 1]]) [[unlikely]]
        text[byte] = put_letter(text, length, byte, was[i]);
      else
        text[byte] = lower_[was[i]];
    }
  }
}

// The letter `c` at `at` of the text, as the word rules leave it; any
// other byte `c` as it is.
unsigned char CodePageProper::put_letter(const unsigned char* text, std::size_t length, std::size_t at,
                                         unsigned char c) const {
  if (!letter_[c]) return c;
  // Where its word begins: the run begins a line.
  auto begins_word = [&](std::size_t i) { return i == 0 || begins_word_after_[text[i - 1]]; };
  bool capital;
  if (begins_word(at)) {
    // capital_first, but for single_letter_after_apostrophe.
    capital = !(at > 0 && text[at - 1] == '\'' && ends_stem_at(text, at + 1, length));
  } else if (at >= 2 && (text[at - 1] | 0x20) == 'c' && (text[at - 2] | 0x20) == 'm' && begins_word(at - 2)) {
    capital = true;  // mc_prefix
  } else if (unit_letter_ && is_digit(text[at - 1]) && ends_stem_at(text, at + 1, length)) {
    // unit_letter: digits from the word's first byte on.
    std::size_t first = at - 1;
    while (first > 0 && is_digit(text[first - 1])) --first;
    capital = begins_word(first);
  } else {
    capital = false;
  }
  return capital ? upper_[c] : lower_[c];
}

}  // namespace vorbix
