// The morvane tool on damaged streams: the example and a few corpus files,
// cut short at many points and with bytes flipped at many offsets (seeded,
// so every run sees the same variants). Each run must end with a scene or
// with its one error line, never with a crash, a hang or a sanitizer
// report, and a failed run must leave no file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "scene_run.h"

namespace {

std::vector<std::string> Sources() {
    std::vector<std::string> sources = {std::string(MORVANE_SOURCE_DIR) + "/examples/example.gds"};
    for (const char* name : {"kl_arefs_skew.gds", "kl_t9.gds", "sky130_hd_dfxtp_1.gds"}) {
        const std::string path = std::string(MORVANE_CORPUS_DIR) + "/" + name;
        struct stat status {};
        if (stat(path.c_str(), &status) == 0) sources.push_back(path);
    }
    return sources;
}

bool Exists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

// Converts one damaged variant and checks how the run ended.
void ExpectCleanEnd(const std::string& bytes, const std::string& what) {
    ConvertOptions options;
    options.layout = WriteTempFile("damaged.gds", bytes);
    options.output = ScratchPath("damaged.glb");
    const SceneRun run = RunConvert(options);
    const std::string& err = run.printed.err;
    if (run.status == 0) {
        EXPECT_TRUE(Exists(options.output)) << what;
        return;
    }
    EXPECT_EQ(run.status, 1) << what;
    EXPECT_FALSE(Exists(options.output)) << what;
    // The last line is the tool's, naming the layout or the scene.
    const std::string last = err.substr(err.rfind('\n', err.size() - 2) + 1);
    EXPECT_EQ(last.rfind("morvane: ", 0), 0u) << what << ": " << err;
}

std::string ReadBytes(const std::string& path) { return ReadFile(path); }

TEST(SceneDamagedStreams, CutShortAnywhere) {
    for (const std::string& source : Sources()) {
        const std::string whole = ReadBytes(source);
        ASSERT_FALSE(whole.empty()) << source;
        const size_t step = std::max<size_t>(1, whole.size() / 60);
        for (size_t cut = 0; cut < whole.size(); cut += step) {
            ExpectCleanEnd(whole.substr(0, cut), source + " cut at " + std::to_string(cut));
        }
    }
}

TEST(SceneDamagedStreams, BytesFlipped) {
    std::mt19937 random(20251222);
    for (const std::string& source : Sources()) {
        const std::string whole = ReadBytes(source);
        ASSERT_FALSE(whole.empty()) << source;
        std::uniform_int_distribution<size_t> offset(0, whole.size() - 1);
        std::uniform_int_distribution<int> value(0, 255);
        for (int variant = 0; variant < 80; ++variant) {
            std::string damaged = whole;
            std::string what = source + " with bytes changed at";
            for (int flips = 1 + variant % 4; flips > 0; --flips) {
                const size_t at = offset(random);
                damaged[at] = static_cast<char>(value(random));
                what += " " + std::to_string(at);
            }
            ExpectCleanEnd(damaged, what);
        }
    }
}

}  // namespace
