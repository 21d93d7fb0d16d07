// Sentence capitalisation: the line in lower case, then the first letter of
// every sentence in capitals.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorbix {

// The sentence state, carried from line to line and, in the interactive
// program, from one pass to the next. Only zero or not zero matters: zero
// means a sentence start is pending. It never overflows.
struct SentenceState {
  int times = 0;
};

// One scan of `line` for the terminator `pattern` (". ", "! " or "? ").
void sentence(std::string& line, std::string_view pattern, SentenceState& state);

// The whole line transformation: lower case, then ". ", "! " and "? ".
void capitalise_sentences(char* line, std::size_t length, SentenceState& state);
inline void capitalise_sentences(std::string& line, SentenceState& state) {
  capitalise_sentences(line.data(), line.size(), state);
}

}  // namespace vorbix
