// libFuzzer harness over one stack reader, picked when it is built
// (MORVANE_STACK_FORMAT: 0 KLayout 2.5D scripts, 1 gdsfactory JSON stacks,
// 2 KLayout layer properties): the bytes read as such a file, then the
// tool's conversion of a small layout with it, checked as
// stack_check_run.h says.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "scratch_folder.h"
#include "stack_check_run.h"

namespace {

constexpr auto kFormat = static_cast<stack_check_run::Format>(MORVANE_STACK_FORMAT);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    if (!scratch_folder::Make("stack")) return 1;
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string fault = stack_check_run::StackFault(bytes, kFormat, scratch_folder::Path());
    if (!fault.empty()) {
        std::fprintf(stderr, "fuzz_stack: %s\n", fault.c_str());
        std::fflush(stderr);
        __builtin_trap();
    }
    return 0;
}
