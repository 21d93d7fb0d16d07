// The instruction sets the fast path of proper case can be built for, and
// which of them this build and this processor have.
#pragma once

// Defining VORBIX_NO_VECTORS leaves out every vector instruction: the
// portable path alone is built, in plain C++.
#if !defined(VORBIX_NO_VECTORS) && defined(__SSE2__)
#define VORBIX_HAS_SSE2 1
#endif
#if !defined(VORBIX_NO_VECTORS) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VORBIX_HAS_AVX2 1  // built with target attributes, used where the processor has it
#define VORBIX_HAS_AVX512 1  // the same, for the byte instructions of AVX-512 and its byte permutes
#endif

namespace vorbix {

enum class VectorPath {
  portable,  // a byte or a word at a time, on any processor
  sse2,      // 16-byte vectors
  avx2,      // 32-byte vectors, and the bit instructions of those processors
  avx512,    // 64-byte vectors, compares giving bit masks, byte permutes of 128 entries
};

const char* name_of(VectorPath path);

// Whether this build holds the path and this processor can run it.
bool vector_path_available(VectorPath path);

// The widest available path of portable, sse2 and avx2: those that every
// conversion with vector paths has.
VectorPath best_vector_path();

// The widest available path of all, for the conversions that have them all.
VectorPath widest_vector_path();

}  // namespace vorbix
