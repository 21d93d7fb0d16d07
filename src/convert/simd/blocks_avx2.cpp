/*
 * Runs the block work on 32-byte vectors by instantiating the shared kernel templates with Avx2.
 * The members pass their arguments straight on, save the carriage return search, which hands the
 * tail the vectors leave to the portable code.
 */
#include "convert/simd/vector_path.h"

#if VORBIX_HAS_AVX2

#include "convert/high_letters.h"
#include "convert/simd/avx2.h"

// Defined before the kernels are included, as they must carry the same target as the members below
// to be inlined into them.
#define VORBIX_KERNEL __attribute__((target("avx2"), always_inline)) inline
#include "convert/simd/block_kernels.h"

namespace vorbix::simd {

__attribute__((target("avx2"))) void Avx2Blocks::lower_and_mark(const unsigned char* bytes, unsigned char* lowered, Marks* marks, std::size_t count,
                                                                const FormFirsts& firsts) {
  lower_and_mark_blocks<Avx2>(bytes, lowered, marks, count, firsts);
}

__attribute__((target("avx2"))) std::uint64_t Avx2Blocks::lower_and_mark_high(const unsigned char* bytes, unsigned char* lowered,
                                                                     Marks* marks, std::size_t count,
                                                                     const FormFirsts& firsts,
                                                                     const CodePageRows& rows) {
  return lower_and_mark_high_blocks<Avx2>(bytes, lowered, marks, count, firsts, rows.paired, rows.others);
}

__attribute__((target("avx2"))) void Avx2Blocks::flip_case(const unsigned char* lowered, const std::uint64_t* flips, unsigned char* out,
                           std::size_t count, unsigned char* text, std::size_t to_text) {
  flip_case_blocks<Avx2>(lowered, flips, out, count, text, to_text);
}

__attribute__((target("avx2"))) std::size_t Avx2Blocks::find_bare_carriage_return(const unsigned char* text,
                                                                                  std::size_t length) {
  bool found = false;
  const std::size_t at = find_bare_carriage_return_in_vectors<Avx2>(text, length, found);
  // Without a find, `at` is how far the vectors got and the portable result counts from there:
  // stopped at 96 of 100 bytes, a result of 4 gives 100, the length, for none.
  return found ? at : at + PortableBlocks::find_bare_carriage_return(text + at, length - at);
}

}  // namespace vorbix::simd

#endif
