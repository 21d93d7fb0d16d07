// Sentence case over a run of lines, 64 bytes at a time: a reader
// (sentence_readers.h) puts the blocks in sentence case a batch at a time,
// and the rare cases, mark_block's third rule and the i's that only their
// bytes tell, are then looked into one byte at a time. The classic and the modern rules each have their own
// reading, so the classic one runs as it always has.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "convert/case_map.h"
#include "convert/sentence.h"
#include "convert/sentence_marks.h"
#include "convert/sentence_readers.h"
#include "convert/sentence_rules.h"

namespace vorbix {

namespace {

using namespace sentence_blocks;

// The bits below `bit`.
Bits below(unsigned bit) { return (Bits{1} << bit) - 1; }
unsigned highest(Bits bits) { return 63u - static_cast<unsigned>(std::countl_zero(bits)); }
unsigned lowest(Bits bits) { return static_cast<unsigned>(std::countr_zero(bits)); }

// What each rule set reads with.
struct ClassicRules {
  using Carries = sentence_blocks::Carries;
  using Marks = BlockMarks;
  using Marker = sentence_blocks::Marker;
  static constexpr bool modern = false;
};
struct ModernRules {
  using Carries = ModernCarries;
  using Marks = ModernMarks;
  using Marker = ModernMarker;
  static constexpr bool modern = true;
};

// A run read block by block.
template <class R>
class SentenceBlocks {
  using Carries = typename R::Carries;
  using Marks = typename R::Marks;
  using Marker = typename R::Marker;

 public:
  // `upper`, when given, is each byte's capital (256 bytes), for a reader
  // whose letters are more than ASCII's.
  SentenceBlocks(unsigned char* run, std::size_t length, Marker mark, const unsigned char* upper = nullptr)
      : run_(run), length_(length), mark_(mark), upper_(upper) {}

  // Returns whether a sentence start is pending after the run.
  bool read_run(bool pending) {
    Carries carries;
    carries.pending = pending;
    const std::size_t tail = read_blocks_before_the_last(carries);
    return read_last_block(carries, tail);
  }

 private:
  static constexpr std::size_t batch = 64;  // blocks marked at a time, one bit each

  // Every block that has a byte behind it in the run, where it lies.
  // Returns where the rest begins.
  std::size_t read_blocks_before_the_last(Carries& carries) {
    std::size_t base = 0;
    while (base + block_size < length_) {
      const std::size_t count = std::min(batch, (length_ - 1 - base) / block_size);
      read_blocks(carries, run_ + base, base, count);
      base += count * block_size;
    }
    return base;
  }

  // The last block is read in a copy, padded with line feeds: the end of
  // the run is then where the last line ends, or the line feed that ends
  // the last line when the run's own does not. A second padded block takes
  // the state handed on, when the line after the run begins there.
  bool read_last_block(Carries& carries, std::size_t base) {
    const std::size_t rest = length_ - base;
    std::memset(tail_, '\n', sizeof tail_);
    std::memcpy(tail_, run_ + base, rest);
    tail_base_ = base;
    const std::size_t next_line = run_[length_ - 1] == '\n' ? length_ : length_ + 1;
    const Bits landings = read_blocks(carries, tail_, base, next_line >= base + block_size ? 2 : 1);
    std::memcpy(run_ + base, tail_, rest);
    return (landings >> (next_line % block_size)) & 1;
  }

  // The blocks from `bytes` on, which begin `base` bytes into the run. The
  // rare cases are looked into once the reader has done the whole batch.
  // Returns the last block's landings.
  Bits read_blocks(Carries& carries, unsigned char* bytes, std::size_t base, std::size_t count) {
    Marks marks[batch];
    for (Bits rare = mark_(bytes, count, carries, marks); rare != 0; rare &= rare - 1) {
      const std::size_t b = lowest(rare);
      for (Bits ending = marks[b].ending; ending != 0; ending &= ending - 1)
        capitalise_first_if_last(base + b * block_size, lowest(ending), marks[b].firsts);
      if constexpr (R::modern)
        for (Bits open = marks[b].word_i_checks; open != 0; open &= open - 1)
          capitalise_if_word_i(bytes + b * block_size, base + b * block_size, lowest(open));
    }
    return marks[count - 1].landings;
  }

  // The ". " or "! " pair before the target at `bit` leaves the state
  // pending if no pair of its kind follows in the line; the line's first
  // byte is then capitalised. The pair's mark is the first byte before the
  // space in front of the target.
  void capitalise_first_if_last(std::size_t base, unsigned bit, Bits firsts) {
    const std::size_t target = base + bit;
    if (pair_follows_in_line(target)) return;
    const Bits firsts_before = firsts & below(bit);
    std::size_t first = firsts_before ? base + highest(firsts_before) : first_of_line(target);
    // With the modern rules the capital goes behind the openers before a
    // letter; a first byte found in `firsts` is there already.
    if constexpr (R::modern) {
      std::size_t letter = first;
      while (letter < length_ && sentence_rules::is_opener(run_[letter])) ++letter;
      if (letter < length_ && is_letter(run_[letter])) first = letter;
    }
    if (first < length_) capitalise(first >= tail_base_ ? tail_ + (first - tail_base_) : run_ + first);
  }

  void capitalise(unsigned char* at) const { *at = upper_ ? upper_[*at] : to_upper(*at); }

  // Whether a pair of the kind that ends before `target` follows it in its
  // line. The run's own bytes are read, in lower case or not: only
  // terminators, quotes, brackets and blanks are looked at.
  bool pair_follows_in_line(std::size_t target) {
    std::size_t pair = target - 1;
    while (is_space(run_[pair]) || (R::modern && (sentence_rules::is_opener(run_[pair]) ||
                                                  sentence_rules::is_closer(run_[pair]))))
      --pair;
    const unsigned char mark = run_[pair];
    const std::size_t line_end = line_end_of(target);
    for (std::size_t at = find(target, mark, line_end); at < line_end; at = find(at + 1, mark, line_end)) {
      std::size_t blank = at + 1;
      if constexpr (R::modern)
        while (blank < length_ && sentence_rules::is_closer(run_[blank])) ++blank;
      if (blank < length_ && run_[blank] == ' ') return true;
    }
    return false;
  }

  // Where the line holding `target` ends: its line feed, or the run's end.
  // Asked for in the order of the run, so a line feed found once serves
  // every later target before it: a line of many pairs is searched once,
  // not once for each of them.
  std::size_t line_end_of(std::size_t target) {
    if (target < line_end_searched_from_ || target > line_end_) {
      line_end_ = find(target, '\n', length_);
      line_end_searched_from_ = target;
    }
    return line_end_;
  }

  // Where `byte` is first found from `from` on, before `end`; `end` if not.
  std::size_t find(std::size_t from, unsigned char byte, std::size_t end) const {
    const void* found = from < end ? std::memchr(run_ + from, byte, end - from) : nullptr;
    return found ? static_cast<std::size_t>(static_cast<const unsigned char*>(found) - run_) : end;
  }

  // The byte at `bit` of the block at `block`, `base` bytes into the run,
  // as the word I if it is an i: its line is read in the run, whose line
  // feeds end it as the line's end would, and whose letters tell the word
  // in either case.
  void capitalise_if_word_i(unsigned char* block, std::size_t base, unsigned bit) {
    const std::size_t at = base + bit;
    if (at < length_ && to_lower(block[bit]) == 'i' &&
        sentence_rules::is_word_i({reinterpret_cast<const char*>(run_), length_}, at))
      block[bit] = 'I';
  }

  // The first non-space byte of the line holding `at`. Asked for in the
  // order of the run, so the run is searched backwards for line feeds only
  // as far as the time before, and each line's first byte is found once.
  std::size_t first_of_line(std::size_t at) {
    const std::size_t end = std::min(at, length_);
    if (end > searched_to_) {
      if (const void* feed = memrchr(run_ + searched_to_, '\n', end - searched_to_)) {
        line_start_ = static_cast<std::size_t>(static_cast<const unsigned char*>(feed) - run_) + 1;
        line_first_ = SIZE_MAX;
      }
      searched_to_ = end;
    }
    if (line_first_ == SIZE_MAX) {
      line_first_ = line_start_;
      while (line_first_ < length_ && is_space(run_[line_first_]) && run_[line_first_] != '\n') ++line_first_;
    }
    return line_first_;
  }

  unsigned char* run_;
  std::size_t length_;
  Marker mark_;
  const unsigned char* upper_;
  unsigned char tail_[2 * block_size + 1];
  std::size_t tail_base_ = SIZE_MAX;  // where the run's bytes in tail_ begin
  // What first_of_line has found: how far it has looked, where the line
  // there begins, and that line's first byte when known.
  std::size_t searched_to_ = 0;
  std::size_t line_start_ = 0;
  std::size_t line_first_ = SIZE_MAX;
  // What line_end_of has found: from where it looked, and the line's end
  // there; no line feed lies between the two.
  std::size_t line_end_searched_from_ = SIZE_MAX;
  std::size_t line_end_ = 0;
};

template <class R>
void capitalise_run_with(typename R::Marker mark, char* lines, std::size_t length, SentenceState& state,
                         const unsigned char* upper = nullptr) {
  if (length == 0) return;
  SentenceBlocks<R> blocks(reinterpret_cast<unsigned char*>(lines), length, mark, upper);
  state.times = blocks.read_run(state.times == 0) ? 0 : 1;
}

// The fast path knows the classic rules and the modern ones, each as a
// whole; another mix of them goes line by line in the plain way.
bool all_modern_sentence_rules(const Rules& rules) {
  return rules.sentence_ends_at_line_end && rules.closers_after_terminator && rules.openers_before_capital &&
         rules.capital_i;
}

void capitalise_line_by_line(char* lines, std::size_t length, SentenceState& state, const Rules& rules) {
  while (length > 0) {
    const void* feed = std::memchr(lines, '\n', length);
    const std::size_t line = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - lines) + 1 : length;
    capitalise_sentences(lines, line, state, rules);
    lines += line;
    length -= line;
  }
}

}  // namespace

void capitalise_sentence_run(char* lines, std::size_t length, SentenceState& state, const Rules& rules) {
  static const Marker fastest = fastest_marker();
  static const ModernMarker fastest_modern = fastest_modern_marker();
  if (!rules.any_sentence_rule()) return capitalise_run_with<ClassicRules>(fastest, lines, length, state);
  if (all_modern_sentence_rules(rules)) return capitalise_run_with<ModernRules>(fastest_modern, lines, length, state);
  capitalise_line_by_line(lines, length, state, rules);
}

void capitalise_sentence_run(sentence_blocks::Marker mark, const unsigned char* upper, char* lines,
                             std::size_t length, SentenceState& state) {
  capitalise_run_with<ClassicRules>(mark, lines, length, state, upper);
}

bool capitalise_sentence_run(SentenceReader reader, char* lines, std::size_t length, SentenceState& state,
                             const Rules& rules) {
  const Marker mark = marker(reader);
  if (!mark) return false;
  if (!rules.any_sentence_rule())
    capitalise_run_with<ClassicRules>(mark, lines, length, state);
  else if (all_modern_sentence_rules(rules))
    capitalise_run_with<ModernRules>(modern_marker(reader), lines, length, state);
  else
    capitalise_line_by_line(lines, length, state, rules);
  return true;
}

}  // namespace vorbix
