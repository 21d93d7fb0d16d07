#include "convert/sentence.h"

#include <algorithm>
#include <bit>
#include <span>

#include "convert/case_map.h"

#if defined(__SSE2__)
#include <emmintrin.h>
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

}  // namespace vorbix
