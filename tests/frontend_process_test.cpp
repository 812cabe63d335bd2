// The process description the morvane tool makes for a layout that comes
// without one: which layer/datatype pairs the stream's elements use (found
// ahead of the parse, or tallied as the parse reads the stream), the stack
// made from them, and the file saved with --write-process, which the
// library must read back to the same layers.

#include <gtest/gtest.h>
#include <morvane/process_cfg.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "gds_builder.h"
#include "gltf_reader.h"
#include "input/layout_input.h"
#include "input/stream_scan.h"
#include "layout/layout_parser.h"
#include "oasis_builder.h"
#include "scene_run.h"
#include "stack/auto_process.h"

namespace {

using gds::GdsBuilder;
using gds::Rectangle;

// Boundaries on 1/0 and 1/7, a path on 3/2, a box on 2 (no datatype), a
// text on 1 and a text-only layer 63.
GdsBuilder MixedLayers() {
    GdsBuilder gds;
    gds.Library("LIB", 0.001, 1e-9);
    gds.BeginStructure("TOP")
        .Boundary(1, 0, Rectangle(0, 0, 1000, 1000))
        .Boundary(1, 7, Rectangle(0, 0, 500, 500))
        .Path(3, 2, 100, {{0, 0}, {0, 2000}})
        .Box(2, 0, Rectangle(-500, 0, 0, 500))
        .Text(1, 0, 10, 10, "IN")
        .Text(63, 5, 20, 20, "OUT")
        .EndStructure()
        .EndLib();
    return gds;
}

StreamScan Scan(const std::string& bytes) {
    gds::ScopedStream stream(bytes);
    return ScanStream(stream);
}

TEST(ProcessScan, FindsThePairsThatElementsLookUp) {
    const StreamScan scan = Scan(MixedLayers().Bytes());
    EXPECT_TRUE(scan.reachedEndLib);
    const LayerUse& use = scan.use;
    ASSERT_EQ(use.layers.size(), 4u);
    EXPECT_EQ(use.layers.at(1).datatypes, (std::set<int>{0, 7}));
    EXPECT_TRUE(use.layers.at(1).texts);
    EXPECT_FALSE(use.layers.at(1).boxes);
    EXPECT_TRUE(use.layers.at(2).datatypes.empty());
    EXPECT_TRUE(use.layers.at(2).boxes);
    EXPECT_EQ(use.layers.at(3).datatypes, (std::set<int>{2}));
    EXPECT_TRUE(use.layers.at(63).texts);
    EXPECT_DOUBLE_EQ(use.metresPerUnit, 1e-9);
    // x -500..1000, y 0..2000: the path's centre line counts, not its width.
    EXPECT_DOUBLE_EQ(use.smallerSide, 1500.0);
    // Each element counted on its pair (boxes under -1), texts apart.
    EXPECT_EQ(use.layers.at(1).shapes, (std::map<int, long>{{0, 1}, {7, 1}}));
    EXPECT_EQ(use.layers.at(1).textCount, 1);
    EXPECT_EQ(use.layers.at(2).shapes, (std::map<int, long>{{-1, 1}}));
    EXPECT_EQ(use.layers.at(3).shapes, (std::map<int, long>{{2, 1}}));
    EXPECT_TRUE(use.layers.at(63).shapes.empty());
    EXPECT_EQ(use.layers.at(63).textCount, 1);
}

TEST(ProcessScan, StreamWithoutEndLibIsReportedAsIncomplete) {
    const std::string whole = MixedLayers().Bytes();
    for (size_t cut : {size_t{0}, size_t{3}, whole.size() / 2, whole.size() - 4}) {
        EXPECT_FALSE(Scan(whole.substr(0, cut)).reachedEndLib) << "cut at " << cut;
    }
}

TEST(ProcessScan, RecordsShorterThanTheirHeaderStillMoveOn) {
    // Ten thousand records whose length field is 0, 1, 2 or 3, then ENDLIB:
    // each is taken as a bare header, so the scan ends.
    GdsBuilder gds;
    gds.Library();
    for (int i = 0; i < 10000; ++i) gds.RawRecord(static_cast<uint16_t>(i % 4), 13, 2);
    gds.EndLib();
    EXPECT_TRUE(Scan(gds.Bytes()).reachedEndLib);
}

// The scan of bytes that come through a pipe, which is read in blocks
// where a file is mapped whole.
StreamScan ScanPiped(const std::string& bytes) {
    int ends[2] = {-1, -1};
    EXPECT_EQ(pipe(ends), 0);
    std::thread writer([&] {
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t wrote = write(ends[1], bytes.data() + done, bytes.size() - done);
            if (wrote <= 0) break;
            done += static_cast<size_t>(wrote);
        }
        close(ends[1]);
    });
    FILE* stream = fdopen(ends[0], "rb");
    const StreamScan scan = ScanStream(stream);
    // What follows ENDLIB is drained, so the writer can finish.
    char rest[4096];
    while (std::fread(rest, 1, sizeof(rest), stream) > 0) {
    }
    std::fclose(stream);
    writer.join();
    return scan;
}

// Everything a scan found, as text to compare.
std::string Told(const StreamScan& scan) {
    std::ostringstream out;
    out << scan.reachedEndLib << ' ' << scan.use.metresPerUnit << ' ' << scan.use.smallerSide;
    for (const StreamScan::Span& span : scan.structures) {
        out << " [" << span.name << ' ' << span.begin << ' ' << span.end << ']';
    }
    for (const auto& [number, layer] : scan.use.layers) {
        out << " L" << number << (layer.boxes ? "b" : "") << (layer.texts ? "t" : "") << ':'
            << layer.textCount;
        for (int datatype : layer.datatypes) out << " d" << datatype;
        for (int datatype : layer.outlines) out << " o" << datatype;
        for (const auto& [datatype, count] : layer.shapes) out << " s" << datatype << '=' << count;
    }
    return out.str();
}

// Structures of shapes on five layers and a text each, with an outline
// layer (9/0) in every structure.
void AddCells(GdsBuilder& gds, int structures) {
    for (int structure = 0; structure < structures; ++structure) {
        gds.BeginStructure("CELL" + std::to_string(structure));
        gds.Boundary(9, 0, Rectangle(0, 0, 100, 80));
        for (int shape = 0; shape < 80; ++shape) {
            gds.Boundary(1 + shape % 5, shape % 3, Rectangle(shape, structure, shape + 9, 70));
        }
        gds.Text(63, 0, structure, 0, "T").EndStructure();
    }
}

std::string ManyCells(int structures) {
    GdsBuilder gds;
    gds.Library("LIB", 0.001, 1e-9);
    AddCells(gds, structures);
    return gds.EndLib().Bytes();
}

TEST(ProcessScan, AFileAndAPipeOfTheSameBytesScanAlike) {
    // Some megabytes, so that records cross the blocks a pipe is read in.
    const std::string whole = ManyCells(600);
    ASSERT_GT(whole.size(), size_t{2} << 20);
    for (const size_t cut : {whole.size(), (size_t{1} << 20) + 3, whole.size() / 2, whole.size() - 4,
                             size_t{2}}) {
        SCOPED_TRACE(cut);
        const std::string bytes = whole.substr(0, cut);
        const StreamScan fromFile = Scan(bytes);
        EXPECT_EQ(fromFile.reachedEndLib, cut == whole.size());
        EXPECT_EQ(Told(ScanPiped(bytes)), Told(fromFile));
    }
}

// The tally of bytes handed over in pieces of one size.
StreamScan TallyInPieces(const std::string& bytes, size_t piece, bool shapeExtents = true) {
    StreamTally tally(shapeExtents);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    for (size_t at = 0; at < bytes.size(); at += piece) {
        tally.Take(static_cast<long>(at), data + at, std::min(piece, bytes.size() - at));
    }
    return tally.Result();
}

class TallyPieces : public ::testing::TestWithParam<size_t> {};

// Records cut anywhere between pieces, headers included, are framed as a
// stream read whole frames them.
TEST_P(TallyPieces, ShowWhatTheWholeStreamShows) {
    const std::string whole = ManyCells(40);
    const std::string scanned = Told(Scan(whole));
    ASSERT_NE(scanned.find(" o0"), std::string::npos) << "no outline layer: " << scanned;
    EXPECT_EQ(Told(TallyInPieces(whole, GetParam())), scanned);
    const std::string cut = whole.substr(0, whole.size() / 3);
    EXPECT_EQ(Told(TallyInPieces(cut, GetParam())), Told(Scan(cut)));
}

INSTANTIATE_TEST_SUITE_P(Sizes, TallyPieces, ::testing::Values(1, 3, 4, 5, 97, 4096, 1 << 20),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return "of_" + std::to_string(info.param) + "_bytes";
                         });

TEST(TallyPieces, BytesHandedOverAgainCountOnceAndAGapEndsTheTally) {
    const std::string whole = ManyCells(5);
    const auto* data = reinterpret_cast<const uint8_t*>(whole.data());
    StreamTally again;
    // Each piece begins 500 bytes before the last one ended.
    for (size_t at = 0; at < whole.size(); at += 1500) {
        const size_t from = at < 500 ? 0 : at - 500;
        again.Take(static_cast<long>(from), data + from, std::min(at + 1500, whole.size()) - from);
    }
    EXPECT_EQ(Told(again.Result()), Told(Scan(whole)));

    StreamTally gap;
    gap.Take(0, data, 1000);
    gap.Take(1200, data + 1200, whole.size() - 1200);
    EXPECT_EQ(gap.End(), 1000);
    EXPECT_FALSE(gap.Finished());
    EXPECT_EQ(Told(gap.Result()), Told(Scan(whole.substr(0, 1000))));
}

TEST(TallyPieces, WithoutShapeExtentsOnlyTheExtentAndOutlinesAreUnknown) {
    const std::string whole = ManyCells(5);
    StreamScan expected = Scan(whole);
    expected.use.smallerSide = 0.0;
    for (auto& [number, layer] : expected.use.layers) layer.outlines.clear();
    EXPECT_EQ(Told(TallyInPieces(whole, 4096, false)), Told(expected));
}

// The stream as the parse reads it, watched, and read on to its end when
// the parse stopped early: its tally against a scan ahead of any parse.
struct WatchedCase {
    const char* name;
    std::string bytes;  // of the file
    bool parseFails;
};

class WatchedParse : public ::testing::TestWithParam<WatchedCase> {};

struct ParseSeen {
    bool failed;
    long stoppedAt;
    int structures;
};

ParseSeen ParseOf(LayoutInput& input) {
    GDSConfig config;
    GDSProcess process;
    LayoutParser parser(&config, &process);
    const bool failed = parser.Parse(input.Stream());
    return {failed, std::ftell(input.Stream()),
            parser.Structures() != nullptr ? parser.Structures()->GetCount() : 0};
}

TEST_P(WatchedParse, TalliesWhatAScanAheadFindsAndLeavesTheParseAsItWas) {
    const WatchedCase& c = GetParam();
    const std::string path = WriteTempFile(std::string(c.name) + ".gds", c.bytes);
    StreamScan ahead;
    ParseSeen alone{};
    {
        LayoutInput input(path, 1000000);
        ahead = ScanStream(input.Stream());
        ahead.use.smallerSide = 0.0;
        for (auto& [number, layer] : ahead.use.layers) layer.outlines.clear();
    }
    {
        LayoutInput input(path, 1000000);
        alone = ParseOf(input);
    }
    LayoutInput input(path, 1000000);
    StreamTally tally(false);
    input.Watch(tally);
    const ParseSeen watched = ParseOf(input);
    input.TallyRest();
    EXPECT_EQ(watched.failed, c.parseFails);
    EXPECT_EQ(watched.failed, alone.failed);
    EXPECT_EQ(watched.structures, alone.structures);
    if (!input.Made()) {
        EXPECT_EQ(watched.stoppedAt, alone.stoppedAt);
    }
    EXPECT_EQ(Told(tally.Result()), Told(ahead));
}

std::string FailingMidway() {
    GdsBuilder gds;
    gds.Library("LIB", 0.001, 1e-9);
    gds.BeginStructure("A").Boundary(1, 0, Rectangle(0, 0, 10, 10)).EndStructure();
    // A record type the format does not have stops the parse here.
    gds.BeginStructure("B").RawRecord(4, 70, 0).Boundary(2, 0, Rectangle(0, 0, 5, 5));
    gds.EndStructure();
    gds.BeginStructure("C").Text(63, 0, 0, 0, "LATE").Boundary(3, 1, Rectangle(0, 0, 7, 7));
    gds.EndStructure();
    // Beyond the blocks the parse read before it stopped.
    AddCells(gds, 400);
    return gds.EndLib().Bytes();
}

std::string Gzip(const std::string& bytes) { return oasis::Deflated(bytes, 15 + 16); }

INSTANTIATE_TEST_SUITE_P(
    Streams, WatchedParse,
    ::testing::Values(WatchedCase{"whole", ManyCells(300), false},
                      WatchedCase{"cut_short", ManyCells(300).substr(0, 700000), false},
                      WatchedCase{"failing_midway", FailingMidway(), true},
                      WatchedCase{"gzip", Gzip(ManyCells(300)), false},
                      WatchedCase{"gzip_failing_midway", Gzip(FailingMidway()), true}),
    [](const ::testing::TestParamInfo<WatchedCase>& info) { return std::string(info.param.name); });

// The database unit a stack in micrometres needs before the parse.
struct UnitCase {
    const char* name;
    std::string bytes;
    double metres;
};

class UnitBefore : public ::testing::TestWithParam<UnitCase> {};

TEST_P(UnitBefore, StructuresIsTheFirstUnitsRecordsOrNone) {
    gds::ScopedStream stream(GetParam().bytes);
    EXPECT_EQ(UnitBeforeStructures(stream), GetParam().metres);
}

std::string UnitAfterAStructure() {
    GdsBuilder gds;
    gds.Header().BgnLib().LibName("LIB");
    gds.BeginStructure("TOP").EndStructure().Units(0.001, 1e-9).EndLib();
    return gds.Bytes();
}

std::string TwoUnits() {
    GdsBuilder gds;
    gds.Library("LIB", 0.001, 1e-9).Units(0.001, 1e-6);
    return gds.BeginStructure("TOP").EndStructure().EndLib().Bytes();
}

INSTANTIATE_TEST_SUITE_P(
    Streams, UnitBefore,
    ::testing::Values(UnitCase{"library", MixedLayers().Bytes(), 1e-9},
                      UnitCase{"first_of_two", TwoUnits(), 1e-9},
                      UnitCase{"only_after_a_structure", UnitAfterAStructure(), 0.0},
                      UnitCase{"cut_inside_units", MixedLayers().Bytes().substr(0, 60), 0.0},
                      UnitCase{"negative", GdsBuilder().Library("LIB", 0.001, -1e-9).Bytes(), 0.0},
                      UnitCase{"empty", "", 0.0}),
    [](const ::testing::TestParamInfo<UnitCase>& info) { return std::string(info.param.name); });

std::vector<std::tuple<std::string, int, int, float, float>> Records(GDSProcess& process) {
    std::vector<std::tuple<std::string, int, int, float, float>> records;
    for (ProcessLayer* layer = process.GetLayer(); layer != nullptr; layer = layer->Next) {
        records.emplace_back(layer->Name, layer->Layer, layer->Datatype, layer->Height,
                             layer->Thickness);
    }
    return records;
}

TEST(ProcessMade, StacksOneSlabPerPairWithTextOnlyLayersFlatOnTop) {
    GDSProcess process;
    const int count = MakeProcess(Scan(MixedLayers().Bytes()).use, process);
    EXPECT_EQ(count, 6);
    // 100 nm slabs (1e-7 m / 1e-9 m per unit): more than 2000 / 200 = 10.
    const std::vector<std::tuple<std::string, int, int, float, float>> expected = {
        {"L1/0", 1, 0, 0.0f, 100.0f},   {"L1/7", 1, 7, 100.0f, 100.0f},
        {"L1", 1, -1, 200.0f, 0.0f},    // texts of layer 1, on its top
        {"L2", 2, -1, 200.0f, 100.0f},  // the box needs a slab
        {"L3/2", 3, 2, 300.0f, 100.0f}, {"L63", 63, -1, 400.0f, 0.0f}};
    EXPECT_EQ(Records(process), expected);
    std::set<std::tuple<float, float, float>> colours;
    for (ProcessLayer* layer = process.GetLayer(); layer != nullptr; layer = layer->Next) {
        EXPECT_EQ(layer->Show, 1);
        EXPECT_EQ(layer->Filter, 0.0f);
        for (float c : {layer->Red, layer->Green, layer->Blue}) {
            EXPECT_GE(c, 0.0f);
            EXPECT_LE(c, 1.0f);
        }
        colours.insert({layer->Red, layer->Green, layer->Blue});
    }
    EXPECT_EQ(colours.size(), 6u);
}

// Cell boundaries and marker layers span the cells they outline and would
// hide everything below them: those pairs are made mostly transparent.
TEST(ProcessMade, PairsThatOnlyOutlineWholeStructuresAreMostlyTransparent) {
    GdsBuilder gds;
    gds.Library("LIB", 0.001, 1e-9);
    gds.BeginStructure("A")
        .Boundary(235, 4, Rectangle(0, 0, 1000, 1000))
        .Boundary(1, 0, Rectangle(100, 100, 400, 400))
        .Boundary(7, 0, Rectangle(-50, 0, 1000, 1000))  // spans A too
        .EndStructure()
        .BeginStructure("B")
        .Boundary(235, 4, Rectangle(0, 0, 500, 500))
        .Boundary(1, 0, Rectangle(0, 0, 100, 100))
        .Boundary(7, 0, Rectangle(0, 0, 50, 50))  // but not B
        .EndStructure()
        .BeginStructure("C")
        .Boundary(5, 0, Rectangle(0, 0, 10, 10))  // alone: it outlines nothing
        .EndStructure()
        .EndLib();
    const LayerUse use = Scan(gds.Bytes()).use;
    EXPECT_EQ(use.layers.at(235).outlines, std::set<int>{4});
    for (int layer : {1, 5, 7}) EXPECT_TRUE(use.layers.at(layer).outlines.empty()) << layer;
    GDSProcess process;
    MakeProcess(use, process);
    for (ProcessLayer* layer = process.GetLayer(); layer != nullptr; layer = layer->Next) {
        EXPECT_EQ(layer->Filter, layer->Layer == 235 ? 0.85f : 0.0f) << layer->Name;
    }
}

TEST(ProcessMade, SlabsGrowWithTheLayoutWhenHundredNanometresWouldVanish) {
    LayerUse use;
    use.layers[1].datatypes = {0};
    use.metresPerUnit = 1e-9;
    use.smallerSide = 1e8;  // a 10 cm layout: 1/200 of it is 500 000 units
    GDSProcess process;
    MakeProcess(use, process);
    EXPECT_EQ(process.GetLayer()->Thickness, 500000.0f);
    // Without a known unit size only the layout's size counts.
    LayerUse unknown = use;
    unknown.metresPerUnit = 0.0;
    unknown.smallerSide = 0.0;
    GDSProcess fallback;
    MakeProcess(unknown, fallback);
    EXPECT_EQ(fallback.GetLayer()->Thickness, 1.0f);
}

// A long, narrow layout (526 x 75 um) keeps a flat stack: its slabs follow
// the smaller side, so six of them stay well under its width.
TEST(ProcessMade, SlabsFollowTheLayoutsSmallerSide) {
    GdsBuilder gds;
    gds.Library("LIB", 0.001, 1e-9);
    gds.BeginStructure("LONG");
    for (int layer = 1; layer <= 6; ++layer) {
        gds.Boundary(layer, 0, Rectangle(0, 0, 526000, 75000));
    }
    gds.EndStructure().EndLib();
    GDSProcess process;
    MakeProcess(Scan(gds.Bytes()).use, process);
    EXPECT_EQ(process.GetLayer()->Thickness, 375.0f);  // 75 000 / 200
    EXPECT_EQ(process.GetHighest(), 6 * 375.0f);
}

TEST(ProcessFile, WrittenDescriptionReadsBackToTheSameLayers) {
    GDSProcess made;
    MakeProcess(Scan(MixedLayers().Bytes()).use, made);
    made.GetLayer()->Filter = 0.25f;
    made.GetLayer()->Metal = 1;
    const std::string path = ScratchPath("made-process.txt");
    WriteProcessFile(made, path, "made for a test");
    GDSProcess read;
    read.Parse(path.c_str());
    ASSERT_TRUE(read.IsValid());
    EXPECT_EQ(Records(read), Records(made));
    for (ProcessLayer *a = made.GetLayer(), *b = read.GetLayer(); a != nullptr && b != nullptr;
         a = a->Next, b = b->Next) {
        EXPECT_EQ(std::make_tuple(a->Red, a->Green, a->Blue, a->Filter, a->Metal, a->Show),
                  std::make_tuple(b->Red, b->Green, b->Blue, b->Filter, b->Metal, b->Show))
            << a->Name;
    }
    EXPECT_EQ(ReadFile(path).rfind("# made for a test\n", 0), 0u);
}

TEST(ProcessFile, SavedDescriptionGivesTheSameSceneWhenPassedBack) {
    ConvertOptions made;
    made.layout = MixedLayers().WriteTemp("mixed.gds");
    made.output = ScratchPath("made.glb");
    made.writeProcess = ScratchPath("saved-process.txt");
    const SceneRun first = RunConvert(made);
    ASSERT_EQ(first.status, 0) << first.printed.err;
    EXPECT_EQ(first.printed.err,
              "morvane: " + made.layout +
                  ": no process description given; using one made from the 6 layer/datatype "
                  "pairs the layout uses (save it with --write-process FILE, edit it and pass it "
                  "back with -p)\n");
    ConvertOptions passedBack = made;
    passedBack.writeProcess.clear();
    passedBack.process = made.writeProcess;
    passedBack.output = ScratchPath("passed-back.glb");
    const SceneRun second = RunConvert(passedBack);
    ASSERT_EQ(second.status, 0) << second.printed.err;
    EXPECT_EQ(second.printed.err, "");
    const gltf_read::Scene a = gltf_read::Load(made.output);
    const gltf_read::Scene b = gltf_read::Load(passedBack.output);
    EXPECT_EQ(a.document, b.document);
    EXPECT_EQ(a.buffer, b.buffer);
    // Everything is drawn: the box, both boundaries, the path; both texts
    // carry their strings.
    EXPECT_EQ(a.document["meshes"][0]["primitives"].size(), 4u);
    std::set<std::string> texts;
    for (const auto& node : a.document["nodes"]) {
        if (node.contains("extras") && node["extras"].contains("text")) {
            texts.insert(node["extras"]["text"].get<std::string>());
        }
    }
    EXPECT_EQ(texts, (std::set<std::string>{"IN", "OUT"}));
}

}  // namespace
