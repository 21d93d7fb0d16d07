// How the converting part of a pass ended, before it is turned into the
// result that names a message window.
#pragma once

#include <cerrno>

namespace vorbix {

enum class Ending { done, read_failed, write_failed, out_of_memory };

struct Outcome {
  Ending ending = Ending::done;
  int error = 0;  // errno of the failed call
};

inline Outcome failed(Ending ending) { return Outcome{ending, errno}; }

}  // namespace vorbix
