#include "convert/simd/replace_avx2.h"

#if VORBIX_HAS_AVX2

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "convert/simd/replace_blocks.h"

// Everything from here to the end is compiled for AVX2; the headers above,
// shared with files compiled for any processor, stay outside.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "convert/simd/replace_rewrite.h"

namespace vorbix::simd {

namespace {

// A span of 64 bytes in two 32-byte vectors.
struct Avx2 {
  static __m256i load(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void store(char* p, __m256i bytes) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), bytes); }

  class BlockFilter : public Candidates {
   public:
    explicit BlockFilter(std::string_view needle)
        : Candidates(needle),
          first_(_mm256_set1_epi8(needle.front())),
          second_(_mm256_set1_epi8(needle[second_at_])),
          last_(_mm256_set1_epi8(needle.back())) {}

    std::uint64_t candidates_64(const char* p) const {
      return candidates_32(p) | std::uint64_t{candidates_32(p + 32)} << 32;
    }

   private:
    std::uint32_t candidates_32(const char* p) const {
      const __m256i first = _mm256_cmpeq_epi8(load(p), first_);
      const __m256i second = _mm256_cmpeq_epi8(load(p + second_at_), second_);
      const __m256i last = _mm256_cmpeq_epi8(load(p + last_at_), last_);
      return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(first, _mm256_and_si256(second, last))));
    }

    __m256i first_, second_, last_;
  };

  // A replacement of up to 32 bytes is written as one whole vector, which
  // may write up to 32 bytes past its end; longer ones exactly.
  class Replacement {
   public:
    explicit Replacement(std::string_view replacement) : bytes_(replacement.data()) {
      alignas(32) char padded[32] = {};
      if (!replacement.empty() && replacement.size() <= 32)
        std::memcpy(padded, replacement.data(), replacement.size());
      vector_ = _mm256_load_si256(reinterpret_cast<const __m256i*>(padded));
    }
    void put(char* to, std::size_t size) const {
      if (size <= 32) {
        store(to, vector_);
      } else {
        std::memcpy(to, bytes_, size);
      }
    }

   private:
    const char* bytes_;
    __m256i vector_;
  };

  static void copy_64(char* to, const char* from) {
    store(to, load(from));
    store(to + 32, load(from + 32));
  }
};

}  // namespace

std::optional<std::string_view> replace_with_avx2(std::string_view text, std::string_view search,
                                                  std::string_view replacement, ReplaceBuffer& room) {
  return replace_with<Avx2>(text, search, replacement, room);
}

}  // namespace vorbix::simd

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
