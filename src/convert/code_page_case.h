// Lower and upper case in an 8-bit code page with AVX2, 32 bytes a step:
// the ASCII letters as ascii maps them, and every byte from 128 up through
// the code page's case table, looked up 16 entries at a time for the rows
// of 16 bytes where the table changes anything; or, where the processor
// has AVX-512 with its byte permutes (VBMI), 64 bytes a step through the
// whole 256-byte table, two lookups of 128 entries and a blend on the top
// bit. The plain byte-wise mapping (encoding.cpp) is the truth both are
// held to, and the way on processors without AVX2.
#pragma once

#include <array>
#include <cstddef>

#include "convert/encoding.h"
#include "convert/simd/vector_path.h"

namespace vorbix {

// A case table (a byte's mapping for each of the 256) as the steps read it.
struct CodePageCase {
  bool usable = false;  // false: the table maps ASCII otherwise than ascii does, and no step is taken
  unsigned char ascii_from = 'A';  // 'A' for lower case, 'a' for upper case
  int rows = 0;                    // the rows below that are in use
  std::array<unsigned char, 8> row{};                   // a row's bytes less their low four bits: 0x80 to 0xF0
  std::array<std::array<unsigned char, 16>, 8> flip{};  // a byte of the row xor its mapping, by its low four bits
  std::array<unsigned char, 256> map{};                 // every byte's mapping, for the whole-table lookup
};

CodePageCase code_page_case(const Unit* table, bool to_upper_case);

constexpr std::size_t code_page_step = 32;

// Maps the whole steps of `bytes` where the chosen path (use_case_path in
// pair_case.h) is AVX2, and every byte where it is AVX-512; gives the bytes
// done, 0 on the other paths. Pre: `table` is usable.
std::size_t map_code_page(unsigned char* bytes, std::size_t length, const CodePageCase& table);

namespace simd {
#if VORBIX_HAS_AVX2
__attribute__((target("avx2"))) std::size_t map_code_page_avx2(unsigned char* bytes, std::size_t length,
                                                                const CodePageCase& table);
#endif
#if VORBIX_HAS_AVX512
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::size_t map_code_page_avx512(unsigned char* bytes,
                                                                                        std::size_t length,
                                                                                        const CodePageCase& table);
#endif
}  // namespace simd

}  // namespace vorbix
