// libFuzzer harness: a scene configuration file through GDSConfig and every
// getter.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunConfig(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
