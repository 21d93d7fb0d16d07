/*
 * Converts lines from both starting states until those agree, then the remainder once. A caller
 * that learns the true state k takes both_ways[k], then rest, and carries state_after[k] on.
 */
#include "convert/run_of_lines.h"

#include <cstring>

namespace vorbix {

void convert_lines_both_ways(LineConversion& conversion, char* lines, std::size_t length, RunOutput& output) {
  char* p = lines;
  char* const end = lines + length;
  output.both_ways[0].clear();
  output.both_ways[1].clear();
  bool state[2] = {false, true};
  if (conversion.carries_state()) {
    std::string line;
    while (p < end && state[0] != state[1]) {
      char* stop = static_cast<char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))) + 1;
      for (int k = 0; k < 2; ++k) {
        // Copied afresh for each state, since convert_line changes the line in place.
        line.assign(p, static_cast<std::size_t>(stop - p));
        conversion.set_state(state[k]);
        conversion.convert_line(line);
        state[k] = conversion.state();
        output.both_ways[k] += line;
      }
      p = stop;
    }
    // States still apart here mean the loop used up every line, so rest is empty.
    if (state[0] == state[1]) conversion.set_state(state[0]);
  }
  output.rest = p < end ? conversion.convert_run(p, static_cast<std::size_t>(end - p)) : std::string_view{};
  if (conversion.carries_state() && state[0] == state[1]) state[0] = state[1] = conversion.state();
  output.state_after[0] = state[0];
  output.state_after[1] = state[1];
}

}  // namespace vorbix
