// Stacks kept for other tools: KLayout 2.5D scripts and gdsfactory layer
// stacks as JSON, read into layers in micrometres, with what they leave out
// named by file and line.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "base/failure.h"
#include "capture.h"
#include "gds_builder.h"
#include "gltf_reader.h"
#include "scene_run.h"
#include "stack/stack_files.h"

namespace {

using gds::GdsBuilder;
using gds::Rectangle;

// name, layer, datatype, bottom, thickness
using Row = std::tuple<std::string, int, int, double, double>;

// Reduces a read to tuples that compare and print easily, in the order of the layers. Colours and
// boolean expressions are not carried over, so tests of those look at the layers themselves.
std::vector<Row> Rows(const StackRead& read) {
    std::vector<Row> rows;
    for (const StackLayer& layer : read.layers) {
        rows.emplace_back(layer.name, layer.layer, layer.datatype, layer.bottom, layer.thickness);
    }
    return rows;
}

// One stack text with all it must give. The layers and notes are complete lists, so an empty list
// of notes means that none may appear. The last field has a default, which lets cases without
// booleans leave it out.
struct Case {
    std::string label;
    std::string text;
    std::vector<Row> layers;
    std::vector<std::string> notes;  // after "FILE:"
    std::vector<std::string> made = {};  // the booleans of the made layers, in order
};

// A layer expression as a formula: "(66/44 & 66/20)".
std::string Formula(const LayerExpression& e) {
    if (e.op == LayerExpression::Op::kInput) {
        return std::to_string(e.layer) + "/" + (e.datatype < 0 ? "*" : std::to_string(e.datatype));
    }
    // The last branch takes every operation not named before it, so an operation added to the
    // enumeration would print as a union until it gets a branch here.
    const char* op = e.op == LayerExpression::Op::kAnd   ? " & "
                     : e.op == LayerExpression::Op::kNot ? " - "
                     : e.op == LayerExpression::Op::kXor ? " ^ "
                                                         : " | ";
    return "(" + Formula(*e.left) + op + Formula(*e.right) + ")";
}

// Runs each case through ReadStackFile on a temporary file with the given extension, so the script
// and JSON cases share one entry point. The function must return void, because the ASSERT macro
// inside it returns without a value.
void Check(const std::vector<Case>& cases, const std::string& extension) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = WriteTempFile("stack" + extension, c.text);
        const StackRead read = ReadStackFile(path);
        const std::vector<Row> rows = Rows(read);
        // The loop below indexes both lists by the same counter, so a difference in length has to
        // stop here. That also ends the call, and later cases of the table do not run.
        ASSERT_EQ(rows.size(), c.layers.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(std::get<0>(rows[i]), std::get<0>(c.layers[i]));
            EXPECT_EQ(std::get<1>(rows[i]), std::get<1>(c.layers[i]));
            EXPECT_EQ(std::get<2>(rows[i]), std::get<2>(c.layers[i]));
            // Bottoms and thicknesses can be sums of decimal fractions, such as 0.25 + 0.3 + 0.5,
            // so they are compared with a tolerance and not bit for bit.
            EXPECT_NEAR(std::get<3>(rows[i]), std::get<3>(c.layers[i]), 1e-9);
            EXPECT_NEAR(std::get<4>(rows[i]), std::get<4>(c.layers[i]), 1e-9);
        }
        std::vector<std::string> notes;
        for (const std::string& note : c.notes) notes.push_back(path + ":" + note);
        // Notes must match in number, order and wording, line numbers included.
        EXPECT_EQ(read.notes, notes);
        std::vector<std::string> made;
        for (const StackLayer& layer : read.layers) {
            // Only layers made by a boolean carry an expression; for the others the pointer is
            // null and they add nothing to the list.
            if (layer.derived) made.push_back(Formula(*layer.derived));
        }
        EXPECT_EQ(made, c.made);
    }
}

// Fields not set here, such as the colour, keep the defaults of StackLayer.
StackLayer Slab(const std::string& name, int layer, int datatype, double bottom, double thickness) {
    StackLayer slab;
    slab.name = name;
    slab.layer = layer;
    slab.datatype = datatype;
    slab.bottom = bottom;
    slab.thickness = thickness;
    return slab;
}

std::string NotEvaluated(int line, const std::string& why) {
    return std::to_string(line) + ": statement not evaluated: " + why + "; left out";
}

// The default bottom is the top of the layer last accepted, not the highest so far. In the second
// case 3/0 goes back to zstart 0 with height 0.1, so 4/0 starts at 0.1 although 2/0 reaches 0.5. A
// layer that is left out does not move that top: in the last case calls 2 and 3 are faulty and 4/0
// starts at 1.0, on 1/0.
TEST(KLayoutStack, ReadsTheLiteralCalls) {
    Check({{"heights, ranges, stops and units",
            "z(input(1, 0), zstart: 0.1, height: 0.2)\n"
            "z(input(2, 5), 0.5 .. 0.75)\n"
            "z(input(3), zstart: 1.um, zstop: 1500.nm)\n"
            "z(input(\"4/7\"), height: 250.nm, name: \"M4\")\n",
            {{"1/0", 1, 0, 0.1, 0.2},
             {"2/5", 2, 5, 0.5, 0.25},
             {"3/*", 3, -1, 1.0, 0.5},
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
           {"what is not read is reported once, the rest counts",
            "title \"view\"\nm1 = input(8, 0)\nz(m1, height: 1)\n"
            "z(input(3, 0).sized(0.1), height: 1)\nif m1\n  z(input(4, 0), height: 1)\nend\n"
            "z(input(6, 0), zstart: 0, height: 1 + 1)\nsource(\"x.gds\")\nz(m1 + 1, height: 1)\n"
            "z(input(1, 2, 3), height: 1)\nend\nz(q, height: 1)\n",
            {{"8/0", 8, 0, 0.0, 1.0}, {"6/0", 6, 0, 0.0, 2.0}},
            {NotEvaluated(4, "\".sized\" on a layer is not read"),
             NotEvaluated(5, "\"if\" blocks are not read by this tool"),
             NotEvaluated(9, "\"source\" is not read by this tool"),
             NotEvaluated(10, "\"+\" between a layer and a number is not read"),
             NotEvaluated(11, "input() takes a layer and a datatype"),
             NotEvaluated(12, "an \"end\" closes no block"),
             NotEvaluated(13, "\"q\" is not read by this tool")}},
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

TEST(KLayoutStack, EvaluatesTheLanguageOfThePdksScripts) {
    Check({{"the XML macro container, its entities, and lines counted in the file",
            "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<klayout-macro>\n <description>x</description>\n"
            " <text># stack\nA = input(1, 0)\nB = input(2, 0)\nz(A &amp; B, name: \"A-&gt;B\", "
            "height: 1)\nfoo\n</text>\n</klayout-macro>\n",
            {{"A (read for booleans)", 1, 0, 0.0, 0.001},
             {"B (read for booleans)", 2, 0, 0.0, 0.001},
             {"A->B", -1, -1, 0.0, 1.0}},
            {NotEvaluated(8, "\"foo\" is not read by this tool")},
            {"(1/0 & 2/0)"}},
           {"variables, arithmetic with Ruby's integers, and compound assignment",
            "y = 0.25\nh = 2 * (0.1 + 0.05)\nz(input(1, 0), zstart: y, height: h)\ny += h\n"
            "z(input(2, 0), zstart: y - -0.5, height: 3 / 2)\nz(input(3, 0), height: 1 / 2.0)\n"
            "t = y * 2 -\n  0.1\nz(input(4, 0), zstart: t, height: 7 / -2)\n",
            {{"1/0", 1, 0, 0.25, 0.3},
             {"2/0", 2, 0, 1.05, 1.0},
             {"3/0", 3, 0, 2.05, 0.5},
             {"4/0", 4, 0, -3.0, 4.0}},
            {}},
           {"units, ranges of expressions, stacking on the layer before",
            "z(input(1), zstart: 10.nm, height: 0.002.mm)\nz(input(2, 0), height: 1.um)\n"
            "b = 5\nz(input(3, 0), (b + 1)..(b + 2), name: \"R\")\n"
            "z(input(4, 0), 300.nm)\nz(input(\"5/1\"), 1..0.5)\n",
            {{"1/*", 1, -1, 0.01, 2.0},
             {"2/0", 2, 0, 2.01, 1.0},
             {"R", 3, 0, 6.0, 1.0},
             {"4/0", 4, 0, 7.0, 0.3},
             {"5/1", 5, 1, 0.5, 0.5}},
            {}},
           {"booleans left to right within Ruby's precedence levels",
            "a = input(1, 0)\nb = input(2, 0)\nc = input(3)\nz(a & b - c, height: 1)\n"
            "z(a | b & c, height: 1)\nz(a - b - c ^ a, height: 1)\nz(a + b, height: 1)\n"
            "z((a | b) & c, height: 1)\n",
            {{"a (read for booleans)", 1, 0, 0.0, 0.001},
             {"b (read for booleans)", 2, 0, 0.0, 0.001},
             {"c (read for booleans)", 3, -1, 0.0, 0.001},
             {"a & b - c", -1, -1, 0.0, 1.0},
             {"a | b & c", -1, -1, 1.0, 1.0},
             {"a - b - c ^ a", -1, -1, 2.0, 1.0},
             {"a + b", -1, -1, 3.0, 1.0},
             {"(a | b) & c", -1, -1, 4.0, 1.0}},
            {},
            {"(1/0 & (2/0 - 3/*))", "(1/0 | (2/0 & 3/*))", "(((1/0 - 2/0) - 3/*) ^ 1/0)",
             "(1/0 | 2/0)", "((1/0 | 2/0) & 3/*)"}},
           {"a drawn layer is read once, and also feeds booleans",
            "p = input(66, 20)\nl = input(66, 44)\nz(p, height: 0.25, name: \"poly\")\n"
            "zz(name: \"licon\", like: \"66/44\") do\n  over = l & p\n  rest = l - over\n"
            "  z(over, zstart: 0.25, height: 0.4)\n  z(rest, zstart: 0.nm, height: 650.nm)\nend\n"
            "z(input(67, 20), height: 0.1)\n",
            {{"l (read for booleans)", 66, 44, 0.0, 0.001},
             {"poly", 66, 20, 0.0, 0.25},
             {"licon over", -1, -1, 0.25, 0.4},
             {"licon rest", -1, -1, 0.0, 0.65},
             {"67/20", 67, 20, 0.65, 0.1}},
            {},
            {"(66/44 & 66/20)", "(66/44 - (66/44 & 66/20))"}},
           {"arrays and .each, items spread over the names, names in strings",
            "deep\ny = 0\n[[8, 0.5, \"M1\"], [10, 0.25, 'M#{2}']].each do |layer, h, n|\n"
            "  z(input(layer, 0), zstart: y, height: h, name: \"#{n} at #{y}\")\n  y += h\nend\n"
            "[].each do |x|\n  z(input(x, 0), height: 1)\nend\n[1, 2].each do |i|\n"
            "  [0, 1].each do |d|\n    z(input(20 + i, d), height: 0.1)\n  end\nend\nflat\n",
            {{"M1 at 0", 8, 0, 0.0, 0.5},
             {"M#{2} at 0.5", 10, 0, 0.5, 0.25},
             {"21/0", 21, 0, 0.75, 0.1},
             {"21/1", 21, 1, 0.85, 0.1},
             {"22/0", 22, 0, 0.95, 0.1},
             {"22/1", 22, 1, 1.05, 0.1}},
            {}},
           {"what a boolean or a loop cannot take",
            "z(input(1, 0) & 2, height: 1)\n5.each do |x|\n  z(input(x, 0), height: 1)\nend\n"
            "z(input(2, 0), height: 1, name: 5)\nz(input(3, 0), height: 1 / 0)\n"
            "z(input(4, 0), height: 1e999)\nz(1, height: 1)\n.each do |q|\n  z(q, height: 1)\nend\n",
            {},
            {NotEvaluated(1, "\"&\" between a layer and a number is not read"),
             NotEvaluated(2, ".each over a number is not read"),
             NotEvaluated(5, "name: takes a string, not a number"),
             NotEvaluated(6, "a division by zero"),
             NotEvaluated(7, "the number 1e999 is out of range"),
             NotEvaluated(8, "a number is not read as this argument"),
             NotEvaluated(9, "a value is missing")}}},
          ".lyd25");
}

// These faults end the read with a Failure, whereas a statement that is merely not understood
// gives a note and the rest of the file still counts.
TEST(KLayoutStack, RefusesWhatNoStackCanBe) {
    std::string nested, deepBooleans = "a = input(1, 0)\n";
    for (int i = 0; i < 70; ++i) nested += "[1].each do |x|\n";
    // Each line wraps the former value in one more operation, so the expression is 300 deep while
    // the script itself has no nesting.
    for (int i = 0; i < 300; ++i) deepBooleans += "a = a & input(2, 0)\n";
    deepBooleans += "z(a, height: 1)\n";
    const std::vector<std::tuple<std::string, std::string, std::string, std::string>> cases = {
        {"a layer number beyond GDSII's", "z(input(1, 0), height: 1)\nz(input(4294967297, 0), height: 1)\n",
         "layer or datatype number 4294967297 is not one of GDSII's (0 to 32767)", "line 2"},
        {"a negative datatype", "x = input(1, -1)\n",
         "layer or datatype number -1 is not one of GDSII's (0 to 32767)", "line 1"},
        {"blocks nested too deep", nested, "blocks nested more than 64 deep", "line 65"},
        {"a loop too long",
         "a = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]\na.each do |x|\n a.each do |y|\n  a.each do |z|\n"
         "   a.each do |w|\n    a.each do |v|\n     a.each do |u|\n      q = 1\n     end\n    end\n"
         "   end\n  end\n end\nend\n",
         "runs more than 1000000 statements (a loop too long for a stack)", "line 8"},
        {"a macro without its script", "<klayout-macro><description/></klayout-macro>",
         "not a KLayout macro (no <klayout-macro> holding a <text>)", ""},
        {"a broken macro", "<klayout-macro>\n<text>z(</klayout-macro>",
         "not valid XML: Start-end tags mismatch", "line 2"}};
    for (const auto& [label, text, problem, where] : cases) {
        SCOPED_TRACE(label);
        const std::string path = WriteTempFile("refused.lyd25", text);
        try {
            ReadKLayoutStack(path);
            // Without this line a read that wrongly succeeds would pass the test unnoticed.
            ADD_FAILURE() << "no failure";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.File(), path);
            EXPECT_EQ(failure.Problem(), problem);
            EXPECT_EQ(failure.Where(), where);
        }
    }
    // Booleans built on one another without end are left out, not followed.
    const StackRead read = ReadKLayoutStack(WriteTempFile("deep.lyd25", deepBooleans));
    // The next check looks at the first note, so an empty list has to stop the test here.
    ASSERT_FALSE(read.notes.empty());
    EXPECT_NE(read.notes[0].find("booleans built on one another more than 256 deep"),
              std::string::npos);
}

// The first layer has no colour of its own and takes the group's fill:, while the second layer's
// color: wins over it.
TEST(KLayoutStack, ColoursComeFromTheCallOrItsGroup) {
    const std::string path = WriteTempFile(
        "colours.lyd25",
        "zz(fill: 0x0000ff) do\n  z(input(1, 0), height: 1)\n  z(input(2, 0), height: 1, "
        "color: 0x00ff00)\nend\n");
    const StackRead read = ReadKLayoutStack(path);
    ASSERT_EQ(read.layers.size(), 2u);
    // Exact comparison of floats works here because the channels used are only 0x00 and 0xff,
    // which map to exactly 0 and 1.
    EXPECT_EQ(std::make_tuple(read.layers[0].red, read.layers[0].green, read.layers[0].blue),
              std::make_tuple(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(std::make_tuple(read.layers[1].red, read.layers[1].green, read.layers[1].blue),
              std::make_tuple(0.0f, 1.0f, 0.0f));
}

// Both texts begin with a good call, yet the whole read fails: once a string or bracket stays
// open, the rest of the script cannot be split into statements. The line given is that of the
// statement left open, even where the file ends after it.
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

// A negative thickness goes down from zmin: "etch" has zmin 0.22 and thickness -0.1, which becomes
// bottom 0.12 and thickness 0.1. A logical layer wraps its pair in another "layer" object, and the
// pair inside is used.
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
             "7: layer \"d\" is not an object; left out"}},
           {"gdsfactory's whole LayerLevel, a byte-order mark, layers out of order by name",
            "\xEF\xBB\xBF{\"layers\": {\n \"z\": {\"name\": \"z\", \"layer\": [2, 0], \"thickness\": 1,"
            " \"zmin\": 0, \"thickness_tolerance\": 0.01, \"width_tolerance\": 0.01,\n"
            "  \"zmin_tolerance\": 0.01, \"sidewall_angle_tolerance\": 1, \"bias\": 0,"
            " \"derived_layer\": null},\n \"a\": {\"layer\": [1, 0], \"thickness\": 2,"
            " \"zmin\": 1, \"zminn\": 3, \"colour\": 1}}}\n",
            {{"z", 2, 0, 0.0, 1.0}, {"a", 1, 0, 1.0, 2.0}},
            {"4: unknown key \"colour\"; did you mean \"layer\"?",
             "4: unknown key \"zminn\"; did you mean \"zmin\"?"}}},
          ".json");
}

TEST(LayerStackJson, FilesThatAreNoStackAreErrors) {
    // 11e308 is valid JSON but beyond the range of a double, so it needs an error of its own.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"{\n \"layers\": {\n  \"a\": [1,\n }\n}\n", "not valid JSON", "line 4: "},
        {"{\"layer\": {}}", "not a layer stack (no \"layers\" object)", ""},
        {"{\"layers\": {\n\"a\": {\"layer\": [1, 0], \"thickness\": 11e308, \"zmin\": 0}}}",
         "a number is too large: 11e308", "line 2"},
        {"{\"layers\": {\"a\": {\"info\": " + std::string(100, '[') + std::string(100, ']') +
             ", \"layer\": [1, 0]}}}",
         "values nested more than 64 deep", "line 1"},
        {"{\"layers\": {\"a\":\n" + [] {
             // Builds 100 logical layers inside one another around a valid pair. The closing
             // braces match the opening ones, so the text is well-formed and only its depth can
             // make it fail.
             std::string nested;
             for (int i = 0; i < 100; ++i) nested += "{\"layer\": ";
             return nested + "[1, 0]" + std::string(100, '}');
         }() + "}}",
         "values nested more than 64 deep", "line 2"},
        {"{\"layers\": {\n\"a\": {\"layer\": [-1, 0], \"thickness\": 1, \"zmin\": 0}}}",
         "layer or datatype number -1 is not one of GDSII's (0 to 32767)", "line 2"},
        {"{\"layers\": {\n\"a\": {\"layer\": [1, 4294967297], \"thickness\": 1, \"zmin\": 0}}}",
         "layer or datatype number 4294967297 is not one of GDSII's (0 to 32767)", "line 2"},
        {"[1, 2]", "not a layer stack (no \"layers\" object)", ""}};
    for (const auto& [text, problem, where] : cases) {
        const std::string path = WriteTempFile("broken.json", text);
        try {
            ReadLayerStackJson(path);
            ADD_FAILURE() << "no failure for " << text;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.File(), path);
            EXPECT_EQ(failure.Problem(), problem);
            EXPECT_EQ(failure.Where().substr(0, where.size()), where);
        }
    }
}

// A record's name is one line: what a file's name holds of control
// characters becomes blanks, so that --write-process writes one record.
TEST(StackLayers, NamesAreOneLine) {
    // The newline, the escape character and the delete character each become one blank, which
    // leaves the name with a blank at its end. If the newline were kept, "LayerEnd" would stand on
    // a line of its own in a written process file and close the record early.
    GDSProcess process;
    AppendLayer(Slab("M1\nLayerEnd\x1b[2J\x7f", 8, 0, 0.0, 1.0), 1000.0, process);
    // The name is read through this pointer next, so a null one must end the test.
    ASSERT_NE(process.GetLayer(), nullptr);
    EXPECT_STREQ(process.GetLayer()->Name, "M1 LayerEnd [2J ");
}

TEST(StackLayers, TextsGetAFlatLayerOnTheirLayersTop) {
    // Layer 8 has tops at 1.5 and 1.7. Its texts go on the higher one, so the added layer is flat
    // at 1.7, is named after "M1 fill" and takes every datatype. Layer 9 is already given for
    // every datatype and gets no text layer, which makes four layers in all.
    std::vector<StackLayer> layers = {Slab("M1", 8, 0, 1.0, 0.5), Slab("M1 fill", 8, 22, 1.0, 0.7),
                                      Slab("all of 9", 9, -1, 2.0, 1.0)};
    AddTextLayers(layers);
    ASSERT_EQ(layers.size(), 4u);
    // The added layer is wrapped in a StackRead of its own so that Rows can turn it into a tuple.
    EXPECT_EQ(Rows(StackRead{{layers[3]}, {}}),
              (std::vector<Row>{{"M1 fill texts", 8, -1, 1.7, 0.0}}));
}

// --stack through the tool: the scene's heights are the file's, in the
// layout's units (1 nm database unit, micrometre user unit).
TEST(StackFiles, ToolDrawsAtTheStacksHeights) {
    // With a database unit of 1 nm the square of 1000 units is 1 micrometre wide, while the stack
    // file gives its heights in micrometres directly.
    GdsBuilder gds;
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
    // The JSON has no layer for texts, yet the label on 1/0 must not be reported as left out.
    EXPECT_EQ(run.printed.err, "");
    const gltf_read::Scene scene = gltf_read::Load(options.output);
    // The height is read from the bounds that glTF stores with the vertex positions, so no vertex
    // data needs decoding.
    const auto& primitive = scene.document["meshes"][0]["primitives"][0];
    const auto& accessor =
        scene.document["accessors"][primitive["attributes"]["POSITION"].get<size_t>()];
    // In glTF the y axis points up, so index 1 is the height. The top is zmin plus thickness, 0.5
    // + 0.22 = 0.72.
    EXPECT_NEAR(accessor["min"][1].get<double>(), 0.5, 1e-6);
    EXPECT_NEAR(accessor["max"][1].get<double>(), 0.72, 1e-6);

    // This script is valid but draws nothing. A stack without any layer fails the run with status
    // 1 and names the stack file, unlike the notices about single layers, which let the conversion
    // go on. The layout and output options are kept from the first run.
    options.stack = WriteTempFile("empty.lyd25", "x = 1\n");
    const SceneRun empty = RunConvert(options);
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.printed.err.find(options.stack + ": describes no layer this tool can read"),
              std::string::npos)
        << empty.printed.err;
}

}  // namespace
