/*
 * Picks, for this build and processor, one of several rewriters with the same signature and runs
 * the replacement through it. The ordinary replace_into settles on the fastest once, while the
 * overload with a path looks its rewriter up at each call. A null pointer from rewriter() means
 * the path is lacking, which the selection and that overload both test for.
 */
#include "convert/replace_fast.h"

#include <algorithm>
#include <cstring>

#include "convert/simd/replace_avx2.h"
#include "convert/simd/replace_blocks.h"
#include "convert/simd/replace_rewrite.h"
#include "convert/simd/vector_path.h"

namespace vorbix {

// Growing moves the bytes to a new block, so earlier pointers from data() no longer hold.
void ReplaceBuffer::grow(std::size_t size, std::size_t kept) {
  if (size <= size_) return;
  std::unique_ptr<char[]> bigger = std::make_unique_for_overwrite<char[]>(size);
  if (kept != 0) std::memcpy(bigger.get(), bytes_.get(), std::min(kept, size_));
  bytes_ = std::move(bigger);
  size_ = size;
}

namespace {

using Rewriter = std::optional<std::string_view> (*)(std::string_view, std::string_view, std::string_view,
                                                     ReplaceBuffer&);

// The rewrite of a path, or nothing where this build or this processor lacks it.
Rewriter rewriter(ReplacePath path) {
  switch (path) {
    case ReplacePath::portable: return simd::replace_with<simd::Portable>;
#if defined(__SSE2__) && !defined(VORBIX_NO_VECTORS)
    case ReplacePath::sse2: return simd::replace_with<simd::Sse2>;
#endif
#if VORBIX_HAS_AVX2
    // Being compiled in is not enough here: availability is also asked at run time.
    case ReplacePath::avx2: return vector_path_available(VectorPath::avx2) ? simd::replace_with_avx2 : nullptr;
#endif
    default: return nullptr;
  }
}

Rewriter fastest_rewriter() {
  for (ReplacePath path : {ReplacePath::avx2, ReplacePath::sse2})
    if (Rewriter r = rewriter(path)) return r;
  // The portable case stands outside every #if, so this is never null.
  return rewriter(ReplacePath::portable);
}

}  // namespace

const char* name_of(ReplacePath path) {
  switch (path) {
    case ReplacePath::portable: return "portable";
    case ReplacePath::sse2: return "sse2";
    case ReplacePath::avx2: return "avx2";
  }
  return "unknown";
}

std::optional<std::string_view> replace_into(std::string_view text, std::string_view search,
                                             std::string_view replacement, ReplaceBuffer& room) {
  static const Rewriter fastest = fastest_rewriter();
  return fastest(text, search, replacement, room);
}

bool replace_into(ReplacePath path, std::string_view text, std::string_view search,
                  std::string_view replacement, ReplaceBuffer& room,
                  std::optional<std::string_view>& replaced) {
  Rewriter r = rewriter(path);
  // `replaced` keeps its old value when the path is lacking; the returned bool tells that apart
  // from no occurrence.
  if (r) replaced = r(text, search, replacement, room);
  return r != nullptr;
}

}  // namespace vorbix
