// What the written scene holds besides placements: meshes per layer and
// their materials, axes and heights, texts, the camera and lights on the
// layout's true extent, the choice of the top structure, and hierarchies
// that a naive writer would not survive.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gds_builder.h"
#include "gltf/gltf_document.h"
#include "gltf_reader.h"
#include "layout_scene.h"
#include "scene_run.h"

namespace {

using gds::GdsBuilder;
using gds::Rectangle;
using gltf_read::json;

const double kPi = std::acos(-1.0);

const json& NodeNamed(const gltf_read::Scene& scene, const std::string& name) {
    for (const json& node : scene.document["nodes"]) {
        if (node.value("name", "") == name) return node;
    }
    ADD_FAILURE() << "no node named " << name;
    static const json none = json::object();
    return none;
}

std::array<double, 3> Vec(const json& values) { return {values[0], values[1], values[2]}; }

std::array<double, 3> Normalised(const std::array<double, 3>& v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / length, v[1] / length, v[2] / length};
}

double Dot(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// ---------------------------------------------------------------------------
// Meshes and materials

TEST(SceneMeshes, OnePrimitivePerLayerWithTheLayersMaterial) {
    GdsBuilder gds = Layout();
    gds.BeginStructure("TOP")
        .Boundary(2, 0, Rectangle(0, 0, 10, 10))
        .Boundary(1, 0, Rectangle(0, 0, 4, 4))
        .Boundary(1, 0, Rectangle(6, 6, 10, 10))
        .EndStructure()
        .EndLib();
    const Converted c = ConvertLayout(gds);
    const json& mesh = c.scene.document["meshes"][0];
    ASSERT_EQ(mesh["primitives"].size(), 2u);
    // In the process description's order: Metal (layer 1), then Poly.
    const json& materials = c.scene.document["materials"];
    const json& metal = materials[mesh["primitives"][0]["material"].get<size_t>()];
    const json& poly = materials[mesh["primitives"][1]["material"].get<size_t>()];
    EXPECT_EQ(metal["name"], "Metal");
    EXPECT_EQ(poly["name"], "Poly");
    const json& metalPbr = metal["pbrMetallicRoughness"];
    EXPECT_NEAR(metalPbr["baseColorFactor"][0].get<double>(), 0.2, 1e-6);
    EXPECT_NEAR(metalPbr["baseColorFactor"][1].get<double>(), 0.4, 1e-6);
    EXPECT_NEAR(metalPbr["baseColorFactor"][2].get<double>(), 0.6, 1e-6);
    EXPECT_NEAR(metalPbr["baseColorFactor"][3].get<double>(), 0.75, 1e-6);  // 1 - Filter
    EXPECT_EQ(metal["alphaMode"], "BLEND");
    // No layer is metallic, which would draw it black without an
    // environment map and white in its highlights; metal is the smoother.
    EXPECT_EQ(metalPbr["metallicFactor"], 0.0);
    EXPECT_EQ(poly["pbrMetallicRoughness"]["metallicFactor"], 0.0);
    EXPECT_LT(metalPbr["roughnessFactor"].get<double>(),
              poly["pbrMetallicRoughness"]["roughnessFactor"].get<double>());
    // Each glows with a share of its own colour, whatever the light.
    for (const json* material : {&metal, &poly}) {
        const json& colour = (*material)["pbrMetallicRoughness"]["baseColorFactor"];
        ASSERT_EQ((*material)["emissiveFactor"].size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR((*material)["emissiveFactor"][i].get<double>(),
                        gltf::kGlowShare * colour[i].get<double>(), 1e-6);
        }
    }
    EXPECT_FALSE(poly.contains("alphaMode"));
    EXPECT_EQ(poly["pbrMetallicRoughness"]["baseColorFactor"][3], 1.0);
    // Two closed boxes on metal: 2 x (2 caps x 2 triangles + 4 walls x 2).
    const auto indices = gltf_read::AccessorValues(c.scene, mesh["primitives"][0]["indices"]);
    EXPECT_EQ(indices.size(), 2u * 12u * 3u);
}

TEST(SceneMeshes, EachLayerIsMergedUnlessAskedNotTo) {
    // Two touching boxes and a path across both, out on either side, on
    // metal: merged, one outline of twelve corners; without merging, three
    // prisms of their own.
    GdsBuilder gds = Layout();
    gds.BeginStructure("TOP")
        .Boundary(1, 0, Rectangle(0, 0, 10, 10))
        .Boundary(1, 0, Rectangle(10, 0, 20, 10))
        .Path(1, 0, 2, {{-4, 5}, {24, 5}})
        .EndStructure()
        .EndLib();
    auto triangles = [](const Converted& c) {
        const json& primitive = c.scene.document["meshes"][0]["primitives"][0];
        return gltf_read::AccessorValues(c.scene, primitive["indices"]).size() / 3;
    };
    const Converted merged = ConvertLayout(gds);
    ConvertOptions separate;
    separate.mergeLayers = false;
    const Converted unmerged = ConvertLayout(gds, separate);
    // Caps of 10 triangles, 12 walls of 2.
    EXPECT_EQ(triangles(merged), 2u * 10u + 12u * 2u);
    EXPECT_EQ(triangles(unmerged), 3u * 12u);
}

// Eight sectors of a ring, of 3000 steps of its circles each, which merge
// into one ring of some 36 000 corners (those on a straight line between
// their neighbours go).
std::vector<std::vector<gds::Point>> RingSectors() {
    constexpr int kSteps = 24000;
    constexpr int kSectors = 8;
    auto at = [](double radius, int step) {
        const double angle = 2 * kPi * step / kSteps;
        return gds::Point{static_cast<int32_t>(std::lround(radius * std::cos(angle))),
                          static_cast<int32_t>(std::lround(radius * std::sin(angle)))};
    };
    std::vector<std::vector<gds::Point>> sectors;
    for (int k = 0; k < kSectors; ++k) {
        std::vector<gds::Point> sector;
        const int first = k * kSteps / kSectors;
        const int last = (k + 1) * kSteps / kSectors;
        for (int step = first; step <= last; ++step) sector.push_back(at(1e6, step));
        for (int step = last; step >= first; --step) sector.push_back(at(9e5, step));
        sector.push_back(sector.front());
        sectors.push_back(sector);
    }
    return sectors;
}

TEST(SceneMeshes, IndicesTakeSixteenBitsWhileTheVerticesFitThem) {
    // In TOP, layer 1 holds 8191 boxes of 8 vertices: 65528, the most that
    // 16-bit indices number (65535 stays free); layer 2 one box more, which
    // starts a second primitive. RING is one prism of more vertices than
    // 16-bit indices number: its primitive alone takes 32-bit ones.
    GdsBuilder gds = Layout();
    gds.BeginStructure("RING");
    for (const std::vector<gds::Point>& sector : RingSectors()) gds.Boundary(1, 0, sector);
    gds.EndStructure().BeginStructure("TOP");
    for (int i = 0; i < 8192; ++i) {
        if (i < 8191) gds.Boundary(1, 0, Rectangle(20 * i, 0, 20 * i + 10, 10));
        gds.Boundary(2, 0, Rectangle(20 * i, 0, 20 * i + 10, 10));
    }
    gds.SRef("RING", 0, 100000).EndStructure().EndLib();
    const Converted c = ConvertLayout(gds);
    const json& document = c.scene.document;
    struct Expected {
        int componentType;
        uint64_t vertices;  // 0: more than 65535
        // A box draws 12 triangles on 8 vertices; a ring 4 for each corner,
        // which has 2 vertices (each cap 1, each wall 2).
        uint64_t trianglesPerFourVertices;
    };
    const std::map<std::string, std::vector<Expected>> expected = {
        {"TOP", {{5123, 65528, 6}, {5123, 65528, 6}, {5123, 8, 6}}}, {"RING", {{5125, 0, 8}}}};
    ASSERT_EQ(document["meshes"].size(), expected.size());
    for (const json& mesh : document["meshes"]) {
        const std::vector<Expected>& wanted = expected.at(mesh["name"].get<std::string>());
        const json& primitives = mesh["primitives"];
        ASSERT_EQ(primitives.size(), wanted.size()) << mesh["name"];
        for (size_t i = 0; i < wanted.size(); ++i) {
            SCOPED_TRACE(mesh["name"].get<std::string>() + " primitive " + std::to_string(i));
            const json& primitive = primitives[i];
            const json& indices = document["accessors"][primitive["indices"].get<size_t>()];
            const auto vertices =
                document["accessors"][primitive["attributes"]["POSITION"].get<size_t>()]["count"]
                    .get<uint64_t>();
            if (wanted[i].vertices > 0) {
                EXPECT_EQ(vertices, wanted[i].vertices);
            } else {
                EXPECT_GT(vertices, 65535u);
            }
            EXPECT_EQ(indices["componentType"], wanted[i].componentType);
            // Every index names a vertex of its own primitive, the last one's too.
            const auto values = gltf_read::AccessorValues(c.scene, primitive["indices"]);
            EXPECT_EQ(values.size(), 3 * wanted[i].trianglesPerFourVertices * vertices / 4);
            EXPECT_EQ(*std::max_element(values.begin(), values.end()),
                      static_cast<double>(vertices - 1));
        }
    }
}

TEST(SceneMeshes, LayoutAxesMapToGltfAxesWithTheLayersHeights) {
    GdsBuilder gds = Layout();
    gds.BeginStructure("TOP").Boundary(1, 0, Rectangle(10, 20, 40, 30)).EndStructure().EndLib();
    const Converted c = ConvertLayout(gds);
    const json& accessor =
        c.scene.document["accessors"]
                        [c.scene.document["meshes"][0]["primitives"][0]["attributes"]["POSITION"]
                             .get<size_t>()];
    // x -> X, height (5 to 7) -> Y, y (20 to 30) -> -Z.
    EXPECT_EQ(accessor["min"], (std::vector<double>{10, 5, -30}));
    EXPECT_EQ(accessor["max"], (std::vector<double>{40, 7, -20}));
    // Triangles wind counter-clockwise seen from outside in glTF axes too,
    // where a viewer shades them from: those facing up (+Y) lie on the top.
    const json& primitive = c.scene.document["meshes"][0]["primitives"][0];
    EXPECT_FALSE(primitive["attributes"].contains("NORMAL"));
    const auto positions = gltf_read::AccessorValues(c.scene, primitive["attributes"]["POSITION"]);
    const auto indices = gltf_read::AccessorValues(c.scene, primitive["indices"]);
    auto corner = [&](double index) {
        const auto at = static_cast<size_t>(3 * index);
        return std::array<double, 3>{positions[at], positions[at + 1], positions[at + 2]};
    };
    size_t upward = 0;
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const auto a = corner(indices[t]);
        const auto b = corner(indices[t + 1]);
        const auto c3 = corner(indices[t + 2]);
        // The Y component of (b - a) x (c - a).
        const double up = (b[2] - a[2]) * (c3[0] - a[0]) - (b[0] - a[0]) * (c3[2] - a[2]);
        if (up > 0.0) {
            EXPECT_EQ(a[1], 7.0);
            ++upward;
        } else if (up < 0.0) {
            EXPECT_EQ(a[1], 5.0);
        }
    }
    EXPECT_EQ(upward, 2u);
}

TEST(SceneMeshes, AbsoluteWidthPathIsScaledLikeItsCoordinates) {
    // User unit 0.001: a database unit is 0.001 output units. A WIDTH of
    // -20000 (absolute) is 20 output units wide, like a WIDTH of 20000.
    GdsBuilder gds = Layout(0.001);
    gds.BeginStructure("TOP")
        .Path(2, 0, -20000, {{0, 0}, {100000, 0}})
        .Path(2, 0, 20000, {{0, 50000}, {100000, 50000}})
        .EndStructure()
        .EndLib();
    const Converted c = ConvertLayout(gds);
    const json& accessor =
        c.scene.document["accessors"]
                        [c.scene.document["meshes"][0]["primitives"][0]["attributes"]["POSITION"]
                             .get<size_t>()];
    EXPECT_NEAR(accessor["min"][2].get<double>(), -60.0, 1e-4);  // y up to 50 + 10
    EXPECT_NEAR(accessor["max"][2].get<double>(), 10.0, 1e-4);   // y down to -10
    EXPECT_NEAR(accessor["min"][0].get<double>(), 0.0, 1e-4);
    EXPECT_NEAR(accessor["max"][0].get<double>(), 100.0, 1e-4);
}

// ---------------------------------------------------------------------------
// Texts

TEST(SceneTexts, TextsAreNamedNodesWithTheirPresentationInExtras) {
    GdsBuilder gds = Layout();
    // Presentation 9: vertical 2 (bottom), horizontal 1 (centre).
    gds.BeginStructure("TOP")
        .Boundary(1, 0, Rectangle(0, 0, 10, 10))
        .Text(63, 0, 3, 4, "VDD", 9, {{}, 1.5, 90.0})
        .EndStructure()
        .EndLib();
    const Converted c = ConvertLayout(gds);
    const json& text = NodeNamed(c.scene, "VDD");
    EXPECT_FALSE(text.contains("mesh"));
    EXPECT_EQ(Vec(text["translation"]), (std::array<double, 3>{3, 9, -4}));
    const json& extras = text["extras"];
    EXPECT_EQ(extras["text"], "VDD");
    EXPECT_EQ(extras["layer"], "Label");
    EXPECT_EQ(extras["gdsLayer"], 63);
    EXPECT_EQ(extras["horizontalJustification"], "centre");
    EXPECT_EQ(extras["verticalJustification"], "bottom");
    EXPECT_EQ(extras["magnification"], 1.5);
    EXPECT_EQ(extras["rotation"], 90.0);
    EXPECT_EQ(extras["reflected"], false);
    // The node is turned by the text's angle about the vertical.
    EXPECT_NEAR(text["rotation"][1].get<double>(), std::sin(kPi / 4), 1e-6);
}

// ---------------------------------------------------------------------------
// Camera and lights

// TOP holds BAR (100 x 10) turned by 90 degrees at the origin: its true
// extent is x -10..0, y 0..100, heights 5..7, which a box moved only by the
// reference point (x 0..100, y 0..10) would miss.
GdsBuilder TurnedBar() {
    GdsBuilder gds = Layout();
    gds.BeginStructure("BAR").Boundary(1, 0, Rectangle(0, 0, 100, 10)).EndStructure();
    gds.BeginStructure("TOP").SRef("BAR", 0, 0, {{}, {}, 90.0}).EndStructure().EndLib();
    return gds;
}

TEST(SceneCamera, DefaultsFrameTheWholeLayoutFromAboveAtAnAngle) {
    const Converted c = ConvertLayout(TurnedBar());
    const json& camera = NodeNamed(c.scene, "camera");
    const std::array<double, 3> eye = gltf_read::ToLayout(Vec(camera["translation"]));
    const std::array<double, 3> centre = {-5, 50, 6};
    // It looks from the front (-y), down at 55 degrees...
    const gltf_read::Matrix pose = gltf_read::NodeMatrix(camera);
    const std::array<double, 3> ahead =
        gltf_read::ToLayout(Normalised({-pose.m[8], -pose.m[9], -pose.m[10]}));
    EXPECT_NEAR(ahead[0], 0.0, 1e-6);
    EXPECT_NEAR(ahead[1], std::cos(55 * kPi / 180), 1e-6);
    EXPECT_NEAR(ahead[2], -std::sin(55 * kPi / 180), 1e-6);
    // ...at the layout, its centre well inside the picture...
    const auto toCentre = Normalised({centre[0] - eye[0], centre[1] - eye[1], centre[2] - eye[2]});
    EXPECT_LT(std::acos(std::min(1.0, Dot(ahead, toCentre))), 22.5 / 3 * kPi / 180);
    // ...with the layout's up on top of the picture...
    EXPECT_GT(gltf_read::ToLayout({pose.m[4], pose.m[5], pose.m[6]})[2], 0.0);
    // ...and every corner of the extent inside its field of view.
    const double halfFov =
        c.scene.document["cameras"][camera["camera"].get<size_t>()]["perspective"]["yfov"]
            .get<double>() /
        2;
    for (double x : {-10.0, 0.0}) {
        for (double y : {0.0, 100.0}) {
            for (double z : {5.0, 7.0}) {
                const auto to = Normalised({x - eye[0], y - eye[1], z - eye[2]});
                EXPECT_LE(std::acos(std::min(1.0, Dot(to, ahead))), halfFov + 1e-9);
            }
        }
    }
}

// Where the corners of a box (layout axes) show in the view of the scene's
// camera: the lowest and highest of them across and up, as fractions of
// the way from the middle to the edge of a square view.
struct Spans {
    double left = 1e9, right = -1e9, bottom = 1e9, top = -1e9;
    bool allInFront = true;
};

Spans CornersInView(const gltf_read::Scene& scene, const std::array<double, 3>& low,
                    const std::array<double, 3>& high) {
    const json& camera = NodeNamed(scene, "camera");
    const gltf_read::Matrix pose = gltf_read::NodeMatrix(camera);
    const double yfov =
        scene.document["cameras"][camera["camera"].get<size_t>()]["perspective"]["yfov"];
    const double edge = std::tan(yfov / 2);
    const std::array<double, 3> eye = Vec(camera["translation"]);
    Spans spans;
    for (double x : {low[0], high[0]}) {
        for (double y : {low[1], high[1]}) {
            for (double z : {low[2], high[2]}) {
                const std::array<double, 3> at = gltf_read::ToGltf({x, y, z});
                const std::array<double, 3> v = {at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]};
                const double depth = -Dot(v, {pose.m[8], pose.m[9], pose.m[10]});
                spans.allInFront = spans.allInFront && depth > 0.0;
                const double across = Dot(v, {pose.m[0], pose.m[1], pose.m[2]}) / depth / edge;
                const double up = Dot(v, {pose.m[4], pose.m[5], pose.m[6]}) / depth / edge;
                spans.left = std::min(spans.left, across);
                spans.right = std::max(spans.right, across);
                spans.bottom = std::min(spans.bottom, up);
                spans.top = std::max(spans.top, up);
            }
        }
    }
    return spans;
}

TEST(SceneCamera, DefaultCameraFitsTheLayoutsProjectionIntoTheView) {
    // Square, long in x, long in y (seen along its length), and the turned
    // bar: every corner inside a square view, the picture centred and
    // reaching near the edge one way or the other.
    const struct {
        const char* name;
        GdsBuilder layout;
        std::array<double, 3> low, high;
    } cases[] = {
        {"square",
         Layout()
             .BeginStructure("TOP")
             .Boundary(1, 0, Rectangle(0, 0, 100, 100))
             .EndStructure()
             .EndLib(),
         {0, 0, 5},
         {100, 100, 7}},
        {"long in x",
         Layout()
             .BeginStructure("TOP")
             .Boundary(1, 0, Rectangle(0, 0, 526, 75))
             .EndStructure()
             .EndLib(),
         {0, 0, 5},
         {526, 75, 7}},
        {"long in y",
         Layout()
             .BeginStructure("TOP")
             .Boundary(1, 0, Rectangle(0, 0, 75, 526))
             .EndStructure()
             .EndLib(),
         {0, 0, 5},
         {75, 526, 7}},
        {"turned bar", TurnedBar(), {-10, 0, 5}, {0, 100, 7}},
    };
    for (const auto& layout : cases) {
        const Converted c = ConvertLayout(layout.layout);
        const Spans spans = CornersInView(c.scene, layout.low, layout.high);
        EXPECT_TRUE(spans.allInFront) << layout.name;
        EXPECT_GE(spans.left, -1.0) << layout.name;
        EXPECT_LE(spans.right, 1.0) << layout.name;
        EXPECT_GE(spans.bottom, -1.0) << layout.name;
        EXPECT_LE(spans.top, 1.0) << layout.name;
        EXPECT_GE(std::max(spans.right - spans.left, spans.top - spans.bottom), 2 * 0.85)
            << layout.name;
        EXPECT_NEAR(spans.left + spans.right, 0.0, 0.02) << layout.name;
        EXPECT_NEAR(spans.bottom + spans.top, 0.0, 0.02) << layout.name;
    }
}

TEST(SceneCamera, ConfiguredCameraKeepsItsPlace) {
    // ZMod 2: two framing distances (the enclosing sphere's radius over the
    // sine of half the field of view) from the centre, not a fitted one.
    const std::string config = WriteTempFile(
        "far-camera.txt", "PositionStart\nType: Camera\nPosition: Centre\nZMod: 2\nPositionEnd\n");
    ConvertOptions options;
    options.config = config;
    const Converted c = ConvertLayout(TurnedBar(), options);
    const std::array<double, 3> eye =
        gltf_read::ToLayout(Vec(NodeNamed(c.scene, "camera")["translation"]));
    const double radius = 0.5 * std::sqrt(10.0 * 10.0 + 100.0 * 100.0 + 2.0 * 2.0);
    const double distance = std::sqrt(
        Dot({eye[0] + 5, eye[1] - 50, eye[2] - 6}, {eye[0] + 5, eye[1] - 50, eye[2] - 6}));
    EXPECT_NEAR(distance, 2 * radius / std::sin(22.5 * kPi / 180), 1e-3);
}

TEST(SceneCamera, AnchorsAndModifiersPlaceLightsOnTheTrueExtent) {
    const std::string config = WriteTempFile(
        "lights.txt",
        "PositionStart\nType: Light\nPosition: TopRight\nZMod: 0\nPositionEnd\n"
        "PositionStart\nType: Light\nPosition: BottomLeft\nXMod: 2\nYMod: 0.5\nZMod: 0\n"
        "PositionEnd\n"
        "PositionStart\nType: Light\nPosition: Centre\nXMod: 3\nZMod: 0\nPositionEnd\n");
    ConvertOptions options;
    options.config = config;
    const Converted c = ConvertLayout(TurnedBar(), options);
    // Extent x -10..0 (centre -5, half 5), y 0..100 (centre 50, half 50),
    // mid-height 6.
    const struct {
        const char* name;
        std::array<double, 3> at;
    } lights[] = {{"light 1", {0, 100, 6}}, {"light 2", {-15, 25, 6}}, {"light 3", {-5, 50, 6}}};
    for (const auto& light : lights) {
        const json& node = NodeNamed(c.scene, light.name);
        const std::array<double, 3> at = gltf_read::ToLayout(Vec(node["translation"]));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(at[i], light.at[i], 1e-4) << light.name;
        EXPECT_GE(node["extensions"]["KHR_lights_punctual"]["light"], 0);
    }
    // They replace the rig a scene without lights gets: directional lights
    // that shine from where they stand at the look-at point (the centre),
    // and together give a face they fall straight on its full colour.
    const json& defined = c.scene.document["extensions"]["KHR_lights_punctual"]["lights"];
    ASSERT_EQ(defined.size(), 3u);
    double lux = 0.0;
    for (const json& light : defined) {
        EXPECT_EQ(light["type"], "directional");
        lux += light["intensity"].get<double>();
    }
    EXPECT_NEAR(lux / kPi + gltf::kGlowShare, 1.0, 1e-6);
    for (const auto& light : lights) {
        const gltf_read::Matrix pose = gltf_read::NodeMatrix(NodeNamed(c.scene, light.name));
        // A directional light shines along its node's -Z.
        const std::array<double, 3> shines =
            gltf_read::ToLayout(Normalised({-pose.m[8], -pose.m[9], -pose.m[10]}));
        // One at the look-at point itself shines straight down.
        const std::array<double, 3> offset = {-5 - light.at[0], 50 - light.at[1], 6 - light.at[2]};
        const std::array<double, 3> towardsTarget =
            Dot(offset, offset) > 0.0 ? Normalised(offset) : std::array<double, 3>{0, 0, -1};
        EXPECT_NEAR(Dot(shines, towardsTarget), 1.0, 1e-5) << light.name;
    }
    EXPECT_EQ(c.scene.document["scenes"][0]["extras"]["ambient"], 1.2);
}

// The light a face with the given normal (layout axes) gets from the
// scene's directional lights, in lux.
double DirectionalLightOn(const gltf_read::Scene& scene, const std::array<double, 3>& normal) {
    const json& lights = scene.document["extensions"]["KHR_lights_punctual"]["lights"];
    double lux = 0.0;
    for (const json& node : scene.document["nodes"]) {
        if (!node.contains("extensions") || !node["extensions"].contains("KHR_lights_punctual")) {
            continue;
        }
        const json& light =
            lights[node["extensions"]["KHR_lights_punctual"]["light"].get<size_t>()];
        if (light["type"] != "directional") continue;
        // A directional light shines along its node's -Z.
        const gltf_read::Matrix pose = gltf_read::NodeMatrix(node);
        const std::array<double, 3> towardsLight =
            gltf_read::ToLayout(Normalised({pose.m[8], pose.m[9], pose.m[10]}));
        lux += light["intensity"].get<double>() * std::max(0.0, Dot(normal, towardsLight));
    }
    return lux;
}

TEST(SceneLights, WithoutConfiguredLightsARigLightsEveryFaceTheCameraSees) {
    // The default camera, and a configured one (no lights) from the top
    // right corner: the rig turns with the camera.
    const std::string cornerCamera = WriteTempFile(
        "corner-camera.txt", "PositionStart\nType: Camera\nPosition: TopRight\nPositionEnd\n");
    for (const std::string& config : {std::string(), cornerCamera}) {
        ConvertOptions options;
        options.config = config;
        const Converted c = ConvertLayout(TurnedBar(), options);
        const json& lights = c.scene.document["extensions"]["KHR_lights_punctual"]["lights"];
        ASSERT_EQ(lights.size(), 3u) << config;
        for (const json& light : lights) EXPECT_EQ(light["type"], "directional") << config;
        EXPECT_EQ(c.scene.document["scenes"][0]["extras"]["ambient"], 1.2);

        const json& camera = NodeNamed(c.scene, "camera");
        const std::array<double, 3> eye = gltf_read::ToLayout(Vec(camera["translation"]));
        const std::array<double, 3> fromCentre = Normalised({eye[0] + 5, eye[1] - 50, eye[2] - 6});
        const std::array<double, 3> faces[] = {
            {0, 0, 1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
        // The share of a matte layer's full colour (pi lux) a face shows:
        // what its material glows with, and what the lights give it.
        auto colourShare = [&](const std::array<double, 3>& normal) {
            return gltf::kGlowShare + DirectionalLightOn(c.scene, normal) / kPi;
        };
        for (const std::array<double, 3>& normal : faces) {
            if (Dot(normal, fromCentre) <= 0.0) continue;  // a face the camera cannot see
            // Lit beyond the glow: near half of the full colour at least.
            EXPECT_GE(colourShare(normal), 0.45)
                << config << " normal " << normal[0] << " " << normal[1] << " " << normal[2];
        }
        // Top faces, which a layout shows most, get about the full colour,
        // and no more, so that no viewer washes them out.
        EXPECT_GE(colourShare({0, 0, 1}), 0.8) << config;
        EXPECT_LE(colourShare({0, 0, 1}), 1.1) << config;
    }
}

// ---------------------------------------------------------------------------
// The top structure

TEST(SceneTop, DefaultIsTheUnreferencedStructureWithTheLargestHierarchy) {
    // LEAF comes first (the library's own default); SMALL and BIG are both
    // unreferenced, and BIG's hierarchy holds more elements.
    GdsBuilder gds = Layout();
    gds.BeginStructure("LEAF").Boundary(1, 0, Rectangle(0, 0, 5, 5)).EndStructure();
    gds.BeginStructure("BIG").ARef("LEAF", 3, 3, {0, 0}, {30, 0}, {0, 30}).EndStructure();
    gds.BeginStructure("SMALL")
        .Boundary(1, 0, Rectangle(0, 0, 5, 5))
        .Boundary(2, 0, Rectangle(0, 0, 5, 5))
        .EndStructure()
        .EndLib();
    const Converted c = ConvertLayout(gds);
    EXPECT_EQ(c.scene.document["scenes"][0]["extras"]["topStructure"], "BIG");
    EXPECT_NE(c.run.printed.err.find("2 structures are referenced by no other; drawing \"BIG\""),
              std::string::npos)
        << c.run.printed.err;
}

TEST(SceneTop, KLayoutContextStructureIsNotTheDefaultTop) {
    // KLayout's bookkeeping structure references library cells; the empty
    // drawing beside it is still the one to show.
    GdsBuilder gds = Layout();
    gds.BeginStructure("LEAF").Boundary(1, 0, Rectangle(0, 0, 5, 5)).EndStructure();
    gds.BeginStructure("$$$CONTEXT_INFO$$$").SRef("LEAF", 0, 0).SRef("LEAF", 9, 0).EndStructure();
    gds.BeginStructure("TOP").Boundary(1, 0, Rectangle(0, 0, 2, 2)).EndStructure().EndLib();
    const Converted c = ConvertLayout(gds);
    EXPECT_EQ(c.scene.document["scenes"][0]["extras"]["topStructure"], "TOP");
}

TEST(SceneTop, SingleUnreferencedStructureIsTakenWithoutANote) {
    GdsBuilder gds = Layout();
    gds.BeginStructure("LEAF").Boundary(1, 0, Rectangle(0, 0, 5, 5)).EndStructure();
    gds.BeginStructure("TOP").SRef("LEAF", 0, 0).EndStructure().EndLib();
    const Converted c = ConvertLayout(gds);
    EXPECT_EQ(c.scene.document["scenes"][0]["extras"]["topStructure"], "TOP");
    EXPECT_EQ(c.run.printed.err.find("referenced by no other"), std::string::npos);
}

TEST(SceneTop, GivenTopIsDrawnWithWhatItReferences) {
    GdsBuilder gds = Layout();
    gds.BeginStructure("LEAF").Boundary(1, 0, Rectangle(0, 0, 5, 5)).EndStructure();
    gds.BeginStructure("TOP").SRef("LEAF", 0, 0).EndStructure().EndLib();
    ConvertOptions options;
    options.top = "LEAF";
    const Converted c = ConvertLayout(gds, options);
    EXPECT_EQ(c.scene.document["scenes"][0]["extras"]["topStructure"], "LEAF");
    EXPECT_EQ(c.scene.document["meshes"].size(), 1u);
}

// ---------------------------------------------------------------------------
// Hierarchy depth

// TOP (depth 0) draws a square of its own, places CELL once turned by 90
// and in a 3 x 1 array, and LEAF once directly. CELL (depth 1) holds poly
// (0..4 x 0..4, heights 0..1), LEAF at (20, 0) and LEAF in a 2 x 1 array at
// (0, 10), pitch (15, 0). LEAF (depth 1 and 2) is a metal bar 10 x 5
// (heights 5..7). So CELL covers x 0..30, y 0..15, heights 0..7.
GdsBuilder Nested() {
    GdsBuilder gds = Layout();
    gds.BeginStructure("LEAF").Boundary(1, 0, Rectangle(0, 0, 10, 5)).EndStructure();
    gds.BeginStructure("CELL")
        .Boundary(2, 0, Rectangle(0, 0, 4, 4))
        .SRef("LEAF", 20, 0)
        .ARef("LEAF", 2, 1, {0, 10}, {30, 10}, {0, 20})
        .EndStructure();
    gds.BeginStructure("TOP")
        .Boundary(2, 0, Rectangle(-50, -50, -40, -40))
        .SRef("CELL", 100, 0, {{}, {}, 90.0})
        .SRef("LEAF", 0, -50)
        .ARef("CELL", 3, 1, {0, 100}, {600, 100}, {0, 200})
        .EndStructure()
        .EndLib();
    return gds;
}

Converted ConvertToDepth(int depth) {
    ConvertOptions options;
    options.depth = depth;
    return ConvertLayout(Nested(), options);
}

std::vector<gltf_read::Matrix> PlacementsOf(const gltf_read::Scene& scene,
                                            const std::string& mesh) {
    const int index = gltf_read::MeshNamed(scene, mesh);
    if (index < 0) return {};
    return gltf_read::MeshPlacements(scene, index);
}

void ExpectSamePlacements(const std::vector<gltf_read::Matrix>& actual,
                          const std::vector<gltf_read::Matrix>& expected, const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); ++i) {
        for (const std::array<double, 3>& probe :
             {std::array<double, 3>{0, 0, 0}, std::array<double, 3>{30, 15, 7}}) {
            const auto at = gltf_read::Place(actual[i], probe);
            const auto want = gltf_read::Place(expected[i], probe);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(at[k], want[k], 1e-4) << what << " " << i;
        }
    }
}

TEST(SceneDepth, StructuresBelowTheDepthAreBoxesAtEveryCopy) {
    const Converted full = ConvertLayout(Nested());
    const std::vector<gltf_read::Matrix> cells = PlacementsOf(full.scene, "CELL");
    const std::vector<gltf_read::Matrix> leaves = PlacementsOf(full.scene, "LEAF");
    ASSERT_EQ(cells.size(), 4u);
    ASSERT_EQ(leaves.size(), 13u);  // 1 directly, 3 in each of the 4 CELLs
    // The LEAF placed by TOP itself stands at (0, -50).
    std::vector<gltf_read::Matrix> directLeaf, leavesInCells;
    for (const gltf_read::Matrix& leaf : leaves) {
        const auto origin = gltf_read::Place(leaf, {0, 0, 0});
        const bool direct = std::fabs(origin[0]) < 1e-6 && std::fabs(origin[1] + 50) < 1e-6;
        (direct ? directLeaf : leavesInCells).push_back(leaf);
    }
    ASSERT_EQ(directLeaf.size(), 1u);

    // Depth 0: the top alone; CELL and the direct LEAF are boxes, and
    // nothing below them is in the scene, not even a mesh.
    const Converted top = ConvertToDepth(0);
    ExpectSamePlacements(PlacementsOf(top.scene, "CELL (cut)"), cells, "depth 0, CELL");
    ExpectSamePlacements(PlacementsOf(top.scene, "LEAF (cut)"), directLeaf, "depth 0, LEAF");
    EXPECT_EQ(gltf_read::MeshNamed(top.scene, "CELL"), -1);
    EXPECT_EQ(gltf_read::MeshNamed(top.scene, "LEAF"), -1);
    EXPECT_EQ(PlacementsOf(top.scene, "TOP").size(), 1u);

    // Depth 1: CELL and the direct LEAF drawn; the LEAFs in CELLs are boxes.
    const Converted cell = ConvertToDepth(1);
    ExpectSamePlacements(PlacementsOf(cell.scene, "CELL"), cells, "depth 1, CELL");
    ExpectSamePlacements(PlacementsOf(cell.scene, "LEAF"), directLeaf, "depth 1, LEAF");
    ExpectSamePlacements(PlacementsOf(cell.scene, "LEAF (cut)"), leavesInCells,
                         "depth 1, LEAF (cut)");

    // The same with every copy a node of its own.
    ConvertOptions expanded;
    expanded.depth = 1;
    expanded.expandArrays = true;
    const Converted nodes = ConvertLayout(Nested(), expanded);
    ExpectSamePlacements(PlacementsOf(nodes.scene, "LEAF (cut)"), leavesInCells,
                         "depth 1, expanded, LEAF (cut)");
    EXPECT_FALSE(nodes.scene.document.contains("extensionsUsed") &&
                 nodes.scene.document["extensionsUsed"].dump().find("EXT_mesh_gpu_instancing") !=
                     std::string::npos);

    // Depth 2 reaches every structure: the whole scene, nothing cut.
    const Converted all = ConvertToDepth(2);
    ExpectSamePlacements(PlacementsOf(all.scene, "LEAF"), leaves, "depth 2, LEAF");
    EXPECT_EQ(gltf_read::MeshNamed(all.scene, "LEAF (cut)"), -1);
}

TEST(SceneDepth, StandInIsATranslucentBoxOverTheWholeExtent) {
    const Converted c = ConvertToDepth(0);
    const json& mesh = c.scene.document["meshes"][gltf_read::MeshNamed(c.scene, "CELL (cut)")];
    ASSERT_EQ(mesh["primitives"].size(), 1u);
    const json& primitive = mesh["primitives"][0];
    const json& position =
        c.scene.document["accessors"][primitive["attributes"]["POSITION"].get<size_t>()];
    // Layout x 0..30, y 0..15, heights 0..7 in glTF axes.
    EXPECT_EQ(position["min"], (std::vector<double>{0, 0, -15}));
    EXPECT_EQ(position["max"], (std::vector<double>{30, 7, 0}));
    // A closed box: 2 caps and 4 walls of two triangles.
    EXPECT_EQ(gltf_read::AccessorValues(c.scene, primitive["indices"]).size(), 12u * 3u);
    const json& material = c.scene.document["materials"][primitive["material"].get<size_t>()];
    EXPECT_EQ(material["alphaMode"], "BLEND");
    EXPECT_LT(material["pbrMetallicRoughness"]["baseColorFactor"][3].get<double>(), 0.5);
}

TEST(SceneDepth, ExtrasAndNodeNamesTellWhatWasCut) {
    const struct {
        int depth;
        std::vector<std::string> cut;
    } cases[] = {{0, {"CELL", "LEAF"}}, {1, {"LEAF"}}, {2, {}}};
    for (const auto& expected : cases) {
        const Converted c = ConvertToDepth(expected.depth);
        const json& extras = c.scene.document["scenes"][0]["extras"];
        EXPECT_EQ(extras["depth"], expected.depth);
        std::vector<std::string> cut = extras["cutStructures"];
        std::sort(cut.begin(), cut.end());
        EXPECT_EQ(cut, expected.cut) << "depth " << expected.depth;
        for (const std::string& name : expected.cut) {
            bool named = false;
            for (const json& node : c.scene.document["nodes"]) {
                if (node.value("name", "") != name + " (cut)" || !node.contains("mesh")) continue;
                named = true;
                EXPECT_EQ(node["extras"]["standInFor"], name);
                EXPECT_EQ(node["extras"]["depth"], expected.depth);
            }
            EXPECT_TRUE(named) << name << " at depth " << expected.depth;
        }
    }
    // Without a depth, nothing says so.
    const Converted full = ConvertLayout(Nested());
    EXPECT_FALSE(full.scene.document["scenes"][0]["extras"].contains("depth"));
    EXPECT_FALSE(full.scene.document["scenes"][0]["extras"].contains("cutStructures"));
}

// ---------------------------------------------------------------------------
// Hierarchies that break naive writers

TEST(SceneHierarchy, StructuresAfterAMissingReferenceAreStillDrawn) {
    // The library's walk stops at a structure's first unresolved reference;
    // the scene still holds what comes after it.
    GdsBuilder gds = Layout();
    gds.BeginStructure("MARK").Boundary(1, 0, Rectangle(0, 0, 5, 5)).EndStructure();
    gds.BeginStructure("TOP").SRef("GONE", 0, 0).SRef("MARK", 10, 0).EndStructure().EndLib();
    const Converted c = ConvertLayout(gds);
    EXPECT_EQ(gltf_read::MeshPlacements(c.scene, gltf_read::MeshNamed(c.scene, "MARK")).size(), 1u);
    EXPECT_NE(c.run.printed.err.find("warning: references to 1 structures the stream does not "
                                     "hold are left out: \"GONE\""),
              std::string::npos)
        << c.run.printed.err;
}

constexpr int kChainDepth = 100000;

// C0 holds a square; each Ci places C(i-1) one unit to the right, up to
// the chain's top, which it returns.
std::string AddChain(GdsBuilder& gds) {
    gds.BeginStructure("C0").Boundary(1, 0, Rectangle(0, 0, 5, 5)).EndStructure();
    for (int i = 1; i < kChainDepth; ++i) {
        gds.BeginStructure("C" + std::to_string(i))
            .SRef("C" + std::to_string(i - 1), 1, 0)
            .EndStructure();
    }
    return "C" + std::to_string(kChainDepth - 1);
}

TEST(SceneHierarchy, ChainOf100000NestedStructuresIsWritten) {
    GdsBuilder gds = Layout();
    AddChain(gds);
    gds.EndLib();
    constexpr int kDepth = kChainDepth;
    const Converted c = ConvertLayout(gds);
    const std::vector<gltf_read::Matrix> copies =
        gltf_read::MeshPlacements(c.scene, gltf_read::MeshNamed(c.scene, "C0"));
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NEAR(gltf_read::Place(copies[0], {0, 0, 0})[0], kDepth - 1, 1e-6);
}

TEST(SceneHierarchy, ChainOf100000NestedStructuresUnderAnArrayIsWritten) {
    // Every level of the chain becomes an instanced group of two copies.
    GdsBuilder gds = Layout();
    const std::string chainTop = AddChain(gds);
    constexpr int kDepth = kChainDepth;
    gds.BeginStructure("TOP")
        .ARef(chainTop, 2, 1, {0, 0}, {400000, 0}, {0, 10})
        .EndStructure()
        .EndLib();
    const Converted c = ConvertLayout(gds);
    const std::vector<gltf_read::Matrix> copies =
        gltf_read::MeshPlacements(c.scene, gltf_read::MeshNamed(c.scene, "C0"));
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_NEAR(gltf_read::Place(copies[0], {0, 0, 0})[0], kDepth - 1, 1e-6);
    EXPECT_NEAR(gltf_read::Place(copies[1], {0, 0, 0})[0], 200000 + kDepth - 1, 1e-6);
}

// What the array costs in memory is measured by bench/run_scene_bench.sh;
// here, that its copies come from the lattice as translations alone.
TEST(SceneHierarchy, LargeArrayIsWrittenAsTranslationsFromItsLattice) {
    // 320 x 290 copies ten units apart: their translations fill many blocks
    // of the generator's and pass the output file's buffer (1 MiB, 12 bytes
    // a copy), and columns and rows end at different places.
    constexpr int kColumns = 320;
    constexpr int kRows = 290;
    GdsBuilder gds = Layout();
    gds.BeginStructure("CELL").Boundary(1, 0, Rectangle(0, 0, 5, 5)).EndStructure();
    gds.BeginStructure("TOP")
        .ARef("CELL", kColumns, kRows, {0, 0}, {10 * kColumns, 0}, {0, 10 * kRows})
        .EndStructure()
        .EndLib();
    const Converted c = ConvertLayout(gds);
    const std::vector<gltf_read::Matrix> copies =
        gltf_read::MeshPlacements(c.scene, gltf_read::MeshNamed(c.scene, "CELL"));
    ASSERT_EQ(copies.size(), size_t{kColumns} * kRows);
    const std::array<double, 3> last = gltf_read::Place(copies.back(), {0, 0, 0});
    EXPECT_EQ(last[0], 10.0 * (kColumns - 1));
    EXPECT_EQ(last[1], 10.0 * (kRows - 1));
    // An unturned array needs translations only: 12 bytes a copy.
    json attributes;
    for (const json& node : c.scene.document["nodes"]) {
        if (node.contains("extensions") && node["extensions"].contains("EXT_mesh_gpu_instancing")) {
            attributes = node["extensions"]["EXT_mesh_gpu_instancing"]["attributes"];
        }
    }
    EXPECT_TRUE(attributes.contains("TRANSLATION"));
    EXPECT_FALSE(attributes.contains("ROTATION"));
    EXPECT_FALSE(attributes.contains("SCALE"));
}

TEST(SceneHierarchy, JsonSceneHoldsTheSameAsTheBinaryOne) {
    const GdsBuilder gds = TurnedBar();
    const Converted binary = ConvertLayout(gds, {}, "same.glb");
    const Converted text = ConvertLayout(gds, {}, "same.gltf");
    json withoutBuffers = text.scene.document;
    withoutBuffers["buffers"][0].erase("uri");
    EXPECT_EQ(withoutBuffers, binary.scene.document);
    EXPECT_EQ(text.scene.buffer, binary.scene.buffer);
}

// ---------------------------------------------------------------------------
// Budgets

// Triangles a viewer draws: each mesh's, once per placement.
double DrawnTriangles(const gltf_read::Scene& scene) {
    double drawn = 0.0;
    const json& meshes = scene.document["meshes"];
    for (size_t mesh = 0; mesh < meshes.size(); ++mesh) {
        double indices = 0.0;
        for (const json& primitive : meshes[mesh]["primitives"]) {
            indices += scene.document["accessors"][primitive["indices"].get<size_t>()]["count"]
                           .get<double>();
        }
        const auto placements = gltf_read::MeshPlacements(scene, static_cast<int>(mesh)).size();
        drawn += indices / 3.0 * static_cast<double>(placements);
    }
    return drawn;
}

uint64_t FileBytes(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

TEST(SceneBudget, LimitsHoldExactlyAtTheScenesOwnFiguresInBothFormats) {
    // Single references, arrays, and arrays inside singly placed cells.
    GdsBuilder gds = Layout();
    gds.BeginStructure("CELL").Boundary(1, 0, Rectangle(0, 0, 4, 4)).EndStructure();
    gds.BeginStructure("MID")
        .Boundary(2, 0, Rectangle(0, 0, 30, 20))
        .ARef("CELL", 3, 2, {0, 0}, {30, 0}, {0, 20})
        .Text(63, 0, 1, 1, "mid")
        .EndStructure();
    gds.BeginStructure("TOP")
        .SRef("MID", 0, 0)
        .SRef("MID", 0, 100)
        .ARef("MID", 2, 1, {100, 0}, {200, 0}, {100, 20})
        .Boundary(2, 0, Rectangle(-10, -10, 0, 0))
        .EndStructure()
        .EndLib();
    ConvertOptions options;
    options.layout = gds.WriteTemp("budget.gds");
    options.process = TestProcessFile();
    // The least cost counted before the nodes are built must not exceed
    // the true one, however the nodes are made, and the exact one is
    // checked before writing.
    struct Way {
        const char* name;
        bool expandArrays;
        int depth;
    };
    for (const Way& way : {Way{"budget.glb", false, -1}, Way{"budget.gltf", false, -1},
                           Way{"expanded.glb", true, -1}, Way{"cut.glb", false, 1}}) {
        const char* name = way.name;
        SCOPED_TRACE(name);
        options.expandArrays = way.expandArrays;
        options.depth = way.depth;
        options.output = ScratchPath(name);
        const SceneRun plain = RunConvert(options);
        ASSERT_EQ(plain.status, 0) << plain.printed.err;
        const uint64_t bytes = FileBytes(options.output);
        const double triangles = DrawnTriangles(gltf_read::Load(options.output));
        // CELL's box 6 x 4 times, MID's 4 times, TOP's once; cut below
        // MID, CELL's stand-in instead.
        if (way.depth < 0) {
            EXPECT_EQ(triangles, 12.0 * (24 + 4 + 1));
        }
        const auto drawn = static_cast<uint64_t>(triangles);

        ConvertOptions atLimit = options;
        atLimit.output = ScratchPath(name);
        atLimit.budget = {bytes, drawn};
        EXPECT_EQ(RunConvert(atLimit).status, 0);
        EXPECT_EQ(FileBytes(atLimit.output), bytes);

        ConvertOptions tooFewBytes = atLimit;
        tooFewBytes.output = ScratchPath(name);
        tooFewBytes.budget.maxBytes = bytes - 1;
        const SceneRun overBytes = RunConvert(tooFewBytes);
        EXPECT_NE(overBytes.status, 0);
        EXPECT_EQ(overBytes.printed.err,
                  "morvane: " + tooFewBytes.output + ": the scene would take " +
                      std::to_string(bytes) + " bytes, more than the limit of " +
                      std::to_string(bytes - 1) + " (raise it with --max-bytes)\n");

        ConvertOptions tooFewTriangles = atLimit;
        tooFewTriangles.output = ScratchPath(name);
        tooFewTriangles.budget.maxTriangles = drawn - 1;
        const SceneRun overTriangles = RunConvert(tooFewTriangles);
        EXPECT_NE(overTriangles.status, 0);
        EXPECT_EQ(overTriangles.printed.err,
                  "morvane: " + tooFewTriangles.output + ": the scene would draw " +
                      std::to_string(drawn) + " triangles, more than the limit of " +
                      std::to_string(drawn - 1) + " (raise it with --max-triangles)\n");
        EXPECT_EQ(FileBytes(tooFewBytes.output) + FileBytes(tooFewTriangles.output), 0u);
    }
}

TEST(SceneBudget, LeastCostOfExpandedCopiesStaysBelowTheirScene) {
    // Each layout places a thousand copies or sets whose nodes take as
    // little text as the least cost allows for, or less than a careless
    // count would (no translation at the origin; texts, with all their
    // extras, named much shorter than their structure): the scene must
    // still convert with its own byte count as the limit.
    static const std::string kLongName(300, 'N');
    struct Case {
        const char* name;
        std::function<void(GdsBuilder&)> top;
    };
    const Case cases[] = {
        {"copies of an array all at the origin",
         [](GdsBuilder& gds) { gds.ARef("C", 40, 25, {0, 0}, {0, 0}, {0, 0}); }},
        {"copies of a row all at the origin",
         [](GdsBuilder& gds) { gds.ARef("C", 1000, 1, {0, 0}, {0, 0}, {0, 7}); }},
        {"rows of copies apart, the first of each at the origin",
         [](GdsBuilder& gds) { gds.ARef("ROW", 40, 25, {0, 0}, {0, 0}, {0, 0}); }},
        {"rows collapsed onto the origin by a magnification of zero",
         [](GdsBuilder& gds) {
             gds.ARef("ROW", 40, 25, {0, 0}, {0, 0}, {0, 0}, {0, 0.0, {}});
         }},
        {"a long name with short texts",
         [](GdsBuilder& gds) {
             for (int i = 0; i < 1000; ++i) gds.SRef(kLongName, 0, i);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GdsBuilder gds = Layout();
        gds.BeginStructure("C").Boundary(1, 0, Rectangle(0, 0, 4, 4)).EndStructure();
        gds.BeginStructure("ROW").ARef("C", 30, 1, {0, 0}, {300, 0}, {0, 5}).EndStructure();
        gds.BeginStructure(kLongName)
            .Boundary(1, 0, Rectangle(0, 0, 4, 4))
            .Text(63, 0, 0, 0, "a")
            .Text(63, 0, 1, 1, "b")
            .EndStructure();
        gds.BeginStructure("TOP");
        c.top(gds);
        gds.EndStructure().EndLib();
        ConvertOptions options;
        options.layout = gds.WriteTemp("least.gds");
        options.process = TestProcessFile();
        options.expandArrays = true;
        options.output = ScratchPath("least.gltf");
        const SceneRun plain = RunConvert(options);
        ASSERT_EQ(plain.status, 0) << plain.printed.err;
        options.budget.maxBytes = FileBytes(options.output);
        options.output = ScratchPath("least.gltf");
        const SceneRun atLimit = RunConvert(options);
        EXPECT_EQ(atLimit.status, 0) << atLimit.printed.err;
    }
}

TEST(SceneBudget, ExpandedCopiesBeyondTheLimitStopBeforeTheirNodesAreMade) {
    // A million copies take at least their names, meshes, translations and
    // numbers in the children: 40 MB, counted before any node is made, and
    // told as a least figure.
    GdsBuilder gds = Layout();
    gds.BeginStructure("C").Boundary(1, 0, Rectangle(0, 0, 4, 4)).EndStructure();
    gds.BeginStructure("TOP").ARef("C", 1000, 1000, {0, 0}, {10000, 0}, {0, 10000});
    gds.EndStructure().EndLib();
    ConvertOptions options;
    options.layout = gds.WriteTemp("expanded.gds");
    options.process = TestProcessFile();
    options.expandArrays = true;
    options.budget.maxBytes = 40000000;
    options.output = ScratchPath("expanded.glb");
    const SceneRun run = RunConvert(options);
    EXPECT_NE(run.status, 0);
    const std::string& told = run.printed.err;
    EXPECT_NE(told.find(": the scene would take at least "), std::string::npos) << told;
    EXPECT_NE(told.find(" (raise it with --max-bytes)\n"), std::string::npos) << told;
    EXPECT_EQ(FileBytes(options.output), 0u);
}

}  // namespace
