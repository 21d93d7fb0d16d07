// The pass as the menu runs it: its windows around the conversion.
#pragma once

#include <string>

#include "console/console.h"
#include "convert/conversions.h"
#include "convert/file_io.h"
#include "driver/histories.h"

namespace vorbix {

// Working window; for search and replace, the two strings; the pass; then
// the finished window or the message window. Returns with no file open;
// Escape at a string prompt returns before any file is opened. The typed
// strings go into `histories`, and Up and Down bring them back.
void convert_file(console::Console& console, Choice choice, const std::string& infile,
                  const std::string& outfile, ConversionSettings& settings, SentenceState& times,
                  FileIo& io = system_io(), Histories* histories = nullptr, unsigned threads = 1);

}  // namespace vorbix
