#include "convert/replace.h"
namespace vorbix {
void replace(std::string&, std::string_view, std::string_view, std::string&) {}
}  // namespace vorbix
