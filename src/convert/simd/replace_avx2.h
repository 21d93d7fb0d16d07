// The fast search and replace with AVX2, 32 bytes at a time; to be called
// only where the processor has AVX2 (vector_path_available).
#pragma once

#include <optional>
#include <string_view>

#include "convert/replace_fast.h"
#include "convert/simd/vector_path.h"

#if VORBIX_HAS_AVX2
namespace vorbix::simd {

std::optional<std::string_view> replace_with_avx2(std::string_view text, std::string_view search,
                                                  std::string_view replacement, ReplaceBuffer& room);

}  // namespace vorbix::simd
#endif
