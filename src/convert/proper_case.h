// Proper case for names and addresses.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "convert/high_letters.h"
#include "convert/noun_dictionary.h"
#include "convert/rules.h"
#include "convert/short_forms.h"
#include "convert/simd/vector_path.h"

namespace vorbix {

// Converts lines where they stand. The line algorithm is convert_step_by_step()
// (proper_case.cpp); convert() and convert_run() reach the same bytes on a
// fast path (proper_case_fast.cpp) that needs no memory that grows with the
// line. Only the step-by-step way keeps two buffers of the line's length,
// whose capacity is reused from line to line.
class ProperCase {
 public:
  explicit ProperCase(const NounDictionary& noun, const Rules& rules = Rules::classic())
      : noun_(noun), rules_(rules) {}

  // Converts one whole line (line end included) in place. The line keeps
  // its length: only the case of ASCII letters changes. A line feed inside
  // the line is an ordinary byte here, as in convert_step_by_step().
  void convert(std::string& str) { convert(str.data(), str.size()); }
  void convert(char* line, std::size_t length);

  // Converts a run of whole lines in place, each ending after its line
  // feed (the last one may have none): the same bytes as convert() on each
  // line in turn.
  void convert_run(char* lines, std::size_t length);
  // convert_run() on lines known to hold no carriage return that a line
  // feed does not follow (find_bare_carriage_return finds none), without
  // looking for one again: the same bytes.
  void convert_run_without_bare_returns(char* lines, std::size_t length);

  // convert_run() in an 8-bit code page, where `high` puts its letters
  // from 128 up in case as well, but those it lists in its fixes: false,
  // and the run left as it was, for a carriage return inside a line. Only
  // where sweeps_high_letters().
  bool convert_run_with_high_letters(char* lines, std::size_t length, proper::HighLetters& high);
  static bool sweeps_high_letters();

  // The line algorithm taken step by step, with its copy of the line and
  // its output line. The fast path comes to the same bytes without them
  // when no carriage return or line feed stands before a later separator
  // of its line, which is every line but odd ones; the tests hold it
  // against this one.
  void convert_step_by_step(char* line, std::size_t length);

  // A token of a line: its bytes up to the separator after it, and its
  // stem, those up to its first carriage return or line feed.
  struct Token {
    std::size_t start;
    std::size_t end;       // the separator after it, or the line's end
    std::size_t stem_end;  // the first line-end byte in it, or `end`
  };
  // The token rules that follow lower_case_token, on a token of `line`
  // that is already in lower case: changes its bytes where they stand, as
  // the rules do, and returns its form, which stays valid until the next
  // call. `after_apostrophe`: the byte last written out is one. `original`:
  // the line as it was read, at least to five bytes past the output
  // position `token_len` or else to the line's end, for code_before_zip.
  // The step-by-step way and a line that comes in pieces
  // (proper_stream.h) share it.
  std::string_view form_of_token(unsigned char* line, const Token& token, bool after_apostrophe,
                                 std::string_view original, std::size_t token_len);

  // Makes the fast path use the instructions of `path` from now on, for
  // every converter; false, and nothing changes, when this build or this
  // processor lacks them. By default the fast path takes the best there is.
  // Every path gives the same bytes; the tests try each.
  static bool use_vector_path(VectorPath path);
  static void use_best_vector_path();

 private:
  void refresh_short_forms();

  const NounDictionary& noun_;
  Rules rules_;
  ShortForms short_forms_;
  std::string str2_;      // the line as it came, for the separators and the look-ahead
  std::string new_line_;  // the output being built
  std::string string1_;   // the form of a code that is also a word
  std::array<char, 3> canada_zip_{};
};

}  // namespace vorbix
