#include "convert/sentence.h"

#include <span>

#include "convert/case_map.h"

namespace vorbix {

namespace {

using Line = std::span<char>;

unsigned char byte_at(Line line, std::size_t at) { return static_cast<unsigned char>(line[at]); }

// Skip space: the first position at or after `at` that holds no space
// character, or the end of the line.
std::size_t skip_space(Line line, std::size_t at) {
  while (at < line.size() && is_space(byte_at(line, at))) ++at;
  return at;
}

// A lower-case letter at `at` becomes upper case; any other byte, and the
// end of the line, stay as they are.
void capitalise_at(Line line, std::size_t at) {
  if (at < line.size()) line[at] = static_cast<char>(to_upper(byte_at(line, at)));
}

// The end test: a control or punctuation character at `at` leaves a
// sentence start pending. The end of the line counts as a control
// character, as the terminating NUL of a C string would.
bool leaves_sentence_pending(Line line, std::size_t at) {
  if (at >= line.size()) return true;
  return is_control(byte_at(line, at)) || is_punctuation(byte_at(line, at));
}

std::size_t find(Line line, std::string_view pattern, std::size_t from) {
  return std::string_view(line.data(), line.size()).find(pattern, from);
}

void scan_for_terminator(Line line, std::string_view pattern, SentenceState& state) {
  std::size_t scan = skip_space(line, 0);
  if (state.times == 0) capitalise_at(line, scan);
  // Only zero or not zero is ever tested, so the count of calls is kept at
  // one rather than counted up to an overflow.
  state.times = 1;

  for (std::size_t found = find(line, pattern, scan); found != std::string_view::npos;
       found = find(line, pattern, scan)) {
    // Resume at the pattern's blank, so the search goes on behind it and
    // every occurrence is taken once.
    scan = skip_space(line, found + 1);
    capitalise_at(line, scan);
  }

  if (leaves_sentence_pending(line, scan)) state.times = 0;
}

}  // namespace

void sentence(std::string& line, std::string_view pattern, SentenceState& state) {
  scan_for_terminator(Line(line), pattern, state);
}

void capitalise_sentences(char* bytes, std::size_t length, SentenceState& state) {
  lower_case(bytes, length);
  for (std::string_view pattern : {". ", "! ", "? "}) scan_for_terminator(Line(bytes, length), pattern, state);
}

}  // namespace vorbix
