/*
 * Turns a terminal's missing key into KeyboardEnded, so callers receive real key codes.
 */
#include "console/console.h"

namespace vorbix::console {

unsigned char Console::read_key() {
  std::optional<unsigned char> code = terminal_.wait_key(screen);
  if (!code) throw KeyboardEnded();
  return *code;
}

}  // namespace vorbix::console
