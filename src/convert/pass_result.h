// What a pass, or a step of it such as loading the noun dictionary, ends
// with: nothing wrong, or one of the numbered message windows with the file
// it concerns and the reason.
#pragma once

#include <string>
#include <string_view>

namespace vorbix {

// The numbered message windows, in the order of their numbers.
enum class Message {
  none = 0,
  cannot_open_source = 1,
  cannot_open_destination = 2,
  cannot_assign_buffers = 3,
  cannot_open_dictionary = 4,
  cannot_assign_noun_buffer = 5,
  cannot_read_source = 6,
  cannot_write_destination = 7,
  cannot_read_dictionary = 8,
};

// The text of a message window, with its padding blanks; empty for none.
std::string_view message_text(Message message);
// The same without the padding, for one-line error reports.
std::string_view message_words(Message message);

struct PassResult {
  Message message = Message::none;
  std::string file;    // the file the failure concerns
  std::string reason;  // the system's reason, or the program's own
  bool ok() const { return message == Message::none; }
  // "Cannot open source file: letter.txt: No such file or directory"
  std::string describe() const;
};

// A failure with the system's reason for `error` (an errno value; 0: none).
PassResult failure(Message message, std::string file, int error);

}  // namespace vorbix
