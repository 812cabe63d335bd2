/*
 * Finds the layout and fuzz input files under directories fixed at build time by macros, and
 * derives seeds and test names from their paths. A missing directory gives an empty list, not an
 * error. Directory iteration has no set order, so each listing is sorted to keep the test order
 * the same from run to run.
 */
#include "samples.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

std::vector<std::string> CorpusLayouts() {
    std::vector<std::string> paths;
    if (fs::is_directory(MORVANE_CORPUS_DIR)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(MORVANE_CORPUS_DIR)) {
            if (entry.path().extension() == ".gds") paths.push_back(entry.path().string());
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::string> SampleLayouts(uintmax_t largestBytes) {
    std::vector<std::string> paths;
    for (const std::string& path : CorpusLayouts()) {
        if (fs::file_size(path) <= largestBytes) paths.push_back(path);
    }
    // Appended after the sorted corpus and not held to largestBytes, so a small limit still leaves
    // this one layout.
    const fs::path example = fs::path(MORVANE_SOURCE_DIR) / "examples" / "example.gds";
    if (fs::is_regular_file(example)) paths.push_back(example.string());
    return paths;
}

std::vector<std::string> FuzzRegressions(const std::string& harness) {
    std::vector<std::string> paths;
    const fs::path dir = fs::path(MORVANE_TEST_DATA_DIR) / "fuzz-regressions" / harness;
    if (fs::is_directory(dir)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
            if (entry.is_regular_file()) paths.push_back(entry.path().string());
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

uint32_t NameSeed(const std::string& name) {
    uint32_t hash = 2166136261u;
    // Read as unsigned char, since a signed negative char would widen to different bits and change
    // the seed between platforms.
    for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
    return hash;
}

std::string SampleTestName(const ::testing::TestParamInfo<std::string>& info) {
    return SampleName(info.param);
}

std::string SampleName(const std::string& path) {
    std::string name = fs::path(path).stem().string();
    // "a-b.gds" becomes "a_b"; stems that differ only in punctuation end up with the same name.
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}
