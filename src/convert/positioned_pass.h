// A byte map or a line conversion from one regular file to another on
// several threads, each reading its own runs of the source at their
// offsets, converting them and writing them at their offsets in the
// destination: a byte map's at the same offsets, whole lines' after the
// bytes of the runs before them. Reads of one file scale across threads where writes in
// order through one thread do not, and no run passes from core to core.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "convert/conversion.h"
#include "convert/file_io.h"
#include "convert/pass_outcome.h"

namespace vorbix {

// Whether the source and the destination can be taken at offsets: both
// regular files through an io that reads and writes at offsets as it does
// in order, the destination not opened for appending and holding nothing
// after its position, which the pass writes over from there on.
bool can_convert_at_offsets(FileIo& io, int in, int out);

// Converts the source from its position to the end it has now, with one
// copy of the map (from copy_for_thread) per thread. The destination then
// holds, from its position on, the converted bytes up to where both
// positions are left: the end, less the first bytes of a character that
// the rest of the source may complete. A failure leaves there the bytes
// before it, in order, and nothing after them: what was read before a read
// error, what was written before a failed write. The source's position
// moves on as the bytes before it are written, so that the progress line
// can watch it. Done: the caller goes on from both positions as it would
// after reading in order. Nothing, with nothing read or written, when the
// threads cannot be started.
std::optional<Outcome> convert_at_offsets(std::vector<std::unique_ptr<ByteMap>> maps, FileIo& io, int in, int out,
                                          std::size_t run_size);

// Converts whole lines from the source's position on, with one copy of the
// conversion (from copy_for_thread) per thread, `state` the carried state
// to begin with. It stops before a line that a run cannot hold (a few runs
// long), the source's last line when no line feed ends it, a read that
// comes short or fails, or memory that runs out on a thread: the
// destination then holds, in order, the converted lines before it, both
// positions are left after them, and `state` is the state they leave; the
// caller goes on from there as it would after reading in order, and meets
// whatever stopped the threads itself (the outcome is done, or out of
// memory). A failed write leaves the bytes before it, as at offsets for a
// byte map. Nothing, with nothing read or written, when the threads cannot
// be started.
std::optional<Outcome> convert_lines_at_offsets(std::vector<std::unique_ptr<LineConversion>> copies, bool& state,
                                                FileIo& io, int in, int out, std::size_t run_size);

// For a handler of a signal that ends the program: stops the writing
// threads of a pass at offsets, if one runs, and cuts its destination back
// to the bytes written in order before the signal, as a pass in order
// would have left it. Async-signal-safe.
void cut_back_before_exit();

}  // namespace vorbix
