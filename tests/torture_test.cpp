// Every corpus file and the example layout, cut short at many points and
// with single bytes flipped at many offsets (deterministic: the positions
// come from a fixed seed and the file's name), each parsed, measured and
// walked as the stream fuzzer does. Under the sanitizers all of it must end
// without a report; and whatever was read well before the damage stays.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "capture.h"
#include "fuzz_targets.h"
#include "gds_builder.h"
#include "samples.h"

namespace {

namespace fs = std::filesystem;

// Bytes parsed per file over all its variants, which keeps the run time of
// a large file near that of a small one; each file gets between kFewest
// and kMost cuts, and as many flips.
constexpr size_t kBytesPerFile = 12u << 20;
constexpr size_t kFewest = 6;
constexpr size_t kMost = 64;

// A position in 0..limit-1 from the generator, independent of how the
// standard library implements its distributions.
size_t PositionBelow(std::mt19937& random, size_t limit) { return random() % limit; }

int StructuresIn(const std::string& bytes) {
    return static_cast<int>(gds::StructureNames(bytes).size());
}

void ExpectConsistentWalks(const StreamRun& run) {
    EXPECT_EQ(run.endCalls, run.beginCalls);
    EXPECT_LE(run.mostWritesOfOne, 1);
}

class Torture : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        bytes_ = ReadFile(GetParam());
        ASSERT_FALSE(bytes_.empty());
        random_.seed(NameSeed(fs::path(GetParam()).filename().string()));
        variants_ = std::clamp(kBytesPerFile / (2 * bytes_.size()), kFewest, kMost);
        const StreamRun whole = RunStream(bytes_, 0);
        // Exact expectations need a file that this reader reads whole.
        intact_ = !whole.parseFailed && whole.structures == StructuresIn(bytes_);
    }

    std::string bytes_;
    std::mt19937 random_;
    size_t variants_ = 0;
    bool intact_ = false;
};

// Cut at a record boundary, the stream is a shorter well-formed library:
// the parse succeeds with exactly the structures named before the cut.
TEST_P(Torture, CutAtRecordBoundariesKeepsEveryStructureBeforeTheCut) {
    const std::vector<gds::RecordView> records = gds::ReadRecords(bytes_);
    ASSERT_FALSE(records.empty());
    for (size_t i = 0; i < variants_; ++i) {
        const size_t cut = records[PositionBelow(random_, records.size())].offset;
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::string prefix = bytes_.substr(0, cut);
        const StreamRun run = RunStream(prefix, 0);
        ExpectConsistentWalks(run);
        if (intact_) {
            EXPECT_FALSE(run.parseFailed);
            EXPECT_EQ(run.structures, StructuresIn(prefix));
        }
    }
}

// Cut anywhere, also inside a header or a field: the parse still succeeds,
// and only a structure name cut short can add a structure.
TEST_P(Torture, CutAnywhereKeepsEveryStructureBeforeTheCut) {
    for (size_t i = 0; i < variants_; ++i) {
        const size_t cut = PositionBelow(random_, bytes_.size());
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::string prefix = bytes_.substr(0, cut);
        const StreamRun run = RunStream(prefix, 0);
        ExpectConsistentWalks(run);
        if (intact_) {
            EXPECT_FALSE(run.parseFailed);
            EXPECT_GE(run.structures, StructuresIn(prefix));
            EXPECT_LE(run.structures, StructuresIn(prefix) + 1);
        }
    }
}

// One byte flipped (one bit, or the whole byte replaced): whatever the
// damage makes of the rest, the structures of the records wholly before it
// are still there.
TEST_P(Torture, FlippedByteKeepsEveryStructureBeforeIt) {
    for (size_t i = 0; i < variants_; ++i) {
        const size_t offset = PositionBelow(random_, bytes_.size());
        const uint32_t draw = random_();
        const auto mask =
            static_cast<unsigned char>(i % 2 == 0 ? 1u << (draw % 8) : 1u + draw % 255);
        SCOPED_TRACE("byte " + std::to_string(offset) + " xor " + std::to_string(mask));
        std::string damaged = bytes_;
        damaged[offset] = static_cast<char>(static_cast<unsigned char>(damaged[offset]) ^ mask);
        const StreamRun run = RunStream(damaged, 0);
        ExpectConsistentWalks(run);
        if (intact_) {
            EXPECT_GE(run.structures, StructuresIn(bytes_.substr(0, offset)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, Torture, ::testing::ValuesIn(SampleLayouts()), SampleTestName);
// Without a corpus and an example there is nothing to torture.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Torture);

}  // namespace
