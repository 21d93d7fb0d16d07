#include "convert/proper_stream.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "convert/case_map.h"
#include "convert/proper_case_rules.h"

namespace vorbix {

namespace {

constexpr std::size_t none = std::string_view::npos;

bool is_line_end(unsigned char c) { return c == '\r' || c == '\n'; }

// The offset of the first carriage return or line feed, or `length`. A
// block at a time, so that the search costs no more than the bytes before
// what it finds, when one of the two stands far on and the other near.
std::size_t first_line_end(const char* bytes, std::size_t length) {
  constexpr std::size_t block = 4096;
  for (std::size_t at = 0; at < length; at += block) {
    std::size_t n = std::min(block, length - at);
    if (const void* feed = std::memchr(bytes + at, '\n', n))
      n = static_cast<std::size_t>(static_cast<const char*>(feed) - (bytes + at));
    if (const void* carriage_return = std::memchr(bytes + at, '\r', n))
      n = static_cast<std::size_t>(static_cast<const char*>(carriage_return) - (bytes + at));
    if (n < std::min(block, length - at)) return at + n;
  }
  return length;
}

// The bytes from a token's first that code_before_zip may read: the code,
// its blanks and a ZIP code digit.
constexpr std::size_t zip_lookahead = proper::zip_code_reach + 1;

// A whole postal code written without its blank is the longest stem that
// a rule of the program's own gives a form.
constexpr std::size_t longest_own_form = 6;

}  // namespace

void ProperStream::begin() {
  // The dictionary is loaded before the first line: measured once per load.
  if (measured_generation_ != noun_.generation()) {
    longest_entry_ = 0;
    for (const std::string& entry : noun_.entries()) longest_entry_ = std::max(longest_entry_, entry.size());
    measured_generation_ = noun_.generation();
  }
  longest_with_form_ = std::max(longest_entry_, longest_own_form);
  original_.clear();
  modified_.clear();
  output_ = next_ = 0;
  lagging_ = ended_ = after_apostrophe_ = false;
  pending_ = {};
  long_ = {};
}

void ProperStream::piece(const char* bytes, std::size_t length, std::string& out) {
  original_.append(bytes, length);
  modified_.append(bytes, length);
  advance(out);
  drop_what_is_behind();
}

void ProperStream::end(std::string& out) {
  ended_ = true;
  advance(out);
  // The rest of the line from the final output position, as the rules left
  // it: the line end that a shorter form left behind, or separators.
  if (output_ < modified_.size()) emit(modified_.data() + output_, modified_.size() - output_, out);
}

// Takes every token whose form the window decides.
void ProperStream::advance(std::string& out) {
  for (;;) {
    if (long_.active) {
      if (!stream_long_token(out)) return;
      continue;
    }
    if (lagging_) {
      skip_separators();
    } else {
      carry_separators(out);
      if (convert_run_in_step(out)) continue;
    }
    if (next_ == original_.size()) return;
    if (!scan_token()) {
      if (lagging_) return;
      if (stem_too_long_for_forms())
        long_ = LongToken{};
      else if (!keeps_its_length_after_its_stem(out))
        return;  // wait for the token's end
      long_.active = true;
      continue;
    }
    if (!lookahead_read()) return;
    take_token(out);
  }
}

// In step, the separator carry takes everything up to the next token as
// read, and the apostrophe rule sees the last of it: it goes out now.
void ProperStream::carry_separators(std::string& out) {
  const auto* line = reinterpret_cast<const unsigned char*>(original_.data());
  next_ = proper::skip_separators(line, next_, original_.size());
  if (next_ > output_) {
    emit(original_.data() + output_, next_ - output_, out);
    output_ = next_;
  }
}

// In step, the whole words before the last separator with a ZIP code's
// reach read behind it go through ProperCase::convert() as one line, when
// no line-end byte stands among them: every form then has its token's
// length, and each word's bytes come out where converting the whole line
// puts them. The line begins with an apostrophe when one went out last.
bool ProperStream::convert_run_in_step(std::string& out) {
  if (original_.size() < next_ + zip_lookahead) return false;
  const char* const line = original_.data();
  std::size_t run_end = original_.size() - zip_lookahead;
  run_end = first_line_end(line + next_, run_end - next_) + next_;
  while (run_end > next_ && !proper::is_separator[static_cast<unsigned char>(line[run_end])]) --run_end;
  if (run_end == next_) return false;

  const std::size_t apostrophe = after_apostrophe_ ? 1 : 0;
  run_.assign(apostrophe, '\'');
  run_.append(line + next_, run_end + zip_lookahead - next_);
  proper_.convert(run_);
  emit(run_.data() + apostrophe, run_end - next_, out);
  output_ = next_ = run_end;
  pending_ = {};
  return true;
}

// Lagging, the separators stay in the window: the carry may take them later.
void ProperStream::skip_separators() {
  next_ = proper::skip_separators(reinterpret_cast<const unsigned char*>(original_.data()), next_, original_.size());
}

// Looks for the end of the token at next_ from where the last look
// stopped; true when it is in the window, or the line has ended.
bool ProperStream::scan_token() {
  std::size_t at = next_ + pending_.scanned;
  for (; at < original_.size(); ++at) {
    const auto c = static_cast<unsigned char>(original_[at]);
    if (proper::is_separator[c]) break;
    if (pending_.stem_length == none && is_line_end(c)) pending_.stem_length = at - next_;
  }
  pending_.scanned = at - next_;
  return at < original_.size() || ended_;
}

// A stem longer than every dictionary entry and than a postal code takes
// only lower case, the capital, "Mc" and the unit letter, which need no
// more of it at once than one byte.
bool ProperStream::stem_too_long_for_forms() const {
  return pending_.scanned > longest_with_form_ &&
         (pending_.stem_length == none || pending_.stem_length > longest_with_form_);
}

// A long token whose stem has ended at a line-end byte: its form is
// decided, and if it keeps the token's length, what the rules made of the
// bytes so far goes out and the rest follows in lower case. A shorter
// form must wait for the token's end, and is not tried again.
bool ProperStream::keeps_its_length_after_its_stem(std::string& out) {
  if (pending_.stem_length == none || pending_.shorter_form || pending_.scanned <= longest_with_form_ ||
      !lookahead_read())
    return false;
  // mc_prefix asks only whether the token has three bytes, which it has.
  const ProperCase::Token token{next_, next_ + pending_.scanned, next_ + pending_.stem_length};
  lower_case(modified_.data() + token.start, token.end - token.start);
  const std::string_view form = proper_.form_of_token(reinterpret_cast<unsigned char*>(modified_.data()), token,
                                                      after_apostrophe_, original_, output_);
  if (form.size() < token.end - token.start) {
    pending_.shorter_form = true;
    return false;
  }
  emit(form.data(), form.size(), out);
  long_ = LongToken{};
  long_.length = pending_.scanned;
  long_.in_stem = false;
  output_ = next_ = token.end;
  return true;
}

// code_before_zip reads the byte five past the output position, which
// stands at or before the token.
bool ProperStream::lookahead_read() const { return ended_ || original_.size() >= next_ + zip_lookahead; }

// One token through the line algorithm's steps, in the window.
void ProperStream::take_token(std::string& out) {
  ProperCase::Token token{next_, next_ + pending_.scanned, next_ + pending_.scanned};
  if (pending_.stem_length != none) token.stem_end = next_ + pending_.stem_length;
  const std::string_view original(original_);
  auto* line = reinterpret_cast<unsigned char*>(modified_.data());
  lower_case(modified_.data() + token.start, token.end - token.start);

  // The separator carry. In step it has taken the separators already.
  const std::size_t found =
      output_ == token.start ? token.start
                             : original.find(original.substr(token.start, token.end - token.start), output_);
  assert(found != none && found <= token.start);  // the token's own bytes are there
  emit(original_.data() + output_, found - output_, out);
  output_ = found;

  const std::string_view form = proper_.form_of_token(line, token, after_apostrophe_, original, output_);
  emit(form.data(), form.size(), out);
  output_ += form.size();
  // The byte after the form. The window holds the separator that ended the
  // token, unless the line ended there.
  if (output_ < original_.size()) emit(original_.data() + output_, 1, out);
  ++output_;

  lagging_ = output_ < token.end;
  next_ = token.end;
  pending_ = {};
}

// Takes the long token's bytes in the window; true when it has ended.
bool ProperStream::stream_long_token(std::string& out) {
  for (; next_ < original_.size(); ++next_) {
    const auto c = static_cast<unsigned char>(original_[next_]);
    if (proper::is_separator[c]) break;
    take_long_token_byte(c, out);
  }
  output_ = next_;
  if (next_ == original_.size() && !ended_) return false;
  settle_unit_letter(out);
  // Its form had its length: the byte after it is the separator, and the
  // line goes on in step.
  if (output_ < original_.size()) emit(original_.data() + output_, 1, out);
  ++output_;
  long_.active = false;
  lagging_ = false;
  pending_ = {};
  return true;
}

// The rules that a long stem can take, a byte at a time, as the token
// rules apply them to a whole token.
void ProperStream::take_long_token_byte(unsigned char c, std::string& out) {
  const std::size_t at = long_.length++;
  unsigned char b = to_lower(c);  // lower_case_token
  if (at == 0) {
    b = to_upper(b);  // capital_first
    long_.first = b;
  }
  if (at == 1) long_.mc = long_.first == 'M' && b == 'c';
  if (at == 2 && long_.mc) b = to_upper(b);  // mc_prefix
  if (long_.in_stem && is_line_end(c)) {
    settle_unit_letter(out);
    long_.in_stem = false;
  }
  if (long_.in_stem && rules_.unit_letter && follow_unit_letter(b, at, out)) return;
  emit(b, out);
}

// unit_letter: digits and one letter. A letter after digits is held until
// the stem shows whether it is the last; true when `b` is held.
bool ProperStream::follow_unit_letter(unsigned char b, std::size_t at, std::string& out) {
  if (long_.holding) {  // more stem after the letter: no unit number
    emit(long_.held, out);
    long_.holding = false;
    long_.digits_only = false;
  }
  if (!long_.digits_only || is_digit(b)) return false;
  if (at > 0 && is_letter(b)) {
    long_.holding = true;
    long_.held = b;
    return true;
  }
  long_.digits_only = false;
  return false;
}

// The stem has ended: a letter held after digits ends a unit number.
void ProperStream::settle_unit_letter(std::string& out) {
  if (!long_.holding) return;
  emit(to_upper(long_.held), out);
  long_.holding = false;
  long_.digits_only = false;
}

void ProperStream::emit(const char* bytes, std::size_t length, std::string& out) {
  if (length == 0) return;
  out.append(bytes, length);
  after_apostrophe_ = bytes[length - 1] == '\'';
}

// The window keeps the line from the output position, or from the next
// token when that comes first; nothing before either is read again.
void ProperStream::drop_what_is_behind() {
  const std::size_t behind = std::min({output_, next_, original_.size()});
  if (behind == 0) return;
  original_.erase(0, behind);
  modified_.erase(0, behind);
  output_ -= behind;
  next_ -= behind;
}

}  // namespace vorbix
