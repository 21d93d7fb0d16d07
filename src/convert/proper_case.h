// Proper case for names and addresses.
#pragma once

#include <array>
#include <cstddef>
#include <string>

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

  // The line algorithm taken step by step, with its copy of the line and
  // its output line. The fast path comes to the same bytes without them
  // when no carriage return or line feed stands before a later separator
  // of its line, which is every line but odd ones; the tests hold it
  // against this one.
  void convert_step_by_step(char* line, std::size_t length);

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
