#include "convert/code_page_sentence.h"

#include <atomic>

#include "convert/case_map.h"
#include "convert/sentence_readers.h"

namespace vorbix {

namespace {

std::atomic<bool> steps_wanted{true};

#if defined(VORBIX_SENTENCE_VECTORS)
// The letters of the run being read, for the reader, which the run calls
// with the blocks alone.
thread_local const CodePageLetters* run_letters = nullptr;

sentence_blocks::Bits mark_run_letters(unsigned char* bytes, std::size_t count, sentence_blocks::Carries& carries,
                                       sentence_blocks::BlockMarks* marks) {
  return sentence_blocks::mark_code_page_avx2(*run_letters, bytes, count, carries, marks);
}
#endif

}  // namespace

void CodePageSentence::use_steps(bool use) { steps_wanted = use; }

CodePageSentence::CodePageSentence(const CharacterTables& t) {
  if (t.utf8 || t.size < 256) return;
  bool fits = true;
  for (unsigned b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    if (b < 0x80) {
      // As ascii has them: the steps read the ASCII letters as ascii does.
      letters_.lower[b] = to_lower(byte);
      letters_.upper[b] = to_upper(byte);
      fits = fits && t.lower[b] == to_lower(byte) && t.upper[b] == to_upper(byte);
      continue;
    }
    if (!t.letter[b]) {
      letters_.lower[b] = letters_.upper[b] = byte;
      continue;
    }
    const Unit lower = t.lower[b], upper = t.upper[b];
    // A letter's small form is small and from 128 up, and its capital that
    // of its small form: the steps put the small form in capitals. The
    // capital may be ASCII (cp850's dotless i has I).
    fits = fits && lower >= 0x80 && lower < 0x100 && upper < 0x100 && t.lower[lower] == lower &&
           t.upper[lower] == upper;
    letters_.lower[b] = static_cast<unsigned char>(lower);
    letters_.upper[b] = static_cast<unsigned char>(upper);
    const auto row = static_cast<unsigned char>(1u << ((b >> 4) - 8));
    // A letter without case (cp1252's modifier circumflex, the ordinals)
    // is its own small form and capital: the store leaves it as it is, and
    // it is in no row, so that no block fixes it one byte at a time.
    if (lower == (b | 0x20u) && upper == (b & ~0x20u))
      letters_.paired[b & 0x0F] |= row;
    else if (lower != b || upper != b)
      letters_.others[b & 0x0F] |= row;
  }
#if defined(VORBIX_SENTENCE_VECTORS)
  usable_ = fits && sentence_blocks::marker(SentenceReader::avx2) != nullptr;
#else
  (void)fits;
#endif
}

bool CodePageSentence::takes(const Rules& rules) const {
  return usable_ && !rules.any_sentence_rule() && steps_wanted.load(std::memory_order_relaxed);
}

void CodePageSentence::convert_run(char* lines, std::size_t length, SentenceState& state) const {
#if defined(VORBIX_SENTENCE_VECTORS)
  run_letters = &letters_;
  capitalise_sentence_run(mark_run_letters, letters_.upper, lines, length, state);
#else
  (void)lines;
  (void)length;
  (void)state;
#endif
}

}  // namespace vorbix
