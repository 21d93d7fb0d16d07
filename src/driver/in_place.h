// Converting a file in place, as careful tools replace a file: the
// conversion goes to a new file beside it, reaches the disk, takes the
// original's permission bits (and owner and group where the process may),
// and only then is renamed over the original. Until that rename the
// original is untouched; on any failure, and on SIGINT, SIGTERM or SIGHUP,
// the new file is removed.
#pragma once

#include <string>

#include "convert/conversion.h"
#include "convert/file_io.h"
#include "convert/pass.h"
#include "convert/pass_result.h"

namespace vorbix {

// `name` may be a symbolic link: its target is replaced, the link stays.
// A file of several hard links is refused unless `force` (the rename
// would split it from its other names), and so is anything but a regular
// file. `threading` and `progress` (the --progress line) are those of a
// file-to-file pass.
PassResult convert_in_place(Conversion& conversion, const std::string& name, bool force,
                            FileIo& io = system_io(), const Threading& threading = {},
                            bool progress = false);

}  // namespace vorbix
