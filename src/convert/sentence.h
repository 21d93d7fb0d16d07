// Sentence capitalisation: the line in lower case, then the first letter of
// every sentence in capitals.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "convert/rules.h"

namespace vorbix {

// The sentence state, carried from line to line and, in the interactive
// program, from one pass to the next. Only zero or not zero matters: zero
// means a sentence start is pending. It never overflows.
struct SentenceState {
  int times = 0;
};

// One scan of `line` for the terminator `pattern` (". ", "! " or "? "):
// the line's first non-space character is capitalised when a sentence start
// is pending, and so is the first one behind every occurrence; the state
// then tells whether the scan stopped where a sentence start is left
// pending (the end of the line, a control or punctuation character).
void sentence(std::string& line, std::string_view pattern, SentenceState& state);

// The whole line transformation: lower case, then `sentence` with ". ",
// "! " and "? " in turn; with the modern rules, the scans also take closing
// quotes and brackets after a terminator and opening ones before a capital,
// then the word I is capitalised, and a line that ends with a terminator
// leaves a sentence start pending. Plain and short: the pass hands it only
// a line that spans two of its buffers, and converts everything else as runs.
void capitalise_sentences(char* line, std::size_t length, SentenceState& state,
                          const Rules& rules = Rules::classic());
inline void capitalise_sentences(std::string& line, SentenceState& state, const Rules& rules = Rules::classic()) {
  capitalise_sentences(line.data(), line.size(), state, rules);
}

// The same transformation over a run of whole lines, each ending with its
// line feed except perhaps the last, with the state carried from each line
// to the next: the bytes and the state of calling capitalise_sentences on
// every line in turn. Read once, 64 bytes at a time, however many lines the
// run holds (sentence_run.cpp). An empty run holds no line and leaves the
// state as it is.
void capitalise_sentence_run(char* lines, std::size_t length, SentenceState& state,
                             const Rules& rules = Rules::classic());

// The ways the run can be read, which differ only in speed: the fastest the
// processor has is used. Without vectors (VORBIX_NO_VECTORS) only the
// bytewise reader is built. For tests, each can be asked for by name; false,
// and nothing done, when this build or processor lacks it.
enum class SentenceReader { bytewise, sse2, avx2, avx512 };
bool capitalise_sentence_run(SentenceReader reader, char* lines, std::size_t length, SentenceState& state,
                             const Rules& rules = Rules::classic());

}  // namespace vorbix
