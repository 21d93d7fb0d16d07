/*
 * Passes values 0 to 255 through as one code; others set nothing.
 */
#include "console/key_decoder.h"
namespace vorbix::console {
DecodedKey decode_key(int value) {
  DecodedKey k;
  if (value >= 0 && value < 256) { k.codes[0] = static_cast<unsigned char>(value); k.count = 1; }
  return k;
}
}  // namespace vorbix::console
