// A run of whole lines converted on a thread that does not know the state
// the lines before it leave: line by line under both starting states until
// the two meet, then the rest of the run one way, which is the truth for
// both from there on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "convert/conversion.h"

namespace vorbix {

struct RunOutput {
  // What is written, in this order: the lines converted while the starting
  // state was still unknown, under either state; then the rest.
  std::string both_ways[2];
  std::string_view rest;  // in the run itself, or in the conversion's buffer until its next call
  bool state_after[2] = {false, true};
};

// `lines` ends with a line feed (or is empty). A conversion that carries no
// state converts it all one way.
void convert_lines_both_ways(LineConversion& conversion, char* lines, std::size_t length, RunOutput& output);

}  // namespace vorbix
