// libFuzzer harness: a GDSII stream through GDSParse::Parse, the extent of
// every structure and the output walk, with the process description at
// verbosity 0 and at verbosity 2 (the record trace formats every value it
// decodes), and once more without a process description.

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
    const StreamRun runs[] = {RunStream(bytes, 0), RunStream(bytes, 2), RunStream(bytes, 0, false)};
    for (const StreamRun& run : runs) {
        // A structure written twice in one walk means the output marks or
        // the cycle guard failed.
        if (run.mostWritesOfOne > 1) __builtin_trap();
        // Neither the verbosity nor the process description may change
        // how the stream is framed.
        if (run.parseFailed != runs[0].parseFailed || run.structures != runs[0].structures) {
            __builtin_trap();
        }
    }
    return 0;
}
