/*
 * Detects that two paths lead to one file, by name first, then by identity on disk.
 */
#include "driver/same_file.h"

#include <sys/stat.h>

#include "convert/folded_compare.h"

namespace vorbix {

bool same_name(const std::string& infile, const std::string& outfile) {
  if (compare_folded(infile, outfile) == 0) return true;
  struct stat in, out;
  // A destination that does not exist yet ends here as different.
  if (stat(infile.c_str(), &in) != 0 || stat(outfile.c_str(), &out) != 0) return false;
  return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

}  // namespace vorbix
