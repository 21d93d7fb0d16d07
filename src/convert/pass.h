// The conversion pass: streams a source through a conversion into a
// destination. No screen here; the windows are drawn by the caller from the
// result, so the batch command line and the menu share every byte of it.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Blocks of 1 MiB: against 256 KiB, the single-thread pass over a large
// file took some 3 to 8 percent less time in every mode; 2 MiB gained no
// more, and the byte maps lost time. A line longer than a block streams in
// a small constant besides the blocks.
inline constexpr std::size_t default_buffer_size = 1024 * 1024;

// How many threads a pass may use. A source smaller than `smallest_source`,
// or one that is not a regular file, and a conversion that must see its
// bytes as one stream, take the single-thread way, with no thread started;
// so does a byte map whose destination is not a regular file, since its
// threads read and write at offsets.
struct Threading {
  unsigned threads = 1;                        // 1: the single-thread way
  std::size_t run_size = 256 * 1024;           // bytes read for one converting thread at a time
  std::uint64_t smallest_source = 4u << 20;    // 0: threads for any source, for tests
};

// The processor count, at most 8: beyond that the disk, not the
// conversions, sets the pace.
unsigned default_threads();

// Room on the disk set aside for a destination, `destination` (a regular
// file that is still empty), as large as the source `source`, a regular
// file: the writes then find their blocks already found, and a large file
// is written in a sixth less time. Gives the bytes set aside, or 0 where
// either file is of another kind or the system could not. The destination
// keeps its size: give_back_room gives back what the bytes written did not
// fill, before it is closed.
off_t reserve_room(FileIo& io, int source, int destination);
void give_back_room(FileIo& io, int destination, off_t reserved);
// The same for a handler of a signal that ends the program in the middle
// of a pass: the bytes written stay, the room past them goes.
// Async-signal-safe.
void give_back_room_before_exit();

// Opens, converts and closes. The destination is created or cut to zero
// length only after it is known not to be the source file. On a failure
// what was written stays, every file is closed, and the result says which
// message window applies.
PassResult run_pass(Conversion& conversion, const PassFiles& files, FileIo& io = system_io(),
                    std::size_t buffer_size = default_buffer_size, const Threading& threading = {});

}  // namespace vorbix
