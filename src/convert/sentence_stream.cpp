/*
 * Converts a line to sentence case as its pieces arrive, in the order begin(), piece() as often as
 * needed, end(). Each byte passes through step(), which lowers it and lets find_start() and
 * follow_pattern() raise it again, and then waits in held_ until emit() writes it out. With
 * capital_i, capitalise_words_i() decides how much of held_ is settled. Whether the line's first
 * letter needs a capital may be known only in end(), when that letter can already be written, so
 * end() returns it as a change for the caller to make.
 */
#include "convert/sentence_stream.h"

#include <string_view>

#include "convert/case_map.h"
#include "convert/sentence_rules.h"

namespace vorbix {

using sentence_rules::is_closer;
using sentence_rules::is_opener;
using sentence_rules::is_terminator;

namespace {

// The end test: a control or punctuation character leaves a sentence start pending.
bool leaves_pending(unsigned char c) { return is_control(c) || is_punctuation(c); }

// Anything but '.' and '!' gives 2, so call it for terminators only.
int terminator_index(unsigned char c) { return c == '.' ? 0 : c == '!' ? 1 : 2; }

// capital_i looks this far past an i: "i'll" and the byte behind it.
constexpr std::size_t word_i_reach = 4;

}  // namespace

void SentenceStream::begin(bool start_pending) {
  start_pending_ = start_pending;
  position_ = 0;
  start_ = Start::seeking;
  start_at_ = 0;
  start_is_letter_ = false;
  // Stays true in a blank line, which finds no start and so leaves the sentence start pending.
  start_leaves_pending_ = true;
  start_value_ = 0;
  pattern_ = Pattern::none;
  for (auto& last : last_pending_) last.reset();
  after_terminator_ = ends_with_terminator_ = false;
  held_.clear();
  held_from_ = checked_ = 0;
  word_before_ = false;
}

// The line's first sentence start: its first byte but space, or with
// openers_before_capital the letter behind opening quotes and brackets.
void SentenceStream::find_start(unsigned char& c) {
  auto found = [&](std::size_t at, bool letter, bool pending) {
    start_ = Start::found;
    start_at_ = at;
    start_is_letter_ = letter;
    start_leaves_pending_ = pending;
  };
  if (start_ == Start::seeking) {
    if (is_space(c)) return;
    if (rules_.openers_before_capital && is_opener(c)) {
      start_ = Start::openers;
      start_at_ = position_;
      return;
    }
    // Taken as a letter even if it is a digit or a mark; end() drops the capital when it changes
    // nothing.
    found(position_, true, leaves_pending(c));
  } else if (start_ == Start::openers) {
    if (is_opener(c)) return;
    if (!is_letter(c)) return found(start_at_, false, true);
    found(position_, true, false);
  } else {
    return;
  }
  if (start_pending_) c = to_upper(c);
}

// A terminator, closers, its blank, spaces, openers: the byte after them
// begins a sentence.
void SentenceStream::follow_pattern(unsigned char& c) {
  switch (pattern_) {
    case Pattern::terminator:
      if (c == ' ') {
        pattern_ = Pattern::blanks;
        return;
      }
      if (rules_.closers_after_terminator && is_closer(c)) return;
      break;
    case Pattern::blanks:
      if (is_space(c)) return;
      if (rules_.openers_before_capital && is_opener(c)) {
        pattern_ = Pattern::openers;
        return;
      }
      c = to_upper(c);
      // Each later start after the same terminator overwrites this, so the last one counts.
      last_pending_[terminator_] = leaves_pending(c);
      break;
    case Pattern::openers:
      if (is_opener(c)) return;
      // Openers before anything but a letter: the start stays on the first.
      if (is_letter(c)) c = to_upper(c);
      last_pending_[terminator_] = !is_letter(c);
      break;
    case Pattern::none: break;
  }
  // The byte that ends a pattern may begin the next: in "?! " the '!' takes over from the '?'.
  pattern_ = Pattern::none;
  if (is_terminator(c)) {
    pattern_ = Pattern::terminator;
    terminator_ = terminator_index(c);
  }
}

unsigned char SentenceStream::step(unsigned char c) {
  c = to_lower(c);
  find_start(c);
  follow_pattern(c);
  if (!is_space(c)) {
    // A closer keeps the answer of the byte before it, and a space clears it: "end.) " ends with a
    // terminator, "end. )" does not.
    after_terminator_ = rules_.closers_after_terminator && is_closer(c) ? after_terminator_ : is_terminator(c);
    ends_with_terminator_ = after_terminator_;
  } else {
    after_terminator_ = false;
  }
  return c;
}

void SentenceStream::capitalise_words_i(bool line_ends) {
  const std::string_view text = held_;
  // In the middle of a line an i is judged only with four bytes behind it: of 10 held bytes the
  // first 6 are checked. With four or fewer none are, which also keeps the subtraction from
  // wrapping.
  const std::size_t limit = line_ends ? text.size() : (text.size() > word_i_reach ? text.size() - word_i_reach : 0);
  for (; checked_ < limit; ++checked_) {
    if (text[checked_] != 'i') continue;
    // The byte before held_[0] is already written, so is_word_i() cannot see it.
    if (checked_ == 0 && word_before_) continue;
    if (sentence_rules::is_word_i(text, checked_)) held_[checked_] = 'I';
  }
}

void SentenceStream::emit(std::size_t count, std::string& out) {
  if (count == 0) return;
  // Read as it is written, after capital_i has had its turn, so that end() compares with what the
  // output holds.
  if (start_ == Start::found && start_is_letter_ && start_at_ >= held_from_ && start_at_ < held_from_ + count)
    start_value_ = held_[start_at_ - held_from_];
  out.append(held_, 0, count);
  word_before_ = sentence_rules::is_word_byte(static_cast<unsigned char>(held_[count - 1]));
  held_.erase(0, count);
  held_from_ += count;
  checked_ -= count;
}

void SentenceStream::piece(const char* bytes, std::size_t length, std::string& out) {
  for (std::size_t i = 0; i < length; ++i, ++position_)
    held_.push_back(static_cast<char>(step(static_cast<unsigned char>(bytes[i]))));
  if (!rules_.capital_i) return emit(held_.size(), out);
  capitalise_words_i(false);
  emit(checked_, out);
}

bool SentenceStream::pending_after(int terminator) const {
  return last_pending_[terminator].value_or(start_leaves_pending_);
}

std::optional<SentenceStream::Capital> SentenceStream::end(std::string& out, SentenceState& state) {
  if (rules_.capital_i) capitalise_words_i(true);
  emit(held_.size(), out);
  // A pattern cut by the line's end leaves its start pending.
  if (pattern_ == Pattern::blanks || pattern_ == Pattern::openers) last_pending_[terminator_] = true;
  if (start_ == Start::openers) {
    start_ = Start::found;
    start_is_letter_ = false;
  }
  // Each scan capitalises the start when the one before left it pending.
  const bool capital = start_pending_ || pending_after(0) || pending_after(1);
  // The '?' scan runs last, so it alone settles the state: "abc. " makes the 'a' a capital, yet
  // leaves times at 1 unless the next rule applies.
  state.times = pending_after(2) ? 0 : 1;
  if (rules_.sentence_ends_at_line_end && ends_with_terminator_) state.times = 0;
  // With start_pending_ set, find_start() has already raised the letter.
  if (start_pending_ || !capital || start_ != Start::found || !start_is_letter_) return std::nullopt;
  const auto value = static_cast<char>(to_upper(static_cast<unsigned char>(start_value_)));
  if (value == start_value_) return std::nullopt;
  return Capital{start_at_, value};
}

}  // namespace vorbix
