// libFuzzer harness: a GDSII stream through GDSParse::Parse, the extent of
// every structure and the output walk, at verbosity 0 and at verbosity 2
// (the record trace formats every value it decodes).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_targets.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // The trace is formatted but not kept.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (int verbosity : {0, 2}) {
        const StreamRun run = RunStream(bytes, verbosity);
        // A structure written twice in one walk means the output marks or
        // the cycle guard failed.
        if (run.mostWritesOfOne > 1) __builtin_trap();
    }
    return 0;
}
