// The pass on several threads: one reads, several convert runs of whole
// lines (or blocks, for a byte map), and the caller's thread writes them in
// their order. The bytes written, the carried state left behind and the
// way a failure ends it are those of the single-thread way.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/conversion.h"
#include "convert/file_io.h"
#include "convert/pass_outcome.h"

namespace vorbix {

// `copies`: one conversion per run that may be in flight, each from
// conversion.copy_for_thread(); `workers` threads convert. A line conversion
// that carries state has its state read at the start and set at the end.
// Nothing, with nothing read or written, when the threads cannot be started
// (a process limit): the caller then takes the single-thread way. Memory
// that runs out on a thread ends the pass as out of memory, once the runs
// read before it are written. A line longer than a run, in a conversion
// that streams its lines, ends the threads' part once the runs before it
// are written: `handed_over` then holds its first bytes, already read,
// and the caller goes on from there on one thread.
std::optional<Outcome> convert_on_threads(Conversion& conversion, std::vector<std::unique_ptr<Conversion>> copies,
                                          unsigned workers, FileIo& io, int in, int out, std::size_t run_size,
                                          std::string& handed_over);

}  // namespace vorbix
