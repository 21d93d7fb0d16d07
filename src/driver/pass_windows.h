// The small notices of a pass: the working window, the finished window and
// the numbered message windows. Each sets its own colours and leaves white
// on blue in force when it returns.
#pragma once

#include "console/console.h"
#include "convert/pass_result.h"

namespace vorbix {

void w2(console::Console& console);  // "  Working - Please Wait  "; does not wait
void w3(console::Console& console);  // "FINISHED", waits for a key
// Message window `message` (rows 22 and 23), waits for a key. Returns -1.
int er_msg(console::Console& console, Message message);

}  // namespace vorbix
