// `~` at the start of a typed name, as a shell reads it.
#pragma once

#include <string>
#include <string_view>

namespace vorbix {

// `~` alone or followed by `/` becomes the home directory ($HOME, or the
// user's entry in the password file); every other name is returned as it is.
std::string expand_home(std::string_view name);

}  // namespace vorbix
