// The morvane tool on damaged layouts: every corpus file up to 64 KiB and
// the example, each damaged in the ways of the table below (seeded by the
// file's name, so every run sees the same variants), with every layer
// drawn. Each run ends either with a scene that any glTF reader takes or
// with a non-zero status, its error line last and no scene file; standard
// error holds nothing but the tool's lines; never a crash, a hang or a
// sanitizer report.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "capture.h"
#include "samples.h"
#include "scene_check.h"
#include "scene_run.h"

namespace {

namespace fs = std::filesystem;

constexpr uintmax_t kLargestSample = 64u << 10;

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
    // layout or the scene; nothing else reaches standard error.
    for (const std::string& line : Lines(err)) {
        const bool named = line.rfind("morvane: " + options.layout + ": ", 0) == 0 ||
                           line.rfind("morvane: " + options.output + ": ", 0) == 0;
        EXPECT_TRUE(named) << line;
    }
    if (run.status == 0) {
        EXPECT_EQ(scene_check::SceneProblems(options.output), std::vector<std::string>{});
    } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_FALSE(IsFile(options.output));
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.back(), '\n');
        EXPECT_EQ(err.find("internal error"), std::string::npos) << err;
    }
}

// One way of damaging a stream: variants of it, each described.
struct Damage {
    const char* name;
    int variants;
    std::string (*apply)(const std::string& bytes, std::mt19937& random, std::string& what);
};

const Damage kDamages[] = {
    {"CutShort", 12,
     [](const std::string& bytes, std::mt19937& random, std::string& what) {
         const size_t cut = random() % bytes.size();
         what = "cut at " + std::to_string(cut);
         return bytes.substr(0, cut);
     }},
    {"OneByteFlipped", 12,
     [](const std::string& bytes, std::mt19937& random, std::string& what) {
         const size_t offset = random() % bytes.size();
         const auto mask = static_cast<unsigned char>(1u + random() % 255);
         what = "byte " + std::to_string(offset) + " xor " + std::to_string(mask);
         std::string damaged = bytes;
         damaged[offset] = static_cast<char>(static_cast<unsigned char>(damaged[offset]) ^ mask);
         return damaged;
     }},
    {"SeveralBytesOverwritten", 8,
     [](const std::string& bytes, std::mt19937& random, std::string& what) {
         std::string damaged = bytes;
         what = "bytes overwritten at";
         for (int count = 2 + static_cast<int>(random() % 3); count > 0; --count) {
             const size_t offset = random() % bytes.size();
             damaged[offset] = static_cast<char>(random() % 256);
             what += " " + std::to_string(offset);
         }
         return damaged;
     }},
};

class DamagedLayout : public ::testing::TestWithParam<std::tuple<std::string, Damage>> {};

TEST_P(DamagedLayout, GivesASoundSceneOrAnErrorLineAndNoScene) {
    const std::string& path = std::get<0>(GetParam());
    const Damage& damage = std::get<1>(GetParam());
    const std::string bytes = ReadFile(path);
    ASSERT_FALSE(bytes.empty());
    std::mt19937 random(NameSeed(fs::path(path).filename().string()));
    for (int i = 0; i < damage.variants; ++i) {
        std::string what;
        const std::string damaged = damage.apply(bytes, random, what);
        ExpectSceneOrErrorLine(damaged, what);
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, DamagedLayout,
                         ::testing::Combine(::testing::ValuesIn(SampleLayouts(kLargestSample)),
                                            ::testing::ValuesIn(kDamages)),
                         [](const ::testing::TestParamInfo<std::tuple<std::string, Damage>>& info) {
                             return SampleName(std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param).name;
                         });
// Without a corpus and an example there is nothing to damage.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DamagedLayout);

}  // namespace
