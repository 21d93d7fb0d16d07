/*
 * Replaces a leading ~ in a name by the home directory, taken from the environment or else from
 * the password entry.
 */
#include "driver/home_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace vorbix {

namespace {

std::string home_directory() {
  // An empty HOME counts as unset.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
    return entry->pw_dir;
  return {};
}

}  // namespace

std::string expand_home(std::string_view name) {
  bool names_home = name == "~" || name.starts_with("~/");
  if (!names_home) return std::string(name);
  std::string home = home_directory();
  if (home.empty()) return std::string(name);  // nowhere to go: left for the open to report
  // Only the ~ is dropped: with /home/u, ~/a.txt becomes /home/u/a.txt.
  return home + std::string(name.substr(1));
}

}  // namespace vorbix
