// The fast path of proper case: convert() and convert_run() give the bytes
// of convert_step_by_step() with no copy of the line, by the stem sweep of
// stem_sweep.h, on the instruction set chosen. Lines that the sweep cannot
// take (a line-end byte before a later separator) go the step-by-step way.
#include <cstring>
#include <string_view>

#include "convert/case_map.h"
#include "convert/proper_case.h"
#include "convert/proper_case_rules.h"
#include "convert/simd/block_marks.h"
#include "convert/stem_sweep.h"

namespace vorbix {

namespace proper {

void convert_long_stem(const NounDictionary& noun, unsigned char* text, std::size_t start, std::size_t length,
                       std::size_t bound) {
  const std::string_view stem(reinterpret_cast<const char*>(text + start), length);
  const FoldedKey key = start + length + 7 <= bound ? folded_key_of_padded(text + start, length) : folded_key(stem);
  if (const std::string* form = noun.lookup(stem, key)) std::memcpy(text + start, form->data(), length);
}

[[gnu::noinline]] void store_first_bytes(unsigned char* at, std::uint64_t bytes, std::size_t count) {
  std::memcpy(at, &bytes, count);
}

}  // namespace proper

namespace {

VectorPath chosen_path = widest_vector_path();

template <bool feeds_end_lines, typename Blocks, bool at_home, typename High>
[[gnu::always_inline]] inline void sweep_with(const NounDictionary& noun, const ShortForms& forms,
                                              const Rules& rules, unsigned char* text, std::size_t length,
                                              std::size_t bound, High* high) {
  proper::KeptState kept;
  // The stem-shape rules of the modern rules cost the classic ones nothing.
  if (rules.unit_letter || rules.postal_code_without_blank)
    proper::StemSweep<feeds_end_lines, Blocks, at_home, true, High>(noun, forms, rules, text, length, bound, high)
        .run(kept);
  else
    proper::StemSweep<feeds_end_lines, Blocks, at_home, false, High>(noun, forms, rules, text, length, bound, high)
        .run(kept);
}

template <bool feeds_end_lines, typename Blocks, typename High = proper::NoHighLetters>
[[gnu::always_inline]] inline void sweep(const NounDictionary& noun, const ShortForms& forms, const Rules& rules,
                                         unsigned char* text, std::size_t length, std::size_t bound,
                                         High* high = nullptr) {
  if (forms.at_home())
    sweep_with<feeds_end_lines, Blocks, true>(noun, forms, rules, text, length, bound, high);
  else
    sweep_with<feeds_end_lines, Blocks, false>(noun, forms, rules, text, length, bound, high);
}

// GCC would pack the starts that the sweep gathers into vectors, for
// more instructions than it saves: they stay in words.
#if defined(__clang__)
#define VORBIX_WORDS_UNPACKED
#else
#define VORBIX_WORDS_UNPACKED , optimize("no-tree-slp-vectorize")
#endif

#if VORBIX_HAS_AVX2
// The whole sweep built for the processors with AVX2, which all have the
// bit instructions as well: finding the lowest bit, clearing it, shifting
// by a register's count and counting bits take one instruction each.
template <bool feeds_end_lines>
__attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt") VORBIX_WORDS_UNPACKED)) void avx2_sweep(const NounDictionary& noun,
                                                                      const ShortForms& forms, const Rules& rules,
                                                                      unsigned char* text, std::size_t length,
                                                                      std::size_t bound) {
  sweep<feeds_end_lines, simd::Avx2Blocks>(noun, forms, rules, text, length, bound);
}

// The same with the letters from 128 up of a code page.
__attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt") VORBIX_WORDS_UNPACKED)) void avx2_sweep_with_high_letters(
    const NounDictionary& noun, const ShortForms& forms, const Rules& rules, unsigned char* text,
    std::size_t length, proper::HighLetters& high) {
  sweep<true, simd::Avx2Blocks>(noun, forms, rules, text, length, length, &high);
}
#endif

#if VORBIX_HAS_AVX512
template <bool feeds_end_lines>
__attribute__((target(VORBIX_AVX512_TARGET))) void avx512_sweep(const NounDictionary& noun, const ShortForms& forms,
                                                               const Rules& rules, unsigned char* text,
                                                               std::size_t length, std::size_t bound) {
  sweep<feeds_end_lines, simd::Avx512Blocks>(noun, forms, rules, text, length, bound);
}
#endif

template <bool feeds_end_lines>
void convert_stems(const NounDictionary& noun, const ShortForms& forms, const Rules& rules, unsigned char* text,
                   std::size_t length, std::size_t bound) {
  switch (chosen_path) {
#if VORBIX_HAS_AVX512
    case VectorPath::avx512: return avx512_sweep<feeds_end_lines>(noun, forms, rules, text, length, bound);
#endif
#if VORBIX_HAS_AVX2
    case VectorPath::avx2: return avx2_sweep<feeds_end_lines>(noun, forms, rules, text, length, bound);
#endif
#if VORBIX_HAS_SSE2
    case VectorPath::sse2: return sweep<feeds_end_lines, simd::Sse2Blocks>(noun, forms, rules, text, length, bound);
#endif
    default: return sweep<feeds_end_lines, simd::PortableBlocks>(noun, forms, rules, text, length, bound);
  }
}

std::size_t find_bare_carriage_return(const unsigned char* text, std::size_t length) {
  switch (chosen_path) {
#if VORBIX_HAS_AVX512
    case VectorPath::avx512: return simd::Avx512Blocks::find_bare_carriage_return(text, length);
#endif
#if VORBIX_HAS_AVX2
    case VectorPath::avx2: return simd::Avx2Blocks::find_bare_carriage_return(text, length);
#endif
#if VORBIX_HAS_SSE2
    case VectorPath::sse2: return simd::Sse2Blocks::find_bare_carriage_return(text, length);
#endif
    default: return simd::PortableBlocks::find_bare_carriage_return(text, length);
  }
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
  for (std::size_t i = 0; i < length; ++i) {
    if (proper::is_separator[bytes[i]]) return true;
  }
  return false;
}

}  // namespace

bool ProperCase::use_vector_path(VectorPath path) {
  if (!vector_path_available(path)) return false;
  chosen_path = path;
  return true;
}

void ProperCase::use_best_vector_path() { chosen_path = widest_vector_path(); }

void ProperCase::refresh_short_forms() {
  if (short_forms_.generation() != noun_.generation()) short_forms_.index(noun_, rules_);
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
  // lower_case_token alone touches it, and the token's stem ends before it.
  lower_case(line + first_end, length - first_end);
  convert_stems<false>(noun_, short_forms_, rules_, text, first_end, length);
}

void ProperCase::convert_run(char* lines, std::size_t length) {
  refresh_short_forms();
  auto* text = reinterpret_cast<unsigned char*>(lines);
  std::size_t done = 0;
  while (done < length) {
    const std::size_t odd = done + find_bare_carriage_return(text + done, length - done);
    if (odd == length) {
      convert_stems<true>(noun_, short_forms_, rules_, text + done, length - done, length - done);
      return;
    }
    // A carriage return inside a line may stand before a later separator:
    // that line goes its own way, and the lines before it as a run.
    const std::size_t line_start = offset_of(memrchr(text + done, '\n', odd - done), text, done - 1) + 1;
    const std::size_t line_end = offset_of(std::memchr(text + odd, '\n', length - odd), text, length - 1) + 1;
    if (line_start > done) convert_stems<true>(noun_, short_forms_, rules_, text + done, line_start - done, line_start - done);
    convert(lines + line_start, line_end - line_start);
    done = line_end;
  }
}

void ProperCase::convert_run_without_bare_returns(char* lines, std::size_t length) {
  if (length == 0) return;
  refresh_short_forms();
  convert_stems<true>(noun_, short_forms_, rules_, reinterpret_cast<unsigned char*>(lines), length, length);
}

bool ProperCase::sweeps_high_letters() {
#if VORBIX_HAS_AVX2
  return chosen_path == VectorPath::avx2;
#else
  return false;
#endif
}

bool ProperCase::convert_run_with_high_letters(char* lines, std::size_t length, proper::HighLetters& high) {
  auto* text = reinterpret_cast<unsigned char*>(lines);
  if (find_bare_carriage_return(text, length) < length) return false;
  refresh_short_forms();
  high.fix_count = 0;
#if VORBIX_HAS_AVX2
  avx2_sweep_with_high_letters(noun_, short_forms_, rules_, text, length, high);
#endif
  return true;
}

}  // namespace vorbix
