// Every input a fuzzer ever failed on and a minimised sample of what each
// found interesting, kept under tests/data/fuzz-regressions/<harness>/, and
// the generated fuzz seeds, run
// through the harnesses' own code path: under the sanitizers each must end
// without a report, and the results must be consistent.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "capture.h"
#include "fuzz_seeds.h"
#include "fuzz_targets.h"
#include "gds_builder.h"
#include "samples.h"

namespace {

namespace fs = std::filesystem;

// The findings kept for one harness, in name order.
std::vector<Seed> Findings(const std::string& harness) {
    std::vector<Seed> findings;
    for (const std::string& path : FuzzRegressions(harness)) {
        findings.push_back({fs::path(path).filename().string(), ReadFile(path)});
    }
    return findings;
}

// Both walks frame their output, and no structure is written twice in one
// walk, whatever the stream held.
void ExpectConsistentWalks(const StreamRun& run) {
    EXPECT_EQ(run.beginCalls, run.structures > 0 ? 2 : 1);
    EXPECT_EQ(run.endCalls, run.beginCalls);
    EXPECT_LE(run.mostWritesOfOne, 1);
    EXPECT_LE(run.writes, 2 * run.structures);
}

int Occurrences(const std::string& text, const std::string& word) {
    int count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++count;
    }
    return count;
}

StreamRun QuietRun(const std::string& bytes, int verbosity, bool withProcess = true) {
    StreamRun run;
    CaptureOutput([&] { run = RunStream(bytes, verbosity, withProcess); });
    return run;
}

TEST(FuzzRegressions, StreamFindingsParseAndWalkCleanly) {
    const std::vector<Seed> findings = Findings("stream");
    ASSERT_FALSE(findings.empty()) << "no stream inputs kept";
    for (const Seed& finding : findings) {
        SCOPED_TRACE(finding.name);
        const StreamRun quiet = QuietRun(finding.bytes, 0);
        ExpectConsistentWalks(quiet);
        // Neither the verbosity nor the process description changes how
        // the stream is framed.
        for (const StreamRun& run :
             {QuietRun(finding.bytes, 2), QuietRun(finding.bytes, 0, false)}) {
            ExpectConsistentWalks(run);
            EXPECT_EQ(run.parseFailed, quiet.parseFailed);
            EXPECT_EQ(run.structures, quiet.structures);
        }
    }
}

TEST(FuzzRegressions, ProcessFindingsReadCleanly) {
    const std::vector<Seed> findings = Findings("process");
    ASSERT_FALSE(findings.empty()) << "no process inputs kept";
    for (const Seed& finding : findings) {
        SCOPED_TRACE(finding.name);
        ProcessRun run;
        CaptureOutput([&] { run = RunProcess(finding.bytes); });
        EXPECT_TRUE(run.lookupsConsistent);
        EXPECT_LE(run.listed, run.count);
    }
}

TEST(FuzzRegressions, ConfigFindingsReadCleanly) {
    const std::vector<Seed> findings = Findings("config");
    ASSERT_FALSE(findings.empty()) << "no config inputs kept";
    for (const Seed& finding : findings) {
        SCOPED_TRACE(finding.name);
        ConfigRun run;
        CaptureOutput([&] { run = RunConfig(finding.bytes); });
        // Each light comes from a block of its own.
        EXPECT_LE(run.lights, Occurrences(finding.bytes, "PositionStart"));
    }
}

// The generated stream seeds are well-formed: each parses, every STRNAME
// becomes a structure, and the walks stay consistent.
TEST(FuzzSeeds, StreamSeedsParseIntoEveryNamedStructure) {
    for (const Seed& seed : StreamSeeds()) {
        for (const bool withProcess : {true, false}) {
            SCOPED_TRACE(seed.name + (withProcess ? " with" : " without") + " process");
            const StreamRun run = QuietRun(seed.bytes, 2, withProcess);
            EXPECT_FALSE(run.parseFailed);
            EXPECT_EQ(run.structures, static_cast<int>(gds::StructureNames(seed.bytes).size()));
            if (run.structures > 0) {
                EXPECT_GT(run.writes, 0);
            }
            ExpectConsistentWalks(run);
        }
    }
}

// A layer block is appended only from a LayerStart line, so the list never
// holds more records than the first pass counted.
TEST(FuzzSeeds, ProcessSeedsListNoMoreLayersThanCounted) {
    for (const Seed& seed : ProcessSeeds()) {
        SCOPED_TRACE(seed.name);
        ProcessRun run;
        CaptureOutput([&] { run = RunProcess(seed.bytes); });
        EXPECT_TRUE(run.lookupsConsistent);
        EXPECT_LE(run.listed, run.count);
        if (seed.name == "full.txt") {
            EXPECT_TRUE(run.valid);
            EXPECT_EQ(run.listed, 3);
        }
    }
}

TEST(FuzzSeeds, ConfigSeedsKeepTheirLights) {
    for (const Seed& seed : ConfigSeeds()) {
        SCOPED_TRACE(seed.name);
        ConfigRun run;
        CaptureOutput([&] { run = RunConfig(seed.bytes); });
        if (seed.name == "full.txt") {
            EXPECT_TRUE(run.valid);
            EXPECT_EQ(run.lights, 3);
        }
        if (seed.name == "global_key_outside.txt") {
            EXPECT_FALSE(run.valid);
        }
    }
}

}  // namespace
