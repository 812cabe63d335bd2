// libFuzzer harness over one stack reader, picked when it is built
// (MORVANE_STACK_FORMAT: 0 KLayout 2.5D scripts, 1 gdsfactory JSON stacks,
// 2 KLayout layer properties): the bytes read as such a file, then the
// tool's conversion of a small layout with it, checked as
// stack_check_run.h says.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "stack_check_run.h"

namespace {

constexpr auto kFormat = static_cast<stack_check_run::Format>(MORVANE_STACK_FORMAT);

std::string folder;

void RemoveFolder() {
    for (const std::string& name : convert_check::FilesIn(folder)) {
        unlink((folder + "/" + name).c_str());
    }
    rmdir(folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // Under TMPDIR, which scripts/fuzz points into its scratch folder.
    const char* base = std::getenv("TMPDIR");
    std::string name = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") +
                       "/morvane-fuzz-stack-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) return 1;
    folder = name;
    std::atexit(RemoveFolder);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string fault = stack_check_run::StackFault(bytes, kFormat, folder);
    if (!fault.empty()) {
        std::fprintf(stderr, "fuzz_stack: %s\n", fault.c_str());
        std::fflush(stderr);
        __builtin_trap();
    }
    return 0;
}
