// Sentence case over a run of lines, with the text as its own image: each
// character that is not ASCII is replaced where it stands by bytes that the
// ASCII run (capitalise_sentence_run) reads as it reads the character's
// image, the run converts the text in place, and the characters are put
// back, in capitals where the run left a capital. No copy of the text is
// made, and the run takes the ASCII fast paths however many such
// characters there are.
//
// A letter of n bytes becomes n bytes 'x'. The rules read a letter only as
// the neighbour of an i, a terminator or a quote, as the first letter after
// a terminator or an opener, and as the first character where a scan
// stops; each of them reads the letter's first or last byte, which are 'x'
// as its image is, and a scan never stops inside it (the line's start, a
// blank or an opener comes before every place where one stops). 'x' is no letter that the word
// i or its contractions look for.
//
// A character of no class keeps its bytes: from 128 up, they belong to no
// class in the ASCII rules, as the image's byte does. A malformed byte is
// one of them.
//
// An apostrophe of n bytes (’) becomes n bytes '\''. A run of apostrophes
// stands for one wherever the rules step over quotes (closers after a
// terminator, openers before a capital, a line that ends with a
// terminator) and where a scan stops (punctuation). Only the word i reads
// the character after it: "i’m" gives "I’m", "i’x" gives "i’x", while
// "i'''x" would give "I'''x". So an i right before an apostrophe of more
// than a byte is told there, as the image reads it, and when it is not the
// word i it becomes an 'x' that is put back as an i: the rules read the two
// alike (letters both, neither a contraction's), but for the word i.
#include <algorithm>
#include <cstring>
#include <string_view>

#if defined(__x86_64__) && !defined(VORBIX_NO_VECTORS)
#include <immintrin.h>
#endif

#include "convert/character_image.h"
#include "convert/sentence_characters.h"
#include "convert/sentence_rules.h"
#include "convert/in_place_steps.h"

namespace vorbix {

using namespace in_place;  // the steps shared by the runs converted as their own image

namespace {

// Lines converted at a time, so that what is held stays in the cache.
constexpr std::size_t piece = 32768;
// The most bytes a piece may have (one long line), for the held positions.
constexpr std::size_t max_piece = 0xFFFFFFFF;
// The most bytes a piece may have for them, whose bytes as they were are kept.
constexpr std::size_t max_pair_steps = std::size_t{1} << 20;

// The first block of 64 bytes at or after `block` (a multiple of 64) that
// holds a byte from 128 up, with the mask of those bytes; the last block,
// which may be short, with its mask whatever it holds; or `length` and no
// mask when no block is left.
struct HighBlock {
  std::size_t block;
  std::uint64_t mask;
};

inline HighBlock next_high_block(const unsigned char* p, std::size_t block, std::size_t length) {
  for (; block + 64 <= length; block += 64)
    if (const std::uint64_t mask = high_bytes(p + block)) return {block, mask};
  if (block < length) return {block, high_bytes(p + block, length - block)};
  return {length, 0};
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(VORBIX_NO_VECTORS)
// The same 128 bytes a step, where the processor has AVX2.
__attribute__((target("avx2"))) HighBlock next_high_block_avx2(const unsigned char* p, std::size_t block,
                                                               std::size_t length) {
  for (; block + 128 <= length; block += 128) {
    const __m256i either = _mm256_or_si256(_mm256_or_si256(load_32(p + block), load_32(p + block + 32)),
                                           _mm256_or_si256(load_32(p + block + 64), load_32(p + block + 96)));
    if (_mm256_movemask_epi8(either) == 0) continue;
    if (const std::uint64_t mask = high_bits_of(load_32(p + block), load_32(p + block + 32))) return {block, mask};
    return {block + 64, high_bits_of(load_32(p + block + 64), load_32(p + block + 96))};
  }
  return next_high_block(p, block, length);
}

// In UTF-8, the same but that a block is passed over when no byte of
// 0x80 to 0xBF follows it, within the 128 bytes after its first byte:
// every character of more than one byte has one right after its first
// byte, so its bytes from 128 up are then bytes that are no character,
// which the rules read as bytes of no class as they stand. (Old files
// mended into UTF-8 hold many of an 8-bit code page's letters.) The
// step's 128 bytes are looked at from its second byte on.
__attribute__((target("avx2"))) HighBlock next_character_block_avx2(const unsigned char* p, std::size_t block,
                                                                    std::size_t length) {
  for (; block + 129 <= length; block += 128) {
    const unsigned char* after = p + block + 1;
    const __m256i any = _mm256_or_si256(_mm256_or_si256(continuations(after), continuations(after + 32)),
                                        _mm256_or_si256(continuations(after + 64), continuations(after + 96)));
    if (_mm256_movemask_epi8(any) == 0) continue;
    if (const std::uint64_t mask = high_bits_of(load_32(p + block), load_32(p + block + 32))) return {block, mask};
    if (const std::uint64_t mask = high_bits_of(load_32(p + block + 64), load_32(p + block + 96)))
      return {block + 64, mask};
  }
  return next_high_block(p, block, length);
}

HighBlock (*const next_high)(const unsigned char*, std::size_t, std::size_t) =
    __builtin_cpu_supports("avx2") ? next_high_block_avx2 : next_high_block;
HighBlock (*const next_character_block)(const unsigned char*, std::size_t, std::size_t) =
    __builtin_cpu_supports("avx2") ? next_character_block_avx2 : next_high_block;
#else
HighBlock (*const next_high)(const unsigned char*, std::size_t, std::size_t) = next_high_block;
HighBlock (*const next_character_block)(const unsigned char*, std::size_t, std::size_t) = next_high_block;
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(VORBIX_NO_VECTORS)
#define VORBIX_PAIR_STEPS 1

// In a code page: the letters whose forms are their byte with bit 0x20
// clear and set, as `classes` tells (see byte_classes_), in the steps of
// 32 bytes at `p`, replaced by 'x'; all `length` bytes as they were into
// `copy`. Gives how many steps held a byte from 128 up.
__attribute__((target("avx2"))) std::size_t take_byte_steps(unsigned char* p, std::size_t length,
                                                            const unsigned char* classes, unsigned char* copy) {
  const __m256i table = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(classes)));
  const __m256i bit_of_high = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0,
                                               0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m256i low4 = _mm256_set1_epi8(0x0F);
  const __m256i letters = _mm256_set1_epi8(image::other_letter);
  const __m256i zero = _mm256_setzero_si256();
  std::size_t s = 0, count = 0;
  for (; s + 32 <= length; s += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + s));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(copy + s), a);
    if (_mm256_movemask_epi8(a) == 0) continue;
    ++count;
    const __m256i entry = _mm256_shuffle_epi8(table, _mm256_and_si256(a, low4));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(a, 4), low4);
    const __m256i taken =
        _mm256_cmpeq_epi8(_mm256_and_si256(entry, _mm256_shuffle_epi8(bit_of_high, high)), zero);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + s), _mm256_blendv_epi8(letters, a, taken));
  }
  std::memcpy(copy + s, p + s, length - s);
  return count;
}

// One step of put_byte_steps over the 32 bytes at `p`, as they were at `copy`.
__attribute__((target("avx2"), always_inline)) inline void put_byte_step(unsigned char* p, const unsigned char* copy,
                                                                         const __m256i table, const __m256i bit_of_high) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(copy));
  if (_mm256_movemask_epi8(a) == 0) return;
  const __m256i low4 = _mm256_set1_epi8(0x0F);
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i capitals = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('X'));
  const __m256i entry = _mm256_shuffle_epi8(table, _mm256_and_si256(a, low4));
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(a, 4), low4);
  const __m256i is_taken = _mm256_andnot_si256(
      _mm256_cmpeq_epi8(_mm256_and_si256(entry, _mm256_shuffle_epi8(bit_of_high, high)), _mm256_setzero_si256()),
      _mm256_or_si256(capitals, _mm256_cmpeq_epi8(c, _mm256_set1_epi8(image::other_letter))));
  const __m256i case_bit = _mm256_set1_epi8(0x20);
  const __m256i form = _mm256_or_si256(_mm256_andnot_si256(case_bit, a), _mm256_andnot_si256(capitals, case_bit));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_blendv_epi8(c, form, is_taken));
}

// The letters that take_byte_steps took from the `length` bytes at `p`,
// put back from `copy`: a letter that the steps take whose byte the run
// left 'x' or 'X', in its upper form for 'X'.
__attribute__((target("avx2"))) void put_byte_steps(unsigned char* p, std::size_t length, const unsigned char* copy,
                                                    const unsigned char* classes) {
  const __m256i table = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(classes)));
  const __m256i bit_of_high = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0,
                                               0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128);
  std::size_t s = 0;
  for (; s + 32 <= length; s += 32) put_byte_step(p + s, copy + s, table, bit_of_high);
}

#endif

inline void put(unsigned char* out, std::uint32_t bytes, std::uint32_t length) {
  switch (length) {
    case 1: out[0] = static_cast<unsigned char>(bytes); break;
    case 2: std::memcpy(out, &bytes, 2); break;
    case 3:
      std::memcpy(out, &bytes, 2);
      out[2] = static_cast<unsigned char>(bytes >> 16);
      break;
    default: std::memcpy(out, &bytes, 4); break;
  }
}

}  // namespace

// A letter of two bytes in UTF-8, read as a little-endian word: the bits
// that make it one, and those that tell which (short_forms_ is indexed by them).
constexpr std::uint16_t pair_marks = 0xC0E0, pair_marked = 0x80C0, pair_bits = 0x3F1F;

namespace {

// Whether the vector steps serve: the tables have letters they take, and
// this build and processor have the steps.
bool steps_worth_taking(bool tables_have_letters) {
#if VORBIX_PAIR_STEPS
  return tables_have_letters && __builtin_cpu_supports("avx2");
#else
  (void)tables_have_letters;
  return false;
#endif
}

}  // namespace

SentenceCharacters::SentenceCharacters(const CharacterSet& set)
    : set_(set), tables_(set), code_page_(set.tables()) {
  auto forms_of = [this](Unit u) {
    unsigned char forms[4] = {};
    tables_.encode(tables_.lower(u), forms);
    tables_.encode(tables_.upper(u), forms + 2);
    std::uint32_t packed;
    std::memcpy(&packed, forms, 4);
    return packed;
  };
  if (!tables_.is_utf8()) {
    short_forms_.resize(0x100);
    bool any = false;
    for (Unit u = 0x80; u < 0x100; ++u) {
      if (!tables_.is_letter(u)) continue;
      const std::uint32_t f = short_forms_[u] = forms_of(u);
      // The steps take a letter whose forms are its byte with bit 0x20 clear and set.
      if ((f & 0xFF) != (u | 0x20) || (f >> 16 & 0xFF) != (u & ~0x20u)) continue;
      byte_classes_[u & 0x0F] |= static_cast<unsigned char>(1u << ((u >> 4) - 8));
      any = true;
    }
    pair_steps_ = steps_worth_taking(any);
    return;
  }
  short_forms_.resize(pair_bits + 1);
  for (Unit u = 0x80; u < 0x800; ++u) {
    pair_apostrophes_ = pair_apostrophes_ || tables_.is_apostrophe(u);
    if (tables_.is_letter(u)) short_forms_[((u & 0x3F) << 8) | (u >> 6)] = forms_of(u);
  }
  // The steps take a letter after pair_lead whose forms both begin with
  // it and are its own bytes with bit 0x20 of the second byte clear and set.
  bool any = false;
  for (unsigned second = 0x80; second < 0xC0; ++second) {
    const Unit u = ((pair_lead & 0x1Fu) << 6) | (second & 0x3Fu);
    const std::uint32_t f = short_forms_[((u & 0x3F) << 8) | (u >> 6)];
    if (f == 0 || (f & 0xFF) != pair_lead || (f >> 16 & 0xFF) != pair_lead) continue;
    const unsigned lower = f >> 8 & 0xFF, upper = f >> 24;
    if (lower != (second | 0x20) || upper != (second & ~0x20u)) continue;
    pair_classes_[second & 0x0F] |= static_cast<unsigned char>(1u << ((second >> 4) - 8));
    any = true;
  }
  pair_steps_ = steps_worth_taking(any);
}

void SentenceCharacters::convert_run(char* lines, std::size_t length, SentenceState& state, const Rules& rules) {
  if (code_page_.takes(rules)) return code_page_.convert_run(lines, length, state);
  auto* p = reinterpret_cast<unsigned char*>(lines);
  for (std::size_t at = 0; at < length;) {
    std::size_t end = length;
    if (length - at > piece) {
      const void* line_end = std::memchr(p + at + piece - 1, '\n', length - at - piece + 1);
      if (line_end) end = static_cast<std::size_t>(static_cast<const unsigned char*>(line_end) - p) + 1;
    }
    if (end - at <= max_piece) {
      convert_piece(p + at, end - at, state, rules);
    } else {
      // Past what a held position counts: line by line, over the image.
      for (std::size_t line = at; line < end;) {
        const void* line_end = std::memchr(p + line, '\n', end - line);
        const std::size_t next =
            line_end ? static_cast<std::size_t>(static_cast<const unsigned char*>(line_end) - p) + 1 : end;
        convert_line(lines + line, next - line, state, rules);
        line = next;
      }
    }
    at = end;
  }
}

void SentenceCharacters::convert_piece(unsigned char* lines, std::size_t length, SentenceState& state,
                                       const Rules& rules) {
#if VORBIX_PAIR_STEPS
  // The steps cost a few instructions for every 32 bytes and save tens
  // for every letter they take: they are taken while the last piece had
  // a letter of two bytes in every 64 bytes or more, as the hold counts
  // them, or a byte from 128 up in half its steps or more.
  const bool steps = pair_steps_ && pair_steps_pay_ && length <= max_pair_steps;
  std::size_t stepped = 0;
  if (steps) {
    if (pair_copies_.size() < length) pair_copies_.resize(std::max(length, std::size_t{2} * piece));
    stepped = tables_.is_utf8() ? take_pair_steps(lines, length, pair_classes_, pair_copies_.data())
                                : take_byte_steps(lines, length, byte_classes_, pair_copies_.data());
  }
#endif
  hold(lines, length, rules);
  capitalise_sentence_run(reinterpret_cast<char*>(lines), length, state, rules);
  const std::uint64_t* shorts = shorts_.data();
  if (tables_.is_utf8()) {
    for (std::size_t i = 0; i < shorts_count_; ++i) {
      const auto at = static_cast<std::uint32_t>(shorts[i]);
      const auto forms = static_cast<std::uint32_t>(shorts[i] >> 32);
      const auto letter = static_cast<std::uint16_t>(lines[at] == 'X' ? forms >> 16 : forms);
      std::memcpy(lines + at, &letter, 2);
    }
  } else {
    for (std::size_t i = 0; i < shorts_count_; ++i) {
      const auto at = static_cast<std::uint32_t>(shorts[i]);
      const auto forms = static_cast<std::uint32_t>(shorts[i] >> 32);
      lines[at] = static_cast<unsigned char>(lines[at] == 'X' ? forms >> 16 : forms);
    }
  }
  const Held* held = held_.data();
  for (std::size_t i = 0; i < held_count_; ++i)
    put(lines + held[i].at, lines[held[i].at] == 'X' ? held[i].upper : held[i].lower, held[i].length);
#if VORBIX_PAIR_STEPS
  if (steps) {
    if (tables_.is_utf8())
      put_pair_steps(lines, length, pair_copies_.data());
    else
      put_byte_steps(lines, length, pair_copies_.data(), byte_classes_);
  }
  pair_steps_pay_ = steps ? stepped * 64 >= length : shorts_count_ * 64 >= length;
#endif
}

// Every letter and apostrophe that is not ASCII into held_, and its bytes
// replaced as the file's opening tells. The text is read in blocks of 64
// bytes, each with the mask of its bytes from 128 up: the first one set
// begins a character, whose bytes are all from 128 up (the last of them
// perhaps in the next block); taking it clears as many bits.
void SentenceCharacters::hold(unsigned char* p, std::size_t length, const Rules& rules) {
  tables_.is_utf8() ? hold_in<true>(p, length, rules) : hold_in<false>(p, length, rules);
}

template <bool utf8>
void SentenceCharacters::hold_in(unsigned char* p, std::size_t length, const Rules& rules) {
  // At most a short letter for each byte of a block, two held (an
  // apostrophe and an i).
  constexpr std::size_t room = 128;
  if (held_.size() < room) held_.resize(room);
  if (shorts_.size() < 1024) shorts_.resize(1024);
  // Written through pointers of their own, which the stores into the text
  // cannot be taken to move; the room left is told by where they may go.
  Held* out = held_.data();
  std::uint64_t* short_out = shorts_.data();
  Held* out_limit = held_.data() + held_.size() - room;
  std::uint64_t* short_limit = shorts_.data() + shorts_.size() - room;
  const std::uint32_t* forms = short_forms_.data();
  std::size_t next = 0;  // where the last character taken ends
  for (std::size_t block = 0;; block += 64) {
    const HighBlock found = utf8 ? next_character_block(p, block, length) : next_high(p, block, length);
    std::uint64_t mask = found.mask;
    if (mask == 0) break;
    block = found.block;
    if (next > block) mask &= ~std::uint64_t{0} << (next - block);
    if (out > out_limit) [[unlikely]] {
      const std::size_t count = static_cast<std::size_t>(out - held_.data());
      held_.resize(2 * held_.size());
      out = held_.data() + count;
      out_limit = held_.data() + held_.size() - room;
    }
    if (short_out > short_limit) [[unlikely]] {
      const std::size_t count = static_cast<std::size_t>(short_out - shorts_.data());
      shorts_.resize(2 * shorts_.size());
      short_out = shorts_.data() + count;
      short_limit = shorts_.data() + shorts_.size() - room;
    }
    while (mask != 0) {
      const std::size_t at = block + static_cast<std::size_t>(__builtin_ctzll(mask));
      mask &= mask - 1;
      const unsigned char c = p[at];
      if constexpr (!utf8) {
        if (const std::uint32_t f = forms[c]) {
          *short_out++ = at | std::uint64_t{f} << 32;
          p[at] = image::other_letter;
        } else if (tables_.is_apostrophe(c)) {
          *out++ = {static_cast<std::uint32_t>(at), c, c, 1};
          p[at] = '\'';
        }
        next = at + 1;
        continue;
      }
      if (at + 1 < length) {
        std::uint16_t pair;
        std::memcpy(&pair, p + at, 2);
        // C0 and C1 pass too: their two bytes are each no character, as
        // a pair of no letter keeps them. The second byte's bit is the
        // next one in the mask, or in the next block's, which `next` clears.
        if ((pair & pair_marks) == pair_marked) {
          const std::uint32_t f = forms[pair & pair_bits];
          if (f != 0) {
            *short_out++ = at | std::uint64_t{f} << 32;
            constexpr std::uint16_t letters = static_cast<unsigned char>(image::other_letter) * 0x101;
            std::memcpy(p + at, &letters, 2);
          }
          if (f != 0 || !pair_apostrophes_) {
            mask &= mask - 1;
            next = at + 2;
            continue;
          }
        } else if ((pair & 0xC000) != 0x8000) {
          // No continuation byte next: a byte that is no character.
          next = at + 1;
          continue;
        }
      }
      // The typographic apostrophe, the commonest character of three
      // bytes in text of words, as take_other holds it but for the i
      // before it, without decoding it.
      if (tables_.has_typographic_apostrophe() && at + 2 < length && p[at] == 0xE2 && p[at + 1] == 0x80 &&
          p[at + 2] == 0x99 && !(rules.capital_i && at > 0 && (p[at - 1] | 0x20) == 'i')) {
        Held& h = *out++;
        h = {static_cast<std::uint32_t>(at), 0, 0, 3};
        std::memcpy(&h.lower, p + at, 3);
        h.upper = h.lower;
        std::memset(p + at, '\'', 3);
        mask &= mask - 1;
        mask &= mask - 1;
        next = at + 3;
        continue;
      }
      const Taken taken = take_other(p, length, at, rules);
      for (std::size_t i = 0; i < taken.count; ++i) *out++ = taken.held[i];
      for (std::size_t i = 1; i < taken.length; ++i) mask &= mask - 1;
      next = at + taken.length;
    }
  }
  held_count_ = static_cast<std::size_t>(out - held_.data());
  shorts_count_ = static_cast<std::size_t>(short_out - shorts_.data());
}

// A character from 128 up in UTF-8 but a letter of two bytes: what to hold
// for it, its bytes replaced.
SentenceCharacters::Taken SentenceCharacters::take_other(unsigned char* p, std::size_t length, std::size_t at,
                                                         const Rules& rules) const {
  const CharacterSet::Decoded d = tables_.decode(p + at, length - at);
  Taken taken{d.length, 0, {}};
  if (d.unit >= not_a_character || image_of(tables_, d.unit) == image::no_class) return taken;
  const auto bytes = static_cast<std::uint32_t>(d.length);
  if (tables_.is_apostrophe(d.unit)) {
    Held& h = taken.held[taken.count++];
    h = {static_cast<std::uint32_t>(at), 0, 0, bytes};
    std::memcpy(&h.lower, p + at, d.length);
    h.upper = h.lower;
    std::memset(p + at, '\'', d.length);
    if (rules.capital_i && d.length > 1 && at > 0 && (p[at - 1] == 'i' || p[at - 1] == 'I') &&
        !is_word_i_before(p + at + d.length, length - at - d.length)) {
      taken.held[taken.count++] = {static_cast<std::uint32_t>(at - 1), 'i', 'I', 1};
      p[at - 1] = image::other_letter;
    }
    return taken;
  }
  unsigned char lower[4] = {}, upper[4] = {};
  tables_.encode(tables_.lower(d.unit), lower);
  tables_.encode(tables_.upper(d.unit), upper);
  Held& h = taken.held[taken.count++];
  h = {static_cast<std::uint32_t>(at), 0, 0, bytes};
  std::memcpy(&h.lower, lower, 4);
  std::memcpy(&h.upper, upper, 4);
  std::memset(p + at, image::other_letter, d.length);
  return taken;
}

// Whether an i right before an apostrophe is the word i as the image's
// rules read it, given the characters after the apostrophe: `after`, of
// which `length` bytes remain. The text's rules then make it the word i
// too (they read the apostrophe's bytes as one), and neither reads the
// byte before it otherwise; when it is not, it is held as an 'x'.
bool SentenceCharacters::is_word_i_before(const unsigned char* after, std::size_t length) const {
  // "i'" and the image of the characters after it, as many as a contraction reads.
  char image[6] = {'i', '\''};
  std::size_t count = 2;
  for (std::size_t at = 0; count < sizeof image && at < length && after[at] != '\n';) {
    const CharacterSet::Decoded d = tables_.decode(after + at, length - at);
    image[count++] = d.unit < 0x80 ? static_cast<char>(d.unit) : image_of(tables_, d.unit);
    at += d.length;
  }
  return sentence_rules::is_word_i(std::string_view(image, count), 0);
}

}  // namespace vorbix
