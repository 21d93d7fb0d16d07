// Sentence case over a run in an 8-bit code page at the speed of ascii:
// the ascii reader's vector steps over the text as it is, the letters from
// 128 up told and put in case through the code page's tables where a step
// holds such a byte. It gives the bytes and the state of the character-wise
// run (sentence_characters.h), which stays the truth: a letter from 128 up
// reads there as 'x' does, any other byte from 128 up as a byte of no
// class, and that is what these steps read too. The classic rules only;
// the modern ones read letters beside the i's and the openers as well.
#pragma once

#include <cstddef>

#include "convert/encoding.h"
#include "convert/rules.h"
#include "convert/sentence.h"
#include "convert/sentence_marks.h"

namespace vorbix {

// The code page's letters from 128 up as the steps read them.
struct CodePageLetters {
  // Rows of the letters whose forms are their byte with bit 0x20 set and
  // clear (À and à): bit n of entry l for the byte 0x80 + 16 n + l. The
  // steps put those in case with the ascii letters' bit.
  alignas(16) unsigned char paired[16] = {};
  // The same for the other letters with case (Š and š, ÿ), which take
  // their forms from the tables below one at a time. A letter without
  // case (ß, ª) is in neither.
  alignas(16) unsigned char others[16] = {};
  unsigned char lower[256] = {};  // every byte's small form, a letter's or its own
  unsigned char upper[256] = {};  // and its capital
};

class CodePageSentence {
 public:
  explicit CodePageSentence(const CharacterTables& tables);
  // Whether the run may take these steps: a code page whose letters'
  // small forms are one byte from 128 up again, the classic rules, and a
  // processor with the steps.
  bool takes(const Rules& rules) const;
  // capitalise_sentence_run over the code page's letters.
  void convert_run(char* lines, std::size_t length, SentenceState& state) const;

  // For tests: whether the runs take the steps where they may (they do
  // unless told otherwise), so that the character-wise run is tried too.
  static void use_steps(bool use);

 private:
  CodePageLetters letters_;
  bool usable_ = false;
};

namespace sentence_blocks {
// The reader of the steps, with AVX2, for the letters `letters`.
Bits mark_code_page_avx2(const CodePageLetters& letters, unsigned char* bytes, std::size_t count, Carries& carries,
                         BlockMarks* marks);
}  // namespace sentence_blocks

}  // namespace vorbix
