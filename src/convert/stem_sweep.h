// The sweep of the proper-case fast path over a range of text, 64 bytes at
// a time. With no carriage return or line feed before a later separator
// of its line, every form has the length of its token, and the output is
// the line with every stem replaced by its form and all else in lower case;
// stems, then, are the runs of bytes that are neither separators nor
// line-end bytes. So the sweep takes four blocks at a time through these
// steps, a chunk apart:
//   load_and_mark     the blocks in lower case (lower_case_token for every
//                     token at once) and the bit marks of what they hold;
//   apply_case_rules  capital_first, mc_prefix, postal_fragment and
//                     single_letter_after_apostrophe for every stem at
//                     once, as bits of bytes to flip, which look two bytes
//                     into the chunk after; then the blocks stored to the text;
//   look_up_stems     dictionary_form, region_code and code_before_zip for
//                     the stems that end in the blocks, read from blocks
//                     kept since well before.
// The lookups compare without regard to case, so they may look at a stem
// before its case is set; and a form they give covers the whole stem.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "convert/case_map.h"
#include "convert/high_letters.h"
#include "convert/noun_dictionary.h"
#include "convert/rules.h"
#include "convert/short_forms.h"
#include "convert/simd/block_marks.h"
#include "convert/simd/byte_classes.h"
#include "convert/stem_marks.h"

namespace vorbix::proper {

// A stem of more than eight bytes: no region code nor postal fragment is
// this long, so only the dictionary is left. Kept out of the sweep, where
// most stems are short.
void convert_long_stem(const NounDictionary& noun, unsigned char* text, std::size_t start, std::size_t length,
                       std::size_t bound);

// Sweeps the stems of [0, length) of `text`; the bytes up to `bound` may
// be read and written. When `feeds_end_lines` the range holds whole lines,
// and no carriage return but before a line feed; otherwise it holds neither.
//
// The object holds what the steps share and carry from chunk to chunk, all
// of which the compiler keeps in registers. The blocks kept are a local of
// the caller, handed to each step: held here, or by a reference here,
// their address would take a register of its own.
//
// With `shape_rules`, the stem-shape rules that the modern rules add
// (unit_letter, postal_code_without_blank) join the case rules, each as
// `rules` switches it.
//
// With `High` HighLetters (on AVX2 only), the letters from 128 up of a code
// page are put in case too, as high_letters.h tells; NoHighLetters leaves
// every such byte as it is.
template <bool feeds_end_lines, typename Blocks, bool at_home, bool shape_rules, typename High = NoHighLetters>
class StemSweep {
  static constexpr bool with_high = std::is_same_v<High, HighLetters>;

 public:
  [[gnu::always_inline]] StemSweep(const NounDictionary& noun, const ShortForms& short_forms, const Rules& rules,
                                   unsigned char* text, std::size_t length, std::size_t bound,
                                   High* high = nullptr)
      : noun_(noun), short_forms_(short_forms), forms_(short_forms.reader()), text_(text), length_(length),
        bound_(bound), last_(length / simd::block), shapes_(ShapeRules::of(rules)),
        letters_only_(short_forms.form_firsts().only_letters_begin ? ~std::uint64_t{0} : 0),
        whole_windows_end_(bound >= 8 ? bound - 7 : 0) {
    if constexpr (with_high) high_ = high;
  }

  // Blocks 0 to last hold the range; last + 1 is kept as well, for the
  // eight bytes read from a stem that ends near the range's end, and
  // last + 2 is marked for the rules of last + 1.
  [[gnu::always_inline]] void run(KeptState& kept) {
    const std::size_t last_chunk = last_ / chunk_blocks;
    marks(kept, kept_blocks - 1) = simd::Marks::before_the_range();
    load_and_mark(kept, 0);
    for (std::size_t chunk = 0; chunk <= last_chunk + 1; ++chunk) {
      if ((chunk + 1) * chunk_blocks <= last_ + 2) load_and_mark(kept, chunk + 1);
      if (chunk * chunk_blocks <= last_ + 1) apply_case_rules(kept, chunk);
      if (chunk >= 1) look_up_stems(kept, chunk - 1);
    }
  }

 private:
  [[gnu::always_inline]] static simd::Marks& marks(KeptState& kept, std::size_t k) {
    return kept.marks[k % kept_blocks];
  }

  [[gnu::always_inline]] void load_and_mark(KeptState& kept, std::size_t chunk) {
    const std::size_t first = chunk * chunk_blocks;
    // The blocks wholly in the range, then those partly or wholly past it.
    const std::size_t whole = last_ > first ? std::min(chunk_blocks, last_ - first) : 0;
    if constexpr (with_high) high_others_in_chunk_[chunk % 2] = 0;
    lower_and_mark(chunk, 0, text_ + first * simd::block, kept.lowered.slot(first), &marks(kept, first), whole);
    for (std::size_t k = first + whole; k < first + chunk_blocks && k <= last_ + 2; ++k)
      load_and_mark_edge(kept, chunk, k);
    kept.lowered.kept();
  }

  // A block partly or wholly past the range. Those bytes are read for the
  // look-ahead of code_before_zip only: as blanks past `bound`, and all as
  // breaks.
  [[gnu::always_inline]] void load_and_mark_edge(KeptState& kept, std::size_t chunk, std::size_t k) {
    const std::size_t from = k * simd::block;
    std::array<unsigned char, simd::block> padded;
    padded.fill(' ');
    const std::size_t present = from < bound_ ? std::min(simd::block, bound_ - from) : 0;
    if (present > 0) std::memcpy(padded.data(), text_ + from, present);
    simd::Marks& now = marks(kept, k);
    lower_and_mark(chunk, k % chunk_blocks, padded.data(), kept.lowered.slot(k), &now, 1);
    const std::uint64_t past = from < length_ ? ~std::uint64_t{0} << (length_ - from) : ~std::uint64_t{0};
    now.breaks |= past;
    now.letters &= ~past;
    now.digits &= ~past;
    now.m &= ~past;
    now.c &= ~past;
    if constexpr (with_high) now.any_letters &= ~past;
  }

  // The blocks in lower case with their marks, and with the letters from
  // 128 up where the sweep takes them: then the blocks, `offset` on in
  // the chunk, that hold any of the other letters, so that only the few
  // that do have their marks of them read.
  [[gnu::always_inline]] void lower_and_mark(std::size_t chunk, [[maybe_unused]] std::size_t offset,
                                             const unsigned char* bytes, unsigned char* lowered, simd::Marks* marks,
                                             std::size_t count) {
    if constexpr (with_high)
      high_others_in_chunk_[chunk % 2] |=
          Blocks::lower_and_mark_high(bytes, lowered, marks, count, short_forms_.form_firsts(), *high_->rows)
          << offset;
    else
      Blocks::lower_and_mark(bytes, lowered, marks, count, short_forms_.form_firsts());
  }

  [[gnu::always_inline]] void apply_case_rules(KeptState& kept, std::size_t chunk) {
    const std::size_t first = chunk * chunk_blocks;
    const std::size_t count = std::min(chunk_blocks, last_ + 2 - first);
    std::array<std::uint64_t, chunk_blocks> flips;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t k = first + i;
      mark_stem_bounds(marks(kept, k), marks(kept, k + kept_blocks - 1));
      kept.breaks.keep(k, marks(kept, k).breaks);
      flips[i] = case_flips<Letters>(marks(kept, k + kept_blocks - 1), marks(kept, k), marks(kept, k + 1), carry_);
      marks(kept, k).looked_up = stems_to_look_up<tells_pairs>(marks(kept, k), marks(kept, k + 1), letters_only_);
      if constexpr (shape_rules)
        flips[i] |= shape_flips<Letters>(marks(kept, k), marks(kept, k + 1), shapes_, shape_carry_);
    }
    if constexpr (with_high) {
      for (std::uint64_t with_others = high_others_in_chunk_[chunk % 2]; with_others != 0;
           with_others &= with_others - 1) {
        const auto i = static_cast<std::size_t>(std::countr_zero(with_others));
        take_high_letters(first + i, marks(kept, first + i), flips[i]);
      }
    }
    // The blocks wholly within the text are stored there as they are
    // flipped; the one that the text's end cuts, after.
    const std::size_t whole_in_text = std::min(count, bound_ / simd::block > first ? bound_ / simd::block - first : 0);
    Blocks::flip_case(kept.lowered.slot(first), flips.data(), kept.converted.slot(first), count,
                      whole_in_text > 0 ? text_ + first * simd::block : text_, whole_in_text);
    kept.converted.kept();
    if (whole_in_text < count) [[unlikely]]
      store_cut_block(kept, first + whole_in_text);
  }

  // The letters of every kind, for the rules that take them all: capital
  // first, Mc and the unit letter.
  struct AnyLetters {
    [[gnu::always_inline]] static std::uint64_t of(const simd::Marks& marks) {
      return marks.any_letters;
    }
  };

  // The letters from 128 up of block `k`, one that holds some of the
  // others: the paired ones, in lower case in the block, are flipped with
  // the ASCII letters (`flips`, where the rules for letters of any kind
  // have set their bits); the others are left for after the sweep, with
  // the bits of the capitals. No ASCII rule flips a byte from 128 up
  // besides: the others' bits are taken off.
  [[gnu::always_inline]] void take_high_letters(std::size_t k, const simd::Marks& now, std::uint64_t& flips) {
    HighLetters& high = *high_;
    high.fixes[high.fix_count++] = {k, now.high_others, flips};
    flips &= ~now.high_others;
  }

  [[gnu::noinline]] void store_cut_block(KeptState& kept, std::size_t k) {
    const std::size_t from = k * simd::block;
    if (from < bound_) std::memcpy(text_ + from, kept.converted.slot(k), bound_ - from);
  }

  // Each stem that may have a form is taken at its start, its length read
  // from the breaks that follow: one walk over those stems rather than two
  // in step over all the starts and the ends. The starts of the chunk's
  // blocks are gathered first, so that the walk over them is one loop for
  // the chunk: a loop for each block would end at a count that no branch
  // foretells. A stem that reaches 64 bytes or more past its start is
  // looked up where it ends, as its last block is then stored; the stems
  // after it write nothing of its bytes, so its lookup may wait for the
  // chunk's end.
  [[gnu::always_inline]] void look_up_stems(KeptState& kept, std::size_t chunk) {
    const std::size_t first = chunk * chunk_blocks;
    const std::size_t end_block = std::min(first + chunk_blocks, last_ + 1);
    const std::size_t count = gather_starts(kept, first, end_block);
    const std::size_t chunk_base = first * simd::block;
    // The chunks but the last few write eight bytes from every start.
    if (chunk_base + chunk_blocks * simd::block <= whole_windows_end_) [[likely]]
      look_up_starts<false>(kept, count, chunk_base);
    else
      look_up_starts<true>(kept, count, chunk_base);
    if (open_) [[unlikely]]
      close_open_stem(kept, end_block - 1);
  }

  // The stems of the `count` starts gathered, from `chunk_base` on; with
  // `near_bound`, some may have fewer than eight bytes before `bound`.
  template <bool near_bound>
  [[gnu::always_inline]] void look_up_starts(KeptState& kept, std::size_t count, std::size_t chunk_base) {
    // In locals, as a write to the text might otherwise change them for
    // all the compiler knows.
    const ShortForms::Reader forms = forms_;
    unsigned char* const text = text_;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t start = chunk_base + kept.starts[i];
      const std::size_t stem_length = kept.breaks.stem_length<bit_instructions>(start);
      if (stem_length > 8) [[unlikely]] {
        look_up_long_or_open(kept, start);
        continue;
      }
      look_up<near_bound>(kept, forms, text, start, stem_length);
    }
  }

  // The starts looked up in blocks [first, end_block), as offsets from the
  // first block's start, to starts_; their count. The first few of a block
  // are written whatever their number, past the block's last too, so that
  // only a block with more than they needs a loop.
  [[gnu::always_inline]] std::size_t gather_starts(KeptState& kept, std::size_t first, std::size_t end_block) {
    std::size_t count = 0;
    for (std::size_t k = first; k < end_block; ++k) {
      std::uint64_t starts = marks(kept, k).looked_up;
      const std::size_t n = static_cast<std::size_t>(std::popcount(starts));
      const auto base = static_cast<std::uint16_t>((k - first) * simd::block);
      for (std::size_t i = 0; i < starts_written_always; ++i) {
        // A position past the last start is never read.
        kept.starts[count + i] = static_cast<std::uint16_t>(base + lowest_bit<bit_instructions>(starts));
        starts &= starts - 1;
      }
      if (n > starts_written_always) [[unlikely]] {
        for (std::size_t i = count + starts_written_always; starts != 0; ++i, starts &= starts - 1)
          kept.starts[i] = static_cast<std::uint16_t>(base + std::countr_zero(starts));
      }
      count += n;
    }
    return count;
  }

  // The stem open since open_start_ ends in a block from open_scan_ to
  // `last_block`, if any: then its lookup.
  [[gnu::noinline]] void close_open_stem(KeptState& kept, std::size_t last_block) {
    for (; open_scan_ <= last_block; ++open_scan_) {
      // Every byte from the stem's start to its first break is the stem's.
      const std::uint64_t ends = marks(kept, open_scan_).breaks;
      if (ends == 0) continue;  // a stem longer than the block
      look_up_long(open_start_, open_scan_ * simd::block + static_cast<unsigned>(std::countr_zero(ends)) - open_start_);
      open_ = false;
      return;
    }
  }

  // A stem of more than eight bytes from `start`.
  [[gnu::noinline]] void look_up_long_or_open(KeptState& kept, std::size_t start) {
    const std::size_t k = start / simd::block;
    const unsigned at = static_cast<unsigned>(start % simd::block);
    const std::size_t stem_length =
        static_cast<unsigned>(std::countr_zero(bits_from(marks(kept, k).breaks, marks(kept, k + 1).breaks, at)));
    if (stem_length == simd::block) {
      // No end in the 64 bytes from the start: the stem's end, and its
      // lookup, come in a later block. One open before ends before this start.
      if (open_) close_open_stem(kept, k);
      open_ = true;
      open_start_ = start;
      open_scan_ = k + 1;
      return;
    }
    look_up_long(start, stem_length);
  }

  // The bits of `low` from `at` (0 to 63) on, and then those of `high`.
  [[gnu::always_inline]] static std::uint64_t bits_from(std::uint64_t low, std::uint64_t high, unsigned at) {
    return low >> at | (high << 1) << (63 - at);
  }

  // A stem of one to eight bytes.
  template <bool near_bound>
  [[gnu::always_inline]] void look_up(KeptState& kept, const ShortForms::Reader& forms, unsigned char* text,
                                      std::size_t start, std::size_t stem_length) {
    const std::uint64_t window = kept.lowered.window(start);
    const std::uint64_t stem_bytes = simd::first_bytes_mask[stem_length];
    // Whether a stem is found is hard to guess: the slot is looked at and
    // the stem written either way.
    std::size_t at;
    const bool found = forms.find<at_home>(ShortForms::key_by_mask(window, stem_bytes), at);
    write_form<near_bound>(kept, forms, text, start, stem_bytes, found, at);
  }

  // The stem written with its form if `found`, else as it stands: whether
  // a word is found is anybody's guess, and a branch on it would often go
  // wrong. The eight bytes from the stem's start are written whole, the
  // bytes past the stem as the case rules left them; the stems after it,
  // looked up later, write theirs over them.
  template <bool near_bound>
  [[gnu::always_inline]] void write_form(KeptState& kept, const ShortForms::Reader& forms, unsigned char* text,
                                         std::size_t start, std::uint64_t stem_bytes, bool found, std::size_t at) {
    std::uint64_t form = forms.form(at);
    // The slot looked at holds a code that is also a word: rare, found or
    // not. Only a found form is written, and a found form has the stem's
    // length, so a stem of another length changes what is not written.
    if (ShortForms::is_code_and_word(form, stem_bytes)) [[unlikely]] {
      if (!zip_code_follows<feeds_end_lines>(kept.lowered.window(start)))
        form ^= std::uint64_t{is_upper(static_cast<unsigned char>(form >> 8))} << 13;
    }
    // The form's bytes, none when not found: chosen by a mask, as the
    // compiler would branch on `found` for a choice of two words.
    const std::uint64_t form_bytes = stem_bytes & (std::uint64_t{0} - found);
    const std::uint64_t bytes = (kept.converted.window(start) & ~form_bytes) | (form & form_bytes);
    if (!near_bound || start < whole_windows_end_) [[likely]]
      std::memcpy(text + start, &bytes, 8);
    else
      store_first_bytes(text + start, bytes, bound_ - start);
  }

  [[gnu::always_inline]] void look_up_long(std::size_t start, std::size_t stem_length) {
    if (!short_forms_.may_have_long(stem_length)) return;
    convert_long_stem(noun_, text_, start, stem_length, bound_);
  }

  using Letters = std::conditional_t<with_high, AnyLetters, AsciiLetters>;
  static constexpr bool tells_pairs = requires { requires Blocks::tells_pairs; };
  static constexpr bool bit_instructions = requires { requires Blocks::bit_instructions; };

  const NounDictionary& noun_;
  const ShortForms& short_forms_;
  const ShortForms::Reader forms_;
  unsigned char* const text_;
  const std::size_t length_;
  const std::size_t bound_;
  const std::size_t last_;
  CaseCarry carry_;
  const ShapeRules shapes_;
  const std::uint64_t letters_only_;  // all bits when only small letters begin forms
  const std::size_t whole_windows_end_;  // the starts before it have eight bytes before `bound`
  ShapeCarry shape_carry_;
  std::size_t found_count_ = 0;
  bool open_ = false;  // a stem has begun in a block before
  std::size_t open_start_ = 0;
  std::size_t open_scan_ = 0;  // the next block that may hold its end
  [[no_unique_address]] std::conditional_t<with_high, HighLetters*, NoHighLetters> high_{};
  // The blocks of a chunk, the one marked last or the one before, that
  // hold a letter of high_others, a bit each.
  static_assert(chunk_blocks <= 64);
  [[no_unique_address]] std::conditional_t<with_high, std::array<std::uint64_t, 2>, NoHighLetters>
      high_others_in_chunk_{};
};

}  // namespace vorbix::proper
