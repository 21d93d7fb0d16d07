#include "convert/sentence.h"

#include <span>

#include "convert/case_map.h"
#include "convert/sentence_rules.h"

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

// openers_before_capital: where the sentence that begins at `at` has its
// first letter. Opening quotes and brackets directly before a letter are
// stepped over; anything else leaves the start where it is.
std::size_t sentence_start(Line line, std::size_t at, const Rules& rules) {
  if (!rules.openers_before_capital) return at;
  std::size_t letter = at;
  while (letter < line.size() && sentence_rules::is_opener(byte_at(line, letter))) ++letter;
  return letter < line.size() && is_letter(byte_at(line, letter)) ? letter : at;
}

// The next terminator pattern at or after `from`: the terminator and the
// blank behind it, with closers_after_terminator any closing quotes and
// brackets between the two. Returns where its blank stands, or npos.
std::size_t find_terminator(Line line, char terminator, std::size_t from, const Rules& rules) {
  const std::string_view text(line.data(), line.size());
  for (std::size_t found = text.find(terminator, from); found != std::string_view::npos;
       found = text.find(terminator, found + 1)) {
    std::size_t blank = found + 1;
    if (rules.closers_after_terminator)
      while (blank < line.size() && sentence_rules::is_closer(byte_at(line, blank))) ++blank;
    if (blank < line.size() && line[blank] == ' ') return blank;
  }
  return std::string_view::npos;
}

void scan_for_terminator(Line line, char terminator, SentenceState& state, const Rules& rules) {
  std::size_t scan = sentence_start(line, skip_space(line, 0), rules);
  if (state.times == 0) capitalise_at(line, scan);
  // Only zero or not zero is ever tested, so the count of calls is kept at
  // one rather than counted up to an overflow.
  state.times = 1;

  // Each search resumes behind the pattern's blank, so every occurrence is
  // taken once.
  for (std::size_t blank = find_terminator(line, terminator, scan, rules); blank != std::string_view::npos;
       blank = find_terminator(line, terminator, scan, rules)) {
    scan = sentence_start(line, skip_space(line, blank), rules);
    capitalise_at(line, scan);
  }

  if (leaves_sentence_pending(line, scan)) state.times = 0;
}

// capital_i: "i", "i'm", "i'll", "i've" and "i'd" as words of their own.
void capitalise_the_word_i(Line line) {
  const std::string_view text(line.data(), line.size());
  for (std::size_t at = text.find('i'); at != std::string_view::npos; at = text.find('i', at + 1))
    if (sentence_rules::is_word_i(text, at)) line[at] = 'I';
}

// sentence_ends_at_line_end: the line's last bytes but space are a
// terminator, with closers_after_terminator perhaps closers behind it.
bool ends_with_terminator(Line line, const Rules& rules) {
  std::size_t end = line.size();
  while (end > 0 && is_space(byte_at(line, end - 1))) --end;
  if (rules.closers_after_terminator)
    while (end > 0 && sentence_rules::is_closer(byte_at(line, end - 1))) --end;
  return end > 0 && sentence_rules::is_terminator(byte_at(line, end - 1));
}

}  // namespace

void sentence(std::string& line, std::string_view pattern, SentenceState& state) {
  // The pattern is always a terminator and a blank; the scan looks for both.
  scan_for_terminator(Line(line), pattern[0], state, Rules::classic());
}

void capitalise_sentences(char* bytes, std::size_t length, SentenceState& state, const Rules& rules) {
  const Line line(bytes, length);
  lower_case(bytes, length);
  for (char terminator : {'.', '!', '?'}) scan_for_terminator(line, terminator, state, rules);
  if (rules.capital_i) capitalise_the_word_i(line);
  if (rules.sentence_ends_at_line_end && ends_with_terminator(line, rules)) state.times = 0;
}

}  // namespace vorbix
