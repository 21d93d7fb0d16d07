// Deriving a destination name from a source name.
#pragma once

#include <string>
#include <string_view>

namespace vorbix {

// The source's drive, directory and base name (cut to 8 characters) with
// the extension ".cvt", as the menu shows it. The whole directory is kept;
// the cut never falls inside a UTF-8 character (it moves before it).
std::string getpath(std::string_view infile);

// The same with the whole base name, for the command line, where two
// sources (chapter10.txt, chapter11.txt) must never derive one name.
std::string batch_destination(std::string_view infile);

}  // namespace vorbix
