#include "convert/sentence.h"

#include "convert/case_map.h"

namespace vorbix {

namespace {

std::size_t skip_space(const std::string& line, std::size_t at) {
  while (at < line.size() && is_space(static_cast<unsigned char>(line[at]))) ++at;
  return at;
}

void capitalise_at(std::string& line, std::size_t at) {
  if (at < line.size()) line[at] = static_cast<char>(to_upper(static_cast<unsigned char>(line[at])));
}

// The end of the line counts as a control character, as the terminating
// NUL of a C string would: it leaves a sentence start pending.
bool ends_sentence_state(const std::string& line, std::size_t at) {
  if (at >= line.size()) return true;
  auto c = static_cast<unsigned char>(line[at]);
  return is_control(c) || is_punctuation(c);
}

}  // namespace

void sentence(std::string& line, std::string_view pattern, SentenceState& state) {
  std::size_t scan = skip_space(line, 0);
  if (state.times == 0) capitalise_at(line, scan);
  // Only zero or not zero is ever tested, so the count of calls is kept at
  // one rather than counted up to an overflow.
  state.times = 1;

  const std::string_view text(line);
  for (;;) {
    std::size_t found = text.find(pattern, scan);
    if (found == std::string_view::npos) break;
    // Resume at the pattern's blank, so the search goes on behind it and
    // every occurrence is taken once.
    scan = skip_space(line, found + 1);
    capitalise_at(line, scan);
  }

  if (ends_sentence_state(line, scan)) state.times = 0;
}

void capitalise_sentences(std::string& line, SentenceState& state) {
  lower_case(line);
  sentence(line, ". ", state);
  sentence(line, "! ", state);
  sentence(line, "? ", state);
}

}  // namespace vorbix
