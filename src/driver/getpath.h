// Deriving a destination name from a source name.
#pragma once

#include <string>
#include <string_view>

namespace vorbix {

// The source's drive, directory and base name (cut to 8 characters) with
// the extension ".cvt". The whole name and the whole directory are kept.
std::string getpath(std::string_view infile);

}  // namespace vorbix
