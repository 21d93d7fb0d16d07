#include "convert/character_image.h"

#include <algorithm>

namespace vorbix {

void make_character_image(const CharacterSet& set, const char* bytes, std::size_t length, std::string& out) {
  out.resize(length);  // never more characters than bytes
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t count = 0;
  for (std::size_t at = 0; at < length;) {
    const std::size_t plain = ascii_prefix(bytes + at, length - at);
    std::copy(bytes + at, bytes + at + plain, out.begin() + static_cast<std::ptrdiff_t>(count));
    at += plain;
    count += plain;
    if (at == length) break;
    if (p[at] < 0x80) {
      out[count++] = static_cast<char>(p[at++]);
      continue;
    }
    const CharacterSet::Decoded d = set.decode(p + at, length - at);
    at += d.length;
    out[count++] = set.is_apostrophe(d.unit) ? '\''
                   : set.is_letter(d.unit)   ? image::other_letter
                                             : image::no_class;
  }
  out.resize(count);
}

}  // namespace vorbix
