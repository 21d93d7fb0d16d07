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

// The same transformation over a run of whole lines, each ending with its
// line feed except perhaps the last, with the state carried from each line
// to the next: the bytes and the state of calling capitalise_sentences on
// every line in turn. Read once, however many lines the run holds. An empty
// run holds no line and leaves the state as it is.
void capitalise_sentence_run(char* lines, std::size_t length, SentenceState& state);

// The ways the run can be read, which differ only in speed: the fastest the
// processor has is used. For tests, each can be asked for by name; false,
// and nothing done, when this build or processor lacks it.
enum class SentenceReader { bytewise, sse2, avx2, avx512 };
bool capitalise_sentence_run(SentenceReader reader, char* lines, std::size_t length,
                             SentenceState& state);

}  // namespace vorbix
