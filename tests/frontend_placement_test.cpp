// Where the scene puts placed copies: a structure's vertex, carried through
// the node transforms and instance transforms that the written glTF holds,
// must land where GDSII places it. Every expected position below is worked
// out by hand from the GDSII rules (reflect about x, magnify, rotate
// counter-clockwise, translate; array copy (i, j) at P1 + i (P2 - P1) / C +
// j (P3 - P1) / R).

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gds_builder.h"
#include "gltf_reader.h"
#include "layout_scene.h"
#include "scene_run.h"

namespace {

using gds::GdsBuilder;
using gds::Point;
using gds::Transform;
using gltf_read::Matrix;

constexpr double kTolerance = 1e-4;
constexpr uint16_t kReflect = 0x8000;

// MARK: an L-shaped outline on the metal layer (height 5 to 7), so that
// any turn or mirror shows. Its corner (30, 10) is the probe.
const std::array<double, 3> kProbe = {30, 10, 7};

void WriteMark(GdsBuilder& gds) {
    gds.BeginStructure("MARK")
        .Boundary(1, 0, {{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 20}, {0, 20}, {0, 0}})
        .EndStructure();
}

gltf_read::Scene Convert(const GdsBuilder& gds, ConvertOptions options = {}) {
    return ConvertLayout(gds, std::move(options), "placement.glb").scene;
}

using gltf_read::json;

// The nodes that instance a mesh, in node order (which is scene order here:
// parents come before their children).
std::vector<json> InstancedNodes(const gltf_read::Scene& scene) {
    std::vector<json> nodes;
    for (const json& node : scene.document["nodes"]) {
        if (node.contains("extensions") && node["extensions"].contains("EXT_mesh_gpu_instancing")) {
            nodes.push_back(node);
        }
    }
    return nodes;
}

std::vector<Matrix> MarkPlacements(
    const gltf_read::Scene& scene,
    gltf_read::Instancing instancing = gltf_read::Instancing::kApplied) {
    const int mark = gltf_read::MeshNamed(scene, "MARK");
    EXPECT_GE(mark, 0);
    return gltf_read::MeshPlacements(scene, mark, instancing);
}

void ExpectAt(const Matrix& placement, const std::array<double, 3>& expected,
              const std::string& what) {
    const std::array<double, 3> at = gltf_read::Place(placement, kProbe);
    EXPECT_NEAR(at[0], expected[0], kTolerance) << what;
    EXPECT_NEAR(at[1], expected[1], kTolerance) << what;
    EXPECT_NEAR(at[2], expected[2], kTolerance) << what;
}

// TOP: a 2 x 1 array of ROW at (0, 2000), pitch (500, 0), turned by 180.
// ROW: MARK at (5, 0) turned by 90, and a 1 x 2 array of MARK at (0, 100),
// pitch (0, 60).
GdsBuilder ArraysInsideATurnedArray() {
    GdsBuilder gds = Layout();
    WriteMark(gds);
    gds.BeginStructure("ROW")
        .SRef("MARK", 5, 0, {{}, {}, 90.0})
        .ARef("MARK", 1, 2, {0, 100}, {0, 100}, {0, 220})
        .EndStructure();
    gds.BeginStructure("TOP")
        .ARef("ROW", 2, 1, {0, 2000}, {1000, 2000}, {0, 2100}, {{}, {}, 180.0})
        .EndStructure()
        .EndLib();
    return gds;
}

// TOP: OUTER in a 2 x 1 array, pitch (1000, 0), magnified as given. OUTER:
// MID at (10, 0) turned by 90. MID: MARK in a reflected 2 x 1 array, pitch
// (100, 0).
GdsBuilder ArrayInASingleReferenceInAnArray(std::optional<double> magnification) {
    GdsBuilder gds = Layout();
    WriteMark(gds);
    gds.BeginStructure("MID").ARef("MARK", 2, 1, {0, 0}, {200, 0}, {0, 50}, {kReflect, {}, {}});
    gds.EndStructure().BeginStructure("OUTER").SRef("MID", 10, 0, {{}, {}, 90.0}).EndStructure();
    gds.BeginStructure("TOP").ARef("OUTER", 2, 1, {0, 0}, {2000, 0}, {0, 100},
                                   {{}, magnification, {}});
    gds.EndStructure().EndLib();
    return gds;
}

struct SingleCase {
    const char* name;
    Transform transform;
    std::array<double, 3> probe;  // where (30, 10) lands, placed at (100, 50)
};

// Heights stay at the layer's: magnification works in the plane only.
const SingleCase kSingleCases[] = {
    {"no transform", {}, {130, 60, 7}},
    {"angle 90", {{}, {}, 90.0}, {90, 80, 7}},
    {"angle 180", {{}, {}, 180.0}, {70, 40, 7}},
    {"angle 270", {{}, {}, 270.0}, {110, 20, 7}},
    // (30 cos 30 - 10 sin 30, 30 sin 30 + 10 cos 30)
    {"angle 30", {{}, {}, 30.0}, {120.98076211, 73.66025404, 7}},
    {"reflected", {kReflect, {}, {}}, {130, 40, 7}},
    // (30, -10) turned by 90: (10, 30)
    {"reflected, angle 90", {kReflect, {}, 90.0}, {110, 80, 7}},
    {"magnification 2", {{}, 2.0, {}}, {160, 70, 7}},
    // (30, -10) * 0.5 = (15, -5), turned by 90: (5, 15)
    {"reflected, magnification 0.5, angle 90", {kReflect, 0.5, 90.0}, {105, 65, 7}},
};

TEST(ScenePlacement, SingleReferencesLandWhereGdsiiPutsThem) {
    GdsBuilder gds = Layout();
    WriteMark(gds);
    gds.BeginStructure("TOP");
    for (const SingleCase& c : kSingleCases) gds.SRef("MARK", 100, 50, c.transform);
    gds.EndStructure().EndLib();
    const gltf_read::Scene scene = Convert(gds);
    const std::vector<Matrix> placements = MarkPlacements(scene);
    ASSERT_EQ(placements.size(), std::size(kSingleCases));
    for (size_t i = 0; i < placements.size(); ++i) {
        ExpectAt(placements[i], kSingleCases[i].probe, kSingleCases[i].name);
    }
}

TEST(ScenePlacement, MeshStaysInItsStructuresCoordinatesAndIsStoredOnce) {
    GdsBuilder gds = Layout();
    WriteMark(gds);
    gds.BeginStructure("TOP").SRef("MARK", 100, 50).SRef("MARK", 5000, 7000, {{}, {}, 90.0});
    gds.ARef("MARK", 2, 2, {0, 0}, {100, 0}, {0, 100}).EndStructure().EndLib();
    const gltf_read::Scene scene = Convert(gds);
    size_t marks = 0;
    for (const auto& mesh : scene.document["meshes"]) marks += mesh["name"] == "MARK" ? 1 : 0;
    EXPECT_EQ(marks, 1u);
    EXPECT_EQ(MarkPlacements(scene).size(), 6u);
    // The positions are MARK's own: x from 0 to 30, layout y from 0 to 20
    // (glTF z from -20 to 0), height from 5 to 7.
    const auto& position =
        scene.document["accessors"][scene
                                        .document["meshes"][gltf_read::MeshNamed(scene, "MARK")]
                                                 ["primitives"][0]["attributes"]["POSITION"]
                                        .get<size_t>()];
    EXPECT_EQ(position["min"], (std::vector<double>{0, 5, -20}));
    EXPECT_EQ(position["max"], (std::vector<double>{30, 7, 0}));
}

struct ArrayCase {
    const char* name;
    int16_t columns;
    int16_t rows;
    Point origin, columnEnd, rowEnd;
    Transform transform;
    // Where (30, 10) lands in the copies (0, 0), (C-1, 0), (0, R-1), (C-1, R-1).
    std::array<std::array<double, 2>, 4> corners;
};

const ArrayCase kArrayCases[] = {
    // Pitches (40, 0) and (0, 50); each copy turned by 90: (30, 10) -> (-10, 30).
    {"3 x 2, angle 90",
     3,
     2,
     {1000, 0},
     {1120, 0},
     {1000, 100},
     {{}, {}, 90.0},
     {{{990, 30}, {1070, 30}, {990, 80}, {1070, 80}}}},
    // Skewed pitches (30, 10) and (-5, 40); each copy reflected: (30, -10).
    {"2 x 2 skewed, reflected",
     2,
     2,
     {0, 1000},
     {60, 1020},
     {-10, 1080},
     {kReflect, {}, {}},
     {{{30, 990}, {60, 1000}, {25, 1030}, {55, 1040}}}},
    // Reflected, then turned by 90: (30, -10) -> (10, 30); pitch (50, 0).
    {"2 x 1, reflected, angle 90",
     2,
     1,
     {0, -2000},
     {100, -2000},
     {0, -1900},
     {kReflect, {}, 90.0},
     {{{10, -1970}, {60, -1970}, {10, -1970}, {60, -1970}}}},
    // One row of four, magnified 3: (90, 30), pitch (100, 0).
    {"4 x 1, magnification 3",
     4,
     1,
     {0, -500},
     {400, -500},
     {0, -400},
     {{}, 3.0, {}},
     {{{90, -470}, {390, -470}, {90, -470}, {390, -470}}}},
};

// TOP holding MARK in the case's array, and nothing else.
GdsBuilder ArrayOf(const ArrayCase& c) {
    GdsBuilder gds = Layout();
    WriteMark(gds);
    gds.BeginStructure("TOP")
        .ARef("MARK", c.columns, c.rows, c.origin, c.columnEnd, c.rowEnd, c.transform)
        .EndStructure()
        .EndLib();
    return gds;
}

TEST(ScenePlacement, ArrayCornerCopiesLandOnTheLattice) {
    for (const ArrayCase& c : kArrayCases) {
        const std::vector<Matrix> copies = MarkPlacements(Convert(ArrayOf(c)));
        const size_t columns = static_cast<size_t>(c.columns);
        ASSERT_EQ(copies.size(), columns * static_cast<size_t>(c.rows)) << c.name;
        const size_t corner[4] = {0, columns - 1, copies.size() - columns, copies.size() - 1};
        for (size_t k = 0; k < 4; ++k) {
            ExpectAt(copies[corner[k]], {c.corners[k][0], c.corners[k][1], 7},
                     std::string(c.name) + ", corner " + std::to_string(k));
        }
    }
}

TEST(ScenePlacement, CopiesInsideArraysComposeWithTheArray) {
    // TOP: a 2 x 1 array of ROW at (0, 2000), pitch (500, 0), turned by 180.
    // ROW: MARK at (5, 0) turned by 90, so (30, 10) -> (-5, 30) in ROW,
    // then (5, -30) after ROW's turn, plus ROW's copy offset.
    // ROW also holds a 1 x 2 array of MARK at (0, 100), pitch (0, 60):
    // (30, 110) and (30, 170) in ROW, (-30, -110) and (-30, -170) turned.
    const std::vector<Matrix> copies = MarkPlacements(Convert(ArraysInsideATurnedArray()));
    // Scene order: the single reference's copies, then the array's.
    const std::array<double, 2> expected[] = {{5, 1970},   {505, 1970}, {-30, 1890},
                                              {-30, 1830}, {470, 1890}, {470, 1830}};
    ASSERT_EQ(copies.size(), std::size(expected));
    for (size_t i = 0; i < copies.size(); ++i) {
        ExpectAt(copies[i], {expected[i][0], expected[i][1], 7}, "copy " + std::to_string(i));
    }
}

TEST(ScenePlacement, SingleCopiesInsideArraysFoldIntoTheArraysTheyHold) {
    // TOP: OUTER in a 2 x 1 array, pitch (1000, 0). OUTER: MID at (10, 0)
    // turned by 90. MID: MARK in a reflected 2 x 1 array, pitch (100, 0).
    // MARK copy j in MID: (30 + 100 j, -10); turned into OUTER: (10, 30 +
    // 100 j) + (10, 0); OUTER copy i: + (1000 i, 0).
    const std::vector<Matrix> copies =
        MarkPlacements(Convert(ArrayInASingleReferenceInAnArray(std::nullopt)));
    const std::array<double, 2> expected[] = {{20, 30}, {20, 130}, {1020, 30}, {1020, 130}};
    ASSERT_EQ(copies.size(), std::size(expected));
    for (size_t i = 0; i < copies.size(); ++i) {
        ExpectAt(copies[i], {expected[i][0], expected[i][1], 7}, "copy " + std::to_string(i));
    }
}

TEST(ScenePlacement, ReferencesInsideSingleReferencesKeepTheirNodes) {
    // TOP places MID reflected at (0, 100); MID places MARK at (10, 0) turned
    // by 270: (30, 10) -> (10, -30) -> (20, -30) in MID -> (20, 30) reflected.
    GdsBuilder gds = Layout();
    WriteMark(gds);
    gds.BeginStructure("MID").SRef("MARK", 10, 0, {{}, {}, 270.0}).EndStructure();
    gds.BeginStructure("TOP").SRef("MID", 0, 100, {kReflect, {}, {}}).EndStructure().EndLib();
    const gltf_read::Scene scene = Convert(gds);
    const std::vector<Matrix> copies = MarkPlacements(scene);
    ASSERT_EQ(copies.size(), 1u);
    ExpectAt(copies[0], {20, 130, 7}, "nested single references");
    // Each single reference is a node of its own, under its parent's.
    const auto& root =
        scene.document["nodes"][scene.document["scenes"][0]["nodes"][0].get<size_t>()];
    EXPECT_EQ(root["name"], "TOP");
    const auto& mid = scene.document["nodes"][root["children"][0].get<size_t>()];
    EXPECT_EQ(mid["name"], "MID");
    EXPECT_EQ(scene.document["nodes"][mid["children"][0].get<size_t>()]["name"], "MARK");
}

// ---------------------------------------------------------------------------
// Arrays in viewers without EXT_mesh_gpu_instancing

// Layouts of arrays: the corner cases above, arrays inside a turned array,
// and an array inside a single reference inside an array.
std::vector<std::pair<std::string, GdsBuilder>> ArrayLayouts() {
    std::vector<std::pair<std::string, GdsBuilder>> layouts;
    for (const ArrayCase& c : kArrayCases) {
        layouts.emplace_back(c.name, ArrayOf(c));
    }
    layouts.emplace_back("arrays inside a turned array", ArraysInsideATurnedArray());
    layouts.emplace_back("array in a single reference in a magnified array",
                         ArrayInASingleReferenceInAnArray(2.0));
    return layouts;
}

void ExpectSamePlacement(const Matrix& actual, const Matrix& expected, const std::string& what) {
    for (const std::array<double, 3>& probe :
         {kProbe, std::array<double, 3>{0, 0, 5}, std::array<double, 3>{0, 20, 7}}) {
        const std::array<double, 3> at = gltf_read::Place(actual, probe);
        const std::array<double, 3> want = gltf_read::Place(expected, probe);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(at[i], want[i], kTolerance) << what;
    }
}

TEST(SceneArrays, InstancedNodeAloneDrawsTheFirstCopyInPlace) {
    for (const auto& layout : ArrayLayouts()) {
        const gltf_read::Scene scene = Convert(layout.second);
        const std::vector<Matrix> copies = MarkPlacements(scene);
        const std::vector<Matrix> alone = MarkPlacements(scene, gltf_read::Instancing::kIgnored);
        const std::vector<json> instancedNodes = InstancedNodes(scene);
        ASSERT_EQ(alone.size(), instancedNodes.size()) << layout.first;
        // Each node without its instances stands on its first copy, which
        // comes first among the copies it instances.
        size_t first = 0;
        for (size_t node = 0; node < alone.size(); ++node) {
            ASSERT_LT(first, copies.size()) << layout.first;
            ExpectSamePlacement(alone[node], copies[first],
                                layout.first + ", node " + std::to_string(node));
            first += gltf_read::InstanceMatrices(scene, instancedNodes[node]).size();
        }
        EXPECT_EQ(first, copies.size()) << layout.first;
    }
}

TEST(SceneArrays, ExpandedArraysPlaceEveryCopyAsANodeOfItsOwn) {
    ConvertOptions expand;
    expand.expandArrays = true;
    // And an array whose magnification of zero collapses every copy onto
    // its reference point, whose instances keep their whole transforms.
    std::vector<std::pair<std::string, GdsBuilder>> layouts = ArrayLayouts();
    GdsBuilder collapsed = Layout();
    WriteMark(collapsed);
    collapsed.BeginStructure("TOP")
        .ARef("MARK", 3, 1, {100, 100}, {400, 100}, {100, 200}, {{}, 0.0, 90.0})
        .EndStructure()
        .EndLib();
    layouts.emplace_back("3 x 1, magnification 0", collapsed);
    for (const auto& layout : layouts) {
        const std::vector<Matrix> instanced = MarkPlacements(Convert(layout.second));
        const gltf_read::Scene scene = Convert(layout.second, expand);
        EXPECT_TRUE(InstancedNodes(scene).empty()) << layout.first;
        EXPECT_EQ(scene.document["extensionsUsed"].dump().find("EXT_mesh_gpu_instancing"),
                  std::string::npos)
            << layout.first;
        const std::vector<Matrix> expanded = MarkPlacements(scene);
        ASSERT_EQ(expanded.size(), instanced.size()) << layout.first;
        for (size_t i = 0; i < expanded.size(); ++i) {
            ExpectSamePlacement(expanded[i], instanced[i],
                                layout.first + ", copy " + std::to_string(i));
        }
    }
}

}  // namespace

namespace {

// The width, across y in the world, of every drawn copy of WIRE: a path
// along x of WIDTH -40 (absolute) or 40 (relative), in a structure placed
// by a single reference and by an array, both magnified 3 times.
std::vector<double> WireWidths(int32_t width) {
    GdsBuilder gds = Layout();
    gds.BeginStructure("WIRE").Path(1, 0, width, {{0, 0}, {100, 0}}).EndStructure();
    gds.BeginStructure("TOP");
    gds.SRef("WIRE", 0, 0, Transform{0, 3.0, {}});
    gds.ARef("WIRE", 2, 1, {0, 1000}, {1000, 1000}, {0, 1500}, Transform{0, 3.0, {}});
    gds.EndStructure().EndLib();
    const gltf_read::Scene scene = Convert(gds);
    std::vector<double> widths;
    const json& meshes = scene.document["meshes"];
    for (size_t mesh = 0; mesh < meshes.size(); ++mesh) {
        const json& position =
            scene.document["accessors"]
                          [meshes[mesh]["primitives"][0]["attributes"]["POSITION"].get<size_t>()];
        // glTF z is layout -y.
        const std::array<double, 3> low = {0, 0, position["max"][2].get<double>()};
        const std::array<double, 3> high = {0, 0, position["min"][2].get<double>()};
        for (const Matrix& placement : gltf_read::MeshPlacements(scene, static_cast<int>(mesh),
                                                                 gltf_read::Instancing::kApplied)) {
            const std::array<double, 3> a = gltf_read::Place(placement, gltf_read::ToLayout(low));
            const std::array<double, 3> b = gltf_read::Place(placement, gltf_read::ToLayout(high));
            widths.push_back(std::fabs(b[1] - a[1]));
        }
    }
    return widths;
}

TEST(PlacedPaths, AbsoluteWidthIsNotMagnified) {
    for (const auto& [width, drawn] : {std::pair<int32_t, double>{-40, 40.0}, {40, 120.0}}) {
        const std::vector<double> widths = WireWidths(width);
        ASSERT_EQ(widths.size(), 3u) << width;
        // Layers are merged on a grid of a thousandth of a database unit.
        for (double measured : widths) EXPECT_NEAR(measured, drawn, 0.01) << width;
    }
}

}  // namespace
