/*
 * Plays queued key codes back in order, one per wait, and returns nullopt once they run out.
 */
#include "support/scripted_terminal.h"

namespace vorbix::testing {

void ScriptedTerminal::type(std::string_view keys) {
  for (char c : keys) keys_.push_back(static_cast<unsigned char>(c));
}

void ScriptedTerminal::press_extended(unsigned char scan_code) {
  keys_.push_back(console::key::extended_key);
  keys_.push_back(scan_code);
}

std::optional<unsigned char> ScriptedTerminal::wait_key(const console::Screen& screen) {
  // Saved before the empty check, so the wait that finds no key is recorded too.
  waits.push_back(screen);
  if (keys_.empty()) return std::nullopt;
  unsigned char code = keys_.front();
  keys_.pop_front();
  return code;
}

}  // namespace vorbix::testing
