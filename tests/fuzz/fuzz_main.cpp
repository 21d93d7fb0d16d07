// The libFuzzer entry point of one target; VORBIX_FUZZ_TARGET names the
// function of fuzz_targets.h it runs.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    vorbix::fuzz::VORBIX_FUZZ_TARGET(data, size);
  } catch (const vorbix::fuzz::FuzzFailure& failure) {
    std::fprintf(stderr, "fuzz check failed: %s\n", failure.what());
    std::abort();
  }
  return 0;
}
