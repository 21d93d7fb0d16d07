// Proper case through a line that comes in pieces: the bytes of
// ProperCase::convert() on the whole line, in memory that does not grow
// with the line.
//
// The line algorithm keeps an output position that, while every form has
// the length of its token, moves in step with the line: a token's form
// then depends only on its own bytes, the byte before it (an apostrophe)
// and the byte five past its first (a ZIP code after a code that is also
// a word). So the stream holds a window of the line from the output
// position: in step, that is the token being read and those five bytes,
// and the separators go out as they come. The words in step before the
// last of those go through ProperCase::convert() as one line, the fast
// path, which gives the same bytes as the words taken one by one here.
//
// A token whose stem is longer than any rule but lower case, the capital,
// "Mc" and the unit letter can take goes out as it comes, however long,
// holding back at most the one letter that may end a unit number.
//
// Only a token that carries a carriage return or line feed before its end
// can take a form shorter than itself (its stem's); the output position
// then lags the line, and the next token's separator carry searches the
// line as read from there. The window then holds the line from the output
// position until a form brings it back in step: it grows only with such
// odd input, where the rules must see that much of the line again. A long
// token whose stem keeps its own form goes out as it comes all the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "convert/noun_dictionary.h"
#include "convert/proper_case.h"
#include "convert/rules.h"

namespace vorbix {

class ProperStream {
 public:
  // `proper` gives the token rules; `noun` is its dictionary.
  ProperStream(ProperCase& proper, const NounDictionary& noun, const Rules& rules)
      : proper_(proper), noun_(noun), rules_(rules) {}

  void begin();
  // Appends to `out` the converted bytes that no later piece changes.
  void piece(const char* bytes, std::size_t length, std::string& out);
  // The rest of the line.
  void end(std::string& out);

  // How many bytes of the line are held: for the tests of the bound.
  std::size_t held() const { return original_.size(); }

 private:
  // The token being read from next_, as far as it has been scanned.
  struct Pending {
    std::size_t scanned = 0;                               // bytes of it looked at
    std::size_t stem_length = std::string_view::npos;     // up to its first line-end byte, when seen
    bool shorter_form = false;                             // its stem takes a form shorter than it
  };
  // A long token going out as it comes.
  struct LongToken {
    bool active = false;
    std::size_t length = 0;    // bytes of it taken so far
    unsigned char first = 0;   // its first byte, as converted
    bool mc = false;           // it begins with "Mc"
    bool in_stem = true;       // no line-end byte yet
    bool digits_only = true;   // the stem so far is digits: a unit letter may follow
    bool holding = false;      // `held` is a letter after digits, which a unit number ends with
    unsigned char held = 0;
  };

  void advance(std::string& out);
  void carry_separators(std::string& out);
  bool convert_run_in_step(std::string& out);
  void skip_separators();
  bool scan_token();
  bool stem_too_long_for_forms() const;
  bool keeps_its_length_after_its_stem(std::string& out);
  bool lookahead_read() const;
  void take_token(std::string& out);
  bool stream_long_token(std::string& out);
  void take_long_token_byte(unsigned char c, std::string& out);
  bool follow_unit_letter(unsigned char b, std::size_t at, std::string& out);
  void settle_unit_letter(std::string& out);
  void emit(const char* bytes, std::size_t length, std::string& out);
  void emit(unsigned char c, std::string& out) { emit(reinterpret_cast<const char*>(&c), 1, out); }
  void drop_what_is_behind();

  ProperCase& proper_;
  const NounDictionary& noun_;
  Rules rules_;
  std::uint64_t measured_generation_ = 0;
  std::size_t longest_entry_ = 0;     // of the dictionary, measured once per load
  std::size_t longest_with_form_ = 0; // no longer stem takes any form but its own

  // The window: the line as read from its first byte still needed, and the
  // same bytes as the token rules have changed them. Positions below count
  // from the window's start.
  std::string original_;
  std::string modified_;
  std::size_t output_ = 0;  // the output position
  std::size_t next_ = 0;    // where the next token is looked for
  bool lagging_ = false;    // the output position stands before the last token's end
  bool ended_ = false;      // the line's last byte is in the window
  bool after_apostrophe_ = false;  // the byte last written out is one
  Pending pending_;
  LongToken long_;
  std::string run_;  // words in step, converted as one line
};

}  // namespace vorbix
