// The region codes of the United States and Canada (and a few more),
// written in capitals by the proper-name conversion.
#pragma once

#include <array>
#include <string_view>

namespace vorbix {

// In ascending order of the case-insensitive comparison.
extern const std::array<std::string_view, 71> states;

// The entry matching `word` under the case-insensitive comparison, or empty.
std::string_view find_region_code(std::string_view word);

}  // namespace vorbix
