// Sentence case through a line that comes in pieces: the bytes and the
// state of capitalise_sentences() on the whole line, in memory that does
// not grow with the line.
//
// The three scans for ". ", "! " and "? " come down to rules at each
// position, as the scans only ever raise letters to capitals: every
// terminator with its blank (and, with closers_after_terminator, closers
// between) capitalises the first letter of what follows. Only the line's
// own first letter waits for the line's end: the scans for "." and "!"
// hand the start on to the next scan when their last sentence start is
// left pending (a control or punctuation character, or the line's end).
// capital_i looks at most four bytes ahead, so that many are held back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "convert/rules.h"
#include "convert/sentence.h"

namespace vorbix {

class SentenceStream {
 public:
  explicit SentenceStream(const Rules& rules) : rules_(rules) {}

  // `start_pending`: the state before the line leaves a sentence start
  // pending, so the line's first letter is a capital whatever follows.
  void begin(bool start_pending);
  // Appends the bytes that no later piece changes.
  void piece(const char* bytes, std::size_t length, std::string& out);
  // The rest, the state after the line, and the line's first letter when
  // it must become a capital after all: its offset and its value.
  struct Capital {
    std::size_t offset;
    char value;
  };
  std::optional<Capital> end(std::string& out, SentenceState& state);

 private:
  enum class Start { seeking, openers, found };
  enum class Pattern { none, terminator, blanks, openers };

  unsigned char step(unsigned char c);
  void find_start(unsigned char& c);
  void follow_pattern(unsigned char& c);
  void capitalise_words_i(bool line_ends);
  void emit(std::size_t count, std::string& out);
  bool pending_after(int terminator) const;

  Rules rules_;
  bool start_pending_ = false;
  std::size_t position_ = 0;  // of the next byte in the line

  Start start_ = Start::seeking;
  std::size_t start_at_ = 0;   // the first non-space byte; with openers, their first
  bool start_is_letter_ = false;  // the start may take a capital
  bool start_leaves_pending_ = true;
  char start_value_ = 0;       // the start as written

  Pattern pattern_ = Pattern::none;
  int terminator_ = 0;                      // of the pattern being followed: 0 '.', 1 '!', 2 '?'
  std::optional<bool> last_pending_[3];     // after each terminator's last sentence start
  bool after_terminator_ = false;           // the bytes so far end with a terminator and closers
  bool ends_with_terminator_ = false;       // so did they at the last byte but space

  std::string held_;            // converted, not yet written: capital_i may still change them
  std::size_t held_from_ = 0;   // the position of held_[0]
  std::size_t checked_ = 0;     // held_ bytes that capital_i has looked at
  bool word_before_ = false;    // a letter or digit stands before held_[0]
};

}  // namespace vorbix
