// Stacks kept for other tools: KLayout 2.5D scripts and gdsfactory layer
// stacks as JSON, read into layers in micrometres, with what they leave out
// named by file and line.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "capture.h"
#include "failure.h"
#include "gds_builder.h"
#include "gltf_reader.h"
#include "scene_run.h"
#include "stack_files.h"

namespace {

using gds::GdsBuilder;
using gds::Rectangle;

// name, layer, datatype, bottom, thickness
using Row = std::tuple<std::string, int, int, double, double>;

// Flattens the layers, keeping their order, into tuples a table can spell out. The colours are
// dropped here, so a test that cares about them has to look at the layers themselves.
std::vector<Row> Rows(const StackRead& read) {
    std::vector<Row> rows;
    for (const StackLayer& layer : read.layers) {
        rows.emplace_back(layer.name, layer.layer, layer.datatype, layer.bottom, layer.thickness);
    }
    return rows;
}

// One text and the outcome expected of it. Order matters in both lists, and an empty notes list
// claims that nothing was reported.
struct Case {
    std::string label;
    std::string text;
    std::vector<Row> layers;
    std::vector<std::string> notes;  // after "FILE:"
};

// Takes each case through a file of its own text, so the reader sees a real path with the given
// extension, and compares layers first, notes second.
void Check(const std::vector<Case>& cases, const std::string& extension) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = WriteTempFile("stack" + extension, c.text);
        const StackRead read = ReadStackFile(path);
        const std::vector<Row> rows = Rows(read);
        // The counts must agree before the loop may index both lists. A mismatch returns from
        // Check, so the later cases of the table do not run.
        ASSERT_EQ(rows.size(), c.layers.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(std::get<0>(rows[i]), std::get<0>(c.layers[i]));
            EXPECT_EQ(std::get<1>(rows[i]), std::get<1>(c.layers[i]));
            EXPECT_EQ(std::get<2>(rows[i]), std::get<2>(c.layers[i]));
            // Bottoms and thicknesses can be sums or differences, such as 0.22 - 0.1, which binary
            // doubles need not hold exactly.
            EXPECT_NEAR(std::get<3>(rows[i]), std::get<3>(c.layers[i]), 1e-9);
            EXPECT_NEAR(std::get<4>(rows[i]), std::get<4>(c.layers[i]), 1e-9);
        }
        std::vector<std::string> notes;
        // The path is known only once the file is written, so it is put in front here. Comparing
        // whole vectors also catches a surplus note or one out of order.
        for (const std::string& note : c.notes) notes.push_back(path + ":" + note);
        EXPECT_EQ(read.notes, notes);
    }
}

const std::string kNotEvaluated =
    ": statement not evaluated (only literal z(input(L, D), ...) and zz(...) calls are read); "
    "its layer is left out";

// Without zstart: a layer begins where the call before it ended. In the first case input(3) runs
// from 1.0 to 1.5, so M4 begins at 1.5. In the second, zstart: 0 takes the third layer back down,
// and the fourth begins at 0.1, the top of that call, not at 0.5, the highest top so far. In
// nested groups the innermost name alone is the prefix, and a call's own name replaces it.
TEST(KLayoutStack, ReadsTheLiteralCalls) {
    Check({{"heights, ranges, stops and units",
            "z(input(1, 0), zstart: 0.1, height: 0.2)\n"
            "z(input(2, 5), 0.5 .. 0.75)\n"
            "z(input(3), zstart: 1.um, zstop: 1500.nm)\n"
            "z(input(\"4/7\"), height: 250.nm, name: \"M4\")\n",
            {{"1/0", 1, 0, 0.1, 0.2},
             {"2/5", 2, 5, 0.5, 0.25},
             {"3/0", 3, 0, 1.0, 0.5},
             {"M4", 4, 7, 1.5, 0.25}},
            {}},
           {"zstart defaults to the previous top; a bare height",
            "z(input(1, 0), 0.2)\nz(input(2, 0), 0.3)\nz(input(3, 0), zstart: 0, height: 0.1)\n"
            "z(input(4, 0), height: 0.1)\n",
            {{"1/0", 1, 0, 0.0, 0.2},
             {"2/0", 2, 0, 0.2, 0.3},
             {"3/0", 3, 0, 0.0, 0.1},
             {"4/0", 4, 0, 0.1, 0.1}},
            {}},
           {"calls without brackets, across lines, with comments",
            "# the stack\nz input(1, 0), height: 0.1  # active\nz(input(2, 0),\n  zstart: 1,\n"
            "  height: 2)\n",
            {{"1/0", 1, 0, 0.0, 0.1}, {"2/0", 2, 0, 1.0, 2.0}},
            {}},
           {"groups name and colour their layers, nested",
            "zz(name: \"metal\", color: 0xff0000) do\n  z(input(8, 0), height: 1)\n"
            "  zz(name: \"via\") do\n    z(input(9, 0), height: 1)\n  end\n"
            "  z(input(10, 0), height: 1, name: \"M2\")\nend\nz(input(11, 0), height: 1)\n",
            {{"metal 8/0", 8, 0, 0.0, 1.0},
             {"via 9/0", 9, 0, 1.0, 1.0},
             {"M2", 10, 0, 2.0, 1.0},
             {"11/0", 11, 0, 3.0, 1.0}},
            {}},
           {"booleans, variables and loops are reported once, the rest counts",
            "title \"view\"\nm1 = input(8, 0)\nz(m1, height: 1)\nz(input(1, 0) & input(2, 0), "
            "height: 1)\nz(input(3, 0).sized(0.1), height: 1)\n[4, 5].each do |l|\n"
            "  z(input(l, 0), height: 1)\n  if l > 4\n    z(input(l, 1), height: 1)\n  end\nend\n"
            "z(input(6, 0), zstart: 0, height: 1 + 1)\nz(input(7, 0), zstart: 0, height: 1)\n",
            {{"7/0", 7, 0, 0.0, 1.0}},
            {"2" + kNotEvaluated, "3" + kNotEvaluated, "4" + kNotEvaluated, "5" + kNotEvaluated,
             "6" + kNotEvaluated, "12" + kNotEvaluated}},
           {"unknown options and faulty calls",
            "z(input(1, 0), zstrat: 1, height: 1)\nz(input(2, 0), height: 1, zstop: 3)\n"
            "z(input(3, 0), name: \"x\")\nz(input(4, 0), height: 1, colour: 0xffffff)\n",
            {{"1/0", 1, 0, 0.0, 1.0}, {"4/0", 4, 0, 1.0, 1.0}},
            {"1: unknown key \"zstrat:\"; did you mean \"zstart:\"?",
             "2: z() gives both height: and zstop:; the layer is left out",
             "3: z() gives no height: or zstop:; the layer is left out",
             "4: unknown key \"colour:\"; did you mean \"color:\"?"}}},
          ".lyd25");
}

// The group gives its colour with fill: and the second call overrides it with color:, so both
// spellings are covered. The digits are read as red, green, blue: 0x0000ff becomes (0, 0, 1).
TEST(KLayoutStack, ColoursComeFromTheCallOrItsGroup) {
    const std::string path = WriteTempFile(
        "colours.lyd25",
        "zz(fill: 0x0000ff) do\n  z(input(1, 0), height: 1)\n  z(input(2, 0), height: 1, "
        "color: 0x00ff00)\nend\n");
    const StackRead read = ReadKLayoutStack(path);
    ASSERT_EQ(read.layers.size(), 2u);
    // Exact comparison works because the channels used are only 0x00 and 0xff, which scale to
    // exactly 0 and 1.
    EXPECT_EQ(std::make_tuple(read.layers[0].red, read.layers[0].green, read.layers[0].blue),
              std::make_tuple(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(std::make_tuple(read.layers[1].red, read.layers[1].green, read.layers[1].blue),
              std::make_tuple(0.0f, 1.0f, 0.0f));
}

// Unlike a statement that is merely skipped, these stop the whole file, even though its first line
// is a good call. The line reported is that of the unclosed call, and the blank line in the second
// text counts towards it.
TEST(KLayoutStack, UnclosedStringsAndBracketsAreErrorsWithTheirLine) {
    const std::vector<std::tuple<std::string, std::string>> cases = {
        {"z(input(1, 0), height: 1)\nz(input(2, 0), name: \"open)\n", "line 2"},
        {"z(input(1, 0), height: 1)\n\nz(input(2, 0), height: 1\n", "line 3"}};
    for (const auto& [text, where] : cases) {
        const std::string path = WriteTempFile("broken.lyd25", text);
        try {
            ReadKLayoutStack(path);
            ADD_FAILURE() << "no failure for " << text;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.File(), path);
            EXPECT_EQ(failure.Where(), where);
        }
    }
}

TEST(LayerStackJson, ReadsTheLayersInFileOrder) {
    Check({{"pairs, logical layers, negative thickness",
            "{\n \"layers\": {\n  \"core\": {\"layer\": [1, 0], \"thickness\": 0.22, \"zmin\": 0,"
            " \"material\": \"si\", \"info\": {}},\n  \"metal\": {\"layer\": {\"layer\": [41, 0]},"
            " \"thickness\": 0.5, \"zmin\": 1.5, \"mesh_order\": 2},\n  \"etch\": {\"layer\": [2,"
            " 6], \"thickness\": -0.1, \"zmin\": 0.22, \"sidewall_angle\": 10}\n }\n}\n",
            {{"core", 1, 0, 0.0, 0.22}, {"metal", 41, 0, 1.5, 0.5}, {"etch", 2, 6, 0.12, 0.1}},
            {}},
           {"what is left out, with lines",
            "{\n \"layers\": {\n  \"a\": {\"layer\": \"WG\", \"thickness\": 1, \"zmin\": 0},\n"
            "  \"b\": {\"layer\": [3, 0], \"zmin\": 0},\n  \"c\": {\"layer\": [4, 0],\n"
            "        \"thicknes\": 1, \"thickness\": 1, \"zmin\": 2},\n  \"d\": 5\n }\n}\n",
            {{"c", 4, 0, 2.0, 1.0}},
            {"3: layer \"a\" gives no [layer, datatype] pair; left out",
             "4: layer \"b\" gives no numeric thickness and zmin; left out",
             "6: unknown key \"thicknes\"; did you mean \"thickness\"?",
             "7: layer \"d\" is not an object; left out"}}},
          ".json");
}

TEST(LayerStackJson, FilesThatAreNoStackAreErrors) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"{\n \"layers\": {\n  \"a\": [1,\n }\n}\n", "not valid JSON", "line 4: "},
        {"{\"layer\": {}}", "not a layer stack (no \"layers\" object)", ""},
        {"[1, 2]", "not a layer stack (no \"layers\" object)", ""}};
    for (const auto& [text, problem, where] : cases) {
        const std::string path = WriteTempFile("broken.json", text);
        try {
            ReadLayerStackJson(path);
            ADD_FAILURE() << "no failure for " << text;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.Problem(), problem);
            // Only the beginning is compared, since more text may follow the line number. An empty
            // expectation matches anything, so the last two cases say nothing about the place.
            EXPECT_EQ(failure.Where().substr(0, where.size()), where);
        }
    }
}

// Layer 8 has two entries with tops at 1.5 and 1.7; its texts go on the higher one and take that
// entry's name. Layer 9 already has an entry with datatype -1 and gets no second one.
TEST(StackLayers, TextsGetAFlatLayerOnTheirLayersTop) {
    std::vector<StackLayer> layers(3);
    layers[0] = {"M1", 8, 0, 1.0, 0.5};
    layers[1] = {"M1 fill", 8, 22, 1.0, 0.7};
    layers[2] = {"all of 9", 9, -1, 2.0, 1.0};
    AddTextLayers(layers);
    ASSERT_EQ(layers.size(), 4u);
    EXPECT_EQ(Rows(StackRead{{layers[3]}, {}}),
              (std::vector<Row>{{"M1 fill texts", 8, -1, 1.7, 0.0}}));
}

// --stack through the tool: the scene's heights are the file's, in the
// layout's units (1 nm database unit, micrometre user unit).
TEST(StackFiles, ToolDrawsAtTheStacksHeights) {
    GdsBuilder gds;
    // With these units 1000 database units make one micrometre, so the scene's heights should
    // equal the numbers in the stack file.
    gds.Library("LIB", 0.001, 1e-9);
    gds.BeginStructure("TOP")
        .Boundary(1, 0, Rectangle(0, 0, 1000, 1000))
        .Text(1, 0, 10, 10, "LABEL")
        .EndStructure()
        .EndLib();
    ConvertOptions options;
    options.layout = gds.WriteTemp("stacked.gds");
    options.stack = WriteTempFile("stack.json",
                                  "{\"layers\": {\"core\": {\"layer\": [1, 0], \"thickness\": 0.22,"
                                  " \"zmin\": 0.5}}}");
    options.output = ScratchPath("stacked.glb");
    const SceneRun run = RunConvert(options);
    ASSERT_EQ(run.status, 0) << run.printed.err;
    // A stack read in full leaves standard error empty.
    EXPECT_EQ(run.printed.err, "");
    const gltf_read::Scene scene = gltf_read::Load(options.output);
    const auto& primitive = scene.document["meshes"][0]["primitives"][0];
    const auto& accessor =
        scene.document["accessors"][primitive["attributes"]["POSITION"].get<size_t>()];
    // Index 1 is y, the up axis in glTF. The box spans 0.5 to 0.5 + 0.22 = 0.72.
    EXPECT_NEAR(accessor["min"][1].get<double>(), 0.5, 1e-6);
    EXPECT_NEAR(accessor["max"][1].get<double>(), 0.72, 1e-6);

    // The script is well formed but yields no layer, which must fail the run rather than give an
    // empty scene. Only the stack changes; layout and output path are reused.
    options.stack = WriteTempFile("empty.lyd25", "x = 1\n");
    const SceneRun empty = RunConvert(options);
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.printed.err.find(options.stack + ": describes no layer this tool can read"),
              std::string::npos)
        << empty.printed.err;
}

}  // namespace
