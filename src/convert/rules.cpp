/*
 * Compares a name with the two presets in turn and gives nullopt when neither matches.
 */
#include "convert/rules.h"

#include "convert/folded_compare.h"

namespace vorbix {

std::optional<Rules> parse_rules(std::string_view name) {
  if (compare_folded(name, "classic") == 0) return Rules::classic();
  if (compare_folded(name, "modern") == 0) return Rules::modern();
  return std::nullopt;
}

}  // namespace vorbix
