/*
 * Turns a message number into its window text, the same text without padding, or a one-line
 * report, and builds the failed result that such a report is made from.
 */
#include "convert/pass_result.h"

#include "convert/file_io.h"

namespace vorbix {

std::string_view message_text(Message message) {
  switch (message) {
    case Message::none: return "";
    case Message::cannot_open_source: return "   Cannot open source file   ";
    case Message::cannot_open_destination: return " Cannot open destination file ";
    case Message::cannot_assign_buffers: return "  Cannot assign I/O buffers  ";
    case Message::cannot_open_dictionary: return "  Cannot open NOUN.DCT file  ";
    case Message::cannot_assign_noun_buffer: return "  Cannot assign NOUN buffer  ";
    case Message::cannot_read_source: return "   Cannot read source file   ";
    case Message::cannot_write_destination: return " Cannot write destination file ";
    case Message::cannot_read_dictionary: return "  Cannot read NOUN.DCT file  ";
  }
  // Reached only by a value outside the enumeration, which then reads as no message.
  return "";
}

std::string_view message_words(Message message) {
  std::string_view text = message_text(message);
  std::size_t first = text.find_first_not_of(' ');
  // The empty text of none stops here; substr would throw on npos.
  if (first == std::string_view::npos) return {};
  // For cannot_open_source, first is 3 and the last non-blank 25, so 23 characters remain.
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// An empty file or reason drops out together with its colon.
std::string PassResult::describe() const {
  std::string out(message_words(message));
  if (!file.empty()) out += ": " + file;
  if (!reason.empty()) out += ": " + reason;
  return out;
}

PassResult failure(Message message, std::string file, int error) {
  return PassResult{message, std::move(file), error ? vorbix::reason(error) : std::string()};
}

}  // namespace vorbix
