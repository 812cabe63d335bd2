// Compressed scenes (--compress): every view decoded with meshoptimizer's
// own decoder gives back the plain scene's data (normals within their
// quantisation), every vertex of every copy lands where the plain scene
// puts it within half a database unit once its quantised position goes
// through its nodes and instances, the extensions are declared as the file
// needs them, and the file is smaller.

#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "gds_builder.h"
#include "gltf_reader.h"
#include "scene_run.h"

namespace {

using gds::GdsBuilder;
using gds::Rectangle;
using gltf_read::json;

// A zigzag of many corners, so that the vertices outweigh what the
// compressed file adds to the JSON.
std::vector<gds::Point> Zigzag(int32_t corners) {
    std::vector<gds::Point> zigzag;
    for (int32_t i = 0; i < corners; ++i) zigzag.push_back({300 * i, 400 * (i % 2)});
    return zigzag;
}

// A layout with what the buffer holds: merged and concave outlines,
// diagonal paths (walls slanted to the axes), texts, an array of arrays
// (instance translations), a turned and magnified array (rotation and
// scale per copy factored out).
GdsBuilder Layout() {
    GdsBuilder gds;
    gds.Library("LIB", 0.001, 1e-9);
    gds.BeginStructure("CELL")
        .Boundary(1, 0, Rectangle(0, 0, 400, 300))
        .Boundary(1, 0, Rectangle(300, 200, 700, 600))
        .Path(2, 0, 50, {{0, 0}, {500, 350}, {900, 350}})
        .Path(2, 0, 50, Zigzag(61))
        .EndStructure();
    gds.BeginStructure("ROW").ARef("CELL", 7, 1, {0, 0}, {7000, 0}, {0, 700}).EndStructure();
    gds.BeginStructure("TOP")
        .ARef("ROW", 1, 5, {0, 0}, {7000, 0}, {0, 3500})
        .ARef("CELL", 3, 2, {20000, 0}, {23000, 0}, {20000, 2000}, {0, 1.5, 30.0})
        .Boundary(2, 0, Rectangle(-1000, -1000, 0, 0))
        .EndStructure()
        .EndLib();
    return gds;
}

// Triangles of an index list, each turned to start at its smallest index:
// the index codec may rotate a triangle's corners, never its winding.
std::vector<std::array<double, 3>> Triangles(const std::vector<double>& indices) {
    std::vector<std::array<double, 3>> triangles;
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        std::array<double, 3> corners{indices[t], indices[t + 1], indices[t + 2]};
        std::rotate(corners.begin(), std::min_element(corners.begin(), corners.end()),
                    corners.end());
        triangles.push_back(corners);
    }
    return triangles;
}

// Both scenes of a layout, the compressed one decoded.
struct ScenePair {
    gltf_read::Scene plain;
    gltf_read::Scene compressed;
    gltf_read::Scene decoded;
    size_t plainBytes = 0;
    size_t compressedBytes = 0;
};

ScenePair Convert(const GdsBuilder& layout, const std::string& extension,
                  const std::function<void(ConvertOptions&)>& adjust = {}) {
    ConvertOptions options;
    options.layout = layout.WriteTemp("compressed.gds");
    options.process = TestProcessFile();
    if (adjust) adjust(options);
    ScenePair pair;
    options.output = ScratchPath("plain" + extension);
    const SceneRun plainRun = RunConvert(options);
    EXPECT_EQ(plainRun.status, 0) << plainRun.printed.err;
    pair.plain = gltf_read::Load(options.output);
    pair.plainBytes = ReadFile(options.output).size();
    options.compress = true;
    options.output = ScratchPath("compressed" + extension);
    const SceneRun run = RunConvert(options);
    EXPECT_EQ(run.status, 0) << run.printed.err;
    pair.compressed = gltf_read::Load(options.output);
    pair.compressedBytes = ReadFile(options.output).size();
    pair.decoded = gltf_read::Decompressed(pair.compressed);
    return pair;
}

bool Lists(const json& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool IsQuantisedPosition(const json& document, size_t accessor) {
    return document["accessors"][accessor]["componentType"] == 5122;
}

// Translation accessors of instanced nodes whose mesh is quantised: their
// values are divided by the step, which the world test checks.
std::vector<bool> FoldedTranslations(const json& document) {
    std::vector<bool> folded(document["accessors"].size(), false);
    for (const json& node : document["nodes"]) {
        if (!node.contains("mesh") || !node.contains("extensions")) continue;
        const json& primitive = document["meshes"][node["mesh"].get<size_t>()]["primitives"][0];
        if (!IsQuantisedPosition(document, primitive["attributes"]["POSITION"])) continue;
        const json& attributes = node["extensions"]["EXT_mesh_gpu_instancing"]["attributes"];
        folded[attributes["TRANSLATION"].get<size_t>()] = true;
    }
    return folded;
}

class CompressedScene : public testing::TestWithParam<const char*> {};

TEST_P(CompressedScene, DecodesToThePlainScenesData) {
    const ScenePair scenes = Convert(Layout(), GetParam());
    const gltf_read::Scene& plain = scenes.plain;
    const json& document = scenes.compressed.document;
    for (const char* extension : {"EXT_meshopt_compression", "KHR_mesh_quantization"}) {
        EXPECT_TRUE(Lists(document["extensionsRequired"], extension)) << extension;
        EXPECT_TRUE(Lists(document["extensionsUsed"], extension)) << extension;
    }
    EXPECT_LT(scenes.compressedBytes, scenes.plainBytes);

    // The same nodes, in the same places of the hierarchy; a node may have
    // handed its mesh to a last child of its own.
    const json& nodes = document["nodes"];
    ASSERT_GE(nodes.size(), plain.document["nodes"].size());
    for (size_t i = 0; i < plain.document["nodes"].size(); ++i) {
        const json& was = plain.document["nodes"][i];
        const json& is = nodes[i];
        EXPECT_EQ(is.value("name", ""), was.value("name", "")) << i;
        EXPECT_EQ(is.value("extras", json()), was.value("extras", json())) << i;
        json children = is.value("children", json::array());
        if (was.contains("mesh") && !is.contains("mesh")) {
            ASSERT_FALSE(children.empty()) << i;
            const json& holder = nodes[children.back().get<size_t>()];
            EXPECT_EQ(holder["mesh"], was["mesh"]);
            EXPECT_EQ(holder["extras"]["meshOfParent"], true);
            EXPECT_FALSE(holder.contains("children"));
            children.erase(children.end() - 1);
        }
        EXPECT_EQ(children, was.value("children", json::array())) << i;
    }

    const gltf_read::Scene& decoded = scenes.decoded;
    std::vector<bool> index(plain.document["accessors"].size(), false);
    for (const json& mesh : plain.document["meshes"]) {
        for (const json& primitive : mesh["primitives"]) {
            index[primitive["indices"].get<size_t>()] = true;
        }
    }
    const std::vector<bool> folded = FoldedTranslations(document);
    ASSERT_EQ(decoded.document["accessors"].size(), index.size());
    size_t quantised = 0;
    for (size_t a = 0; a < index.size(); ++a) {
        SCOPED_TRACE("accessor " + std::to_string(a));
        const auto expected = gltf_read::AccessorValues(plain, static_cast<int>(a));
        const auto got = gltf_read::AccessorValues(decoded, static_cast<int>(a));
        ASSERT_EQ(got.size(), expected.size());
        if (index[a]) {
            EXPECT_EQ(Triangles(got), Triangles(expected));
        } else if (IsQuantisedPosition(document, a) || folded[a]) {
            ++quantised;  // where they land: QuantisedPositions below
        } else {
            EXPECT_EQ(got, expected);  // float positions and instance transforms: lossless
        }
    }
    EXPECT_GT(quantised, 0u);
}

// Layouts of the corpus (each with the stack the tool picks) whose scenes
// hold little for the codecs: small meshes, few vertices each, where the
// JSON the extensions add outweighs what encoding saves; and two that
// compress well.
struct CorpusCase {
    const char* layout;
    bool shrinks;
};

class CompressedCorpusScene : public testing::TestWithParam<CorpusCase> {};

TEST_P(CompressedCorpusScene, IsNeverLargerThanThePlainOne) {
    ConvertOptions options;
    options.layout = std::string(MORVANE_CORPUS_DIR) + "/" + GetParam().layout + ".gds";
    if (!std::ifstream(options.layout)) GTEST_SKIP() << "no corpus file " << options.layout;
    for (const char* extension : {".glb", ".gltf"}) {
        SCOPED_TRACE(extension);
        options.compress = false;
        options.output = ScratchPath(std::string("plain") + extension);
        ASSERT_EQ(RunConvert(options).status, 0);
        const size_t plain = ReadFile(options.output).size();
        options.compress = true;
        options.output = ScratchPath(std::string("compressed") + extension);
        ASSERT_EQ(RunConvert(options).status, 0);
        const gltf_read::Scene scene = gltf_read::Load(options.output);
        const size_t compressed = ReadFile(options.output).size();
        if (GetParam().shrinks) {
            EXPECT_LT(compressed, plain * 9 / 10);
        } else {
            EXPECT_LE(compressed, plain);
        }
        // Whatever stays plain or is encoded, every view reads back.
        if (gltf_read::IsCompressed(scene)) {
            EXPECT_NO_THROW(gltf_read::Decompressed(scene));
        }
    }
}

const CorpusCase kCorpusCases[] = {
    {"kl_arefs", false},       {"kl_arefs_skew", false},
    {"kl_comb2", false},       {"kl_drc145d", false},
    {"kl_issue1353", false},   {"kl_ledit_bbdevices1", false},
    {"kl_sp2_halfnm", false},  {"openram_testLayoutA", false},
    {"siepic_taper", false},   {"siepic_scriptgds_edgecoupler", false},
    {"sky130_hd_dfxtp_1", true}, {"gdspy_photonics", true},
};

INSTANTIATE_TEST_SUITE_P(Corpus, CompressedCorpusScene, testing::ValuesIn(kCorpusCases),
                         [](const testing::TestParamInfo<CorpusCase>& info) {
                             return std::string(info.param.layout);
                         });

INSTANTIATE_TEST_SUITE_P(Formats, CompressedScene, testing::Values(".glb", ".gltf"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param + 1);
                         });

// Layouts whose meshes are drawn in every way the scene places a mesh; the
// database unit is 1 nm, the output unit 1 µm.
struct Placements {
    const char* name;
    GdsBuilder (*layout)();
    std::function<void(ConvertOptions&)> options;
    std::vector<std::string> quantised;  // meshes stored as integers
    std::vector<std::string> floats;     // meshes kept in floats
    bool holder;                         // some node hands its mesh to a child
};

// Shapes with vertices off the grid: paths 5 and 31 units wide have their
// edges at half units, which a step of one unit moves by half a unit. The
// zigzags give the mesh enough vertices for quantising to pay.
GdsBuilder& OffGridShapes(GdsBuilder& gds) {
    const std::vector<gds::Point> zigzag = Zigzag(61);
    std::vector<gds::Point> shifted;
    for (const gds::Point& point : zigzag) shifted.push_back({point.x + 150, point.y + 1000});
    return gds.Boundary(1, 0, Rectangle(0, 0, 400, 300))
        .Path(2, 0, 5, zigzag)
        .Path(1, 0, 31, shifted);
}

GdsBuilder& OffGridCell(GdsBuilder& gds, const std::string& name) {
    gds.BeginStructure(name);
    return OffGridShapes(gds).EndStructure();
}

GdsBuilder PlainMesh() {
    GdsBuilder gds;
    gds.Library("LIB", 0.001, 1e-9);
    OffGridCell(gds, "TOP").EndLib();
    return gds;
}

// CELL drawn by single nodes, by an instanced array and by a node that has
// children: TOP, which draws its own shapes too. MID's one box, drawn by a
// node with children, is worth less than the child the node would need.
GdsBuilder SharedMesh() {
    GdsBuilder gds;
    gds.Library("LIB", 0.001, 1e-9);
    OffGridCell(gds, "CELL");
    gds.BeginStructure("MID")
        .Boundary(2, 0, Rectangle(-300, -300, -100, -100))
        .SRef("CELL", 1000, 2000)
        .EndStructure();
    gds.BeginStructure("TOP");
    OffGridShapes(gds)
        .Boundary(2, 0, Rectangle(-5000, -5000, 30000, -4000))
        .SRef("MID", 7000, 1000)
        .SRef("CELL", -3000, 12345)
        .ARef("CELL", 3, 2, {20000, 0}, {23000, 0}, {20000, 2000})
        .EndStructure()
        .EndLib();
    return gds;
}

GdsBuilder ArraysOfArrays() {
    GdsBuilder gds;
    gds.Library("LIB", 0.001, 1e-9);
    OffGridCell(gds, "CELL");
    gds.BeginStructure("ROW").ARef("CELL", 7, 1, {0, 0}, {7000, 0}, {0, 700}).EndStructure();
    gds.BeginStructure("TOP")
        .ARef("ROW", 1, 5, {100, 200}, {7100, 200}, {100, 3700})
        .EndStructure()
        .EndLib();
    return gds;
}

// Copies turned, reflected and magnified (1.5 and 2: steps of a half
// unit), singly and in arrays, and an array of those.
GdsBuilder TurnedReflectedMagnified() {
    GdsBuilder gds;
    gds.Library("LIB", 0.001, 1e-9);
    OffGridCell(gds, "CELL");
    OffGridCell(gds, "OTHER");
    gds.BeginStructure("PAIR")
        .ARef("OTHER", 2, 1, {0, 0}, {4000, 0}, {0, 100}, {0x8000, 1.0, 90.0})
        .EndStructure();
    gds.BeginStructure("TOP")
        .ARef("CELL", 3, 2, {20000, 0}, {23000, 0}, {20000, 2000}, {0x8000, 1.5, 30.0})
        .SRef("CELL", -7000, 3000, {0, 2.0, 90.0})
        .SRef("CELL", -9001, -3000, {0x8000, 1.5, 210.0})
        .ARef("PAIR", 2, 2, {0, 10000}, {20000, 10000}, {0, 30000}, {0, 1.5, 45.0})
        .EndStructure()
        .EndLib();
    return gds;
}

// A box placed by five single references saves less in its positions than
// the five scales cost; CELL, richer, is worth it.
GdsBuilder ManySmallCopies() {
    GdsBuilder gds;
    gds.Library("LIB", 0.001, 1e-9);
    gds.BeginStructure("BOX").Boundary(1, 0, Rectangle(0, 0, 400, 300)).EndStructure();
    OffGridCell(gds, "CELL");
    gds.BeginStructure("TOP");
    for (int32_t i = 0; i < 5; ++i) gds.SRef("BOX", 1000 * i, 0).SRef("CELL", 1000 * i, 5000);
    gds.EndStructure().EndLib();
    return gds;
}

// Single references grouped into instanced sets: BOX, placed twenty times
// by TOP, is now one instanced node whose copies and positions save more
// than its scale costs, unlike the five nodes of ManySmallCopies; CELL is
// grouped turned, mirrored and magnified inside an array of ROW.
GdsBuilder GroupedReferences() {
    GdsBuilder gds;
    gds.Library("LIB", 0.001, 1e-9);
    gds.BeginStructure("BOX").Boundary(1, 0, Rectangle(0, 0, 400, 300)).EndStructure();
    OffGridCell(gds, "CELL");
    gds.BeginStructure("ROW");
    for (int32_t i = 0; i < 16; ++i) gds.SRef("CELL", 9000 * i, 700 * (i % 3), {0x8000, 1.5, 90.0});
    gds.EndStructure().BeginStructure("TOP");
    for (int32_t i = 0; i < 20; ++i) gds.SRef("BOX", 1000 * i, -5000 - 37 * i);
    gds.ARef("ROW", 1, 2, {0, 0}, {100, 0}, {0, 60000}).EndStructure().EndLib();
    return gds;
}

// BIG spans 70000 units; HALF spans 40000, which its copy at twice the
// size makes 80000 half-unit steps: both keep floats, SMALL does not.
GdsBuilder TooLarge() {
    GdsBuilder gds;
    gds.Library("LIB", 0.001, 1e-9);
    gds.BeginStructure("BIG").Boundary(1, 0, Rectangle(-35000, 0, 35000, 10)).EndStructure();
    gds.BeginStructure("HALF").Boundary(1, 0, Rectangle(0, 0, 40000, 10)).EndStructure();
    OffGridCell(gds, "SMALL");
    gds.BeginStructure("TOP")
        .SRef("BIG", 0, 0)
        .SRef("HALF", 0, 5000, {0, 2.0, 0.0})
        .ARef("SMALL", 2, 2, {0, 10000}, {2000, 10000}, {0, 12000})
        .EndStructure()
        .EndLib();
    return gds;
}

// CELL, cut to its box at the top, placed by an array of 64: the box's
// copies save more than its scale costs, which a box drawn by two nodes
// (SharedMesh cut) does not.
GdsBuilder ArrayOfCells() {
    GdsBuilder gds;
    gds.Library("LIB", 0.001, 1e-9);
    OffGridCell(gds, "CELL");
    gds.BeginStructure("TOP");
    OffGridShapes(gds)
        .ARef("CELL", 8, 8, {0, 3000}, {160000, 3000}, {0, 19000})
        .EndStructure()
        .EndLib();
    return gds;
}

void Expanded(ConvertOptions& options) { options.expandArrays = true; }
void CutBelowTop(ConvertOptions& options) { options.depth = 1; }
void CutAtTop(ConvertOptions& options) { options.depth = 0; }

const Placements kPlacements[] = {
    {"PlainMesh", PlainMesh, {}, {"TOP"}, {}, false},
    {"SharedMesh", SharedMesh, {}, {"CELL", "TOP"}, {"MID"}, true},
    {"ArraysOfArrays", ArraysOfArrays, {}, {"CELL"}, {}, false},
    {"ArraysOfArraysExpanded", ArraysOfArrays, Expanded, {"CELL"}, {}, false},
    {"TurnedReflectedMagnified", TurnedReflectedMagnified, {}, {"CELL", "OTHER"}, {}, false},
    {"TurnedReflectedMagnifiedExpanded",
     TurnedReflectedMagnified,
     Expanded,
     {"CELL", "OTHER"},
     {},
     false},
    {"StandIns", SharedMesh, CutBelowTop, {"TOP"}, {"MID", "CELL (cut)"}, true},
    {"ArrayedStandIns", ArrayOfCells, CutAtTop, {"TOP", "CELL (cut)"}, {}, true},
    {"ManySmallCopies", ManySmallCopies, {}, {"CELL"}, {"BOX"}, false},
    {"GroupedReferences", GroupedReferences, {}, {"BOX", "CELL"}, {}, false},
    {"TooLarge", TooLarge, {}, {"SMALL"}, {"BIG", "HALF"}, false},
};

void PrintTo(const Placements& fixture, std::ostream* out) { *out << fixture.name; }

class QuantisedPositions : public testing::TestWithParam<Placements> {};

// The mesh's primitives' positions are all quantised, or all floats.
int PositionType(const json& document, int mesh) {
    int type = 0;
    for (const json& primitive : document["meshes"][static_cast<size_t>(mesh)]["primitives"]) {
        const int own = document["accessors"][primitive["attributes"]["POSITION"].get<size_t>()]
                                ["componentType"];
        EXPECT_TRUE(type == 0 || own == type);
        type = own;
    }
    return type;
}

TEST_P(QuantisedPositions, EveryCopyOfEveryVertexLandsWithinHalfADatabaseUnit) {
    const Placements& fixture = GetParam();
    const ScenePair scenes = Convert(fixture.layout(), ".glb", fixture.options);
    const json& document = scenes.decoded.document;
    for (const std::string& name : fixture.quantised) {
        const int mesh = gltf_read::MeshNamed(scenes.decoded, name);
        ASSERT_GE(mesh, 0) << name;
        EXPECT_EQ(PositionType(document, mesh), 5122) << name;
    }
    for (const std::string& name : fixture.floats) {
        const int mesh = gltf_read::MeshNamed(scenes.decoded, name);
        ASSERT_GE(mesh, 0) << name;
        EXPECT_EQ(PositionType(document, mesh), 5126) << name;
    }
    bool holder = false;
    for (const json& node : document["nodes"]) {
        holder = holder || node.value("extras", json::object()).value("meshOfParent", false);
    }
    EXPECT_EQ(holder, fixture.holder);

    const double unit = scenes.plain.document["scenes"][0]["extras"]["outputUnitsPerDatabaseUnit"];
    const json& meshes = scenes.plain.document["meshes"];
    ASSERT_EQ(document["meshes"].size(), meshes.size());
    size_t compared = 0;
    double worst = 0.0;
    for (size_t mesh = 0; mesh < meshes.size(); ++mesh) {
        SCOPED_TRACE(meshes[mesh]["name"].get<std::string>());
        const auto plainCopies = gltf_read::MeshPlacements(scenes.plain, static_cast<int>(mesh));
        const auto copies = gltf_read::MeshPlacements(scenes.decoded, static_cast<int>(mesh));
        ASSERT_EQ(copies.size(), plainCopies.size());
        for (const json& primitive : document["meshes"][mesh]["primitives"]) {
            const int accessor = primitive["attributes"]["POSITION"];
            const auto plain = gltf_read::AccessorValues(scenes.plain, accessor);
            const auto stored = gltf_read::AccessorValues(scenes.decoded, accessor);
            ASSERT_EQ(stored.size(), plain.size());
            // glTF's bounds are those of the stored values.
            const json& bounds = document["accessors"][static_cast<size_t>(accessor)];
            for (size_t axis = 0; axis < 3; ++axis) {
                double low = stored[axis], high = stored[axis];
                for (size_t i = axis; i < stored.size(); i += 3) {
                    low = std::min(low, stored[i]);
                    high = std::max(high, stored[i]);
                }
                EXPECT_EQ(bounds["min"][axis].get<double>(), low);
                EXPECT_EQ(bounds["max"][axis].get<double>(), high);
            }
            for (size_t copy = 0; copy < copies.size(); ++copy) {
                for (size_t i = 0; i + 2 < plain.size(); i += 3) {
                    const auto want =
                        gltf_read::Apply(plainCopies[copy], {plain[i], plain[i + 1], plain[i + 2]});
                    const auto got =
                        gltf_read::Apply(copies[copy], {stored[i], stored[i + 1], stored[i + 2]});
                    for (size_t axis = 0; axis < 3; ++axis) {
                        // Half a unit, and what 32-bit floats of the
                        // transforms lose at that distance from the origin.
                        const double error = std::fabs(got[axis] - want[axis]);
                        const double bound =
                            0.5 * unit + 1e-6 * std::max(1.0, std::fabs(want[axis]));
                        ASSERT_LE(error, bound) << "copy " << copy << ", vertex " << i / 3;
                        worst = std::max(worst, error / unit);
                    }
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 0u);
    RecordProperty("worstErrorInUnits", std::to_string(worst));
}

INSTANTIATE_TEST_SUITE_P(Layouts, QuantisedPositions, testing::ValuesIn(kPlacements),
                         [](const testing::TestParamInfo<Placements>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
