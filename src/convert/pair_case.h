// Lower and upper case of UTF-8 text in vector steps, for text of
// accented Latin letters: the ASCII letters and the two-byte characters of
// one lead byte (0xC3, U+00C0 to U+00FF) whose case partner differs only in
// bit 0x20 of the second byte, both mapped in one sweep of 32 bytes; the
// three-byte characters of one prefix whose characters all keep their form
// (U+2000 to U+203F, the typographic apostrophe and quotes among them) are
// passed over. A step that holds any other byte from 128 up is left to the
// character-wise mapping (encoding.cpp), which is the truth these steps
// are held to.
#pragma once

#include <array>
#include <cstddef>
#include <functional>

#include "convert/encoding.h"
#include "convert/simd/vector_path.h"

namespace vorbix {

// What the steps may change besides the ASCII letters, derived from a
// character set's case table: after the lead byte, the second bytes from
// `first` (`count` of them) but those `kept` flip bit 0x20; a second byte
// in `elsewhere` is a character whose partner is written otherwise, and
// sends its step the character-wise way. Unused entries are 0, which is no
// second byte. The characters of three bytes that begin with `prefix`, if
// `has_prefix`, are left as they are.
struct PairCase {
  bool usable = false;             // false: the mapping fits no such description, and no step is taken
  unsigned char ascii_from = 'A';  // 'A' for lower case, 'a' for upper case
  unsigned char lead = 0xC3;
  unsigned char first = 0;
  unsigned char count = 0;
  std::array<unsigned char, 2> kept{};
  std::array<unsigned char, 2> elsewhere{};
  bool has_prefix = false;
  std::array<unsigned char, 2> prefix{0xE2, 0x80};
};

// The description of `mapping` (lower case or upper case of a character
// set), read from the mapping of every character it covers; not usable
// when the mapping does not fit it.
PairCase pair_case(const std::function<Unit(Unit)>& mapping, bool to_upper_case);

constexpr std::size_t pair_step = 32;

// Maps whole steps of `pair_step` bytes from `bytes`, the first beginning a
// character, and stops at the first step that holds another byte from 128
// up or when fewer than `pair_step` bytes remain. Gives the bytes done,
// which end where a character ends: the lead or the first bytes of a
// character that the last step began and left as they were are not among
// them. Pre: `pairs` is usable.
std::size_t map_pairs(unsigned char* bytes, std::size_t length, const PairCase& pairs);

// Makes the case maps of UTF-8 and of the code pages (code_page_case.h)
// take `path`, if this build and this processor have it (tests run every
// one); use_best_case_path() undoes it.
bool use_case_path(VectorPath path);
void use_best_case_path();
VectorPath chosen_case_path();

namespace simd {
std::size_t map_pairs_portable(unsigned char* bytes, std::size_t length, const PairCase& pairs);
#if VORBIX_HAS_SSE2
std::size_t map_pairs_sse2(unsigned char* bytes, std::size_t length, const PairCase& pairs);
#endif
#if VORBIX_HAS_AVX2
// Only to be called where the processor has AVX2.
__attribute__((target("avx2"))) std::size_t map_pairs_avx2(unsigned char* bytes, std::size_t length,
                                                            const PairCase& pairs);
#endif
}  // namespace simd

}  // namespace vorbix
