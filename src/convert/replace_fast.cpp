#include "convert/replace_fast.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "convert/simd/replace_blocks.h"

namespace vorbix {

namespace {

using simd::block;
using simd::span;

// The first occurrence of `needle` (not empty) in `text` at or after `from`.
template <class Blocks>
std::size_t find_occurrence(std::string_view text, std::string_view needle, std::size_t from) {
  const typename Blocks::BlockFilter filter(needle);
  for (; from + block - 1 + needle.size() <= text.size(); from += block) {
    for (unsigned c = filter.candidates(text.data() + from); c != 0; c &= c - 1) {
      std::size_t at = from + static_cast<std::size_t>(std::countr_zero(c));
      if (filter.occurs_at(text.data() + at)) return at;
    }
  }
  return text.find(needle, from);
}

// Writes the replaced text into `temp`. The new place of a byte of the text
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
          std::string& temp)
      : text_(text), search_(search), replacement_(replacement), temp_(temp) {
    make_room(0);
  }

  std::string_view from_first_occurrence(std::size_t at) {
    std::memcpy(out(0), text_.data(), at);
    put_rest_one_by_one(stream_blocks(at));
    return {temp_.data(), text_.size() + shift_};
  }

 private:
  static constexpr std::size_t slack = 128;

  // Where the byte at `at` of the text goes.
  char* out(std::size_t at) { return temp_.data() + (at + shift_); }

  // Room for the whole text, once `growth` more bytes have gone in.
  void make_room(std::size_t growth) {
    std::size_t needed = text_.size() + shift_ + growth + slack;
    if (needed > temp_.size()) temp_.resize(std::max(needed, temp_.size() + temp_.size() / 2));
  }

  void put_replacement_one_by_one(std::size_t at) {
    make_room(replacement_.size());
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
    const typename Blocks::Replacement replacement(replacement_);

    char* out = temp_.data();
    std::size_t shift = shift_;
    std::size_t allowed = at;  // where the next occurrence may begin
    std::size_t base = at;
    // The bytes behind an occurrence are read from as far as base + 63 + n + 63.
    const std::size_t reach = 2 * span + n - 1;
    for (; base + reach <= size; base += span) {
      // The span's bytes go out as they are, from behind the last
      // occurrence when that ends inside it.
      const std::size_t from = std::max(base, allowed);
      Blocks::copy_64(out + (from + shift), text + from);
      for (std::uint64_t c = filter.candidates_64(text + base); c != 0; c &= c - 1) {
        at = base + static_cast<std::size_t>(std::countr_zero(c));
        if (at < allowed || !filter.occurs_at(text + at)) continue;
        if (r > n && size + shift + r + slack > temp_.size()) {
          shift_ = shift;
          make_room(r);
          out = temp_.data();
        }
        replacement.put(out + (at + shift));
        shift += r - n;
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
  std::string& temp_;
  std::size_t shift_ = 0;
};

template <class Blocks>
std::optional<std::string_view> replace_with(std::string_view text, std::string_view search,
                                             std::string_view replacement, std::string& temp) {
  if (search.empty()) return std::nullopt;
  // Most lines hold no occurrence: they are left where they are, uncopied.
  std::size_t first = find_occurrence<Blocks>(text, search, 0);
  if (first == std::string_view::npos) return std::nullopt;
  // The search runs over the text as it was read, so inserted text is never
  // searched.
  return Rewrite<Blocks>(text, search, replacement, temp).from_first_occurrence(first);
}

#if defined(__SSE2__) && !defined(VORBIX_NO_VECTORS)
using Fastest = simd::Sse2;
#else
using Fastest = simd::Portable;
#endif

}  // namespace

std::optional<std::string_view> replace_into(std::string_view text, std::string_view search,
                                             std::string_view replacement, std::string& temp) {
  return replace_with<Fastest>(text, search, replacement, temp);
}

bool replace_into(ReplacePath path, std::string_view text, std::string_view search,
                  std::string_view replacement, std::string& temp,
                  std::optional<std::string_view>& replaced) {
  switch (path) {
    case ReplacePath::portable:
      replaced = replace_with<simd::Portable>(text, search, replacement, temp);
      return true;
#if defined(__SSE2__) && !defined(VORBIX_NO_VECTORS)
    case ReplacePath::sse2:
      replaced = replace_with<simd::Sse2>(text, search, replacement, temp);
      return true;
#endif
    default:
      return false;
  }
}

}  // namespace vorbix
