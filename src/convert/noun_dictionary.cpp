#include "convert/noun_dictionary.h"
namespace vorbix {
void NounDictionary::load(std::string_view) {}
const std::string* NounDictionary::lookup(std::string_view) const { return nullptr; }
PassResult load_noun_dictionary(FileIo&, const std::string&, NounDictionary&) { return {}; }
}  // namespace vorbix
