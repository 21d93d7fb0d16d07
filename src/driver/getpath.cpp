#include "driver/getpath.h"

namespace vorbix {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

struct PathParts {
  std::string drive;  // a letter and its colon, or empty
  std::string dir;    // up to and including the last separator
  std::string file;   // base name, at most 8 characters
  std::string ext;    // from the last full stop, at most 4 characters
};

// At most `limit` bytes of `base`, never cut inside a UTF-8 character: a
// cut that falls on a continuation byte moves back to before its character.
std::string_view cut_base(std::string_view base, std::size_t limit) {
  if (base.size() <= limit) return base;
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
  return base.substr(0, cut);
}

PathParts split_path(std::string_view path, std::size_t base_limit) {
  PathParts parts;
  std::size_t first = path.find_first_not_of(' ');
  path = first == std::string_view::npos ? std::string_view() : path.substr(first);

  std::size_t after_drive = 0;
  if (path.size() >= 2 && path[1] == ':') {
    parts.drive = std::string(path.substr(0, 2));
    after_drive = 2;
  }
  std::size_t last_separator = path.find_last_of("\\/");
  std::size_t component_start =
      last_separator == std::string_view::npos ? after_drive : last_separator + 1;
  if (last_separator != std::string_view::npos && last_separator < after_drive) component_start = after_drive;
  std::string_view component = path.substr(component_start);

  if (component == "." || component == "..") {
    parts.dir = std::string(path.substr(after_drive));
    return parts;
  }
  if (component_start > after_drive) parts.dir = std::string(path.substr(after_drive, component_start - after_drive));
  std::size_t dot = component.rfind('.');
  std::string_view base = component;
  if (dot != std::string_view::npos) {
    parts.ext = std::string(component.substr(dot, 4));
    base = component.substr(0, dot);
  }
  parts.file = std::string(cut_base(base, base_limit));
  return parts;
}

std::string derive(std::string_view infile, std::size_t base_limit) {
  PathParts parts = split_path(infile, base_limit);
  std::string outfile;
  if (!parts.drive.empty()) {
    outfile += parts.drive[0];
    outfile += ':';
  }
  if (!parts.dir.empty()) {
    outfile += parts.dir;
    // Only "." or ".." as the last component leave a directory without its
    // separator; this system's own separator closes it.
    if (!is_separator(parts.dir.back())) outfile += '/';
  }
  outfile += parts.file;
  outfile += ".cvt";
  return outfile;
}

}  // namespace

std::string getpath(std::string_view infile) { return derive(infile, 8); }

std::string batch_destination(std::string_view infile) { return derive(infile, std::string_view::npos); }

}  // namespace vorbix
