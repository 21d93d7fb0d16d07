#include "driver/quoted_name.h"

#include <cstdio>

namespace vorbix {

namespace {

// The length of the printable character at the start of `s`: an ASCII
// character from blank to tilde, or a well-formed UTF-8 sequence that is
// no C1 control. 0: the first byte must be escaped.
std::size_t printable_length(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b = byte(0);
  if (b >= 0x20 && b < 0x7F) return 1;
  std::size_t length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  if (length == 0 || s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((byte(i) & 0xC0) != 0x80) return 0;
  unsigned char second = byte(1);
  if (b == 0xC2 && second < 0xA0) return 0;                 // U+0080 to U+009F, the C1 controls
  if (b == 0xE0 && second < 0xA0) return 0;                 // overlong
  if (b == 0xED && second >= 0xA0) return 0;                // surrogates
  if (b == 0xF0 && second < 0x90) return 0;                 // overlong
  if (b == 0xF4 && second >= 0x90) return 0;                // beyond U+10FFFF
  return length;
}

std::string escaped_byte(unsigned char b) {
  switch (b) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\v': return "\\v";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", b);
      return octal;
    }
  }
}

bool is_ordinary(std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    std::size_t n = printable_length(name.substr(i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace

std::string quoted_name(std::string_view name) {
  if (is_ordinary(name)) return std::string(name);
  // Runs of printable characters in '...' (a quote inside as '\''), each
  // run of other bytes in $'...', the two kinds side by side.
  std::string out;
  bool in_escape_run = false;
  bool in_plain_run = false;
  for (std::size_t i = 0; i < name.size();) {
    std::size_t n = printable_length(name.substr(i));
    if (n == 0) {
      if (in_plain_run) out += '\'', in_plain_run = false;
      if (!in_escape_run) out += "$'", in_escape_run = true;
      out += escaped_byte(static_cast<unsigned char>(name[i]));
      ++i;
      continue;
    }
    if (in_escape_run) out += '\'', in_escape_run = false;
    if (name[i] == '\'') {
      if (in_plain_run) out += '\'', in_plain_run = false;
      out += "\\'";
    } else {
      if (!in_plain_run) out += '\'', in_plain_run = true;
      out.append(name.substr(i, n));
    }
    i += n;
  }
  if (in_plain_run || in_escape_run) out += '\'';
  return out;
}

}  // namespace vorbix
