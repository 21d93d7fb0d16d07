/*
 * Recasts a 256-entry case table as the vector steps read it, then runs the chosen path's routine
 * over a block with it.
 */
#include "convert/code_page_case.h"

#include "convert/case_map.h"
#include "convert/pair_case.h"

namespace vorbix {

CodePageCase code_page_case(const Unit* table, bool to_upper_case) {
  CodePageCase steps;
  steps.ascii_from = to_upper_case ? 'a' : 'A';
  for (unsigned b = 0; b < 0x100; ++b) steps.map[b] = static_cast<unsigned char>(table[b]);
  for (unsigned b = 0; b < 0x80; ++b) {
    const auto c = static_cast<unsigned char>(b);
    // One ASCII entry that differs from the plain mapping leaves usable false.
    if (table[b] != (to_upper_case ? to_upper(c) : to_lower(c))) return steps;
  }
  for (unsigned row = 0x80; row < 0x100; row += 0x10) {
    std::array<unsigned char, 16> flip{};
    bool changes = false;
    for (unsigned low = 0; low < 16; ++low) {
      // 0xC0 mapped to 0xE0 gives 0x20; an unchanged byte gives 0, so the xor leaves it alone.
      flip[low] = static_cast<unsigned char>((row + low) ^ table[row + low]);
      changes = changes || flip[low] != 0;
    }
    // A row without changes takes no slot; the eight rows from 0x80 up cannot outgrow the arrays.
    if (!changes) continue;
    steps.row[static_cast<std::size_t>(steps.rows)] = static_cast<unsigned char>(row);
    steps.flip[static_cast<std::size_t>(steps.rows)] = flip;
    ++steps.rows;
  }
  steps.usable = true;
  return steps;
}

std::size_t map_code_page(unsigned char* bytes, std::size_t length, const CodePageCase& table) {
  const VectorPath path = chosen_case_path();
#if VORBIX_HAS_AVX512
  if (path == VectorPath::avx512) return simd::map_code_page_avx512(bytes, length, table);
#endif
#if VORBIX_HAS_AVX2
  if (path == VectorPath::avx2) return simd::map_code_page_avx2(bytes, length, table);
#endif
  (void)path;
  (void)bytes, (void)length, (void)table;
  // No byte was mapped: the whole block is still the caller's to do.
  return 0;
}

}  // namespace vorbix
