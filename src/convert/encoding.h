// The encoding of the text, chosen for the whole run: which bytes make a
// character, which characters are letters, and how they change case.
//
// `ascii` is the default and the program as it always was: only A to Z
// change, and bytes 128 to 255 belong to no class. Every other encoding
// agrees with it on the ASCII characters, so text of pure ASCII converts to
// the same bytes in every encoding, on the same fast paths.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorbix {

// One character of the text as the character-wise rules see it. In UTF-8
// it is the code point; a byte that begins no well-formed sequence is
// not_a_character + the byte, of no class and written back as it was. In
// a code page it is the byte itself.
using Unit = char32_t;
constexpr Unit not_a_character = 0x110000;

// The tables behind a character set's classes and mappings, for the loops
// that take characters one by one without a call for each: every unit
// below `size` has its entry; the others ask the set.
struct CharacterTables {
  Unit size = 0;
  const bool* letter = nullptr;
  const Unit* lower = nullptr;
  const Unit* upper = nullptr;
  const Unit* title = nullptr;
  const Unit* fold = nullptr;
  bool utf8 = false;  // else a character is one byte, the unit that byte
};

// The characters of one encoding, their classes and case mappings, all
// taken from tables made once when the encoding is chosen. A mapping never
// changes the length of a character's encoded form: a character whose
// case partner is written with other bytes keeps its form.
class CharacterSet {
 public:
  virtual ~CharacterSet() = default;

  struct Decoded {
    Unit unit;
    std::size_t length;  // bytes, at least 1
  };
  // The character that begins at `bytes`; `left` (at least 1) bytes remain.
  virtual Decoded decode(const unsigned char* bytes, std::size_t left) const = 0;
  // Writes `unit`, whose encoded form has the length the decoding gave.
  virtual void encode(Unit unit, unsigned char* out) const = 0;
  // The length of `unit`'s encoded form.
  virtual std::size_t length_of(Unit) const { return 1; }

  virtual bool is_letter(Unit) const = 0;
  // The apostrophe `'` and, in UTF-8, the typographic one (U+2019).
  virtual bool is_apostrophe(Unit u) const { return u == '\''; }
  virtual Unit lower(Unit) const = 0;
  virtual Unit upper(Unit) const = 0;
  // The form of a word's first letter: the upper case but for the few
  // letters with a title case of their own (ǆ gives ǅ).
  virtual Unit title(Unit) const = 0;
  // Simple case folding, for comparing words across letter case.
  virtual Unit fold(Unit) const = 0;

  // The character at `bytes` (`left` bytes remain, at least 1) in its lower
  // or upper case, in place; gives its length.
  virtual std::size_t change_case(unsigned char* bytes, std::size_t left, bool to_upper_case) const;

  // Lower and upper case of whole blocks, in place. A block never ends
  // inside a character unless the text ends there.
  virtual void lower_case(char* bytes, std::size_t length) const = 0;
  virtual void upper_case(char* bytes, std::size_t length) const = 0;
  // The tables that the mappings above read.
  virtual CharacterTables tables() const = 0;

  // How many of the last bytes of `bytes` begin a character that the bytes
  // after them may complete (at most 3; 0 in a code page).
  virtual std::size_t unfinished_tail(const char*, std::size_t) const { return 0; }
};

class Encoding {
 public:
  Encoding() = default;  // ascii
  // A name or one of its aliases, in any letter case; nullopt if unknown.
  static std::optional<Encoding> named(std::string_view name);
  // The names, for a usage message: "ascii, utf-8, ...".
  static std::string_view names();

  const std::string& name() const { return name_; }
  bool is_ascii() const { return characters_ == nullptr; }
  // Only for encodings other than ascii.
  const CharacterSet& characters() const { return *characters_; }

 private:
  std::string name_ = "ascii";
  std::shared_ptr<const CharacterSet> characters_;
};

// Whether `bytes` holds a byte from 128 to 255: text without one is ASCII,
// the same characters in every encoding.
bool holds_non_ascii(const char* bytes, std::size_t length);
// The length of the prefix of `bytes` without such a byte.
std::size_t ascii_prefix(const char* bytes, std::size_t length);

}  // namespace vorbix
