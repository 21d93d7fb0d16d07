// Search and replace over a text of many lines at once, the same bytes as
// the plain algorithm of replace.h, a block of the text at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace vorbix {

// The room replace_into writes into, kept by the caller so that it is
// reused from call to call: it only ever grows. It is never filled with
// zeros first, as every byte of a result is written before it is read, and
// room that is never written then costs no memory.
class ReplaceBuffer {
 public:
  char* data() { return bytes_.get(); }
  std::size_t size() const { return size_; }
  // At least `size` bytes, the first `kept` of those held so far kept.
  void grow(std::size_t size, std::size_t kept);

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
};

// Replaces every occurrence of `search` in `text` as replace() does. The new
// text is written into `room`; the result is a view of its first bytes,
// valid until `room` is next used. Nothing, and `room` left alone, when
// `search` does not occur (or is empty): the text then stays as it is.
std::optional<std::string_view> replace_into(std::string_view text, std::string_view search,
                                             std::string_view replacement, ReplaceBuffer& room);

// The instruction sets the text can be searched and copied with, which
// differ only in speed: the fastest this build and this processor have is
// used. For tests, each can be asked for by name; false, and nothing done,
// when this build or this processor lacks it.
enum class ReplacePath { portable, sse2, avx2 };
const char* name_of(ReplacePath path);
bool replace_into(ReplacePath path, std::string_view text, std::string_view search,
                  std::string_view replacement, ReplaceBuffer& room,
                  std::optional<std::string_view>& replaced);

}  // namespace vorbix
