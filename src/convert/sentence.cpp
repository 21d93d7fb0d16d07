#include "convert/sentence.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "convert/case_map.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vorbix {

namespace {

std::size_t skip_space(std::string_view line, std::size_t at) {
  while (at < line.size() && is_space(static_cast<unsigned char>(line[at]))) ++at;
  return at;
}

using Line = std::span<char>;

std::string_view view(Line line) { return {line.data(), line.size()}; }

void capitalise_at(Line line, std::size_t at) {
  if (at < line.size()) line[at] = static_cast<char>(to_upper(static_cast<unsigned char>(line[at])));
}

// The end of the line counts as a control character, as the terminating
// NUL of a C string would: it leaves a sentence start pending.
bool ends_sentence_state(std::string_view line, std::size_t at) {
  if (at >= line.size()) return true;
  auto c = static_cast<unsigned char>(line[at]);
  return is_control(c) || is_punctuation(c);
}

// Where the scan of each of the three `sentence` calls stops: behind the
// space that follows its pattern's last occurrence, or at the line's first
// non-space character when the pattern does not occur.
struct ScanStops {
  std::size_t full_stop, exclamation, question;
};

// A terminator at `at`, followed by a blank: the letter behind the space is
// capitalised, and the scan of that terminator's call stops there for now.
// Capitalising a byte that is still to be put in lower case would be undone,
// so a target beyond `lowered_end` is handed back to be capitalised later.
std::size_t take_terminator(Line line, std::size_t at, std::size_t lowered_end,
                            ScanStops& stops) {
  std::size_t behind = skip_space(view(line), at + 1);
  char mark = line[at];
  (mark == '.' ? stops.full_stop : mark == '!' ? stops.exclamation : stops.question) = behind;
  if (behind < lowered_end) {
    capitalise_at(line, behind);
    return std::string::npos;
  }
  return behind;
}

// Puts the line in lower case and capitalises the first non-space
// character behind every ". ", "! " and "? ", in one reading of the line.
void lower_and_capitalise_behind_terminators(Line line, ScanStops& stops) {
  const std::size_t size = line.size();
  std::size_t at = 0;
#if defined(__SSE2__)
  // Sixteen positions at a time: each block is put in lower case where it
  // lies, and its terminators followed by a blank are picked out. The last
  // block is moved back to end where the last pair can begin, overlapping
  // the block before; the bytes it has already done are kept as they are,
  // since some of them may have been capitalised since.
  constexpr std::size_t block = 16;
  if (size > block) {
    char* p = line.data();
    const std::size_t last_block = size - 1 - block;
    // The last byte is never the first of a pair, so no block covers it.
    p[size - 1] = static_cast<char>(to_lower(static_cast<unsigned char>(p[size - 1])));

    const __m128i upper_offset = _mm_set1_epi8(static_cast<char>(128 - 'A'));
    const __m128i upper_limit = _mm_set1_epi8(static_cast<char>(-128 + 26));
    const __m128i case_bit = _mm_set1_epi8(0x20);
    const __m128i full_stop = _mm_set1_epi8('.');
    const __m128i exclamation = _mm_set1_epi8('!');
    const __m128i question = _mm_set1_epi8('?');
    const __m128i blank = _mm_set1_epi8(' ');
    alignas(16) static constexpr unsigned char done_bytes[2 * block] = {
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

    std::size_t deferred = std::string::npos;
    while (at <= last_block + block - 1) {
      const std::size_t base = std::min(at, last_block);
      const std::size_t done = at - base;
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + base));
      __m128i behind = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + base + 1));

      __m128i upper = _mm_cmplt_epi8(_mm_add_epi8(bytes, upper_offset), upper_limit);
      __m128i lowered = _mm_add_epi8(bytes, _mm_and_si128(upper, case_bit));
      __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(done_bytes + block - done));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + base),
                       _mm_or_si128(_mm_and_si128(keep, bytes), _mm_andnot_si128(keep, lowered)));
      const std::size_t lowered_end = base + block;
      if (deferred < lowered_end) {
        capitalise_at(line, deferred);
        deferred = std::string::npos;
      }

      // Case mapping changes no punctuation and no blank, so the bytes as
      // read serve for finding the pairs.
      __m128i terminator = _mm_or_si128(_mm_cmpeq_epi8(bytes, full_stop),
                                        _mm_or_si128(_mm_cmpeq_epi8(bytes, exclamation),
                                                     _mm_cmpeq_epi8(bytes, question)));
      auto pairs = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_and_si128(terminator, _mm_cmpeq_epi8(behind, blank))));
      for (pairs &= ~0u << done; pairs != 0; pairs &= pairs - 1) {
        std::size_t later =
            take_terminator(line, base + static_cast<std::size_t>(std::countr_zero(pairs)), lowered_end, stops);
        if (later != std::string::npos) deferred = later;
      }
      at = lowered_end;
    }
    capitalise_at(line, deferred);
    return;
  }
#endif
  lower_case(line.data(), line.size());
  for (; at + 1 < size; ++at) {
    char c = line[at];
    if ((c == '.' || c == '!' || c == '?') && line[at + 1] == ' ') take_terminator(line, at, size, stops);
  }
}

}  // namespace

void sentence(std::string& line, std::string_view pattern, SentenceState& state) {
  std::size_t scan = skip_space(line, 0);
  if (state.times == 0) capitalise_at(line, scan);
  // Only zero or not zero is ever tested, so the count of calls is kept at
  // one rather than counted up to an overflow.
  state.times = 1;

  const std::string_view text(line);
  for (;;) {
    std::size_t found = text.find(pattern, scan);
    if (found == std::string_view::npos) break;
    // Resume at the pattern's blank, so the search goes on behind it and
    // every occurrence is taken once.
    scan = skip_space(line, found + 1);
    capitalise_at(line, scan);
  }

  if (ends_sentence_state(line, scan)) state.times = 0;
}

// The same as lower case and then `sentence` with ". ", "! " and "? ", in
// one reading of the line. That works because the three calls see the same
// things: capitalising a letter changes no space, terminator or end test.
// Each call skips the line's leading space to the same first character; it
// takes every occurrence of its own pattern (none can hide in skipped space)
// and capitalises behind each; and its end test looks where the space behind
// its last occurrence ends, or at the first character if it has none. The
// first character is capitalised by whichever call begins with a sentence
// start pending: the first call with the state as the line found it, the
// second and third with the end tests of the call before.
void capitalise_sentences(char* bytes, std::size_t length, SentenceState& state) {
  Line line(bytes, length);
  const std::size_t first = skip_space(view(line), 0);
  ScanStops stops{first, first, first};
  lower_and_capitalise_behind_terminators(line, stops);
  if (state.times == 0 || ends_sentence_state(view(line), stops.full_stop) ||
      ends_sentence_state(view(line), stops.exclamation))
    capitalise_at(line, first);
  state.times = ends_sentence_state(view(line), stops.question) ? 0 : 1;
}

namespace {

// The run is read in blocks of 64 bytes, each told by 64-bit masks: bit i
// of a mask stands for byte i of the block.
using Bits = std::uint64_t;
constexpr std::size_t block_size = 64;

// What a block's bytes are.
struct BlockMasks {
  Bits line_feeds;
  Bits skipped;         // the space a scan skips without leaving the line: all but the line feed
  Bits pairs;           // ". " and "! ", by their first byte
  Bits question_pairs;  // "? ", by its first byte
  Bits letters;         // the bytes capitals are made of
  // Bytes that are no letter, digit or byte 128 to 255. Where a scan stops,
  // never at space but perhaps at the line feed, those are the control and
  // punctuation characters: the bytes that leave a sentence start pending.
  Bits ends_state;
};

// What is to be done to a block, found from its masks and the carries.
struct BlockMarks {
  Bits capitals;  // letters to be put in upper case
  Bits ending;    // targets of ". " and "! " that leave the state pending
  Bits firsts;    // the first bytes of lines
  Bits landings;  // the firsts that a pending state reached
};

// What travels from one block to the next.
struct Carries {
  Bits first = 1;  // the run begins a line
  Bits target = 0;
  Bits question = 0;
  Bits pending = 0;  // a pending state on its way to the next line's first byte
};

// a + b + carry, handing the carry out on to the next block: the masks of
// the blocks then add up as one number, and a carry travels across blocks.
inline Bits add_with_carry(Bits a, Bits b, Bits& carry) {
#if defined(__x86_64__)
  unsigned long long total;
  carry = _addcarry_u64(static_cast<unsigned char>(carry), a, b, &total);
  return total;
#else
  Bits sum, total;
  const bool out = __builtin_add_overflow(a, b, &sum);
  const bool out_of_carry = __builtin_add_overflow(sum, carry, &total);
  carry = out | out_of_carry;
  return total;
#endif
}

// For every bit of `from`, the first byte behind it that is not skipped
// space: adding the bit starts a carry that runs up through the skipped
// bytes and stops at that byte. A byte of `from` that is reached is marked
// as well, and its own carry goes on.
inline Bits first_unskipped_after(Bits skipped, Bits from, Bits& carry) {
  return add_with_carry(skipped | from, from, carry) & ~skipped;
}

// For every bit of `from`, a member of `stops`, the next member of `stops`.
inline Bits next_stop_after(Bits stops, Bits from, Bits& carry) {
  return add_with_carry(~stops | from, from, carry) & stops;
}

// Lower case and the three calls of `sentence` on every line of a run, in
// one reading of it, 64 bytes at a time. As for one line (see
// capitalise_sentences), each call's scan stops at the first non-space
// byte behind its pattern's last occurrence, or at the line's first one
// when its pattern does not occur; a line feed stops it, standing for the
// line's end. Three rules then say it all:
//  - the byte behind every terminator pair is capitalised, whatever the state;
//  - a line's first byte is capitalised when the line before handed on a
//    pending state: when the last stop of the "? " call in that line, its
//    first byte or the byte behind a "? ", ends the state. That is a carry
//    from every such stop to the next stop of that call, which is the next
//    line's first byte when no "? " follows in the line;
//  - a line's first byte is also capitalised when the ". " or the "! " call
//    leaves the state pending: when its last occurrence in the line is
//    followed by such a byte. (With no occurrence its stop is the first
//    byte itself, and a byte that ends the state is no letter.) That is
//    rare, so it is looked into one byte at a time (SentenceBlocks).
inline BlockMarks mark_block(Carries& carries, const BlockMasks& m) {
  const Bits firsts = first_unskipped_after(m.skipped, m.line_feeds, carries.first);
  const Bits targets = first_unskipped_after(m.skipped, m.pairs, carries.target);
  const Bits question_targets = first_unskipped_after(m.skipped, m.question_pairs, carries.question);
  const Bits question_stops = firsts | question_targets;
  const Bits landings = next_stop_after(question_stops, question_stops & m.ends_state, carries.pending);
  return {(targets | question_targets | (landings & firsts)) & m.letters, targets & m.ends_state, firsts,
          landings};
}

// Each marker puts `count` blocks from `bytes` in lower case where they lie
// and marks them, reading the byte behind the last block as well. They
// differ only in how they tell the bytes' classes, and so in speed. The
// carries are kept in a local while the blocks are written through byte
// pointers, which could otherwise be taken to change them.
using Marker = void (*)(unsigned char* bytes, std::size_t count, Carries& carries, BlockMarks* marks);

void mark_bytewise(unsigned char* bytes, std::size_t count, Carries& carries, BlockMarks* marks) {
  Carries c = carries;
  for (std::size_t b = 0; b < count; ++b) {
    unsigned char* block = bytes + b * block_size;
    BlockMasks m{};
    for (unsigned i = 0; i < block_size; ++i) {
      const unsigned char byte = block[i];
      const bool blank_behind = block[i + 1] == ' ';
      block[i] = to_lower(byte);
      const Bits bit = Bits{1} << i;
      if (byte == '\n') m.line_feeds |= bit;
      if (is_space(byte) && byte != '\n') m.skipped |= bit;
      if ((byte == '.' || byte == '!') && blank_behind) m.pairs |= bit;
      if (byte == '?' && blank_behind) m.question_pairs |= bit;
      if (is_letter(byte)) m.letters |= bit;
      if (!is_letter(byte) && !is_digit(byte) && byte < 128) m.ends_state |= bit;
    }
    marks[b] = mark_block(c, m);
  }
  carries = c;
}

// The vector markers test ranges with one signed comparison: adding
// 128 - low maps low..low+n-1 onto -128..-128+n-1. Letters are found with
// the case bit set, which maps A-Z onto a-z and nothing else into a-z;
// setting it on a letter is then the lower case. Bytes 128 to 255 are the
// negative ones: their top bit, the one a mask is made of, is set. The
// bytes behind are loaded before the block is stored, so the pairs are
// found in the bytes as read.
#if defined(__SSE2__)
void mark_sse2(unsigned char* bytes, std::size_t count, Carries& carries, BlockMarks* marks) {
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i letter_offset = _mm_set1_epi8(static_cast<char>(128 - 'a'));
  const __m128i letter_limit = _mm_set1_epi8(static_cast<char>(-128 + 26));
  const __m128i digit_offset = _mm_set1_epi8(static_cast<char>(128 - '0'));
  const __m128i digit_limit = _mm_set1_epi8(static_cast<char>(-128 + 10));
  const __m128i space_offset = _mm_set1_epi8(static_cast<char>(128 - '\t'));
  const __m128i space_limit = _mm_set1_epi8(static_cast<char>(-128 + 5));  // tab to carriage return
  auto bits = [](__m128i lanes, unsigned at) {
    return Bits{static_cast<std::uint16_t>(_mm_movemask_epi8(lanes))} << at;
  };
  Carries c = carries;
  for (std::size_t b = 0; b < count; ++b) {
    unsigned char* block = bytes + b * block_size;
    BlockMasks m{};
    Bits words = 0;
    for (unsigned at = 0; at < block_size; at += 16) {
      auto* p = reinterpret_cast<__m128i*>(block + at);
      const __m128i x = _mm_loadu_si128(p);
      const __m128i blank_behind =
          _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at + 1)), _mm_set1_epi8(' '));
      const __m128i letter =
          _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(x, case_bit), letter_offset), letter_limit);
      _mm_storeu_si128(p, _mm_or_si128(x, _mm_and_si128(letter, case_bit)));
      const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(x, digit_offset), digit_limit);
      const __m128i line_feed = _mm_cmpeq_epi8(x, _mm_set1_epi8('\n'));
      const __m128i space = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')),
                                         _mm_cmplt_epi8(_mm_add_epi8(x, space_offset), space_limit));
      const __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('.')), _mm_cmpeq_epi8(x, _mm_set1_epi8('!')));
      const __m128i question = _mm_cmpeq_epi8(x, _mm_set1_epi8('?'));
      m.line_feeds |= bits(line_feed, at);
      m.skipped |= bits(_mm_andnot_si128(line_feed, space), at);
      m.pairs |= bits(_mm_and_si128(stop, blank_behind), at);
      m.question_pairs |= bits(_mm_and_si128(question, blank_behind), at);
      m.letters |= bits(letter, at);
      words |= bits(_mm_or_si128(_mm_or_si128(letter, digit), x), at);
    }
    m.ends_state = ~words;
    marks[b] = mark_block(c, m);
  }
  carries = c;
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VORBIX_HAVE_AVX_MARKERS 1
// The same as mark_sse2, 32 bytes at a time, for processors that have
// AVX2; chosen when the program runs.
__attribute__((target("avx2"))) void mark_avx2(unsigned char* bytes, std::size_t count, Carries& carries,
                                                BlockMarks* marks) {
  const __m256i case_bit = _mm256_set1_epi8(0x20);
  const __m256i letter_offset = _mm256_set1_epi8(static_cast<char>(128 - 'a'));
  const __m256i letter_limit = _mm256_set1_epi8(static_cast<char>(-128 + 26));
  const __m256i digit_offset = _mm256_set1_epi8(static_cast<char>(128 - '0'));
  const __m256i digit_limit = _mm256_set1_epi8(static_cast<char>(-128 + 10));
  const __m256i space_offset = _mm256_set1_epi8(static_cast<char>(128 - '\t'));
  const __m256i space_limit = _mm256_set1_epi8(static_cast<char>(-128 + 5));
  auto bits = [](__m256i lanes, unsigned at) __attribute__((target("avx2"))) {
    return Bits{static_cast<std::uint32_t>(_mm256_movemask_epi8(lanes))} << at;
  };
  Carries c = carries;
  for (std::size_t b = 0; b < count; ++b) {
    unsigned char* block = bytes + b * block_size;
    BlockMasks m{};
    Bits words = 0;
    for (unsigned at = 0; at < block_size; at += 32) {
      auto* p = reinterpret_cast<__m256i*>(block + at);
      const __m256i x = _mm256_loadu_si256(p);
      const __m256i blank_behind = _mm256_cmpeq_epi8(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + at + 1)), _mm256_set1_epi8(' '));
      const __m256i letter = _mm256_cmpgt_epi8(
          letter_limit, _mm256_add_epi8(_mm256_or_si256(x, case_bit), letter_offset));
      _mm256_storeu_si256(p, _mm256_or_si256(x, _mm256_and_si256(letter, case_bit)));
      const __m256i digit = _mm256_cmpgt_epi8(digit_limit, _mm256_add_epi8(x, digit_offset));
      const __m256i line_feed = _mm256_cmpeq_epi8(x, _mm256_set1_epi8('\n'));
      const __m256i space = _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(' ')),
                                            _mm256_cmpgt_epi8(space_limit, _mm256_add_epi8(x, space_offset)));
      const __m256i stop = _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('.')),
                                           _mm256_cmpeq_epi8(x, _mm256_set1_epi8('!')));
      const __m256i question = _mm256_cmpeq_epi8(x, _mm256_set1_epi8('?'));
      m.line_feeds |= bits(line_feed, at);
      m.skipped |= bits(_mm256_andnot_si256(line_feed, space), at);
      m.pairs |= bits(_mm256_and_si256(stop, blank_behind), at);
      m.question_pairs |= bits(_mm256_and_si256(question, blank_behind), at);
      m.letters |= bits(letter, at);
      words |= bits(_mm256_or_si256(_mm256_or_si256(letter, digit), x), at);
    }
    m.ends_state = ~words;
    marks[b] = mark_block(c, m);
  }
  carries = c;
}

// With AVX-512 the comparisons give the masks themselves, 64 bytes at once.
__attribute__((target("avx512bw"))) void mark_avx512(unsigned char* bytes, std::size_t count,
                                                      Carries& carries, BlockMarks* marks) {
  const __m512i case_bit = _mm512_set1_epi8(0x20), blank = _mm512_set1_epi8(' ');
  const __m512i a = _mm512_set1_epi8('a'), letter_count = _mm512_set1_epi8(26);
  const __m512i zero = _mm512_set1_epi8('0'), digit_count = _mm512_set1_epi8(10);
  const __m512i tab = _mm512_set1_epi8('\t'), space_count = _mm512_set1_epi8(5);  // tab to carriage return
  const __m512i line_feed = _mm512_set1_epi8('\n'), full_stop = _mm512_set1_epi8('.');
  const __m512i exclamation = _mm512_set1_epi8('!'), question = _mm512_set1_epi8('?');
  Carries c = carries;
  for (std::size_t b = 0; b < count; ++b) {
    unsigned char* block = bytes + b * block_size;
    const __m512i x = _mm512_loadu_si512(block);
    const Bits blank_behind = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(block + 1), blank);
    const __m512i case_set = _mm512_or_si512(x, case_bit);
    const Bits letters = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(case_set, a), letter_count);
    _mm512_storeu_si512(block, _mm512_mask_mov_epi8(x, letters, case_set));
    const Bits digits = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(x, zero), digit_count);
    const Bits line_feeds = _mm512_cmpeq_epi8_mask(x, line_feed);
    const Bits spaces =
        _mm512_cmpeq_epi8_mask(x, blank) | _mm512_cmplt_epu8_mask(_mm512_sub_epi8(x, tab), space_count);
    const Bits stops = _mm512_cmpeq_epi8_mask(x, full_stop) | _mm512_cmpeq_epi8_mask(x, exclamation);
    const Bits questions = _mm512_cmpeq_epi8_mask(x, question);
    const Bits high = _mm512_movepi8_mask(x);
    const BlockMasks m{line_feeds, spaces & ~line_feeds,   stops & blank_behind, questions & blank_behind,
                       letters,    ~(letters | digits | high)};
    marks[b] = mark_block(c, m);
  }
  carries = c;
}
#endif

Marker marker(SentenceReader reader) {
  switch (reader) {
    case SentenceReader::bytewise: return mark_bytewise;
#if defined(__SSE2__)
    case SentenceReader::sse2: return mark_sse2;
#endif
#if defined(VORBIX_HAVE_AVX_MARKERS)
    case SentenceReader::avx2: return __builtin_cpu_supports("avx2") ? mark_avx2 : nullptr;
    case SentenceReader::avx512: return __builtin_cpu_supports("avx512bw") ? mark_avx512 : nullptr;
#endif
    default: return nullptr;
  }
}

Marker fastest_marker() {
  for (SentenceReader reader : {SentenceReader::avx512, SentenceReader::avx2, SentenceReader::sse2})
    if (Marker m = marker(reader)) return m;
  return mark_bytewise;
}

// The bits below `bit`.
Bits below(unsigned bit) { return (Bits{1} << bit) - 1; }
unsigned highest(Bits bits) { return 63u - static_cast<unsigned>(std::countl_zero(bits)); }

// A run read block by block: marked a batch at a time, then changed as
// marked, and the rare case of mark_block's third rule looked into.
class SentenceBlocks {
 public:
  SentenceBlocks(unsigned char* run, std::size_t length, Marker mark)
      : run_(run), length_(length), mark_(mark) {}

  // Returns whether a sentence start is pending after the run.
  bool read_run(bool pending) {
    unsigned char* const run = run_;
    const std::size_t length = length_;
    Carries carries;
    carries.pending = pending;
    std::size_t base = 0;
    while (base + block_size < length) {
      // Every block here has a byte behind it in the run.
      const std::size_t count = std::min(batch, (length - 1 - base) / block_size);
      read_blocks(carries, run + base, base, count);
      base += count * block_size;
    }
    // The last block is read in a copy, padded with line feeds: the end of
    // the run is then where the last line ends, or the line feed that ends
    // the last line when the run's own does not. A second padded block
    // takes the state handed on, when the line after the run begins there.
    const std::size_t rest = length - base;
    std::memset(tail_, '\n', sizeof tail_);
    std::memcpy(tail_, run + base, rest);
    tail_base_ = base;
    const std::size_t next_line = run[length - 1] == '\n' ? length : length + 1;
    const Bits landings = read_blocks(carries, tail_, base, next_line >= base + block_size ? 2 : 1);
    std::memcpy(run + base, tail_, rest);
    return (landings >> (next_line % block_size)) & 1;
  }

 private:
  static constexpr std::size_t batch = 64;  // blocks marked at a time

  // The blocks from `bytes` on, which begin `base` bytes into the run. All
  // are in lower case before any of their bytes is capitalised. Returns
  // the last block's landings.
  Bits read_blocks(Carries& carries, unsigned char* bytes, std::size_t base, std::size_t count) {
    BlockMarks marks[batch];
    mark_(bytes, count, carries, marks);
    for (std::size_t b = 0; b < count; ++b) {
      capitalise(bytes + b * block_size, marks[b].capitals);
      for (Bits ending = marks[b].ending; ending != 0; ending &= ending - 1)
        capitalise_first_if_last(base + b * block_size, static_cast<unsigned>(std::countr_zero(ending)),
                                 marks[b].firsts);
    }
    return marks[count - 1].landings;
  }

  // The letters of `capitals`, all in lower case here, in upper case. A
  // block holds one or two as a rule, so two are put in without a test of
  // how many there are, the last byte taking nothing off when there is
  // none; the loop that follows is seldom entered.
  static void capitalise(unsigned char* block, Bits capitals) {
    for (int i = 0; i < 2; ++i) {
      unsigned char& letter = block[std::countr_zero(capitals | Bits{1} << 63)];
      letter = static_cast<unsigned char>(letter - ((capitals != 0) << 5));
      capitals &= capitals - 1;
    }
    for (; capitals != 0; capitals &= capitals - 1) {
      unsigned char& letter = block[std::countr_zero(capitals)];
      letter = static_cast<unsigned char>(letter - ('a' - 'A'));
    }
  }

  // The ". " or "! " pair before the target at `bit` leaves the state
  // pending if no pair of its kind follows in the line; the line's first
  // byte is then capitalised. The pair's mark is the first byte before the
  // space in front of the target.
  void capitalise_first_if_last(std::size_t base, unsigned bit, Bits firsts) {
    const std::size_t target = base + bit;
    std::size_t pair = target - 1;
    while (is_space(run_[pair])) --pair;
    const unsigned char mark = run_[pair];
    for (std::size_t at = target; at < length_ && run_[at] != '\n'; ++at)
      if (run_[at] == mark && at + 1 < length_ && run_[at + 1] == ' ') return;
    const Bits firsts_before = firsts & below(bit);
    const std::size_t first = firsts_before ? base + highest(firsts_before) : first_of_line(target);
    if (first < length_) capitalise(first >= tail_base_ ? tail_ + (first - tail_base_) : run_ + first);
  }

  // The first non-space byte of the line holding `at`. Asked for in the
  // order of the run, so the run is searched backwards for line feeds only
  // as far as the time before, and each line's first byte is found once.
  std::size_t first_of_line(std::size_t at) {
    const std::size_t end = std::min(at, length_);
    if (end > searched_to_) {
      if (const void* feed = memrchr(run_ + searched_to_, '\n', end - searched_to_)) {
        line_start_ = static_cast<std::size_t>(static_cast<const unsigned char*>(feed) - run_) + 1;
        line_first_ = SIZE_MAX;
      }
      searched_to_ = end;
    }
    if (line_first_ == SIZE_MAX) {
      line_first_ = line_start_;
      while (line_first_ < length_ && is_space(run_[line_first_]) && run_[line_first_] != '\n') ++line_first_;
    }
    return line_first_;
  }

  static void capitalise(unsigned char* at) { *at = to_upper(*at); }

  unsigned char* run_;
  std::size_t length_;
  Marker mark_;
  unsigned char tail_[2 * block_size + 1];
  std::size_t tail_base_ = SIZE_MAX;  // where the run's bytes in tail_ begin
  // What first_of_line has found: how far it has looked, where the line
  // there begins, and that line's first byte when known.
  std::size_t searched_to_ = 0;
  std::size_t line_start_ = 0;
  std::size_t line_first_ = SIZE_MAX;
};

void capitalise_run_with(Marker mark, char* lines, std::size_t length, SentenceState& state) {
  if (length == 0) return;
  SentenceBlocks blocks(reinterpret_cast<unsigned char*>(lines), length, mark);
  state.times = blocks.read_run(state.times == 0) ? 0 : 1;
}

}  // namespace

void capitalise_sentence_run(char* lines, std::size_t length, SentenceState& state) {
  static const Marker fastest = fastest_marker();
  capitalise_run_with(fastest, lines, length, state);
}

bool capitalise_sentence_run(SentenceReader reader, char* lines, std::size_t length,
                             SentenceState& state) {
  Marker mark = marker(reader);
  if (mark) capitalise_run_with(mark, lines, length, state);
  return mark != nullptr;
}

}  // namespace vorbix
