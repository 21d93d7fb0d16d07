// Whether two names would make the pass read and write one file.
#pragma once

#include <string>

namespace vorbix {

// Equal under the case-insensitive comparison, or both exist and are the
// same file (same device and inode: a hard link, a symbolic link, ./name).
bool same_name(const std::string& infile, const std::string& outfile);

}  // namespace vorbix
