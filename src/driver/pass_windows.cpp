#include "driver/pass_windows.h"

namespace vorbix {

using console::Console;

namespace {
void black_on_light_grey(console::Screen& s) {
  s.set_text_colour(0);
  s.set_background(7);
}
}  // namespace

void w2(Console& console) {
  auto& s = console.screen;
  s.move(25, 10);
  black_on_light_grey(s);
  s.write("  Working - Please Wait  ");
  s.set_white_on_blue();
  console.show();  // the pass waits for no key, so show it now
}

void w3(Console& console) {
  auto& s = console.screen;
  s.move(25, 10);
  black_on_light_grey(s);
  s.write("         FINISHED          ");
  s.move(25, 11);
  s.write(" PRESS ANY KEY TO CONTINUE ");
  // A key pressed while the pass ran was not meant for this window.
  console.drop_pending_keys();
  console.read_key();
  s.set_white_on_blue();
}

int er_msg(Console& console, Message message) {
  auto& s = console.screen;
  s.move(24, 22);
  // The text colour is white on every way here, so high intensity and a red
  // background read white on red.
  s.high_intensity();
  s.set_background(4);
  s.write(message_text(message));
  s.move(24, 23);
  s.write("  Press any key to continue  ");
  console.drop_pending_keys();  // as in w3
  console.read_key();
  s.set_white_on_blue();
  return -1;
}

}  // namespace vorbix
