#include "convert/code_page_proper.h"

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

// A step of 32 bytes, and the byte after it, as each path reads them: the
// bytes from 128 up, a bit each; whether a carriage return stands before
// another byte than a line feed.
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
};
#endif

// The steps of 32 bytes of the text that hold a byte from 128 up, from
// `at` on, into `steps` from `count` on: false for a carriage return
// before another byte than a line feed, and then the steps are not all.
template <class Step>
[[gnu::always_inline]] inline bool find_steps(const unsigned char* text, std::size_t length, std::size_t* steps,
                                              std::size_t& count, std::size_t at = 0) {
  std::size_t k = count;
  for (; at + 32 < length; at += 32) {
    if (Step::bare_carriage_return(text + at)) return false;
    steps[k] = at;
    k += Step::high(text + at) != 0;
  }
  for (std::size_t i = at; i + 1 < length; ++i)
    if (text[i] == '\r' && text[i + 1] != '\n') return false;
  // A whole step at the end.
  if (at + 32 == length) {
    steps[k] = at;
    k += Step::high(text + at) != 0;
  }
  count = k;
  return true;
}

#if VORBIX_HAS_AVX2
struct Avx2Step {
  __attribute__((target("avx2"))) static __m256i at(const unsigned char* p, unsigned i) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
  }
};

// The same, 64 bytes a test: the steps of ASCII without a carriage
// return are most, and a carriage return before a line feed is the most
// there are.
__attribute__((target("avx2"))) bool find_steps_avx2(const unsigned char* text, std::size_t length,
                                                     std::size_t* steps, std::size_t& count) {
  const __m256i cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n');
  std::size_t at = 0, k = 0;
  for (; at + 64 < length; at += 64) {
    const unsigned char* p = text + at;
    const __m256i a = Avx2Step::at(p, 0), b = Avx2Step::at(p, 32);
    const __m256i cr_a = _mm256_cmpeq_epi8(a, cr), cr_b = _mm256_cmpeq_epi8(b, cr);
    if (_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(cr_a, cr_b))) == 0) [[likely]]
      continue;
    if (_mm256_movemask_epi8(_mm256_or_si256(cr_a, cr_b)) != 0) {
      const __m256i bare_a = _mm256_andnot_si256(_mm256_cmpeq_epi8(Avx2Step::at(p, 1), lf), cr_a);
      const __m256i bare_b = _mm256_andnot_si256(_mm256_cmpeq_epi8(Avx2Step::at(p, 33), lf), cr_b);
      if (_mm256_movemask_epi8(_mm256_or_si256(bare_a, bare_b)) != 0) return false;
    }
    steps[k] = at;
    k += _mm256_movemask_epi8(a) != 0;
    steps[k] = at + 32;
    k += _mm256_movemask_epi8(b) != 0;
  }
  count = k;
  return find_steps<PortableStep>(text, length, steps, count, at);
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

// The bytes from 128 up of the steps `steps` (`count` of them, in order)
// put in case, where they stand, in one store a step: the letters of the
// paired rows by their bit 0x20, capitals at a word's first byte (after a
// blank, say) and small elsewhere; then the other letters from the tables
// `lower` and `upper`; then the letters after a byte that may make them
// capitals otherwise (an apostrophe, the c of "Mc", a digit), given to
// `raise` with their byte as it was.
// With `every_step`, every whole step of the `count` is read and those of
// ASCII are passed over, where most steps hold such a byte: cheaper than
// reading where each begins.
template <bool every_step, class Raise>
__attribute__((target("avx2"))) void put_back_avx2(unsigned char* text, const std::size_t* steps, std::size_t count,
                                                   const CodePageRows& r, const unsigned char* lower,
                                                   const unsigned char* upper, Raise raise) {
  const __m256i raise_rows = rows_of(r.raise), begin_rows = rows_of(r.begins);
  const __m256i paired_rows = rows_of(r.paired), other_rows = rows_of(r.others);
  const __m256i case_bit = _mm256_set1_epi8(0x20), low4 = _mm256_set1_epi8(0x0f);
  // The step before, as it was, where it is the one put back last: the
  // bytes before a byte are taken from it and not loaded again, since a
  // load across its store waits for it. Only its ASCII bytes count, which
  // the store leaves. The run's start begins a word, as a line feed does.
  __m256i last = _mm256_set1_epi8('\n');
  std::size_t last_end = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t at = every_step ? 32 * k : steps[k];
    unsigned char* step = text + at;
    const __m256i was = Avx2Step::at(step, 0);
    __m256i before;
    if (every_step) {
      before = _mm256_alignr_epi8(was, _mm256_permute2x128_si256(last, was, 0x21), 15);
      last = was;
      if (_mm256_movemask_epi8(was) == 0) continue;
    } else {
      before = at == last_end ? _mm256_alignr_epi8(was, _mm256_permute2x128_si256(last, was, 0x21), 15)
                              : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(step - 1));
      last = was;
      last_end = at + 32;
    }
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
    // clear; every other byte as it was, the other letters put in case
    // after. The bytes before a letter that the rules read are ASCII,
    // which the store leaves.
    const __m256i small = _mm256_or_si256(was, _mm256_andnot_si256(not_paired, case_bit));
    const __m256i capitals = _mm256_andnot_si256(_mm256_or_si256(not_paired, not_first), case_bit);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(step), _mm256_xor_si256(small, capitals));
    const std::uint32_t other = others & ~raised;
    if (other != 0) [[unlikely]] {
      const auto firsts = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(not_first));
      for (std::uint32_t o = other; o != 0; o &= o - 1) {
        const unsigned i = static_cast<unsigned>(__builtin_ctz(o));
        step[i] = (firsts >> i & 1) ? upper[step[i]] : lower[step[i]];
      }
    }
    if (raised != 0) [[unlikely]] {
      alignas(32) unsigned char was_bytes[32];
      _mm256_store_si256(reinterpret_cast<__m256i*>(was_bytes), was);
      for (std::uint32_t up = raised; up != 0; up &= up - 1) {
        const unsigned i = static_cast<unsigned>(__builtin_ctz(up));
        raise(at + i, was_bytes[i]);
      }
    }
  }
}
#endif

std::uint32_t high_bytes(const unsigned char* step) {
  switch (chosen_path) {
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
    else if (lower != b || upper != b)
      rows_.others[b & 0x0F] |= row;
    // A letter without case (cp1252's modifier circumflex, the ordinals)
    // is in no row: every rule leaves it as it is, so no step or sweep
    // needs to find it.
  }
  usable_ = fits;
  // Where no letter is paired the sweep would flip none, and would leave
  // every letter for after it.
  for (unsigned char row : rows_.paired) paired_ = paired_ || row != 0;
}

bool CodePageProper::convert_run(char* lines, std::size_t length, ProperCase& ascii) {
  auto* text = reinterpret_cast<unsigned char*>(lines);
  if (paired_ && chosen_path == VectorPath::avx2 && ProperCase::sweeps_high_letters())
    return convert_run_in_sweep(text, length, ascii);
  if (!find_steps(text, length)) return false;
  ascii.convert_run(lines, length);
  put_back(text, length);
  return true;
}

bool CodePageProper::convert_run_in_sweep(unsigned char* text, std::size_t length, ProperCase& ascii) {
  const std::size_t room = length / 64 + 2;
  if (fixes_room_ < room) {
    fixes_ = std::make_unique_for_overwrite<proper::HighFix[]>(room);
    fixes_room_ = room;
  }
  high_.rows = &rows_;
  high_.fixes = fixes_.get();
  if (!ascii.convert_run_with_high_letters(reinterpret_cast<char*>(text), length, high_)) return false;
  // The letters the sweep left as they were, in the case it found for them.
  for (std::size_t f = 0; f < high_.fix_count; ++f) {
    const proper::HighFix& fix = fixes_[f];
    unsigned char* block = text + 64 * fix.block;
    for (std::uint64_t o = fix.others; o != 0; o &= o - 1) {
      const auto i = static_cast<unsigned>(__builtin_ctzll(o));
      block[i] = (fix.capitals >> i & 1) ? upper_[block[i]] : lower_[block[i]];
    }
  }
  return true;
}

// The steps that hold a byte from 128 up into steps_; false for a bare
// carriage return.
bool CodePageProper::find_steps(const unsigned char* text, std::size_t length) {
  const std::size_t room = length / step + 2;  // and one written past the last found
  if (steps_room_ < room) {
    steps_ = std::make_unique_for_overwrite<std::size_t[]>(room);
    steps_room_ = room;
  }
  steps_count_ = 0;
  switch (chosen_path) {
#if VORBIX_HAS_AVX2
    case VectorPath::avx2: return find_steps_avx2(text, length, steps_.get(), steps_count_);
#endif
#if VORBIX_HAS_SSE2
    case VectorPath::sse2: return vorbix::find_steps<Sse2Step>(text, length, steps_.get(), steps_count_);
#endif
    default: return vorbix::find_steps<PortableStep>(text, length, steps_.get(), steps_count_);
  }
}

// Every byte from 128 up, which the ASCII run left where it was, put in
// case: a letter small but after the few bytes after which it may be a
// capital. Its neighbours that the rules read are ASCII, as the run left
// them.
void CodePageProper::put_back(unsigned char* text, std::size_t length) const {
  const std::size_t* steps = steps_.get();
#if VORBIX_HAS_AVX2
  if (chosen_path == VectorPath::avx2) {
    auto raise = [&](std::size_t byte, unsigned char c) { text[byte] = put_letter(text, length, byte, c); };
    const std::size_t whole = length / step;
    if (2 * steps_count_ > whole)
      put_back_avx2<true>(text, steps, whole, rows_, lower_, upper_, raise);
    else
      put_back_avx2<false>(text, steps, steps_count_, rows_, lower_, upper_, raise);
  } else
#endif
  {
    for (std::size_t k = 0; k < steps_count_; ++k) put_back_bytes(text, length, steps[k], high_bytes(text + steps[k]));
  }
  // The last bytes, fewer than a step.
  const std::size_t at = length / step * step;
  std::uint32_t high = 0;
  for (std::size_t i = at; i < length; ++i) high |= static_cast<std::uint32_t>(text[i] >> 7) << (i - at);
  put_back_bytes(text, length, at, high);
}

// The bytes `high` of the step at `at`, byte by byte.
void CodePageProper::put_back_bytes(unsigned char* text, std::size_t length, std::size_t at,
                                    std::uint32_t high) const {
  for (; high != 0; high &= high - 1) {
    const std::size_t byte = at + static_cast<unsigned>(__builtin_ctz(high));
    if (byte == 0 || may_raise_after_[text[byte - 1]]) [[unlikely]]
      text[byte] = put_letter(text, length, byte, text[byte]);
    else
      text[byte] = lower_[text[byte]];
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
