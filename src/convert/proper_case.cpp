#include "convert/proper_case.h"
namespace vorbix {
void ProperCase::convert(std::string&) {}
}  // namespace vorbix
