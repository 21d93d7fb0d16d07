/*
 * Runs the shared UTF-8 pair kernel on 16-byte SSE2 registers, adding the store, zero and byte
 * shift it asks for, and returns the kernel's count of bytes done.
 */
#include "convert/simd/vector_path.h"

#if VORBIX_HAS_SSE2

#include "convert/simd/sse2.h"

#define VORBIX_KERNEL [[gnu::always_inline]] inline
#include "convert/simd/pair_case_kernel.h"

namespace vorbix::simd {
namespace {

struct Sse2Steps : Sse2 {
  [[gnu::always_inline]] static inline void store(unsigned char* at, Reg x) {
    _mm_storeu_si128(reinterpret_cast<Reg*>(at), x);
  }
  [[gnu::always_inline]] static inline Reg zero() { return _mm_setzero_si128(); }
  template <int n>
  [[gnu::always_inline]] static inline Reg previous(Reg x, Reg before) {
    // With n 1, byte 0 comes from byte 15 of `before`, and byte 1 from byte 0 of `x`.
    return _mm_or_si128(_mm_slli_si128(x, n), _mm_srli_si128(before, 16 - n));
  }
};

}  // namespace

std::size_t map_pairs_sse2(unsigned char* bytes, std::size_t length, const PairCase& pairs) {
  return run_pair_steps<Sse2Steps>(bytes, length, pairs);
}

}  // namespace vorbix::simd

#endif
