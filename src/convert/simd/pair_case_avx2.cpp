#include "convert/simd/vector_path.h"

#if VORBIX_HAS_AVX2

#include "convert/simd/avx2.h"

#define VORBIX_KERNEL __attribute__((target("avx2"), always_inline)) inline
#include "convert/simd/pair_case_kernel.h"

namespace vorbix::simd {
namespace {

struct Avx2Steps : Avx2 {
  __attribute__((target("avx2"), always_inline)) static inline void store(unsigned char* at, Reg x) {
    _mm256_storeu_si256(reinterpret_cast<Reg*>(at), x);
  }
  // The 16-byte halves moved up by n, the high half taking the low half's
  // last bytes and the low half `before`'s.
  template <int n>
  __attribute__((target("avx2"), always_inline)) static inline Reg previous(Reg x, Reg before) {
    return _mm256_alignr_epi8(x, _mm256_permute2x128_si256(before, x, 0x21), 16 - n);
  }
};

}  // namespace

__attribute__((target("avx2"))) std::size_t map_pairs_avx2(unsigned char* bytes, std::size_t length,
                                                            const PairCase& pairs) {
  return run_pair_steps<Avx2Steps>(bytes, length, pairs);
}

}  // namespace vorbix::simd

#endif
