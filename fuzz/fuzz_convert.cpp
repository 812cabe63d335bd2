// libFuzzer harness over the whole conversion of the morvane tool: layout
// bytes in, a scene and its process description out, checked as any glTF
// reader would take them (convert_check.h).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "convert_check.h"
#include "scratch_folder.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    if (!scratch_folder::Make("convert")) return 1;
    // What the tool prints on standard error is kept by the check; the
    // library's trace on standard output goes nowhere.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string fault = convert_check::ConversionFault(bytes, scratch_folder::Path());
    if (!fault.empty()) {
        std::fprintf(stderr, "fuzz_convert: %s\n", fault.c_str());
        std::fflush(stderr);
        __builtin_trap();
    }
    return 0;
}
