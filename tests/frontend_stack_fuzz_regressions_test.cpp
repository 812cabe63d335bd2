// The stack readers, as their fuzz harnesses run them, over every input
// kept for them (tests/data/fuzz-regressions/{lyd25,stack_json,lyp}/) and
// the PDKs' own files where they are: each reads into usable layers and
// notes that name their file and line, or fails naming the file, and the
// conversion with it ends cleanly (stack_check_run.h).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "capture.h"
#include "gltf_reader.h"
#include "samples.h"
#include "scene_run.h"
#include "stack_check_run.h"

namespace {

using stack_check_run::Format;

std::string Fault(const std::string& bytes, Format format) {
    const std::string folder = ScratchPath("stack-fuzz");
    mkdir(folder.c_str(), 0755);
    std::string fault;
    CaptureOutput([&] { fault = stack_check_run::StackFault(bytes, format, folder); });
    return fault;
}

class StackFindings : public ::testing::TestWithParam<std::tuple<std::string, Format>> {};

TEST_P(StackFindings, ReadAndConvertCleanly) {
    const auto& [harness, format] = GetParam();
    std::vector<std::string> inputs = FuzzRegressions(harness);
    ASSERT_FALSE(inputs.empty()) << "no inputs kept for " << harness;
    const std::string stacks = std::string(MORVANE_CORPUS_DIR) + "/../stacks";
    if (std::filesystem::is_directory(stacks)) {
        for (const auto& entry : std::filesystem::directory_iterator(stacks)) {
            if (entry.path().extension() == stack_check_run::Extension(format)) {
                inputs.push_back(entry.path().string());
            }
        }
    }
    for (const std::string& path : inputs) EXPECT_EQ(Fault(ReadFile(path), format), "") << path;
}

INSTANTIATE_TEST_SUITE_P(Readers, StackFindings,
                         ::testing::Values(std::make_tuple("lyd25", Format::kScript),
                                           std::make_tuple("stack_json", Format::kJson),
                                           std::make_tuple("lyp", Format::kLayerProperties)),
                         [](const auto& info) { return std::get<0>(info.param); });

// The layout the check converts draws the booleans, so that the check
// reaches the scene.
TEST(StackFindings, TheSmallLayoutDrawsTheBooleans) {
    ConvertOptions options;
    options.layout = WriteTempFile("small.gds", stack_check_run::SmallLayout());
    options.stack = WriteTempFile(
        "small.lyd25", "a = input(66, 44)\np = input(66, 20)\nz(a & p, height: 1, name: \"over\")\n");
    options.output = ScratchPath("small.glb");
    const SceneRun run = RunConvert(options);
    ASSERT_EQ(run.status, 0) << run.printed.err;
    EXPECT_NE(run.printed.err.find("\"over\" take each structure's own shapes, but in 1 structure some"),
              std::string::npos)
        << run.printed.err;
    const gltf_read::Scene scene = gltf_read::Load(options.output);
    ASSERT_EQ(scene.document["materials"].size(), 1u);
    EXPECT_EQ(scene.document["materials"][0]["name"], "over");
}

}  // namespace
