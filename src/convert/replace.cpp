#include "convert/replace.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorbix {

namespace {

#if defined(__SSE2__)
constexpr std::size_t block = 16;

__m128i load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void store(char* p, __m128i bytes) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), bytes); }

// Where in a block of 16 positions an occurrence of the search string (not
// empty) may begin: where its first, second and last bytes all match. For a
// string of up to three bytes, the usual case, that is an occurrence, so a
// common word costs no comparisons that fail.
class BlockFilter {
 public:
  explicit BlockFilter(std::string_view needle)
      : needle_(needle),
        second_at_(needle.size() > 1 ? 1 : 0),
        last_at_(needle.size() - 1),
        first_(_mm_set1_epi8(needle.front())),
        second_(_mm_set1_epi8(needle[second_at_])),
        last_(_mm_set1_epi8(needle.back())) {}

  // Reads the 15 + needle size bytes from `p`.
  unsigned candidates(const char* p) const {
    __m128i first = _mm_cmpeq_epi8(load(p), first_);
    __m128i second = _mm_cmpeq_epi8(load(p + second_at_), second_);
    __m128i last = _mm_cmpeq_epi8(load(p + last_at_), last_);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(first, _mm_and_si128(second, last))));
  }

  // The same for the 64 positions from `p`, reading 63 + needle size bytes.
  std::uint64_t candidates_64(const char* p) const {
    std::uint64_t all = 0;
    for (unsigned part = 0; part < 4; ++part)
      all |= std::uint64_t{candidates(p + part * block)} << (part * block);
    return all;
  }

  // For a candidate at `p`: whether the bytes between its second and last match too.
  bool occurs_at(const char* p) const {
    return needle_.size() <= 3 || std::memcmp(p + 2, needle_.data() + 2, needle_.size() - 3) == 0;
  }

 private:
  std::string_view needle_;
  std::size_t second_at_, last_at_;
  __m128i first_, second_, last_;
};
#endif

// The first occurrence of `needle` (not empty) in `text` at or after `from`.
std::size_t find_occurrence(std::string_view text, std::string_view needle, std::size_t from) {
#if defined(__SSE2__)
  const BlockFilter filter(needle);
  for (; from + block - 1 + needle.size() <= text.size(); from += block) {
    for (unsigned c = filter.candidates(text.data() + from); c != 0; c &= c - 1) {
      std::size_t at = from + static_cast<std::size_t>(std::countr_zero(c));
      if (filter.occurs_at(text.data() + at)) return at;
    }
  }
#endif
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
class Rewrite {
 public:
  Rewrite(std::string_view text, std::string_view search, std::string_view replacement,
          std::string& temp)
      : text_(text), search_(search), replacement_(replacement), temp_(temp) {
    make_room(0);
  }

  std::string_view from_first_occurrence(std::size_t at) {
    std::memcpy(out(0), text_.data(), at);
    std::size_t scan = at;
#if defined(__SSE2__)
    scan = stream_blocks(at);
#endif
    put_rest_one_by_one(scan);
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
      std::size_t at = find_occurrence(text_, search_, scan);
      std::size_t end = at == std::string_view::npos ? text_.size() : at;
      if (end > scan) std::memcpy(out(scan), text_.data() + scan, end - scan);
      if (at == std::string_view::npos) return;
      put_replacement_one_by_one(at);
      scan = at + search_.size();
    }
  }

#if defined(__SSE2__)
  // 64 bytes of the text from `from` go out to `to`.
  static void copy_64(char* to, const char* from) {
    for (unsigned part = 0; part < 4; ++part) store(to + part * block, load(from + part * block));
  }

  // Blocks of 64 bytes from `at`, the first occurrence, while every read
  // stays within the text. Returns where the text is left for the plain
  // algorithm. What the loop changes is kept in locals: its writes go
  // through char pointers, which could otherwise be taken to change the
  // members.
  std::size_t stream_blocks(std::size_t at) {
    constexpr std::size_t span = 64;
    const BlockFilter filter(search_);
    const char* const text = text_.data();
    const std::size_t size = text_.size();
    const std::size_t n = search_.size();
    const std::size_t r = replacement_.size();
    // A replacement of up to 32 bytes is written as one or two blocks.
    alignas(16) char padded[2 * block] = {};
    if (r <= 2 * block && r > 0) std::memcpy(padded, replacement_.data(), r);
    const __m128i replacement_low = _mm_load_si128(reinterpret_cast<const __m128i*>(padded));
    const __m128i replacement_high = _mm_load_si128(reinterpret_cast<const __m128i*>(padded + block));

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
      copy_64(out + (from + shift), text + from);
      for (std::uint64_t c = filter.candidates_64(text + base); c != 0; c &= c - 1) {
        at = base + static_cast<std::size_t>(std::countr_zero(c));
        if (at < allowed || !filter.occurs_at(text + at)) continue;
        if (r > n && size + shift + r + slack > temp_.size()) {
          shift_ = shift;
          make_room(r);
          out = temp_.data();
        }
        char* to = out + (at + shift);
        if (r <= block) {
          store(to, replacement_low);
        } else if (r <= 2 * block) {
          store(to, replacement_low);
          store(to + block, replacement_high);
        } else {
          std::memcpy(to, replacement_.data(), r);
        }
        shift += r - n;
        allowed = at + n;
        // The bytes behind it to the end of the span at their new place,
        // over what the replacement's blocks wrote past its end.
        copy_64(out + (allowed + shift), text + allowed);
      }
    }
    shift_ = shift;
    return std::max(base, allowed);
  }
#endif

  std::string_view text_;
  std::string_view search_;
  std::string_view replacement_;
  std::string& temp_;
  std::size_t shift_ = 0;
};

}  // namespace

bool occurs(std::string_view line, std::string_view search) {
  return !search.empty() && find_occurrence(line, search, 0) != std::string_view::npos;
}

std::optional<std::string_view> replace_into(std::string_view text, std::string_view search,
                                             std::string_view replacement, std::string& temp) {
  if (search.empty()) return std::nullopt;
  // Most lines hold no occurrence: they are left where they are, uncopied.
  std::size_t first = find_occurrence(text, search, 0);
  if (first == std::string_view::npos) return std::nullopt;
  // The search runs over the text as it was read, so inserted text is never
  // searched.
  return Rewrite(text, search, replacement, temp).from_first_occurrence(first);
}

void replace(std::string& line, std::string_view search, std::string_view replacement,
             std::string& temp) {
  if (auto replaced = replace_into(line, search, replacement, temp)) line.assign(*replaced);
}

}  // namespace vorbix
