// The characters that keep their form in UTF-8 because their case partner
// is written with another number of bytes: exactly those, from ICU's own
// simple mappings over every code point, and every other mapping taken.
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>

#include "convert/encoding.h"

namespace vorbix {
namespace {

std::size_t utf8_length(UChar32 c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

TEST(CaseLength, ExactlyTheCharactersWhosePartnerHasAnotherLengthKeepTheirForm) {
  const Encoding utf8 = *Encoding::named("utf-8");
  const CharacterSet& set = utf8.characters();
  std::string kept;
  for (UChar32 c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const auto u = static_cast<Unit>(c);
    struct Mapping {
      const char* name;
      UChar32 icu;
      Unit program;
    } mappings[] = {{"lower", u_tolower(c), set.lower(u)},
                    {"upper", u_toupper(c), set.upper(u)},
                    {"title", u_totitle(c), set.title(u)}};
    for (const Mapping& m : mappings) {
      const bool other_length = utf8_length(m.icu) != utf8_length(c);
      ASSERT_EQ(m.program, other_length ? u : static_cast<Unit>(m.icu)) << m.name << " of U+" << std::hex << c;
    }
  }
}

}  // namespace
}  // namespace vorbix
