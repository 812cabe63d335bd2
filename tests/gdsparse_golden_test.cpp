// A complete small library parsed at verbosity 2: the whole standard output
// (trace, notices, units report, summary) against the text kept beside it.

#include <gtest/gtest.h>

#include "gds_builder.h"
#include "parse_harness.h"

namespace {

using gds::GdsBuilder;

// Two structures: TOP holds every element kind, a property and a reference
// to SUB; SUB holds a box on a layer missing from the process description.
std::string SmallLibrary() {
    GdsBuilder gds;
    gds.Library("GOLDEN.DB", 0.001, 1e-9)
        .BeginStructure("SUB")
        .Boundary(1, 0, gds::Rectangle(0, 0, 10, 5))
        .Box(3, 0, gds::Rectangle(0, 0, 2, 2))
        .EndStructure()
        .BeginStructure("TOP-1")
        .Boundary(1, 0, gds::Rectangle(-100, -50, 100, 50))
        .Int16s(gds::kPropAttr, {1})
        .String(gds::kPropValue, "net")
        .Path(2, 7, 250, {{0, 0}, {1000, 0}, {1000, 500}}, {int16_t{4}, int32_t{10}, int32_t{-20}})
        .SRef("SUB", 2000, -3000, {0x8000, 2.0, 90.0})
        .ARef("SUB", 3, 2, {0, 0}, {300, 0}, {0, 200})
        .Text(2, 0, 15, 25, "label", 9, {std::nullopt, std::nullopt, 45.0})
        .EndStructure()
        .EndLib();
    return gds.Bytes();
}

TEST(GoldenTrace, SmallLibraryAtVerbosityTwo) {
    auto config = std::make_unique<GDSConfig>();
    TestProcess process;
    process.Layer(1, 0, 100.0f, 50.0f).Layer(2, -1, 200.0f, 30.0f);
    RecordingParser parser(config.get(), process.get());
    const ParseRun run = ParseStream(parser, SmallLibrary(), 2);
    EXPECT_FALSE(run.failed);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, ReadFile(MORVANE_TEST_DATA_DIR "/gdsparse_small_library.txt"));
}

}  // namespace
