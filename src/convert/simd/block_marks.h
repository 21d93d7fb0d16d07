// The block work of the proper-case fast path, one set of functions per
// instruction set: lowering 64-byte blocks and marking what they hold,
// flipping the case of marked bytes, and finding bare carriage returns.
// The sweep over the stems (convert/stem_sweep.h) uses whichever it is
// built for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/simd/vector_path.h"

namespace vorbix::simd {

constexpr std::size_t block = 64;  // bytes per word of bit marks

// What a block holds once in lower case, one bit a byte.
struct Marks {
  std::uint64_t breaks = ~std::uint64_t{0};  // separators, line-end bytes and bytes past the range
  std::uint64_t starts = 0;                  // the first byte of a stem
  std::uint64_t ends = 0;                    // the break after a stem's last byte
  std::uint64_t letters = 0;                 // a to z
  std::uint64_t digits = 0;
  std::uint64_t m = 0;  // "m" and "c", for the mc_prefix rule
  std::uint64_t c = 0;
  std::uint64_t apostrophes = 0;
};

// Each of these has the same three functions:
//   lower_and_mark(bytes, lowered, marks, count): `count` blocks from
//     `bytes` in lower case to `lowered` (aligned to 64), with their marks
//     but the starts and ends, which depend on the block before;
//   flip_case(lowered, flips, out, count): the blocks with the case of
//     the bytes whose bit is set flipped, from `lowered` to `out`;
//   find_bare_carriage_return(text, length): the first carriage return
//     that no line feed follows, or `length`.
// They work on several blocks at a time so that the vector constants are
// made once for them all.
struct PortableBlocks {
  static void lower_and_mark(const unsigned char* bytes, unsigned char* lowered, Marks* marks, std::size_t count);
  static void flip_case(const unsigned char* lowered, const std::uint64_t* flips, unsigned char* out,
                        std::size_t count);
  static std::size_t find_bare_carriage_return(const unsigned char* text, std::size_t length);
};

#if VORBIX_HAS_SSE2
struct Sse2Blocks {
  static void lower_and_mark(const unsigned char* bytes, unsigned char* lowered, Marks* marks, std::size_t count);
  static void flip_case(const unsigned char* lowered, const std::uint64_t* flips, unsigned char* out,
                        std::size_t count);
  static std::size_t find_bare_carriage_return(const unsigned char* text, std::size_t length);
};
#endif

#if VORBIX_HAS_AVX2
// Only to be called where the processor has AVX2.
struct Avx2Blocks {
  __attribute__((target("avx2"))) static void lower_and_mark(const unsigned char* bytes, unsigned char* lowered,
                                                             Marks* marks, std::size_t count);
  __attribute__((target("avx2"))) static void flip_case(const unsigned char* lowered, const std::uint64_t* flips,
                                                        unsigned char* out, std::size_t count);
  __attribute__((target("avx2"))) static std::size_t find_bare_carriage_return(const unsigned char* text,
                                                                               std::size_t length);
};
#endif

}  // namespace vorbix::simd
