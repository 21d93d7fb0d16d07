#pragma once

#include <cstddef>
#include <memory>

namespace vorbix {

// The memory of a pass's stream buffers, page-aligned (reads and writes of
// whole pages are faster), taken from the system and handed back to it
// whole. Not from the heap: freeing a large heap block makes the allocator
// keep later blocks of up to that size in its heap, where what is freed
// stays reserved, and a pass that ran its threads would leave several MiB
// of address space behind it for the streaming of a long line to miss.
struct PageBufferFree {
  std::size_t size = 0;
  void operator()(char* p) const;
};
using PageBuffer = std::unique_ptr<char[], PageBufferFree>;

// Null when the memory cannot be had.
PageBuffer allocate_page_buffer(std::size_t size);

}  // namespace vorbix
