// Colour settings shared by the menu and the file screen.
#pragma once

#include "console/screen.h"

namespace vorbix {

// Background 15 (shown as 7), text colour 0 with blink, then high
// intensity: blinking dark grey on light grey.
inline void set_warning_colours(console::Screen& s) {
  s.set_background(15);
  s.set_text_colour(0 + console::blink);
  s.high_intensity();
}

}  // namespace vorbix
