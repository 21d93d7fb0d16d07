/*
 * Maps private anonymous pages as buffers whose deleter carries the length that munmap needs.
 */
#include "convert/page_buffer.h"

#include <sys/mman.h>

namespace vorbix {

void PageBufferFree::operator()(char* p) const {
  if (p != nullptr) ::munmap(p, size);
}

PageBuffer allocate_page_buffer(std::size_t size) {
  // mmap fails with EINVAL on length 0, so an empty request still gets a page.
  if (size == 0) size = 1;
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return PageBuffer(nullptr, PageBufferFree{0});
  return PageBuffer(static_cast<char*>(p), PageBufferFree{size});
}

}  // namespace vorbix
