// libFuzzer harness over the OASIS reader: bytes read as OASIS into the
// GDSII stream the library then reads (oasis_fuzz_target.h).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "oasis_fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = oasis_fuzz::ReadFault(std::string(reinterpret_cast<const char*>(data), size));
    if (!fault.empty()) {
        std::fprintf(stderr, "fuzz_oasis: %s\n", fault.c_str());
        std::fflush(stderr);
        __builtin_trap();
    }
    return 0;
}
