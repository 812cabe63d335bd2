// The cost a scene is measured at before its nodes are made is a least
// figure: it never exceeds the bytes the written scene gives the parts it
// counts (the hierarchy's nodes and the buffer), for layouts whose nodes
// take as little text as a node can.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "gds_builder.h"
#include "gltf_reader.h"
#include "scene_run.h"

namespace {

using gds::GdsBuilder;
using gds::Rectangle;
using gltf_read::json;

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The JSON text of a scene file: the whole .gltf, or a .glb's JSON chunk.
std::string JsonText(const std::string& file) {
    if (file.compare(0, 4, "glTF") != 0) return file;
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    return file.substr(20, gltf_read::LittleEndian32(bytes + 12));
}

// Where the JSON value starting at `at` ends (one past it); strings are
// skipped whole, escapes included.
size_t ValueEnd(const std::string& text, size_t at) {
    int depth = 0;
    for (size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            for (++i; text[i] != '"'; ++i) i += text[i] == '\\' ? 1 : 0;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (--depth == 0) return i + 1;
        }
        if (depth == 0 && (c == ',' || c == ']' || c == '}')) return i;
    }
    return text.size();
}

// The text each node takes in the nodes array, its comma included (the
// first has none), in the document's order.
std::vector<size_t> NodeTextSizes(const std::string& jsonText) {
    std::vector<size_t> sizes;
    // The first member named so whose array holds objects: the scene's own
    // lists its roots by number.
    size_t at = jsonText.find("\"nodes\":[{");
    if (at == std::string::npos) return sizes;
    at += std::string("\"nodes\":[").size();
    for (bool first = true; jsonText[at] != ']'; first = false) {
        const size_t start = at;
        if (!first) ++at;  // the comma
        at = ValueEnd(jsonText, at);
        sizes.push_back(at - start);
    }
    return sizes;
}

// What the least cost counts of a written scene: the text of the nodes of
// the hierarchy (not the camera's nor the lights'), and the buffer's bytes
// as the file holds them (base64 in a .gltf).
struct Counted {
    uint64_t nodes = 0;
    uint64_t buffer = 0;
};

Counted CountedBytes(const std::string& path) {
    const std::string file = FileText(path);
    const std::string jsonText = JsonText(file);
    const json document = json::parse(jsonText);
    const std::vector<size_t> sizes = NodeTextSizes(jsonText);
    EXPECT_EQ(sizes.size(), document["nodes"].size());
    Counted counted;
    for (size_t i = 0; i < sizes.size() && i < document["nodes"].size(); ++i) {
        const json& node = document["nodes"][i];
        const bool hierarchy =
            !node.contains("camera") &&
            !(node.contains("extensions") && node["extensions"].contains("KHR_lights_punctual"));
        if (hierarchy) counted.nodes += sizes[i];
    }
    if (jsonText.size() != file.size()) {
        counted.buffer = file.size() - 20 - jsonText.size() - 8;  // the BIN chunk's data
    } else {
        const std::string uri = document["buffers"][0].value("uri", "");
        counted.buffer = uri.size() - uri.find(',') - 1;
    }
    return counted;
}

// The least cost, as the tool tells it when the budget is a single byte.
double ToldLeastCost(ConvertOptions options) {
    options.budget.maxBytes = 1;
    options.output = ScratchPath("least" + options.output.substr(options.output.rfind('.')));
    const SceneRun run = RunConvert(options);
    EXPECT_NE(run.status, 0);
    std::smatch figure;
    const std::string& told = run.printed.err;
    EXPECT_TRUE(std::regex_search(told, figure, std::regex("would take at least ([0-9]+) bytes")))
        << told;
    return figure.empty() ? 0.0 : std::stod(figure[1]);
}

struct CostCase {
    const char* name;
    std::function<void(GdsBuilder&)> top;
    bool expandArrays;
    bool compress;
};

std::string CaseName(const ::testing::TestParamInfo<CostCase>& info) { return info.param.name; }
void PrintTo(const CostCase& c, std::ostream* out) { *out << c.name; }

class LeastCostOfScene : public ::testing::TestWithParam<CostCase> {};

// C is a one-letter cell of one rectangle, T one of a text and a
// rectangle, R a row of C; the top holds what the case gives it.
GdsBuilder CaseLayout(const CostCase& c) {
    GdsBuilder gds;
    gds.Library("LIB", 1.0, 1e-9);
    gds.BeginStructure("C").Boundary(1, 0, Rectangle(0, 0, 4, 4)).EndStructure();
    gds.BeginStructure("T").Boundary(1, 0, Rectangle(0, 0, 4, 4));
    gds.Text(63, 0, 0, 0, "t").EndStructure();
    gds.BeginStructure("R").ARef("C", 3, 1, {0, 0}, {30, 0}, {0, 5}).EndStructure();
    gds.BeginStructure("N").SRef("C", 0, 0).SRef("R", 0, 9).EndStructure();
    gds.BeginStructure("P");
    c.top(gds);
    gds.EndStructure().EndLib();
    return gds;
}

TEST_P(LeastCostOfScene, NeverExceedsWhatTheSceneTakes) {
    const CostCase& c = GetParam();
    const std::string layout = CaseLayout(c).WriteTemp("cost.gds");
    for (const char* extension : {".glb", ".gltf"}) {
        SCOPED_TRACE(extension);
        ConvertOptions options;
        options.layout = layout;
        options.process = TestProcessFile();
        options.top = "P";
        options.expandArrays = c.expandArrays;
        options.compress = c.compress;
        options.output = ScratchPath(std::string("cost") + extension);
        const double least = ToldLeastCost(options);
        const SceneRun written = RunConvert(options);
        ASSERT_EQ(written.status, 0) << written.printed.err;
        const Counted counted = CountedBytes(options.output);
        EXPECT_GT(least, 0.0);
        // A buffer to be compressed is not counted: its size is not known
        // before it is.
        EXPECT_LE(least, static_cast<double>(counted.nodes + (c.compress ? 0 : counted.buffer)));
    }
}

const CostCase kCostCases[] = {
    {"AStructureAlone", [](GdsBuilder& gds) { gds.Boundary(1, 0, Rectangle(0, 0, 4, 4)); }, false,
     false},
    {"ASingleReference", [](GdsBuilder& gds) { gds.SRef("C", 0, 0); }, false, false},
    {"SingleReferencesAtTheOrigin",
     [](GdsBuilder& gds) {
         for (int i = 0; i < 40; ++i) gds.SRef("C", 0, 0);
     },
     false, false},
    {"SingleReferencesGrouped",
     [](GdsBuilder& gds) {
         for (int i = 0; i < 20; ++i) gds.SRef("C", 7 * i, 0);
     },
     false, false},
    {"AnArray",
     [](GdsBuilder& gds) {
         gds.ARef("C", 4, 3, {0, 0}, {40, 0}, {0, 30});
     },
     false, false},
    {"AnArrayExpanded",
     [](GdsBuilder& gds) {
         gds.ARef("C", 4, 3, {0, 0}, {40, 0}, {0, 30});
     },
     true, false},
    {"AnArrayAtTheOriginExpanded",
     [](GdsBuilder& gds) {
         gds.ARef("C", 4, 3, {0, 0}, {0, 0}, {0, 0});
     },
     true, false},
    {"ArraysOfArraysExpanded",
     [](GdsBuilder& gds) {
         gds.ARef("R", 2, 2, {0, 0}, {0, 0}, {0, 0});
     },
     true, false},
    {"NestedStructures", [](GdsBuilder& gds) { gds.SRef("N", 0, 0).SRef("N", 0, 50); }, false,
     false},
    {"NestedInAnArray",
     [](GdsBuilder& gds) {
         gds.ARef("N", 2, 2, {0, 0}, {90, 0}, {0, 90});
     },
     false, false},
    {"Texts", [](GdsBuilder& gds) { gds.SRef("T", 0, 0).Text(63, 0, 0, 0, "p"); }, false, false},
    {"TextsInAnArray",
     [](GdsBuilder& gds) {
         gds.ARef("T", 3, 1, {0, 0}, {30, 0}, {0, 5});
     },
     false, false},
    {"TextsInAnArrayExpanded",
     [](GdsBuilder& gds) {
         gds.ARef("T", 3, 1, {0, 0}, {30, 0}, {0, 5});
     },
     true, false},
    {"AStructureAloneCompressed",
     [](GdsBuilder& gds) { gds.Boundary(1, 0, Rectangle(0, 0, 4, 4)); }, false, true},
    {"AnArrayCompressed",
     [](GdsBuilder& gds) {
         gds.ARef("C", 4, 3, {0, 0}, {40, 0}, {0, 30});
     },
     false, true},
    {"NestedCompressed", [](GdsBuilder& gds) { gds.SRef("N", 0, 0).SRef("N", 0, 50); }, false,
     true},
    {"TextsExpandedAndCompressed",
     [](GdsBuilder& gds) {
         gds.ARef("T", 3, 1, {0, 0}, {30, 0}, {0, 5});
     },
     true, true},
};

INSTANTIATE_TEST_SUITE_P(Layouts, LeastCostOfScene, ::testing::ValuesIn(kCostCases), CaseName);

}  // namespace
