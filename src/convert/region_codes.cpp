#include "convert/region_codes.h"
namespace vorbix {
const std::array<std::string_view, 71> states{};
std::string_view find_region_code(std::string_view) { return {}; }
}  // namespace vorbix
