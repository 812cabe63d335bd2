// The morvane tool on damaged layouts: every corpus file up to 64 KiB and
// the example, cut short and with single bytes flipped (deterministic, as
// in torture_test.cpp), with every layer drawn. Each run either writes a
// scene or fails with a non-zero status, an error line naming the layout
// and no scene file; standard error holds nothing but the tool's lines.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "capture.h"
#include "samples.h"
#include "scene_run.h"

namespace {

namespace fs = std::filesystem;

constexpr uintmax_t kLargestSample = 64u << 10;
constexpr int kCuts = 12;
constexpr int kFlips = 12;

bool IsFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// Every layer number a stream can hold, drawn for every datatype.
const std::string& AllLayersProcessFile() {
    static const std::string path = [] {
        std::string text;
        for (int layer = 0; layer < 256; ++layer) {
            const std::string number = std::to_string(layer);
            text += "LayerStart: L" + number + "\nLayer: " + number + "\nHeight: " + number +
                    "\nThickness: 1\nShow: 1\nLayerEnd\n";
        }
        return WriteTempFile("all-layers.txt", text);
    }();
    return path;
}

// The lines of text, each with its line feed removed.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

void ExpectSceneOrErrorLine(const std::string& bytes, const std::string& what) {
    SCOPED_TRACE(what);
    ConvertOptions options;
    options.layout = WriteTempFile("damaged.gds", bytes);
    options.process = AllLayersProcessFile();
    options.output = ScratchPath("scene.glb");
    const SceneRun run = RunConvert(options);
    const std::string& err = run.printed.err;
    // Notices, warnings and the error alike are the tool's lines about the
    // layout; nothing else reaches standard error.
    for (const std::string& line : Lines(err)) {
        EXPECT_EQ(line.rfind("morvane: " + options.layout + ": ", 0), 0u) << line;
    }
    if (run.status == 0) {
        EXPECT_TRUE(IsFile(options.output));
    } else {
        EXPECT_FALSE(IsFile(options.output));
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.back(), '\n');
    }
}

class ToolTorture : public ::testing::TestWithParam<std::string> {};

TEST_P(ToolTorture, DamagedLayoutGivesASceneOrAnErrorLineAndNoScene) {
    const std::string bytes = ReadFile(GetParam());
    ASSERT_FALSE(bytes.empty());
    std::mt19937 random(NameSeed(fs::path(GetParam()).filename().string()));
    for (int i = 0; i < kCuts; ++i) {
        const size_t cut = random() % bytes.size();
        ExpectSceneOrErrorLine(bytes.substr(0, cut), "cut at " + std::to_string(cut));
    }
    for (int i = 0; i < kFlips; ++i) {
        const size_t offset = random() % bytes.size();
        const auto mask = static_cast<unsigned char>(1u + random() % 255);
        std::string damaged = bytes;
        damaged[offset] = static_cast<char>(static_cast<unsigned char>(damaged[offset]) ^ mask);
        ExpectSceneOrErrorLine(damaged,
                               "byte " + std::to_string(offset) + " xor " + std::to_string(mask));
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, ToolTorture, ::testing::ValuesIn(SampleLayouts(kLargestSample)),
                         SampleTestName);
// Without a corpus and an example there is nothing to torture.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ToolTorture);

}  // namespace
