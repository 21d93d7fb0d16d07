// The conversion pass: streams a source through a conversion into a
// destination. No screen here; the windows are drawn by the caller from the
// result, so the batch command line and the menu share every byte of it.
#pragma once

#include <cstddef>
#include <string>

#include "convert/conversion.h"
#include "convert/file_io.h"
#include "convert/pass_result.h"

namespace vorbix {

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
