/*
 * Instantiates the shared kernel templates with Sse2 for the block work, finishing the carriage
 * return search in portable code where the vectors stop.
 */
#include "convert/simd/vector_path.h"

#if VORBIX_HAS_SSE2

#include "convert/simd/sse2.h"

// The kernels need no target attribute here, as the members below have none.
#define VORBIX_KERNEL [[gnu::always_inline]] inline
#include "convert/simd/block_kernels.h"

namespace vorbix::simd {

void Sse2Blocks::lower_and_mark(const unsigned char* bytes, unsigned char* lowered, Marks* marks, std::size_t count,
                                const FormFirsts& firsts) {
  lower_and_mark_blocks<Sse2>(bytes, lowered, marks, count, firsts);
}

void Sse2Blocks::flip_case(const unsigned char* lowered, const std::uint64_t* flips, unsigned char* out,
                           std::size_t count, unsigned char* text, std::size_t to_text) {
  flip_case_blocks<Sse2>(lowered, flips, out, count, text, to_text);
}

std::size_t Sse2Blocks::find_bare_carriage_return(const unsigned char* text, std::size_t length) {
  bool found = false;
  const std::size_t at = find_bare_carriage_return_in_vectors<Sse2>(text, length, found);
  // The portable result is relative to `at`; finding none gives length - at, so the sum is
  // `length`.
  return found ? at : at + PortableBlocks::find_bare_carriage_return(text + at, length - at);
}

}  // namespace vorbix::simd

#endif
