// The whole conversion, as its fuzz harness runs it, over every input it
// ever failed on (tests/data/fuzz-regressions/convert/), the generated
// stream seeds and the sample layouts: each run leaves a sound scene or a
// clean failure (convert_check.h).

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

TEST(ConvertRegressions, FindingsConvertCleanly) {
    const std::vector<std::string> findings = FuzzRegressions("convert");
    ASSERT_FALSE(findings.empty()) << "no inputs kept for the conversion harness";
    const std::string folder = FreshFolder();
    for (const std::string& path : findings) {
        EXPECT_EQ(Fault(ReadFile(path), folder), "") << path;
    }
}

TEST(ConvertRegressions, SeedsAndSamplesConvertCleanly) {
    const std::string folder = FreshFolder();
    for (const Seed& seed : StreamSeeds()) EXPECT_EQ(Fault(seed.bytes, folder), "") << seed.name;
    for (const std::string& path : SampleLayouts(4 << 20)) {
        EXPECT_EQ(Fault(ReadFile(path), folder), "") << path;
    }
}

}  // namespace
