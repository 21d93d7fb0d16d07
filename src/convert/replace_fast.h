// Search and replace over a text of many lines at once, the same bytes as
// the plain algorithm of replace.h, a block of the text at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorbix {

// Replaces every occurrence of `search` in `text` as replace() does. The new
// text is written into `temp`, a work buffer kept by the caller so that its
// room is reused from call to call: its size is only ever grown, and the
// result is a view of its first bytes, valid until `temp` is next used.
// Nothing, and `temp` left alone, when `search` does not occur (or is empty):
// the text then stays as it is.
std::optional<std::string_view> replace_into(std::string_view text, std::string_view search,
                                             std::string_view replacement, std::string& temp);

// The instruction sets the text can be searched and copied with, which
// differ only in speed: the fastest this build has is used. For tests,
// each can be asked for by name; false, and nothing done, when this build
// lacks it.
enum class ReplacePath { portable, sse2 };
bool replace_into(ReplacePath path, std::string_view text, std::string_view search,
                  std::string_view replacement, std::string& temp,
                  std::optional<std::string_view>& replaced);

}  // namespace vorbix
