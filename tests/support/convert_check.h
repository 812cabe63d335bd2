#ifndef MORVANE_TEST_CONVERT_CHECK_H
#define MORVANE_TEST_CONVERT_CHECK_H

// One conversion of layout bytes by the morvane tool, in a folder of its
// own, and everything wrong with what it left: a run that succeeds must
// leave a scene any glTF reader accepts (scene_check.h) and a process
// description that reads back; a run that fails must leave no scene and
// must not blame itself (an internal error is a fault of the tool, however
// cleanly told); neither may leave anything else behind. The fuzz harness over the whole
// conversion and the replay of its findings both go through here. Header
// only: its users link the scene writer's core.

#include <dirent.h>
#include <morvane/process_cfg.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "scene_check.h"
#include "tool/converter.h"

namespace convert_check {

inline std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.insert(name);
        }
        closedir(dir);
    }
    return names;
}

// Converts bytes into a scene in folder (binary or JSON, by the length of
// the input, so both writers are fed; the ways of building and compressing
// it by its last byte) and empties the folder again. Empty when all is well, else the
// first fault.
// Options the run starts from (a stack file, say) come in base, and files
// of the folder the run must leave as they are in kept.
inline std::string ConversionFault(const std::string& bytes, const std::string& folder,
                                   ConvertOptions options = {},
                                   const std::set<std::string>& kept = {}) {
    options.layout = folder + "/layout.gds";
    const std::string scene = bytes.size() % 2 == 0 ? "scene.glb" : "scene.gltf";
    options.output = folder + "/" + scene;
    options.writeProcess = folder + "/process.txt";
    // Bounds the work per input; the limit's own message is tested elsewhere.
    options.maxInstances = 100000;
    // One thread: the fuzzer sees the same paths taken on every run of an
    // input, and the scene is the same on more.
    options.jobs = 1;
    // The last byte picks how the hierarchy and the layers are built, so
    // that every way is fed.
    const unsigned char choice = bytes.empty() ? 0 : static_cast<unsigned char>(bytes.back());
    options.mergeLayers = (choice & 1) == 0;
    options.expandArrays = (choice & 2) != 0;
    if ((choice & 4) != 0) options.depth = 1;
    options.compress = (choice & 8) != 0;
    FILE* file = std::fopen(options.layout.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
        return "cannot write the input to " + options.layout;
    }

    // What the run prints is kept to be read (glibc lets stderr be
    // replaced); the descriptor stays open for the sanitizers' reports.
    char* printedText = nullptr;
    size_t printedLength = 0;
    FILE* const standardError = stderr;
    stderr = open_memstream(&printedText, &printedLength);
    if (stderr == nullptr) {
        stderr = standardError;
        return "cannot keep what the run prints";
    }
    const int status = Convert(options);
    std::fclose(stderr);
    stderr = standardError;
    const std::string printed(printedText, printedLength);
    std::free(printedText);

    // The tool's own "internal error", after the name of a file of the run:
    // the same words quoted from an input file are no fault of the tool.
    std::string fault;
    const std::string files[] = {options.layout, options.output, options.writeProcess,
                                 options.stack, options.layerProperties};
    for (size_t start = 0; start < printed.size() && fault.empty();) {
        const size_t end = std::min(printed.find('\n', start), printed.size());
        const std::string line = printed.substr(start, end - start);
        for (const std::string& file : files) {
            const std::string told = "morvane: " + file + ": internal error";
            if (!file.empty() && line.compare(0, told.size(), told) == 0) fault = line;
        }
        start = end + 1;
    }
    std::set<std::string> allowed = kept;
    allowed.insert({"layout.gds", "process.txt"});
    if (status == 0) allowed.insert(scene);
    const std::set<std::string> left = FilesIn(folder);
    for (const std::string& name : left) {
        if (allowed.count(name) == 0 && fault.empty()) {
            fault = "left behind: " + name + " (exit status " + std::to_string(status) + ")";
        }
    }
    if (status == 0 && fault.empty()) {
        if (left.count(scene) == 0) fault = "exit status 0 and no scene";
        const std::vector<std::string> problems = scene_check::SceneProblems(options.output);
        if (fault.empty() && !problems.empty()) fault = scene + ": " + problems.front();
        GDSProcess process;
        process.Parse(options.writeProcess.c_str());
        if (fault.empty() && !process.IsValid()) {
            fault = "the saved process description does not read back";
        }
    }
    for (const std::string& name : left) {
        if (kept.count(name) == 0) unlink((folder + "/" + name).c_str());
    }
    return fault;
}

}  // namespace convert_check

#endif
