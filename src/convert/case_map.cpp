/*
 * Moves the ASCII letters of one case to the other, in place, by adding or subtracting 32.
 */
#include "convert/case_map.h"

namespace vorbix {

void lower_case(char* bytes, std::size_t length) {
  auto* p = reinterpret_cast<unsigned char*>(bytes);
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char c = p[i];
    // 'E' (69) less 65 is 4, below 26, so 32 is added; '@' wraps to 255 and stays.
    p[i] = static_cast<unsigned char>(c + ((static_cast<unsigned char>(c - 'A') < 26) << 5));
  }
}

void upper_case(char* bytes, std::size_t length) {
  auto* p = reinterpret_cast<unsigned char*>(bytes);
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char c = p[i];
    p[i] = static_cast<unsigned char>(c - ((static_cast<unsigned char>(c - 'a') < 26) << 5));
  }
}

}  // namespace vorbix
