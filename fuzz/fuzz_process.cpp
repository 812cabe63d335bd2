// libFuzzer harness: a process description file through GDSProcess::Parse
// and every lookup.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ProcessRun run = RunProcess(std::string(reinterpret_cast<const char*>(data), size));
    if (!run.lookupsConsistent) __builtin_trap();
    return 0;
}
