#ifndef MORVANE_FUZZ_SCRATCH_FOLDER_H
#define MORVANE_FUZZ_SCRATCH_FOLDER_H

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "convert_check.h"

// The folder a harness writes each run's files to, under TMPDIR, which
// scripts/fuzz points into its scratch folder: a process that libFuzzer
// ends without running exit handlers leaves its folder there, and the
// script removes it.
namespace scratch_folder {

inline std::string& Path() {
    static std::string path;
    return path;
}

inline void Remove() {
    for (const std::string& name : convert_check::FilesIn(Path())) {
        unlink((Path() + "/" + name).c_str());
    }
    rmdir(Path().c_str());
}

// Makes the folder, named after the harness, and removes it at exit;
// false when it cannot be made.
inline bool Make(const char* harness) {
    const char* base = std::getenv("TMPDIR");
    std::string name = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") +
                       "/morvane-fuzz-" + harness + "-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) return false;
    Path() = name;
    std::atexit(Remove);
    return true;
}

}  // namespace scratch_folder

#endif
