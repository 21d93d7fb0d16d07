// A keyboard that plays back a script of key codes and keeps a copy of the
// screen at every wait, so a test can look at what each wait showed.
#pragma once

#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace vorbix::testing {

class ScriptedTerminal : public console::Terminal {
 public:
  ScriptedTerminal() = default;
  explicit ScriptedTerminal(std::string_view keys) { type(keys); }

  // Queues the bytes of `keys` as key codes ("\r" is Enter).
  void type(std::string_view keys);
  void press(unsigned char code) { keys_.push_back(code); }
  // Queues an extended key: 0 and its scan code.
  void press_extended(unsigned char scan_code);

  console::TextMode text_mode() const override { return mode; }
  std::optional<unsigned char> wait_key(const console::Screen& screen) override;
  void beep() override { ++beeps; }
  // The script stands for keys pressed after each wait, so none is dropped;
  // the number of the wait that came next is noted instead.
  void drop_pending_keys() override { drops.push_back(waits.size()); }

  // How the keys' bytes are shown and edited; set before the console is made.
  console::TextMode mode = console::TextMode::bytes;
  // The screen as each wait found it; the last one is where the script ran out.
  std::vector<console::Screen> waits;
  int beeps = 0;
  std::vector<std::size_t> drops;
  std::size_t keys_left() const { return keys_.size(); }

 private:
  std::deque<unsigned char> keys_;
};

}  // namespace vorbix::testing
