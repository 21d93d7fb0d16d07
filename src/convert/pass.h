// The conversion pass: streams a source through a conversion into a
// destination. No screen here; the windows are drawn by the caller from the
// result, so the batch command line and the menu share every byte of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "convert/file_io.h"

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

PassResult failure(Message message, std::string file, int error);

// What one pass does to the bytes between reading and writing.
class Conversion {
 public:
  virtual ~Conversion() = default;
  // Runs once both files are open and buffered, before the first line is
  // read (the noun dictionary is loaded here). A failure ends the pass.
  virtual PassResult prepare(FileIo&) { return {}; }
  // True when the conversion maps byte by byte: the pass then hands it
  // blocks of any size and never gathers lines, so memory stays constant.
  virtual bool bytewise() const { return false; }
  virtual void convert_block(char* /*bytes*/, std::size_t /*length*/) {}
  // Converts one whole line in place: the bytes up to and including a line
  // feed, or up to the end of the file. NUL is an ordinary byte.
  virtual void convert_line(std::string& /*line*/) {}
  // The same for a line that lies whole in the pass's buffer, where it
  // stands: true when it was converted there (its length unchanged), false
  // when it was left untouched for convert_line.
  virtual bool convert_in_place(char* /*line*/, std::size_t /*length*/) { return false; }
  // Converts a run of whole lines, the last one ending with a line feed, as
  // they lie in the pass's buffer, and returns the converted bytes: the run
  // itself, changed in place, or bytes the conversion holds until its next
  // call. By default every line goes through convert_in_place, or through
  // convert_line when it cannot be converted in place.
  virtual std::string_view convert_run(char* lines, std::size_t length);

 private:
  std::string run_;   // the converted run, once a line has changed its length
  std::string line_;  // a line that could not be converted in place
};

struct PassFiles {
  std::string source;       // names, for opening and for messages
  std::string destination;
  int source_fd = -1;       // already open (standard input): used as it is, not closed
  int destination_fd = -1;  // already open (standard output): flushed, not closed
};

inline constexpr std::size_t default_buffer_size = 256 * 1024;

// Opens, converts and closes. The destination is created or cut to zero
// length only after it is known not to be the source file. On a failure
// what was written stays, every file is closed, and the result says which
// message window applies.
PassResult run_pass(Conversion& conversion, const PassFiles& files, FileIo& io = system_io(),
                    std::size_t buffer_size = default_buffer_size);

}  // namespace vorbix
