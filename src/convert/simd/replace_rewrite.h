// The fast search and replace, written once over the instruction set:
// Blocks is one set's block operations (replace_blocks.h, replace_avx2.cpp),
// which gives
//   BlockFilter(search)     the candidates of a search string:
//     candidates_64(p)      one bit for each of the 64 positions from p that
//                           may begin an occurrence; reads 63 + size bytes
//     occurs_at(p)          whether a candidate at p is an occurrence
//   Replacement(text)       put(to, size) writes the replacement, of `size`
//                           bytes, at `to`, and may write up to 32 bytes
//                           past its end
//   copy_64(to, from)       64 bytes, unaligned
//
// Everything here is a template over Blocks, so that a file compiling one
// instruction set's code in a target region (replace_avx2.cpp) shares no
// function with the others. That file includes the headers below first,
// outside its region.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "convert/replace_fast.h"
#include "convert/simd/replace_blocks.h"

namespace vorbix::simd {

// The first occurrence of `needle` (not empty) in `text` at or after `from`.
template <class Blocks>
std::size_t find_occurrence(std::string_view text, std::string_view needle, std::size_t from) {
  const typename Blocks::BlockFilter filter(needle);
  for (; from + span - 1 + needle.size() <= text.size(); from += span) {
    for (std::uint64_t c = filter.candidates_64(text.data() + from); c != 0; c &= c - 1) {
      std::size_t at = from + static_cast<std::size_t>(std::countr_zero(c));
      if (filter.occurs_at(text.data() + at)) return at;
    }
  }
  return text.find(needle, from);
}

// Writes the replaced text into `room`. The new place of a byte of the text
// is its place there plus `shift_`, which every occurrence changes by the
// difference in length (counted modulo 2^64, as a shrinking text makes it
// negative).
//
// The text is copied 64 bytes at a time while it is searched, so an
// occurrence costs no copy of the piece before it: the span holding it has
// gone out already, and is put right by writing the replacement over it
// and then the 64 bytes behind the occurrence at their new place. Blocks
// are written whole, past the end of the piece they stand for, and later
// writes put right what earlier ones wrote beyond their piece; so the room
// always keeps `slack` bytes to spare.
template <class Blocks>
class Rewrite {
 public:
  Rewrite(std::string_view text, std::string_view search, std::string_view replacement,
          ReplaceBuffer& room)
      : text_(text), search_(search), replacement_(replacement), room_(room) {
    // Nothing in the room is kept from the last text.
    if (room_.size() < text.size() + slack) room_.grow(text.size() + first_growth() + slack, 0);
  }

  std::string_view from_first_occurrence(std::size_t at) {
    std::memcpy(out(0), text_.data(), at);
    put_rest_one_by_one(stream_blocks(at));
    return {room_.data(), text_.size() + shift_};
  }

 private:
  static constexpr std::size_t slack = 128;

  // Where the byte at `at` of the text goes.
  char* out(std::size_t at) { return room_.data() + (at + shift_); }

  // The growth a new room is made for: the most a longer replacement can
  // add (an occurrence at every place), but no more than half the text,
  // beyond which the room grows on the way. Room that is never written
  // costs no memory, as it is never filled.
  std::size_t first_growth() const {
    const std::size_t n = search_.size(), r = replacement_.size();
    if (r <= n) return 0;
    const std::size_t most = text_.size() / n + 1;
    const std::size_t half = text_.size() / 2;
    return most <= half / (r - n) ? most * (r - n) : half;
  }

  // Room for the whole text once it has grown by `growth`, the bytes
  // before the place of `at` kept.
  void make_room(std::size_t growth, std::size_t at) {
    const std::size_t needed = text_.size() + shift_ + growth + slack;
    if (needed > room_.size()) room_.grow(std::max(needed, room_.size() + room_.size() / 2), at + shift_);
  }

  void put_replacement_one_by_one(std::size_t at) {
    make_room(replacement_.size(), at);
    if (!replacement_.empty()) std::memcpy(out(at), replacement_.data(), replacement_.size());
    shift_ += replacement_.size() - search_.size();
  }

  // The plain algorithm from `scan`, a piece and a replacement at a time.
  void put_rest_one_by_one(std::size_t scan) {
    for (;;) {
      std::size_t at = find_occurrence<Blocks>(text_, search_, scan);
      std::size_t end = at == std::string_view::npos ? text_.size() : at;
      if (end > scan) std::memcpy(out(scan), text_.data() + scan, end - scan);
      if (at == std::string_view::npos) return;
      put_replacement_one_by_one(at);
      scan = at + search_.size();
    }
  }

  // Spans of 64 bytes from `at`, the first occurrence, while every read
  // stays within the text. Returns where the text is left for the plain
  // algorithm. What the loop changes is kept in locals: its writes go
  // through char pointers, which could otherwise be taken to change the
  // members.
  std::size_t stream_blocks(std::size_t at) {
    const typename Blocks::BlockFilter filter(search_);
    const char* const text = text_.data();
    const std::size_t size = text_.size();
    const std::size_t n = search_.size();
    const std::size_t r = replacement_.size();
    const std::size_t step = r - n;  // what an occurrence adds to the shift
    const typename Blocks::Replacement replacement(replacement_);
    // Room is made once a span, before it, for as many occurrences as can
    // begin in it, so that an occurrence costs no test of the room.
    const std::size_t span_growth = r > n ? (span / n + 1) * step : 0;

    char* out = room_.data();
    std::size_t room_left = room_.size() - slack;
    std::size_t shift = shift_;
    std::size_t allowed = at;  // where the next occurrence may begin
    std::size_t base = at;
    // The bytes behind an occurrence are read from as far as base + 63 + n + 63.
    const std::size_t reach = 2 * span + n - 1;
    for (; base + reach <= size; base += span) {
      // The span's bytes go out as they are, from behind the last
      // occurrence when that ends inside it.
      const std::size_t from = std::max(base, allowed);
      if (size + shift + span_growth > room_left) {
        shift_ = shift;
        make_room(span_growth, from);
        out = room_.data();
        room_left = room_.size() - slack;
      }
      Blocks::copy_64(out + (from + shift), text + from);
      for (std::uint64_t c = filter.candidates_64(text + base); c != 0; c &= c - 1) {
        at = base + static_cast<std::size_t>(std::countr_zero(c));
        // A candidate is an occurrence when the search string is that short.
        if (at < allowed || (n > 3 && !filter.occurs_at(text + at))) continue;
        replacement.put(out + (at + shift), r);
        shift += step;
        allowed = at + n;
        // The bytes behind it to the end of the span at their new place,
        // over what the replacement's blocks wrote past its end.
        Blocks::copy_64(out + (allowed + shift), text + allowed);
      }
    }
    shift_ = shift;
    return std::max(base, allowed);
  }

  std::string_view text_;
  std::string_view search_;
  std::string_view replacement_;
  ReplaceBuffer& room_;
  std::size_t shift_ = 0;
};

template <class Blocks>
std::optional<std::string_view> replace_with(std::string_view text, std::string_view search,
                                             std::string_view replacement, ReplaceBuffer& room) {
  if (search.empty()) return std::nullopt;
  // Most lines hold no occurrence: they are left where they are, uncopied.
  std::size_t first = find_occurrence<Blocks>(text, search, 0);
  if (first == std::string_view::npos) return std::nullopt;
  // The search runs over the text as it was read, so inserted text is never
  // searched.
  return Rewrite<Blocks>(text, search, replacement, room).from_first_occurrence(first);
}

}  // namespace vorbix::simd
