// libFuzzer harness over the whole conversion of the morvane tool: layout
// bytes in, a scene and its process description out, checked as any glTF
// reader would take them (convert_check.h).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "convert_check.h"

namespace {

std::string folder;

void RemoveFolder() {
    for (const std::string& name : convert_check::FilesIn(folder)) {
        unlink((folder + "/" + name).c_str());
    }
    rmdir(folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // Under TMPDIR, which scripts/fuzz points into its scratch folder: a
    // process that libFuzzer ends without running exit handlers leaves its
    // folder there, and the script removes it.
    const char* base = std::getenv("TMPDIR");
    std::string name = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") +
                       "/morvane-fuzz-convert-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) return 1;
    folder = name;
    std::atexit(RemoveFolder);
    // What the tool prints on standard error is kept by the check; the
    // library's trace on standard output goes nowhere.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string fault = convert_check::ConversionFault(bytes, folder);
    if (!fault.empty()) {
        std::fprintf(stderr, "fuzz_convert: %s\n", fault.c_str());
        std::fflush(stderr);
        __builtin_trap();
    }
    return 0;
}
