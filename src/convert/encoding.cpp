// The encodings' tables, made from ICU's data when the encoding is chosen:
// its case mappings and character categories, and its converters for the
// code pages. No ICU call is made for an ASCII byte, and none in a code
// page at all once its tables stand.
#include "convert/encoding.h"

#include <unicode/ucnv.h>
#include <unicode/uchar.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "convert/case_map.h"
#include "convert/code_page_case.h"
#include "convert/folded_compare.h"
#include "convert/pair_case.h"
#include "convert/simd/vector_path.h"

#if VORBIX_HAS_SSE2
#include <emmintrin.h>
#endif

namespace vorbix {

bool holds_non_ascii(const char* bytes, std::size_t length) { return ascii_prefix(bytes, length) != length; }

std::size_t ascii_prefix(const char* bytes, std::size_t length) {
  static_assert(std::endian::native == std::endian::little);  // the first byte of a word is its lowest
  constexpr std::uint64_t high_bits = 0x8080808080808080u;
  std::size_t at = 0;
#if defined(__SSE2__) && !defined(VORBIX_NO_VECTORS)
  // 64 bytes a step, the top bits of four vectors tested at once; the
  // first such bit of the step that has one is the byte.
  auto top_bits = [&](std::size_t from) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from))));
  };
  for (; at + 64 <= length; at += 64) {
    const auto* v = reinterpret_cast<const __m128i*>(bytes + at);
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                     _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
    if (_mm_movemask_epi8(any) == 0) continue;
    const std::uint64_t top = top_bits(at) | std::uint64_t{top_bits(at + 16)} << 16 |
                              std::uint64_t{top_bits(at + 32)} << 32 | std::uint64_t{top_bits(at + 48)} << 48;
    return at + static_cast<std::size_t>(__builtin_ctzll(top));
  }
  for (; at + 16 <= length; at += 16)
    if (const std::uint32_t top = top_bits(at)) return at + static_cast<std::size_t>(__builtin_ctz(top));
#else
  // 32 bytes a step, which the compiler turns into a few vector instructions.
  for (; at + 32 <= length; at += 32) {
    std::uint64_t words[4];
    std::memcpy(words, bytes + at, 32);
    if (((words[0] | words[1] | words[2] | words[3]) & high_bits) != 0) break;
  }
#endif
  for (; at + 8 <= length; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + at, 8);
    if (const std::uint64_t high = word & high_bits) return at + static_cast<std::size_t>(__builtin_ctzll(high)) / 8;
  }
  while (at < length && static_cast<unsigned char>(bytes[at]) < 0x80) ++at;
  return at;
}

std::size_t CharacterSet::change_case(unsigned char* bytes, std::size_t left, bool to_upper_case) const {
  const Decoded d = decode(bytes, left);
  if (d.unit < not_a_character) encode(to_upper_case ? upper(d.unit) : lower(d.unit), bytes);
  return d.length;
}

namespace {

constexpr std::uint64_t high_bits = 0x8080808080808080u;

// The ASCII letters of `length` bytes mapped as ascii maps them, branch-free
// so that the compiler vectorises it; bytes from 128 up are left alone.
inline void map_ascii(unsigned char* p, std::size_t length, bool to_upper_case) {
  if (to_upper_case) {
    for (std::size_t i = 0; i < length; ++i)
      p[i] = static_cast<unsigned char>(p[i] - ((static_cast<unsigned char>(p[i] - 'a') < 26) << 5));
  } else {
    for (std::size_t i = 0; i < length; ++i)
      p[i] = static_cast<unsigned char>(p[i] + ((static_cast<unsigned char>(p[i] - 'A') < 26) << 5));
  }
}

// Lower or upper case of a block in one sweep, 32 bytes a step: every step
// maps its ASCII letters as ascii does (which leaves the other bytes
// alone), then `other(at)` each byte of the step that `marks` picks out of
// its 8-byte words (a byte from 128 up in a code page, a byte that begins a
// longer character in UTF-8). A character that `other` finds may run into
// the next step: the ASCII mapping leaves its bytes alone there too.
template <bool to_upper_case, typename Marks, typename Other>
void map_in_steps(unsigned char* p, std::size_t length, Marks marks, Other other) {
  std::size_t at = 0;
  auto visit = [&](std::uint64_t word, std::size_t from) {
    for (std::uint64_t m = marks(word); m != 0; m &= m - 1)
      other(from + static_cast<std::size_t>(__builtin_ctzll(m)) / 8);
  };
  for (; at + 32 <= length; at += 32) {
#if VORBIX_HAS_SSE2
    // The same mapping as map_ascii, written out so that the test for other
    // bytes costs one instruction more.
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 16));
    const __m128i from = _mm_set1_epi8(static_cast<char>(to_upper_case ? 'a' : 'A'));
    const __m128i last = _mm_set1_epi8(25);
    const __m128i bit = _mm_set1_epi8(32);
    auto map = [&](__m128i v) {
      const __m128i in_range = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(v, from), last), _mm_setzero_si128());
      const __m128i change = _mm_and_si128(in_range, bit);
      return to_upper_case ? _mm_sub_epi8(v, change) : _mm_add_epi8(v, change);
    };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + at), map(first));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + at + 16), map(second));
    if (_mm_movemask_epi8(_mm_or_si128(first, second)) == 0) continue;
    // The marked bytes straight from the vectors: a byte from 0xC0 up is
    // the larger of itself and 0xC0, and every byte from 128 up when
    // `marks` takes those.
    const bool leads_only = marks(0xC0) != 0 && marks(0x80) == 0;
    auto marked = [&](__m128i v) {
      return static_cast<std::uint32_t>(
          leads_only ? _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(static_cast<char>(0xC0))), v))
                     : _mm_movemask_epi8(v));
    };
    for (std::uint32_t m = marked(first) | (marked(second) << 16); m != 0; m &= m - 1)
      other(at + static_cast<std::size_t>(__builtin_ctz(m)));
#else
    std::uint64_t words[4];
    std::memcpy(words, p + at, 32);
    map_ascii(p + at, 32, to_upper_case);
    if (((words[0] | words[1] | words[2] | words[3]) & high_bits) == 0) continue;
    for (std::size_t w = 0; w < 4; ++w) visit(words[w], at + 8 * w);
#endif
  }
  map_ascii(p + at, length - at, to_upper_case);
  for (; at < length; at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p + at, length - at < 8 ? length - at : 8);
    visit(word, at);
  }
}

// The bytes from 128 up, and those that begin a UTF-8 character of two
// bytes or more (from 0xC0 up): the top bit of each such byte.
inline constexpr auto high_bytes = [](std::uint64_t word) { return word & high_bits; };
inline constexpr auto lead_bytes = [](std::uint64_t word) { return word & (word << 1) & high_bits; };

// The ASCII characters map as in ascii, whatever the tables say.
constexpr bool ascii(Unit u) { return u < 0x80; }

// ---------------------------------------------------------------------------
// UTF-8

std::size_t utf8_length(Unit u) {
  if (u >= not_a_character) return 1;
  return u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
}

// `mapped` if it is written with as many bytes as `u`, else `u`.
Unit same_length(Unit u, UChar32 mapped) {
  const Unit m = static_cast<Unit>(mapped);
  return utf8_length(m) == utf8_length(u) ? m : u;
}

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

class Utf8 : public CharacterSet {
 public:
  Utf8() {
    // Every character of two bytes or fewer from a table; the rest, rarer,
    // through ICU on the way.
    for (Unit u = 0; u < table_size; ++u) {
      letter_[u] = ascii(u) ? vorbix::is_letter(static_cast<unsigned char>(u)) : u_isalpha(static_cast<UChar32>(u));
      lower_[u] = ascii(u) ? to_lower(static_cast<unsigned char>(u)) : icu_lower(u);
      upper_[u] = ascii(u) ? to_upper(static_cast<unsigned char>(u)) : icu_upper(u);
      title_[u] = ascii(u) ? to_upper(static_cast<unsigned char>(u)) : icu_title(u);
      fold_[u] = ascii(u) ? to_lower(static_cast<unsigned char>(u)) : icu_fold(u);
    }
    lower_pairs_ = pair_case([this](Unit u) { return lower(u); }, false);
    upper_pairs_ = pair_case([this](Unit u) { return upper(u); }, true);
  }

  Decoded decode(const unsigned char* p, std::size_t left) const override {
    const unsigned char c = p[0];
    if (c < 0x80) return {c, 1};
    const Decoded malformed{not_a_character + c, 1};
    std::size_t length;
    Unit u;
    Unit least;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2, u = c & 0x1Fu, least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3, u = c & 0x0Fu, least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4, u = c & 0x07u, least = 0x10000;
    } else {
      return malformed;
    }
    if (left < length) return malformed;
    for (std::size_t i = 1; i < length; ++i) {
      if (!continuation(p[i])) return malformed;
      u = (u << 6) | (p[i] & 0x3Fu);
    }
    if (u < least || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return malformed;
    return {u, length};
  }

  void encode(Unit u, unsigned char* out) const override {
    if (u >= not_a_character) {
      out[0] = static_cast<unsigned char>(u - not_a_character);
    } else if (u < 0x80) {
      out[0] = static_cast<unsigned char>(u);
    } else if (u < 0x800) {
      out[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
      out[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      out[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
      out[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
      out[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    } else {
      out[0] = static_cast<unsigned char>(0xF0 | (u >> 18));
      out[1] = static_cast<unsigned char>(0x80 | ((u >> 12) & 0x3F));
      out[2] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
      out[3] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    }
  }

  std::size_t length_of(Unit u) const override { return utf8_length(u); }

  bool is_letter(Unit u) const override {
    if (u < table_size) return letter_[u];
    return u < not_a_character && u_isalpha(static_cast<UChar32>(u));
  }
  bool is_apostrophe(Unit u) const override { return u == '\'' || u == 0x2019; }
  Unit lower(Unit u) const override { return u < table_size ? lower_[u] : icu_lower(u); }
  Unit upper(Unit u) const override { return u < table_size ? upper_[u] : icu_upper(u); }
  Unit title(Unit u) const override { return u < table_size ? title_[u] : icu_title(u); }
  Unit fold(Unit u) const override { return u < table_size ? fold_[u] : icu_fold(u); }

  void lower_case(char* bytes, std::size_t length) const override {
    map_case_in_pairs<false>(bytes, length, lower_, lower_pairs_);
  }
  void upper_case(char* bytes, std::size_t length) const override {
    map_case_in_pairs<true>(bytes, length, upper_, upper_pairs_);
  }
  std::size_t change_case(unsigned char* bytes, std::size_t left, bool to_upper_case) const override {
    if (bytes[0] < 0x80) {
      bytes[0] = to_upper_case ? to_upper(bytes[0]) : to_lower(bytes[0]);
      return 1;
    }
    return change_case_of(bytes, left, to_upper_case ? upper_ : lower_, to_upper_case);
  }

  CharacterTables tables() const override {
    return {table_size, letter_.data(), lower_.data(), upper_.data(), title_.data(), fold_.data(), true};
  }

  std::size_t unfinished_tail(const char* bytes, std::size_t length) const override {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    for (std::size_t back = 1; back <= 3 && back <= length; ++back) {
      const unsigned char c = p[length - back];
      if (continuation(c)) continue;
      const std::size_t needed = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      return needed > back ? back : 0;
    }
    return 0;
  }

 private:
  static constexpr Unit table_size = 0x800;

  static Unit icu_lower(Unit u) { return u >= not_a_character ? u : same_length(u, u_tolower(static_cast<UChar32>(u))); }
  static Unit icu_upper(Unit u) { return u >= not_a_character ? u : same_length(u, u_toupper(static_cast<UChar32>(u))); }
  static Unit icu_title(Unit u) { return u >= not_a_character ? u : same_length(u, u_totitle(static_cast<UChar32>(u))); }
  static Unit icu_fold(Unit u) {
    return u >= not_a_character ? u : static_cast<Unit>(u_foldCase(static_cast<UChar32>(u), U_FOLD_CASE_DEFAULT));
  }

  // The two-byte characters (accented Latin letters among them) straight
  // from the table; the rest decoded.
  template <bool to_upper_case>
  void map_case(char* bytes, std::size_t length, const std::array<Unit, table_size>& table) const {
    auto* p = reinterpret_cast<unsigned char*>(bytes);
    map_in_steps<to_upper_case>(p, length, lead_bytes,
                                [&](std::size_t at) { change_case_of(p + at, length - at, table, to_upper_case); });
  }

  // The vector steps of ASCII and accented letters (pair_case.h) as far as
  // they take the text; each step they refuse, and the end, the plain way
  // above.
  template <bool to_upper_case>
  void map_case_in_pairs(char* bytes, std::size_t length, const std::array<Unit, table_size>& table,
                         const PairCase& pairs) const {
    if (!pairs.usable) return map_case<to_upper_case>(bytes, length, table);
    auto* p = reinterpret_cast<unsigned char*>(bytes);
    std::size_t at = 0;
    for (;;) {
      at += map_pairs(p + at, length - at, pairs);
      if (length - at < pair_step) break;
      // The refused step up to the next byte that begins a character: one
      // that is no continuation byte, or the fourth of them in a row.
      std::size_t end = at + pair_step;
      for (int i = 0; i < 3 && end < length && continuation(p[end]); ++i) ++end;
      map_case<to_upper_case>(bytes + at, end - at, table);
      at = end;
    }
    map_case<to_upper_case>(bytes + at, length - at, table);
  }

  std::size_t change_case_of(unsigned char* p, std::size_t left, const std::array<Unit, table_size>& table,
                             bool to_upper_case) const {
    const unsigned char c = p[0];
    if (c >= 0xC2 && c <= 0xDF && left >= 2 && continuation(p[1])) {
      const Unit mapped = table[((c & 0x1Fu) << 6) | (p[1] & 0x3Fu)];
      p[0] = static_cast<unsigned char>(0xC0 | (mapped >> 6));
      p[1] = static_cast<unsigned char>(0x80 | (mapped & 0x3F));
      return 2;
    }
    return CharacterSet::change_case(p, left, to_upper_case);
  }

  std::array<bool, table_size> letter_{};
  std::array<Unit, table_size> lower_{};
  std::array<Unit, table_size> upper_{};
  std::array<Unit, table_size> title_{};
  std::array<Unit, table_size> fold_{};
  PairCase lower_pairs_;
  PairCase upper_pairs_;
};

// ---------------------------------------------------------------------------
// The 8-bit code pages: a character is a byte, and ICU's converter says
// which Unicode character it is and which byte, if any, its case partner is.

class CodePage : public CharacterSet {
 public:
  explicit CodePage(const char* converter_name) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(converter_name, &status);
    std::array<UChar32, 256> unicode{};
    for (unsigned b = 0; b < 256; ++b) unicode[b] = U_FAILURE(status) ? -1 : to_unicode(converter, b);
    for (unsigned b = 0; b < 256; ++b) {
      const auto byte = static_cast<unsigned char>(b);
      if (b < 0x80 || unicode[b] < 0) {  // ASCII, or no character here
        letter_[b] = b < 0x80 && vorbix::is_letter(byte);
        lower_[b] = b < 0x80 ? to_lower(byte) : byte;
        upper_[b] = b < 0x80 ? to_upper(byte) : byte;
        title_[b] = upper_[b];
        fold_[b] = lower_[b];
        continue;
      }
      const UChar32 c = unicode[b];
      letter_[b] = u_isalpha(c);
      lower_[b] = byte_of(unicode, u_tolower(c), byte);
      upper_[b] = byte_of(unicode, u_toupper(c), byte);
      title_[b] = byte_of(unicode, u_totitle(c), byte);
      fold_[b] = byte_of(unicode, u_foldCase(c, U_FOLD_CASE_DEFAULT), lower_[b]);
    }
    if (converter) ucnv_close(converter);
    lower_steps_ = code_page_case(lower_.data(), false);
    upper_steps_ = code_page_case(upper_.data(), true);
  }

  Decoded decode(const unsigned char* p, std::size_t) const override { return {p[0], 1}; }
  void encode(Unit u, unsigned char* out) const override { out[0] = static_cast<unsigned char>(u); }
  bool is_letter(Unit u) const override { return letter_[u & 0xFF]; }
  Unit lower(Unit u) const override { return lower_[u & 0xFF]; }
  Unit upper(Unit u) const override { return upper_[u & 0xFF]; }
  Unit title(Unit u) const override { return title_[u & 0xFF]; }
  Unit fold(Unit u) const override { return fold_[u & 0xFF]; }
  void lower_case(char* bytes, std::size_t length) const override {
    map_case_in_steps<false>(bytes, length, lower_, lower_steps_);
  }
  void upper_case(char* bytes, std::size_t length) const override {
    map_case_in_steps<true>(bytes, length, upper_, upper_steps_);
  }
  std::size_t change_case(unsigned char* bytes, std::size_t, bool to_upper_case) const override {
    bytes[0] = static_cast<unsigned char>((to_upper_case ? upper_ : lower_)[bytes[0]]);
    return 1;
  }
  CharacterTables tables() const override {
    return {256, letter_.data(), lower_.data(), upper_.data(), title_.data(), fold_.data(), false};
  }

 private:
  static UChar32 to_unicode(UConverter* converter, unsigned b) {
    const char byte = static_cast<char>(b);
    UChar out[4];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(converter);
    const int32_t n = ucnv_toUChars(converter, out, 4, &byte, 1, &status);
    // A byte the code page leaves undefined comes back as a substitute.
    if (U_FAILURE(status) || n != 1 || out[0] == 0xFFFD || out[0] == 0x1A) return -1;
    return out[0];
  }

  // The byte of character `c` in this code page, or `otherwise` when it has none.
  static Unit byte_of(const std::array<UChar32, 256>& unicode, UChar32 c, Unit otherwise) {
    if (c >= 0 && c < 0x80) return static_cast<Unit>(c);
    for (unsigned b = 0x80; b < 256; ++b)
      if (unicode[b] == c) return b;
    return otherwise;
  }

  template <bool to_upper_case>
  static void map_case(char* bytes, std::size_t length, const std::array<Unit, 256>& table) {
    auto* p = reinterpret_cast<unsigned char*>(bytes);
    map_in_steps<to_upper_case>(p, length, high_bytes,
                                [&](std::size_t at) { p[at] = static_cast<unsigned char>(table[p[at]]); });
  }

  // The vector steps (code_page_case.h) where the processor has them, the
  // plain way above for the rest.
  template <bool to_upper_case>
  static void map_case_in_steps(char* bytes, std::size_t length, const std::array<Unit, 256>& table,
                                const CodePageCase& steps) {
    const std::size_t done = steps.usable ? map_code_page(reinterpret_cast<unsigned char*>(bytes), length, steps) : 0;
    map_case<to_upper_case>(bytes + done, length - done, table);
  }

  CodePageCase lower_steps_;
  CodePageCase upper_steps_;
  // Units, not bytes, so that the character-wise loops read them as they
  // read UTF-8's (CharacterTables).
  std::array<bool, 256> letter_{};
  std::array<Unit, 256> lower_{};
  std::array<Unit, 256> upper_{};
  std::array<Unit, 256> title_{};
  std::array<Unit, 256> fold_{};
};

struct Known {
  const char* name;
  const char* converter;  // ICU's name; nullptr: ascii or UTF-8
  std::string_view aliases[5];
};

constexpr Known known[] = {
    {"ascii", nullptr, {"us-ascii", "us_ascii"}},
    {"utf-8", nullptr, {"utf8"}},
    {"latin-1", "ISO-8859-1", {"latin1", "iso-8859-1", "iso8859-1", "l1", "iso_8859-1"}},
    {"cp1252", "windows-1252", {"windows-1252", "win1252", "windows1252", "ms-ansi"}},
    {"cp437", "ibm-437", {"ibm437", "ibm-437", "437", "dos-437"}},
    {"cp850", "ibm-850", {"ibm850", "ibm-850", "850", "dos-850"}},
    {"cp863", "ibm-863", {"ibm863", "ibm-863", "863", "dos-863"}},
};

bool names_it(const Known& k, std::string_view name) {
  if (compare_folded(name, k.name) == 0) return true;
  for (std::string_view alias : k.aliases)
    if (!alias.empty() && compare_folded(name, alias) == 0) return true;
  return false;
}

}  // namespace

std::optional<Encoding> Encoding::named(std::string_view name) {
  for (const Known& k : known) {
    if (!names_it(k, name)) continue;
    Encoding encoding;
    encoding.name_ = k.name;
    if (encoding.name_ == "utf-8") {
      // One table for the whole run, whatever the number of encodings made.
      static const auto utf8 = std::make_shared<const Utf8>();
      encoding.characters_ = utf8;
    } else if (k.converter) {
      encoding.characters_ = std::make_shared<const CodePage>(k.converter);
    }
    return encoding;
  }
  return std::nullopt;
}

std::string_view Encoding::names() { return "ascii, utf-8, latin-1, cp1252, cp437, cp850, cp863"; }

}  // namespace vorbix
