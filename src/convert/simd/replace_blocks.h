// The block operations of the fast search and replace, one set for each
// instruction set: which of 16 or 64 positions may begin an occurrence of
// the search string, and the copies of whole blocks. Every set gives the
// same answers; they differ only in speed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__) && !defined(VORBIX_NO_VECTORS)
#include <emmintrin.h>
#endif

namespace vorbix::simd {

inline constexpr std::size_t block = 16;
inline constexpr std::size_t span = 4 * block;

// A candidate is a position where the search string's first, second and
// last bytes all match. For a string of up to three bytes, the usual case,
// that is an occurrence, so a common word costs no comparisons that fail.
class Candidates {
 public:
  explicit Candidates(std::string_view needle)
      : needle_(needle), second_at_(needle.size() > 1 ? 1 : 0), last_at_(needle.size() - 1) {}

  // For a candidate at `p`: whether the bytes between its second and last match too.
  bool occurs_at(const char* p) const {
    return needle_.size() <= 3 || std::memcmp(p + 2, needle_.data() + 2, needle_.size() - 3) == 0;
  }

 protected:
  std::string_view needle_;
  std::size_t second_at_, last_at_;
};

// The candidates among the 64 positions from `p`, from those of four blocks;
// reads 63 + needle size bytes.
template <class Filter>
std::uint64_t candidates_64(const Filter& filter, const char* p) {
  std::uint64_t all = 0;
  for (unsigned part = 0; part < 4; ++part)
    all |= std::uint64_t{filter.candidates(p + part * block)} << (part * block);
  return all;
}

// Byte by byte, for any processor.
struct Portable {
  class BlockFilter : public Candidates {
   public:
    using Candidates::Candidates;
    // The candidates among the 16 positions from `p`, one bit each; reads
    // 15 + needle size bytes.
    unsigned candidates(const char* p) const {
      const char first = needle_.front(), second = needle_[second_at_], last = needle_.back();
      unsigned bits = 0;
      for (unsigned i = 0; i < block; ++i)
        bits |= static_cast<unsigned>((p[i] == first) & (p[i + second_at_] == second) & (p[i + last_at_] == last)) << i;
      return bits;
    }
    std::uint64_t candidates_64(const char* p) const { return simd::candidates_64(*this, p); }
  };

  // Writes the replacement, exactly its bytes.
  class Replacement {
   public:
    explicit Replacement(std::string_view replacement) : bytes_(replacement.data()) {}
    void put(char* to, std::size_t size) const {
      if (size != 0) std::memcpy(to, bytes_, size);
    }

   private:
    const char* bytes_;
  };

  static void copy_64(char* to, const char* from) { std::memcpy(to, from, span); }
};

#if defined(__SSE2__) && !defined(VORBIX_NO_VECTORS)
// 16 bytes at a time with SSE2, which every x86-64 processor has.
struct Sse2 {
  static __m128i load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void store(char* p, __m128i bytes) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), bytes); }

  class BlockFilter : public Candidates {
   public:
    explicit BlockFilter(std::string_view needle)
        : Candidates(needle),
          first_(_mm_set1_epi8(needle.front())),
          second_(_mm_set1_epi8(needle[second_at_])),
          last_(_mm_set1_epi8(needle.back())) {}

    unsigned candidates(const char* p) const {
      __m128i first = _mm_cmpeq_epi8(load(p), first_);
      __m128i second = _mm_cmpeq_epi8(load(p + second_at_), second_);
      __m128i last = _mm_cmpeq_epi8(load(p + last_at_), last_);
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(first, _mm_and_si128(second, last))));
    }
    std::uint64_t candidates_64(const char* p) const { return simd::candidates_64(*this, p); }

   private:
    __m128i first_, second_, last_;
  };

  // A replacement of up to 32 bytes is written as one or two whole blocks,
  // which may write up to 32 bytes past its end; longer ones exactly.
  class Replacement {
   public:
    explicit Replacement(std::string_view replacement) : bytes_(replacement.data()) {
      alignas(block) char padded[2 * block] = {};
      if (!replacement.empty() && replacement.size() <= 2 * block)
        std::memcpy(padded, replacement.data(), replacement.size());
      low_ = _mm_load_si128(reinterpret_cast<const __m128i*>(padded));
      high_ = _mm_load_si128(reinterpret_cast<const __m128i*>(padded + block));
    }
    void put(char* to, std::size_t size) const {
      if (size <= block) {
        store(to, low_);
      } else if (size <= 2 * block) {
        store(to, low_);
        store(to + block, high_);
      } else {
        std::memcpy(to, bytes_, size);
      }
    }

   private:
    const char* bytes_;
    __m128i low_, high_;
  };

  static void copy_64(char* to, const char* from) {
    for (unsigned part = 0; part < 4; ++part) store(to + part * block, load(from + part * block));
  }
};
#endif

}  // namespace vorbix::simd
