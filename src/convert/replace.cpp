#include "convert/replace.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorbix {

namespace {

// Whether the bytes between the first and the last of `needle` match at `at`
// (the first and last are already known to).
bool middle_matches(const char* at, std::string_view needle) {
  const std::size_t n = needle.size();
  if (n <= 2) return true;
  if (n > 16) return std::memcmp(at + 1, needle.data() + 1, n - 2) == 0;
  for (std::size_t i = 1; i + 1 < n; ++i)
    if (at[i] != needle[i]) return false;
  return true;
}

// The occurrences of a search string (not empty) in a line, left to right,
// each beginning behind the one before.
//
// Looking for the first byte alone and comparing at every hit is slow for
// the usual case, a short common word: its first letter is common too.
// Here sixteen positions at a time are kept only when both their first and
// their last byte match, and only those are compared in full; the line is
// read once, however many occurrences it holds. The last block is moved back
// to end at the line's end, overlapping the one before, so that no position
// is left over for a slower loop.
class Occurrences {
 public:
  static constexpr std::size_t none = std::string_view::npos;

  Occurrences(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {
#if defined(__SSE2__)
    blocks_ = text.size() >= needle.size() - 1 + block;
    if (blocks_) {
      last_start_ = text.size() - needle.size();
      last_block_ = last_start_ + 1 - block;
      first_ = _mm_set1_epi8(needle.front());
      last_ = _mm_set1_epi8(needle.back());
    }
#endif
  }

  std::size_t next() {
#if defined(__SSE2__)
    if (blocks_) {
      do {
        while (candidates_ != 0) {
          std::size_t at = base_ + static_cast<std::size_t>(std::countr_zero(candidates_));
          candidates_ &= candidates_ - 1;
          if (at >= allowed_ && middle_matches(text_.data() + at, needle_)) return found(at);
        }
      } while (load_block());
      return none;
    }
#endif
    std::size_t at = text_.find(needle_, allowed_);
    return at == none ? none : found(at);
  }

 private:
  std::size_t found(std::size_t at) {
    allowed_ = at + needle_.size();
    return at;
  }

#if defined(__SSE2__)
  static constexpr std::size_t block = 16;

  bool load_block() {
    if (examined_ > last_start_) return false;
    std::size_t base = std::min(examined_, last_block_);
    const char* p = text_.data() + base;
    __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + needle_.size() - 1));
    auto matches = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(starts, first_), _mm_cmpeq_epi8(ends, last_))));
    // The overlapping last block has looked at its first positions already.
    candidates_ = matches & (~0u << (examined_ - base));
    base_ = base;
    examined_ = base + block;
    return true;
  }

  bool blocks_ = false;
  std::size_t last_start_ = 0;  // the last position an occurrence can begin at
  std::size_t last_block_ = 0;  // where the last block begins
  std::size_t examined_ = 0;    // the first position no block has looked at
  std::size_t base_ = 0;        // where the block of `candidates_` begins
  unsigned candidates_ = 0;     // positions in that block whose first and last bytes match
  __m128i first_{}, last_{};
#endif
  std::string_view text_;
  std::string_view needle_;
  std::size_t allowed_ = 0;  // where the next occurrence may begin
};

// Most pieces of a replaced line are short: they are copied as one fixed
// block of `copy_block` bytes, which compiles to a few moves instead of a
// library call. The block may write past the piece, so the room written
// into always keeps `copy_block` bytes to spare, and it reads past the piece
// only while that stays inside the source.
constexpr std::size_t copy_block = 32;

void copy_piece(char* to, const char* from, std::size_t count, const char* source_end) {
  if (count <= copy_block && static_cast<std::size_t>(source_end - from) >= copy_block)
    std::memcpy(to, from, copy_block);
  else if (count > 0)
    std::memcpy(to, from, count);
}

}  // namespace

bool occurs(std::string_view line, std::string_view search) {
  return !search.empty() && Occurrences(line, search).next() != Occurrences::none;
}

bool replace_into(std::string_view text, std::string_view search, std::string_view replacement,
                  std::string& temp) {
  if (search.empty()) return false;
  // The search runs over the line as it was read, so inserted text is never
  // searched.
  Occurrences occurrences(text, search);
  std::size_t at = occurrences.next();
  // Most lines hold no occurrence: they are left where they are, uncopied.
  if (at == Occurrences::none) return false;

  // The new line is written straight into `temp`, whose size serves as the
  // room written into: growing it geometrically keeps a line that keeps
  // growing linear, and it is cut to the new line's length at the end.
  char* out = temp.data();
  char* room_end = out + temp.size();
  std::size_t scan = 0;  // the first byte of the line not yet handed on
  auto make_room = [&](std::size_t needed) {
    needed += copy_block;
    if (needed <= static_cast<std::size_t>(room_end - out)) return;
    auto length = static_cast<std::size_t>(out - temp.data());
    temp.resize(std::max(length + needed + (text.size() - scan), temp.size() + temp.size() / 2));
    out = temp.data() + length;
    room_end = temp.data() + temp.size();
  };

  // A short replacement is copied from a block-sized copy of itself.
  char padded[copy_block] = {};
  const bool short_replacement = replacement.size() <= copy_block;
  if (short_replacement && !replacement.empty()) std::memcpy(padded, replacement.data(), replacement.size());
  const char* replacement_from = short_replacement ? padded : replacement.data();
  const char* replacement_end = short_replacement ? padded + copy_block : replacement.data() + replacement.size();

  const char* const line_end = text.data() + text.size();
  do {
    std::size_t before = at - scan;
    make_room(before + replacement.size());
    copy_piece(out, text.data() + scan, before, line_end);
    out += before;
    copy_piece(out, replacement_from, replacement.size(), replacement_end);
    out += replacement.size();
    scan = at + search.size();
    at = occurrences.next();
  } while (at != Occurrences::none);
  std::size_t rest = text.size() - scan;
  make_room(rest);
  copy_piece(out, text.data() + scan, rest, line_end);
  out += rest;

  temp.resize(static_cast<std::size_t>(out - temp.data()));
  return true;
}

void replace(std::string& line, std::string_view search, std::string_view replacement,
             std::string& temp) {
  if (replace_into(line, search, replacement, temp)) line.swap(temp);
}

}  // namespace vorbix
