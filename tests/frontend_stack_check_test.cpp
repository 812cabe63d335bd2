// The checks of every stack the tool reads: keys a format does not know,
// with the nearest one it does, and what the layout draws that the stack
// leaves out.

#include <gtest/gtest.h>
#include <morvane/process_cfg.h>

#include <string>
#include <tuple>
#include <vector>

#include "capture.h"
#include "gds_builder.h"
#include "input/stream_scan.h"
#include "scene_run.h"
#include "stack/stack_check.h"

namespace {

using gds::GdsBuilder;
using gds::Rectangle;

// The expected answers follow from counting single-character insertions, deletions and
// replacements. "z:" becomes "zstop:" by four insertions but "zstart:" only by five, so the
// shorter key wins. The empty key is six insertions from both "zstop:" and "color:", so the order
// of keys decides that case.
TEST(StackCheck, NearestKeyIsTheFewestEditsAway) {
    const std::vector<std::string> keys = {"zstart:", "zstop:", "height:", "color:"};
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"zstrat:", "zstart:"}, {"zstp:", "zstop:"}, {"hieght:", "height:"},
        {"colour:", "color:"},  {"z:", "zstop:"},    {"", "zstop:"}};  // a tie: the first
    for (const auto& [key, nearest] : cases) EXPECT_EQ(NearestKey(key, keys), nearest) << key;
    // With no keys to choose from, the answer is the empty string.
    EXPECT_EQ(NearestKey("x", {}), "");
}

TEST(StackCheck, UnknownProcessKeysNameFileLineAndNearestKey) {
    const std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> cases = {
        {"misspelt value key",
         "LayerStart: M1\nLayer: 8\nGreeen: 0.5\nLayerEnd\n",
         {":3: unknown key \"Greeen:\"; did you mean \"Green:\"?"}},
        {"comments and blank lines count",
         "# a comment\n\nLayerStart: M1\nLayer: 8\nHieght: 5\nThicknes: 2\nLayerEnd\n",
         {":5: unknown key \"Hieght:\"; did you mean \"Height:\"?",
          ":6: unknown key \"Thicknes:\"; did you mean \"Thickness:\"?"}},
        {"key without its colon",
         "LayerStart: M1\nLayer: 8\nDatatype 5\nLayerEdn\n",
         {":3: unknown key \"Datatype\"; did you mean \"Datatype:\"?",
          ":4: unknown key \"LayerEdn\"; did you mean \"LayerEnd\"?"}},
        {"indented misspelt key",
         "LayerStart: M1\nLayer: 8\n  Colour: 1\nLayerEnd\n",
         {":3: unknown key \"Colour:\"; did you mean \"Blue:\"?"}},
        {"free text and known keys pass",
         "These layers are for a test.\nLayerStart: M1\nLayer: 8\nShow: 1 is on\nLayerEnd\n",
         {}},
        {"a # further right is no comment",
         "LayerStart: M1\nLayer: 8\nRde: 1 # red\nLayerEnd\n",
         {":3: unknown key \"Rde:\"; did you mean \"Red:\"?"}}};
    for (const auto& [label, text, expected] : cases) {
        const std::string path = WriteTempFile("keys.txt", text);
        std::vector<std::string> messages;
        for (const std::string& message : expected) messages.push_back(path + message);
        // Whole lists are compared, so an extra message or another order fails as well.
        EXPECT_EQ(CheckProcessKeys(path), messages) << label;
    }
    // A path that cannot be opened gives no messages and no exception from this check.
    EXPECT_TRUE(CheckProcessKeys("/nonexistent/process.txt").empty());
}

// The scan ends before the local stream goes out of scope, and the result is returned by value.
LayerUse UseOf(const GdsBuilder& gds) {
    gds::ScopedStream stream(gds.Bytes());
    return ScanStream(stream).use;
}

// Fills the caller's object and returns a reference to that same object, so the process must
// outlive any use of the result.
GDSProcess& ProcessOf(const std::string& text, GDSProcess& process) {
    process.Parse(WriteTempFile("described.txt", text).c_str());
    return process;
}

TEST(StackCheck, ListsWhatTheLayoutDrawsAndTheStackLeavesOutOnce) {
    GdsBuilder gds;
    gds.Library("LIB", 0.001, 1e-9);
    gds.BeginStructure("TOP")
        .Boundary(8, 0, Rectangle(0, 0, 10, 10))
        .Boundary(8, 3, Rectangle(0, 0, 10, 10))  // only the flat text record of 8
        .Boundary(8, 3, Rectangle(0, 0, 20, 10))
        .Boundary(5, 2, Rectangle(0, 0, 10, 10))  // no record of 5 at all
        .Boundary(7, 0, Rectangle(0, 0, 10, 10))  // hidden on purpose
        .Box(9, 0, Rectangle(0, 0, 10, 10))       // 9 has a record for datatype 0 only
        .Boundary(8, 25, Rectangle(0, 0, 5, 5))   // a flat label record of its own
        .Text(8, 25, 1, 1, "A")
        .Text(63, 0, 1, 1, "B")
        .Text(63, 0, 2, 2, "C")
        .EndStructure()
        .EndLib();
    // Layer 8 has a solid record for datatype 0, a flat one (thickness 0) without a datatype, and
    // a flat one for 25. The flat ones do not count as drawing the boundaries on 8/3 and 8/25, but
    // they do keep the text on 8/25 off the list.
    GDSProcess process;
    ProcessOf(
        "LayerStart: M1\nLayer: 8\nDatatype: 0\nHeight: 1\nThickness: 1\nShow: 1\nLayerEnd\n"
        "LayerStart: M1 texts\nLayer: 8\nHeight: 2\nThickness: 0\nShow: 1\nLayerEnd\n"
        "LayerStart: M1 labels\nLayer: 8\nDatatype: 25\nHeight: 2\nThickness: 0\nShow: 1\n"
        "LayerEnd\n"
        "LayerStart: implant\nLayer: 7\nShow: 0\nLayerEnd\n"
        "LayerStart: V\nLayer: 9\nDatatype: 0\nHeight: 1\nThickness: 1\nShow: 1\nLayerEnd\n",
        process);
    ASSERT_TRUE(process.IsValid());
    // The whole string is compared, so it also proves what is absent: 8/0 is drawn, and 7/0 has a
    // record with Show: 0, which counts as a choice and not as an omission. The two boundaries on
    // 8/3 share one entry.
    EXPECT_EQ(LeftOutPairs(UseOf(gds), process),
              "not drawn, as the process description leaves them out: 5/2 (1 shape), "
              "8/3 (2 shapes), 8/25 (1 shape), 9 (boxes) (1 shape), texts of layer 63 (2 texts)");
    // A record with a thickness and no Datatype line covers every datatype of its layer, so 5/2
    // and the text on 5/0 leave nothing to list, and the result is empty.
    GDSProcess everything;
    ProcessOf("LayerStart: all\nLayer: 5\nHeight: 1\nThickness: 1\nShow: 1\nLayerEnd\n",
              everything);
    GdsBuilder one;
    one.Library("LIB", 0.001, 1e-9);
    one.BeginStructure("TOP").Boundary(5, 2, Rectangle(0, 0, 1, 1)).Text(5, 0, 0, 0, "T");
    one.EndStructure().EndLib();
    EXPECT_EQ(LeftOutPairs(UseOf(one), everything), "");
}

// The tool prints both checks on standard error and still writes the scene.
TEST(StackCheck, ToolReportsUnknownKeysAndLeftOutPairsAndGoesOn) {
    GdsBuilder gds;
    gds.Library("LIB", 0.001, 1e-9);
    // Only 1/0 gets a record below; 4/0 is there to be left out.
    gds.BeginStructure("TOP")
        .Boundary(1, 0, Rectangle(0, 0, 10, 10))
        .Boundary(4, 0, Rectangle(0, 0, 10, 10))
        .EndStructure()
        .EndLib();
    ConvertOptions options;
    options.layout = gds.WriteTemp("checked.gds");
    options.process = WriteTempFile(
        "process.txt",
        "LayerStart: M\nLayer: 1\nHeight: 0\nThickness: 1\nGreeen: 1\nShow: 1\nLayerEnd\n");
    options.output = ScratchPath("checked.glb");
    const SceneRun run = RunConvert(options);
    // Both findings are notices: the exit status stays 0.
    ASSERT_EQ(run.status, 0) << run.printed.err;
    // Standard error is compared in full, which fixes the order too: the process file's keys come
    // first, then the layout's pairs.
    EXPECT_EQ(run.printed.err, "morvane: " + options.process +
                                   ":5: unknown key \"Greeen:\"; did you mean \"Green:\"?\n"
                                   "morvane: " +
                                   options.layout +
                                   ": not drawn, as the process description leaves them out: "
                                   "4/0 (1 shape)\n");
}

}  // namespace
