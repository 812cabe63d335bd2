// The whole conversion, as its fuzz harness runs it, over every input it
// ever failed on (tests/data/fuzz-regressions/convert/), the generated
// stream seeds and the sample layouts, each also with the other choice of
// compression: each run leaves a sound scene or a clean failure
// (convert_check.h).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "capture.h"
#include "convert_check.h"
#include "fuzz_seeds.h"
#include "samples.h"
#include "scene_run.h"

namespace {

std::string FreshFolder() {
    const std::string folder = ScratchPath("convert");
    mkdir(folder.c_str(), 0755);
    return folder;
}

std::string Fault(const std::string& bytes, const std::string& folder) {
    std::string fault;
    CaptureOutput([&] { fault = convert_check::ConversionFault(bytes, folder); });
    return fault;
}

// The input with the other choice of compression, which its last byte
// makes (convert_check.h).
std::string OtherCompression(std::string bytes) {
    if (!bytes.empty()) bytes.back() = static_cast<char>(bytes.back() ^ 8);
    return bytes;
}

TEST(ConvertRegressions, FindingsConvertCleanly) {
    const std::vector<std::string> findings = FuzzRegressions("convert");
    ASSERT_FALSE(findings.empty()) << "no inputs kept for the conversion harness";
    const std::string folder = FreshFolder();
    for (const std::string& path : findings) {
        const std::string bytes = ReadFile(path);
        EXPECT_EQ(Fault(bytes, folder), "") << path;
        EXPECT_EQ(Fault(OtherCompression(bytes), folder), "") << path << ", other compression";
    }
}

TEST(ConvertRegressions, SeedsAndSamplesConvertCleanly) {
    const std::string folder = FreshFolder();
    for (const Seed& seed : StreamSeeds()) {
        EXPECT_EQ(Fault(seed.bytes, folder), "") << seed.name;
        EXPECT_EQ(Fault(OtherCompression(seed.bytes), folder), "") << seed.name << ", other";
    }
    for (const std::string& path : SampleLayouts(4 << 20)) {
        const std::string bytes = ReadFile(path);
        EXPECT_EQ(Fault(bytes, folder), "") << path;
        EXPECT_EQ(Fault(OtherCompression(bytes), folder), "") << path << ", other compression";
    }
}

}  // namespace
