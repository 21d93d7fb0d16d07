/*
 * Tells which vector paths can run, joining what the build compiled in with what the processor
 * reports. The two choosers at the end ask vector_path_available(), which answers from the build
 * macros and, for the AVX paths, from a processor query made on first use and kept.
 */
#include "convert/simd/vector_path.h"

#include <initializer_list>

namespace vorbix {

const char* name_of(VectorPath path) {
  switch (path) {
    case VectorPath::portable: return "portable";
    case VectorPath::sse2: return "sse2";
    case VectorPath::avx2: return "avx2";
    case VectorPath::avx512: return "avx512";
  }
  return "unknown";
}

namespace {

#if VORBIX_HAS_AVX2
bool processor_has_avx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}
#endif

#if VORBIX_HAS_AVX512
bool processor_has_avx512() {
  static const bool has = [] {
    __builtin_cpu_init();
    // All five are needed together: a processor with avx512f but no avx512vbmi is refused, and
    // widest_vector_path() then falls back to best_vector_path().
    return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi2") != 0 &&
           __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
           __builtin_cpu_supports("avx512vbmi") != 0;
  }();
  return has;
}
#endif

}  // namespace

bool vector_path_available(VectorPath path) {
  switch (path) {
    case VectorPath::portable: return true;
    case VectorPath::sse2:
#if VORBIX_HAS_SSE2
      return true;
#else
      return false;
#endif
    case VectorPath::avx2:
#if VORBIX_HAS_AVX2
      return processor_has_avx2();
#else
      return false;
#endif
    case VectorPath::avx512:
#if VORBIX_HAS_AVX512
      return processor_has_avx512();
#else
      return false;
#endif
  }
  return false;
}

VectorPath best_vector_path() {
  // The first available path wins, so the wider must stand first; avx512 is not given here even
  // where it is available.
  for (VectorPath path : {VectorPath::avx2, VectorPath::sse2}) {
    if (vector_path_available(path)) return path;
  }
  return VectorPath::portable;
}

VectorPath widest_vector_path() {
  return vector_path_available(VectorPath::avx512) ? VectorPath::avx512 : best_vector_path();
}

}  // namespace vorbix
