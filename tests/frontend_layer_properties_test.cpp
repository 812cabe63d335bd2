// KLayout layer properties files (.lyp): names, fill colours and
// visibility laid over the stack in use, groups included, and what the
// reader leaves out, by file and line.

#include <gtest/gtest.h>
#include <morvane/process_cfg.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "base/failure.h"
#include "capture.h"
#include "gds_builder.h"
#include "gltf_reader.h"
#include "scene_run.h"
#include "stack/layer_properties.h"

namespace {

using gds::GdsBuilder;
using gds::Rectangle;

// One entry fills seven lines, with its fill colour on the third and its source on the sixth. The
// line numbers the tests expect are counted from this, so a line added here moves them. Nothing is
// escaped, so the arguments must be text that XML can hold as it stands.
std::string Entry(const std::string& source, const std::string& name,
                  const std::string& fill = "#ff8000", const std::string& visible = "true") {
    return " <properties>\n  <frame-color>#000000</frame-color>\n  <fill-color>" + fill +
           "</fill-color>\n  <visible>" + visible + "</visible>\n  <name>" + name +
           "</name>\n  <source>" + source + "</source>\n </properties>\n";
}

std::string File(const std::string& entries) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<layer-properties>\n" + entries +
           "</layer-properties>\n";
}

// Groups within groups, depth deep, one a line.
std::string Deep(int depth) {
    std::string text = " <properties>\n";
    for (int i = 0; i < depth; ++i) text += "<group-members>\n";
    text += "<source>1/0</source>\n";
    for (int i = 0; i < depth; ++i) text += "</group-members>\n";
    return text + " </properties>\n";
}

// layer, datatype, name, red, visible
using Row = std::tuple<int, int, std::string, float, bool>;

// Flattens looks into tuples, which compare whole and in order. Of the colour only red is kept,
// and -1 stands for no colour at all, so a blue fill gives 0 and stays distinct from a missing
// one.
std::vector<Row> Rows(const LayerProperties& properties) {
    std::vector<Row> rows;
    for (const LayerLook& look : properties.looks) {
        rows.emplace_back(look.layer, look.datatype, look.name,
                          look.colour ? (*look.colour)[0] : -1.0f, look.visible);
    }
    return rows;
}

TEST(LayerProperties, ReadsEntriesAndGroupMembers) {
    const std::vector<std::tuple<std::string, std::string, std::vector<Row>>> cases = {
        {"plain entries and source forms",
         File(Entry("8/0@1", "Metal1.drawing") + Entry("Metal2 10/2@1", "", "#000000") +
              Entry("5/*", "poly", "#ffffff", "false")),
         {{8, 0, "Metal1.drawing", 1.0f, true},
          {10, 2, "", 0.0f, true},
          {5, -1, "poly", 1.0f, false}}},
        {"a hidden group hides its members; members keep their own colour, else the group's",
         File(" <properties>\n  <fill-color>#808080</fill-color>\n  <visible>false</visible>\n"
              "  <source>*/*@*</source>\n  <group-members>\n   <fill-color>#ff0000</fill-color>\n"
              "   <visible>true</visible>\n   <source>1/0@1</source>\n  </group-members>\n"
              "  <group-members>\n   <name>inner</name>\n   <source>2/0@1</source>\n"
              "  </group-members>\n </properties>\n"),
         {{1, 0, "", 1.0f, false}, {2, 0, "inner", 128.0f / 255.0f, false}}},
        {"an entry with a frame colour alone takes it",
         File(" <properties>\n  <frame-color>#0000ff</frame-color>\n  <source>3/0</source>\n"
              " </properties>\n"),
         {{3, 0, "", 0.0f, true}}},
        {"a byte-order mark, a long source, groups as deep as allowed",
         "\xEF\xBB\xBF" + File(Entry(std::string(200000, 'x') + " 7/3@1", "long", " #0000ff ") +
                               Deep(63)),
         {{7, 3, "long", 0.0f, true}, {1, 0, "", -1.0f, true}}}};
    for (const auto& [label, text, expected] : cases) {
        const LayerProperties read = ReadLayerProperties(WriteTempFile("looks.lyp", text));
        EXPECT_EQ(Rows(read), expected) << label;
        // The streamed message is evaluated only when the expectation fails, that is, when there
        // is at least one note, so front() is not called on an empty vector.
        EXPECT_TRUE(read.notes.empty()) << label << ": " << read.notes.front();
    }
}

// Two kinds of fault are told apart. A source without layer and datatype numbers drops the entire
// entry, while a fill colour that cannot be read drops only the colour: 9/0 and 9/1 still give
// rows, with -1 for red.
TEST(LayerProperties, NamesWhatItLeavesOutWithItsLine) {
    const std::string path =
        WriteTempFile("odd.lyp", File(Entry("8/0@1", "M1") +
                                      " <properties>\n  <fil-color>#ff0000</fil-color>\n"
                                      "  <source>poly</source>\n </properties>\n"
                                      " <propertees/>\n" +
                                      Entry("9/0", "V1", "red") +
                                      Entry("9/1", "V1 long", "#" + std::string(200000, 'f'))));
    const LayerProperties read = ReadLayerProperties(path);
    EXPECT_EQ(Rows(read), (std::vector<Row>{{8, 0, "M1", 1.0f, true},
                                            {9, 0, "V1", -1.0f, true},
                                            {9, 1, "V1 long", -1.0f, true}}));
    EXPECT_EQ(read.notes,
              (std::vector<std::string>{
                  path + ":11: unknown key \"fil-color\"; did you mean \"fill-color\"?",
                  path + ":12: source \"poly\" names no layer/datatype; entry left out",
                  path + ":14: unknown key \"propertees\"; did you mean \"properties\"?",
                  path + ":17: fill colour \"red\" is not #rrggbb; left out",
                  path + ":24: fill colour \"#" + std::string(200000, 'f') +
                      "\" is not #rrggbb; left out"}));
}

TEST(LayerProperties, FilesThatAreNotLayerPropertiesAreErrors) {
    // Each case gives the text, the problem and the place, which is empty where the fault is the
    // file as a whole. 4294967297 is 2^32 + 1 and would become layer 1 if it were cut to 32 bits,
    // so the message has to show the number as written.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"<layer-properties>\n <properties>\n  <name>x</name>\n </propertie>\n",
         "not valid XML: Start-end tags mismatch", "line 4"},
        {"<?xml version=\"1.0\"?>\n<layers/>\n",
         "not a KLayout layer properties file (no <layer-properties>)", ""},
        {File(Entry("8/0", "a") + Entry("4294967297/0", "wraps")),
         "layer or datatype number 4294967297 is not one of GDSII's (0 to 32767)", "line 15"},
        {File(Entry("8/99999", "too big")),
         "layer or datatype number 99999 is not one of GDSII's (0 to 32767)", "line 8"},
        {File(Deep(200)), "groups nested more than 64 deep", "line 67"}};
    for (const auto& [text, problem, where] : cases) {
        const std::string path = WriteTempFile("broken.lyp", text);
        try {
            ReadLayerProperties(path);
            // Reached only if the reader returns normally. Without it a broken file that was
            // accepted would pass the test, as the checks on the failure stand in the handler.
            ADD_FAILURE() << "no failure for " << text;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.File(), path);
            EXPECT_EQ(failure.Problem(), problem);
            EXPECT_EQ(failure.Where(), where);
        }
    }
}

TEST(LayerProperties, LooksChangeTheRecordsTheyName) {
    // Record a has the pair 8/0 and b has 8/2. Record c names layer 8 without a datatype, which is
    // read back as -1, and d is on layer 9, which no look names. Together they show which records
    // a look reaches and which it must leave alone.
    GDSProcess process;
    process.Parse(WriteTempFile("base.txt",
                                "LayerStart: a\nLayer: 8\nDatatype: 0\nThickness: 1\nShow: 1\n"
                                "LayerEnd\nLayerStart: b\nLayer: 8\nDatatype: 2\nThickness: 1\n"
                                "Show: 0\nLayerEnd\nLayerStart: c\nLayer: 8\nThickness: 0\n"
                                "Show: 1\nLayerEnd\nLayerStart: d\nLayer: 9\nDatatype: 0\n"
                                "Height: 4\nThickness: 1\nRed: 0.5\nShow: 1\nLayerEnd\n")
                      .c_str());
    ASSERT_TRUE(process.IsValid());
    // The three looks differ in what they leave unset. The second has neither name nor colour, so
    // b keeps its name and only its Show goes from 0 to 1. The third names 8/0 again without a
    // colour, so a ends with the later name and visibility but keeps the blue of the first look.
    LayerLook metal{8, 0, "Metal1", std::array<float, 3>{0.0f, 0.0f, 1.0f}, true};
    LayerLook pins{8, 2, "", std::nullopt, true};
    LayerLook later{8, 0, "Metal1 again", std::nullopt, false};
    const auto changed = WithLooks(process, {metal, pins, later});
    std::vector<std::tuple<std::string, int, int, float, float, int>> rows;
    // Walks the linked records of the result in their order, so the comparison also shows that
    // none was added, dropped or moved. Height is included because d's 4 must come through
    // unchanged.
    for (ProcessLayer* r = changed->GetLayer(); r != nullptr; r = r->Next) {
        rows.emplace_back(r->Name, r->Layer, r->Datatype, r->Blue, r->Height, r->Show);
    }
    EXPECT_EQ(rows, (std::vector<std::tuple<std::string, int, int, float, float, int>>{
                        {"Metal1 again", 8, 0, 1.0f, 0.0f, 0},  // later look overrides
                        {"b", 8, 2, 0.0f, 0.0f, 1},
                        {"c", 8, -1, 0.0f, 0.0f, 1},  // a pair's look leaves the layer's own
                        {"d", 9, 0, 0.0f, 4.0f, 1}}));
}

// Over a bundled stack, through the tool: the scene's material takes the
// file's name and colour, and the hidden layer is not drawn.
TEST(LayerProperties, ToolNamesAndColoursTheSceneOverABundledStack) {
    // Two squares of 1000 database units, 1 um a side at 1e-9 m per unit, lie on two layers of the
    // stack. The properties file hides the one on 66/20, so exactly one primitive may remain, and
    // its material must be that of 68/20.
    GdsBuilder gds;
    gds.Library("LIB", 0.001, 1e-9);
    gds.BeginStructure("TOP")
        .Boundary(66, 20, Rectangle(0, 0, 1000, 1000))
        .Boundary(68, 20, Rectangle(0, 0, 1000, 1000))
        .EndStructure()
        .EndLib();
    ConvertOptions options;
    options.layout = gds.WriteTemp("looks.gds");
    options.pdk = "sky130";
    options.layerProperties =
        WriteTempFile("sky.lyp", File(Entry("68/20@1", "met1.drawing", "#00ff00") +
                                      Entry("66/20@1", "poly.drawing", "#ff0000", "false")));
    options.output = ScratchPath("looks.glb");
    const SceneRun run = RunConvert(options);
    ASSERT_EQ(run.status, 0) << run.printed.err;
    const gltf_read::Scene scene = gltf_read::Load(options.output);
    const auto& primitives = scene.document["meshes"][0]["primitives"];
    ASSERT_EQ(primitives.size(), 1u);
    const auto& material = scene.document["materials"][primitives[0]["material"].get<size_t>()];
    EXPECT_EQ(material["name"], "met1.drawing");
    // Index 1 is green. The fill #00ff00 has 0xff there, which is 255 of 255 and so exactly 1.0.
    EXPECT_EQ(material["pbrMetallicRoughness"]["baseColorFactor"][1], 1.0);

    // A root element that is never closed is an XML error, which has to stop the run with status
    // 1. This differs from the notes on single entries, after which the rest of the file is still
    // used.
    options.layerProperties = WriteTempFile("broken.lyp", "<layer-properties>");
    const SceneRun broken = RunConvert(options);
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.printed.err.find(options.layerProperties + ": not valid XML"),
              std::string::npos)
        << broken.printed.err;
}

// The PDKs' own .lyp files over their own 2.5D scripts and over the
// bundled stacks: every name and
// fill colour the file gives a drawn layer reaches that layer's material,
// read from the file here by pugixml alone.
TEST(LayerProperties, ThePdksFilesColourTheirLayers) {
    const std::string stacks = std::string(MORVANE_CORPUS_DIR) + "/../stacks";
    // The PDK files lie beside the corpus and may not be there. The test is then skipped rather
    // than failed, so a run without them says nothing about these files.
    if (!std::filesystem::is_directory(stacks)) GTEST_SKIP() << "no PDK stack files at " << stacks;
    // layout, 2.5D script or bundled stack, layer properties
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"sky130_hd_dfxtp_1.gds", "efabless_sky130.lyd25", "efabless_sky130.lyp"},
        {"sky130_hd_dfxtp_1.gds", "sky130", "efabless_sky130.lyp"},
        {"ihp_sg13g2_stdcell.gds", "ihp_sg13g2_beol.lyd25", "ihp_sg13g2.lyp"},
        {"ihp_sg13g2_stdcell.gds", "ihp-sg13g2", "ihp_sg13g2.lyp"}};
    for (const auto& [layout, stack, lyp] : cases) {
        SCOPED_TRACE(lyp + " over " + stack);
        // The last entry of each pair, as the looks override one another.
        std::map<std::pair<int, int>, std::pair<std::string, std::string>> given;
        pugi::xml_document document;
        ASSERT_TRUE(document.load_file((stacks + "/" + lyp).c_str()));
        // The XPath takes properties elements that have a source child of their own. Elements
        // named group-members are not matched, so their entries are not among those checked below.
        for (const pugi::xpath_node& entry : document.select_nodes("//properties[source]")) {
            const pugi::xml_node node = entry.node();
            int layer = 0, datatype = 0;
            if (std::sscanf(node.child_value("source"), "%d/%d", &layer, &datatype) != 2) continue;
            given[{layer, datatype}] = {node.child_value("name"), node.child_value("fill-color")};
        }
        ConvertOptions options;
        options.layout = std::string(MORVANE_CORPUS_DIR) + "/" + layout;
        // A dot marks a file name with an extension, which goes in as a stack file. A name without
        // one, such as sky130, is that of a bundled stack. Any new case in the table has to keep
        // to this.
        if (stack.find('.') != std::string::npos) {
            options.stack = stacks + "/" + stack;
        } else {
            options.pdk = stack;
        }
        options.layerProperties = stacks + "/" + lyp;
        options.output = ScratchPath("pdk-looks.glb");
        const SceneRun run = RunConvert(options);
        ASSERT_EQ(run.status, 0) << run.printed.err;
        // The reader's notes start with the file's path and a colon, so finding the file name
        // followed by a colon would mean that something in the PDK's own file was left out.
        EXPECT_EQ(run.printed.err.find(lyp + ":"), std::string::npos) << run.printed.err;
        const gltf_read::Scene scene = gltf_read::Load(options.output);
        std::map<std::string, std::array<double, 3>> materials;
        for (const auto& material : scene.document["materials"]) {
            const auto& colour = material["pbrMetallicRoughness"]["baseColorFactor"];
            materials[material["name"]] = {colour[0], colour[1], colour[2]};
        }
        size_t checked = 0;
        // The scene's own list of layers links a GDSII pair to a name, and the name leads to the
        // material. Layers without a datatype, or with a pair the file does not give, have nothing
        // to be compared with. The name is checked before the material is looked up, so it is
        // tested for layers with nothing drawn as well.
        for (const auto& layer : scene.document["scenes"][0]["extras"]["layers"]) {
            if (!layer.contains("gdsDatatype")) continue;
            const auto look = given.find({layer["gdsLayer"], layer["gdsDatatype"]});
            if (look == given.end()) continue;
            const auto& [name, fill] = look->second;
            EXPECT_EQ(layer["name"], name);
            const auto material = materials.find(name);
            if (material == materials.end()) continue;  // nothing drawn on it here
            // The digits after the # are read as one hexadecimal number and taken apart by shifts.
            // For #ff8000 that is 0xff8000: red 0xff = 255, green 0x80 = 128, blue 0, each then
            // divided by 255.
            const unsigned long rgb = std::strtoul(fill.c_str() + 1, nullptr, 16);
            EXPECT_NEAR(material->second[0], ((rgb >> 16) & 0xff) / 255.0, 1e-6) << name;
            EXPECT_NEAR(material->second[1], ((rgb >> 8) & 0xff) / 255.0, 1e-6) << name;
            EXPECT_NEAR(material->second[2], (rgb & 0xff) / 255.0, 1e-6) << name;
            ++checked;
        }
        // The loop skips a layer wherever something is missing, so it could end without one colour
        // compared. At least two compared materials are required for the case to count.
        EXPECT_GE(checked, 2u) << "too few of the file's layers drawn to tell";
    }
}

}  // namespace
