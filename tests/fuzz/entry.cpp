// The libFuzzer program of one target, chosen by SETUPKIT_FUZZ_TARGET at compile time.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setupkit::fuzz::SETUPKIT_FUZZ_TARGET({data, size});
  return 0;
}
