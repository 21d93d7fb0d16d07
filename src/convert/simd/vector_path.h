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
#define VORBIX_HAS_AVX512 1  // likewise
#endif

namespace vorbix {

enum class VectorPath {
  portable,  // a byte or a word at a time, on any processor
  sse2,      // 16-byte vectors
  avx2,      // 32-byte vectors, and the bit instructions of those processors
  avx512,    // 64-byte vectors with lanes as mask bits and byte permutes (AVX-512 BW and VBMI),
             // for the case maps alone: the other conversions take avx2 at most
};

const char* name_of(VectorPath path);

// Whether this build holds the path and this processor can run it.
bool vector_path_available(VectorPath path);

// The widest available path up to avx2.
VectorPath best_vector_path();

}  // namespace vorbix
