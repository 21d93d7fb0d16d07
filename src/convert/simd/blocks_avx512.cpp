// The block work with AVX-512: a block is one vector, and a compare gives
// its bit mark at once. One byte permute of 128 entries classes every byte
// below 128; the bytes from 128 up are of no class.
#include "convert/simd/vector_path.h"

#if VORBIX_HAS_AVX512

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "convert/case_map.h"
#include "convert/simd/block_marks.h"
#include "convert/simd/byte_classes.h"

namespace vorbix::simd {

namespace {

// The class bits of a byte below 128 in the permute's table. The first
// bytes of the forms need no bits of their own here: the pair marks tell
// them, first and second byte together (block_marks.h), and the marks
// no_two, no_three and no_other are left unset.
constexpr std::uint8_t letter_class = 0x01, break_class = 0x02, digit_class = 0x04, apostrophe_class = 0x08;

constexpr std::array<std::uint8_t, 128> byte_classes = [] {
  std::array<std::uint8_t, 128> table{};
  for (unsigned b = 0; b < 128; ++b) {
    const auto c = static_cast<unsigned char>(b);
    table[b] = static_cast<std::uint8_t>((is_letter(c) ? letter_class : 0) | (is_break[c] ? break_class : 0) |
                                         (is_digit(c) ? digit_class : 0) | (c == '\'' ? apostrophe_class : 0));
  }
  return table;
}();

#define VORBIX_AVX512 __attribute__((target(VORBIX_AVX512_TARGET), always_inline)) inline

VORBIX_AVX512 __m512i load_table(const std::uint8_t* entries) { return _mm512_loadu_si512(entries); }
VORBIX_AVX512 __m512i splat(char b) { return _mm512_set1_epi8(b); }

VORBIX_AVX512 std::uint64_t with_class(__m512i classes, std::uint8_t bit) {
  return _mm512_test_epi8_mask(classes, splat(static_cast<char>(bit)));
}

// For each byte number, the number of the byte after it; the last's own,
// as the byte after it is in the next block.
constexpr std::array<std::uint8_t, 64> next_byte_numbers = [] {
  std::array<std::uint8_t, 64> table{};
  for (unsigned b = 0; b < 64; ++b) table[b] = static_cast<std::uint8_t>(b < 63 ? b + 1 : 63);
  return table;
}();

// FormFirsts::pair_group of each small letter, by its low six bits, in each grouping.
template <int grouping>
constexpr std::array<std::uint8_t, 64> letter_groups = [] {
  std::array<std::uint8_t, 64> table{};
  for (unsigned b = 0; b < 64; ++b) table[b] = FormFirsts::pair_group(grouping, static_cast<unsigned char>(b));
  return table;
}();
static_assert(FormFirsts::pair_group(0, 'a') == FormFirsts::pair_group(0, 'a' % 64) &&
                  FormFirsts::pair_group(1, 'z') == FormFirsts::pair_group(1, 'z' % 64),
              "a letter's groups by its low six bits");

// The pair tables of one grouping, by the low six bits of a small letter.
struct Grouping {
  __m512i two, three, other, groups;
};

struct PairTables {
  Grouping by[2];
  __m512i next_numbers;
};

VORBIX_AVX512 Grouping grouping_tables(const FormFirsts::PairTables& pairs, const std::uint8_t* groups) {
  return {load_table(pairs.two.data()), load_table(pairs.three.data()), load_table(pairs.other.data()),
          load_table(groups)};
}

VORBIX_AVX512 PairTables pair_tables(const FormFirsts& firsts) {
  return {{grouping_tables(firsts.pairs[0], letter_groups<0>.data()),
           grouping_tables(firsts.pairs[1], letter_groups<1>.data())},
          load_table(next_byte_numbers.data())};
}

VORBIX_AVX512 std::uint64_t pairs_of(__m512i low, __mmask64 letters, __m512i table, __m512i next_groups) {
  return _mm512_test_epi8_mask(_mm512_mask_permutexvar_epi8(splat(static_cast<char>(0xff)), letters, low, table),
                               next_groups);
}

// Of one grouping: the group of each byte's next, each byte that is no
// small letter, and the byte after the block, in every group.
VORBIX_AVX512 __m512i next_groups(__m512i low, __mmask64 letters, const Grouping& grouping, __m512i next_numbers) {
  const __m512i every = splat(static_cast<char>(0xff));
  const __m512i groups = _mm512_mask_permutexvar_epi8(every, letters, low, grouping.groups);
  return _mm512_mask_permutexvar_epi8(every, ~(std::uint64_t{1} << 63), next_numbers, groups);
}

// The pair marks: a byte whose entry shares a group with the byte after
// it, in both groupings. Bytes that are no small letter have every entry,
// so that only pairs known to begin no form drop out.
VORBIX_AVX512 void mark_pairs(__m512i low, __mmask64 letters, const PairTables& tables, Marks& marks) {
  const Grouping& a = tables.by[0];
  const Grouping& b = tables.by[1];
  const __m512i next_a = next_groups(low, letters, a, tables.next_numbers);
  const __m512i next_b = next_groups(low, letters, b, tables.next_numbers);
  marks.pair_two = pairs_of(low, letters, a.two, next_a) & pairs_of(low, letters, b.two, next_b);
  marks.pair_three = pairs_of(low, letters, a.three, next_a) & pairs_of(low, letters, b.three, next_b);
  marks.pair_other = pairs_of(low, letters, a.other, next_a) & pairs_of(low, letters, b.other, next_b);
}

VORBIX_AVX512 void lower_and_mark_block(const unsigned char* bytes, unsigned char* lowered, Marks& marks,
                                        __m512i lower_entries, __m512i upper_entries, const PairTables& pairs) {
  const __m512i v = _mm512_loadu_si512(bytes);
  const __mmask64 below_128 = _mm512_testn_epi8_mask(v, splat(static_cast<char>(0x80)));
  const __m512i classes = _mm512_maskz_permutex2var_epi8(below_128, lower_entries, v, upper_entries);
  const __mmask64 letters = with_class(classes, letter_class);
  const __m512i low = _mm512_mask_mov_epi8(v, letters, _mm512_or_si512(v, splat(0x20)));
  _mm512_store_si512(lowered, low);
  marks.breaks = with_class(classes, break_class);
  marks.letters = letters;
  marks.digits = with_class(classes, digit_class);
  marks.m = _mm512_cmpeq_epi8_mask(low, splat('m'));
  marks.c = _mm512_cmpeq_epi8_mask(low, splat('c'));
  marks.apostrophes = with_class(classes, apostrophe_class);
  mark_pairs(low, letters, pairs, marks);
}

// The carriage returns of the 64 bytes from `at` that no line feed follows.
VORBIX_AVX512 std::uint64_t bare_carriage_returns(const unsigned char* at) {
  return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(at), splat('\r')) &
         ~_mm512_cmpeq_epi8_mask(_mm512_loadu_si512(at + 1), splat('\n'));
}

}  // namespace

// Four blocks a step, tested as one, as most text holds no bare carriage
// return; the rest to the portable code.
std::size_t Avx512Blocks::find_bare_carriage_return(const unsigned char* text, std::size_t length) {
  std::size_t i = 0;
  for (; i + 4 * block + 1 <= length; i += 4 * block) {
    if ((bare_carriage_returns(text + i) | bare_carriage_returns(text + i + block) |
         bare_carriage_returns(text + i + 2 * block) | bare_carriage_returns(text + i + 3 * block)) != 0)
      break;
  }
  for (; i + block + 1 <= length; i += block) {
    if (const std::uint64_t found = bare_carriage_returns(text + i); found != 0)
      return i + static_cast<std::size_t>(std::countr_zero(found));
  }
  return i + PortableBlocks::find_bare_carriage_return(text + i, length - i);
}

void Avx512Blocks::lower_and_mark(const unsigned char* bytes, unsigned char* lowered, Marks* marks,
                                  std::size_t count, const FormFirsts& firsts) {
  const __m512i lower_entries = load_table(byte_classes.data());
  const __m512i upper_entries = load_table(byte_classes.data() + 64);
  const PairTables pairs = pair_tables(firsts);
  for (std::size_t i = 0; i < count; ++i)
    lower_and_mark_block(bytes + i * block, lowered + i * block, marks[i], lower_entries, upper_entries, pairs);
}

void Avx512Blocks::flip_case(const unsigned char* lowered, const std::uint64_t* flips, unsigned char* out,
                             std::size_t count, unsigned char* text, std::size_t to_text) {
  const __m512i case_bit = splat(0x20);
  for (std::size_t i = 0; i < count; ++i) {
    const __m512i v = _mm512_load_si512(lowered + i * block);
    const __m512i flipped = _mm512_xor_si512(v, _mm512_maskz_mov_epi8(flips[i], case_bit));
    _mm512_store_si512(out + i * block, flipped);
    if (i < to_text) _mm512_storeu_si512(text + i * block, flipped);
  }
}

}  // namespace vorbix::simd

#endif
