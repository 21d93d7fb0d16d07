#include "convert/sentence.h"
namespace vorbix {
void sentence(std::string&, std::string_view, SentenceState&) {}
void capitalise_sentences(std::string&, SentenceState&) {}
}  // namespace vorbix
