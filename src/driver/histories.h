// What was typed earlier in the run, one history per kind of field, for Up
// and Down: names with names, search strings with search strings.
#pragma once

#include "console/line_input.h"

namespace vorbix {

struct Histories {
  console::History names;
  console::History search_strings;
  console::History replacements;
};

}  // namespace vorbix
