// Single references grouped into instanced sets: a structure's single
// references to one structure, turned, mirrored and magnified alike, are
// drawn as one instanced node once there are 16 of them. Every copy must
// land where the node of its own that --expand-arrays writes puts it, the
// group must stand where its first reference stood, and fewer references,
// or references placed otherwise, keep their nodes.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gds_builder.h"
#include "gltf_reader.h"
#include "layout_scene.h"
#include "scene_run.h"

namespace {

using gds::GdsBuilder;
using gds::Transform;
using gltf_read::json;
using gltf_read::Matrix;

// The reflection bit of a GDSII STRANS word: it mirrors about the x axis before the turn is
// applied. It goes first in a Transform, ahead of the magnification and the angle in degrees.
constexpr uint16_t kReflect = 0x8000;

// MARK: an L-shaped outline on the metal layer, so that any turn or
// mirror shows, and a label.
void WriteMark(GdsBuilder& gds, const std::string& name = "MARK") {
    // A GDSII boundary repeats its first point to close the outline. The corner at (0, 0) is the
    // structure's origin, and the label at (5, 5) is off both axes, so a turn moves it in x and in
    // y; the tests below count on both places.
    gds.BeginStructure(name)
        .Boundary(1, 0, {{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 20}, {0, 20}, {0, 0}})
        .Text(63, 0, 5, 5, "mark")
        .EndStructure();
}

// Copy i of count single references, at scattered places: no lattice
// holds them.
std::array<int32_t, 2> Scattered(int i) { return {(i * 7919) % 1013 - 300, (i * i * 31) % 877}; }

// Adds the references to the structure that is open and leaves it open, returning the builder so
// that a call can go on with further elements or EndStructure. Shift picks where in the scattered
// sequence to begin; several calls in one structure use ranges that do not overlap, so that their
// copies do not coincide.
GdsBuilder& References(GdsBuilder& gds, const std::string& target, int count,
                       const Transform& transform = {}, int shift = 0) {
    for (int i = 0; i < count; ++i) {
        const std::array<int32_t, 2> at = Scattered(i + shift);
        gds.SRef(target, at[0], at[1], transform);
    }
    return gds;
}

gltf_read::Scene Convert(const GdsBuilder& gds,
                         const std::function<void(ConvertOptions&)>& adjust = {}) {
    ConvertOptions options;
    if (adjust) adjust(options);
    return ConvertLayout(gds, options, "groups.gltf").scene;
}

// Passed to Convert as its adjustment, to get the scene that the grouped one is measured against.
void Expand(ConvertOptions& options) { options.expandArrays = true; }

// Finds the mesh by name and gives one matrix for each time it is drawn, with the instances
// multiplied out unless instancing is ignored. A name the scene lacks gives an empty list, which
// the callers' counts then tell from a drawn mesh.
std::vector<Matrix> Placements(const gltf_read::Scene& scene, const std::string& mesh,
                               gltf_read::Instancing instancing = gltf_read::Instancing::kApplied) {
    const int index = gltf_read::MeshNamed(scene, mesh);
    if (index < 0) return {};
    return gltf_read::MeshPlacements(scene, index, instancing);
}

// Compares where two placements put three points of MARK instead of comparing matrix entries. The
// points are not on one line, so a turn or mirror that leaves one in place moves another, and
// their heights of 5 and 7 show a shift or a scale along the third axis.
bool SamePlacement(const Matrix& a, const Matrix& b) {
    for (const std::array<double, 3>& probe :
         {std::array<double, 3>{30, 10, 7}, std::array<double, 3>{0, 0, 5},
          std::array<double, 3>{0, 20, 7}}) {
        const std::array<double, 3> p = gltf_read::Place(a, probe);
        const std::array<double, 3> q = gltf_read::Place(b, probe);
        // What the 32-bit floats of the transforms tell apart that far out.
        const double tolerance =
            1e-4 * std::max({1.0, std::fabs(q[0]), std::fabs(q[1]), std::fabs(q[2])});
        for (int i = 0; i < 3; ++i) {
            if (std::fabs(p[i] - q[i]) > tolerance) return false;
        }
    }
    return true;
}

// Every copy of expected has one of actual in the same place (in any
// order: a group gathers its references where the first one stands).
void ExpectSameCopies(const std::vector<Matrix>& actual, const std::vector<Matrix>& expected,
                      const std::string& what) {
    // The equal counts matter to the matching below: once each expected copy has claimed a
    // different actual one, no actual copy can be left over.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    // Marks the copies already claimed. Without it one copy could answer for several expected
    // ones, and a scene that draws one place twice and leaves out another could pass.
    std::vector<bool> taken(actual.size(), false);
    for (size_t i = 0; i < expected.size(); ++i) {
        // Takes the first unclaimed copy that fits; reaching the end means that there is none. The
        // search is quadratic, which is fine for the thousand or so copies of the largest case.
        size_t found = 0;
        while (found < actual.size() &&
               (taken[found] || !SamePlacement(actual[found], expected[i])))
            ++found;
        ASSERT_LT(found, actual.size()) << what << ": no copy where copy " << i << " stands";
        taken[found] = true;
    }
}

// The nodes whose extras tell a group of single references.
std::vector<json> GroupNodes(const gltf_read::Scene& scene) {
    std::vector<json> groups;
    for (const json& node : scene.document["nodes"]) {
        // The "references" extra is what tells a group from an array, whose node also draws copies
        // but is not counted here.
        if (node.contains("extras") && node["extras"].contains("references"))
            groups.push_back(node);
    }
    return groups;
}

bool UsesInstancing(const gltf_read::Scene& scene) {
    // The list is searched as text, which finds the extension wherever it stands in it. A scene
    // that uses no extension may lack the list altogether, hence the check first.
    return scene.document.contains("extensionsUsed") &&
           scene.document["extensionsUsed"].dump().find("EXT_mesh_gpu_instancing") !=
               std::string::npos;
}

// Children are indices into the document's node list, so this looks the node up there. The node
// must have more than i children, and the result refers into the scene, which has to outlive it.
const json& Child(const gltf_read::Scene& scene, const json& node, size_t i) {
    return scene.document["nodes"][node["children"][i].get<size_t>()];
}

// The first root node of the first scene, which these tests take to be the node of TOP.
const json& Root(const gltf_read::Scene& scene) {
    return scene.document["nodes"][scene.document["scenes"][0]["nodes"][0].get<size_t>()];
}

std::vector<std::string> ChildNames(const gltf_read::Scene& scene, const json& node) {
    std::vector<std::string> names;
    // A node without children has no such member, so an empty array stands in and the result is
    // empty. A child without a name is kept as an empty string, so that positions in the list
    // still match those Child takes.
    for (const json& child : node.value("children", json::array())) {
        names.push_back(scene.document["nodes"][child.get<size_t>()].value("name", ""));
    }
    return names;
}

// The node that carries the camera, as the scene's extent places it.
json CameraNode(const gltf_read::Scene& scene) {
    for (const json& node : scene.document["nodes"]) {
        if (node.contains("camera")) return node;
    }
    // A null value when no node carries a camera.
    return json();
}

// One layout to convert both grouped and expanded. The cases differ in what surrounds the
// references, as a group must land right under any chain of turns, mirrors, magnifications and
// arrays above it.
struct GroupCase {
    const char* name;
    // Ends each structure it begins but not the library: the test calls EndLib itself after it.
    std::function<void(GdsBuilder&)> write;  // after MARK, ending the library
    // Counts nodes, not copies: a group inside another one stands once in the scene however often
    // it is drawn.
    size_t groupNodes;                       // nodes of grouped references in the scene
};

const GroupCase kGroupCases[] = {
    {"16 plain",
     [](GdsBuilder& gds) { References(gds.BeginStructure("TOP"), "MARK", 16).EndStructure(); }, 1},
    {"turned, reflected, magnified",
     [](GdsBuilder& gds) {
         References(gds.BeginStructure("TOP"), "MARK", 20, {kReflect, 1.5, 90.0}).EndStructure();
     },
     1},
    {"all-angle, shrunk",
     [](GdsBuilder& gds) {
         References(gds.BeginStructure("TOP"), "MARK", 17, {0, 0.5, 30.0}).EndStructure();
     },
     1},
    {"collapsed by a magnification of zero",
     [](GdsBuilder& gds) {
         // With a scale of zero the linear part has no inverse and each copy shrinks to a point,
         // so the comparison comes down to whether the points are in the right places.
         References(gds.BeginStructure("TOP"), "MARK", 16, {0, 0.0, 90.0}).EndStructure();
     },
     1},
    {"in a turned, mirrored array",
     [](GdsBuilder& gds) {
         // Only the 16 references in ROW make a group. The array repeats it 3 by 2 times at a
         // pitch of 2000, for 96 copies of MARK under a reflection and a turn.
         References(gds.BeginStructure("ROW"), "MARK", 16, {{}, {}, 270.0}).EndStructure();
         gds.BeginStructure("TOP")
             .ARef("ROW", 3, 2, {0, 0}, {6000, 0}, {0, 4000}, {kReflect, {}, 180.0})
             .EndStructure();
     },
     1},
    {"in a group",
     [](GdsBuilder& gds) {
         // Two levels multiply: 16 of MID, each with 16 of MARK, are 256 copies from two group
         // nodes.
         References(gds.BeginStructure("MID"), "MARK", 16, {kReflect, 2.0, {}}).EndStructure();
         References(gds.BeginStructure("TOP"), "MID", 16, {{}, {}, 90.0}, 5).EndStructure();
     },
     2},
    {"in a single reference in a magnified group",
     [](GdsBuilder& gds) {
         // OUTER holds one reference, too few for a group, so its placement has to be carried
         // between the two groups around it: 16 times 18 copies, 288 in all.
         References(gds.BeginStructure("MID"), "MARK", 18, {{}, {}, 45.0}).EndStructure();
         gds.BeginStructure("OUTER").SRef("MID", 10, 0, {{}, {}, 90.0}).EndStructure();
         References(gds.BeginStructure("TOP"), "OUTER", 16, {kReflect, 3.0, {}}, 3).EndStructure();
     },
     2},
    {"a deep chain of groups and arrays",
     [](GdsBuilder& gds) {
         // The longest chain: 16 of L1, each an array of 4 of L2, each with 16 of L3, come to 1024
         // copies of MARK. The mirror is innermost, so a product taken in the wrong order would
         // show.
         gds.BeginStructure("L3").SRef("MARK", 1, 2, {kReflect, {}, {}}).EndStructure();
         References(gds.BeginStructure("L2"), "L3", 16, {{}, 0.5, 180.0}).EndStructure();
         gds.BeginStructure("L1")
             .ARef("L2", 2, 2, {0, 0}, {4000, 0}, {0, 4000}, {{}, {}, 90.0})
             .EndStructure();
         References(gds.BeginStructure("TOP"), "L1", 16, {{}, 2.0, 270.0}, 11).EndStructure();
     },
     2},
    {"among references that draw nothing, and an array",
     [](GdsBuilder& gds) {
         // GHOST is referenced but no structure of that name is written, and EMPTY has no
         // elements.
         gds.BeginStructure("EMPTY").EndStructure().BeginStructure("TOP").SRef("GHOST", 0, 0);
         // The 16 plain references come in two runs of 8, with one to EMPTY between them: they
         // must still be counted together. The shift of 8 goes on where the first run stopped.
         References(gds, "MARK", 8).SRef("EMPTY", 5, 5);
         References(gds, "MARK", 8, {}, 8);
         // Three mirrored references are too few for a group, and the array below is not made of
         // single references; neither may join the plain ones.
         References(gds, "MARK", 3, {kReflect, {}, {}}, 16);
         gds.SRef("GHOST", 1, 1).ARef("MARK", 2, 1, {0, 0}, {200, 0}, {0, 50}).EndStructure();
     },
     1},
    {"kinds interleaved, some too few",
     [](GdsBuilder& gds) {
         gds.BeginStructure("TOP");
         for (int i = 0; i < 16; ++i) {
             References(gds, "MARK", 1, {}, i);
             References(gds, "MARK", 1, {{}, {}, 90.0}, 100 + i);
             // One fewer than the others, so the mirrored kind stops at 15 and keeps its nodes.
             if (i < 15) References(gds, "MARK", 1, {kReflect, {}, {}}, 200 + i);
         }
         gds.EndStructure();
     },
     2},
};

// Takes the expanded scene as the measure: it has a node for each reference and no instancing, so
// its placements do not depend on the grouping under test.
TEST(GroupedReferences, InstancesLandWhereTheExpandedNodesStand) {
    for (const GroupCase& c : kGroupCases) {
        SCOPED_TRACE(c.name);
        GdsBuilder gds = Layout();
        WriteMark(gds);
        c.write(gds);
        gds.EndLib();
        const gltf_read::Scene grouped = Convert(gds);
        const gltf_read::Scene expanded = Convert(gds, Expand);
        // Checked before the placements, as those would agree just as well if nothing had been
        // grouped.
        EXPECT_EQ(GroupNodes(grouped).size(), c.groupNodes);
        EXPECT_TRUE(GroupNodes(expanded).empty());
        EXPECT_FALSE(UsesInstancing(expanded));
        ExpectSameCopies(Placements(grouped, "MARK"), Placements(expanded, "MARK"), c.name);
        // The grouping measures the copies it gathers: the camera frames
        // the same extent as the walk of every reference finds.
        EXPECT_EQ(grouped.document["cameras"], expanded.document["cameras"]);
        // The camera's settings and its node are separate parts of the document, so both are
        // compared.
        EXPECT_EQ(CameraNode(grouped), CameraNode(expanded));
    }
}

// Tries both sides of the threshold, 15 and 16, and a count well past it. BAR before and after the
// references shows where among its siblings the group ends up.
TEST(GroupedReferences, SixteenReferencesAreOneSetWhereTheFirstStood) {
    for (const int count : {15, 16, 40}) {
        SCOPED_TRACE(count);
        GdsBuilder gds = Layout();
        WriteMark(gds);
        gds.BeginStructure("BAR").Boundary(2, 0, {{0, 0}, {5, 0}, {5, 1}, {0, 1}, {0, 0}});
        gds.EndStructure().BeginStructure("TOP").SRef("BAR", 0, -100);
        References(gds, "MARK", count, {{}, {}, 90.0}).SRef("BAR", 0, -200).EndStructure().EndLib();
        const gltf_read::Scene scene = Convert(gds);
        const json& top = Root(scene);
        const std::vector<Matrix> copies = Placements(scene, "MARK");
        ASSERT_EQ(copies.size(), static_cast<size_t>(count));
        if (count < 16) {
            // Every copy a node of its own, in stream order.
            EXPECT_EQ(ChildNames(scene, top).size(), static_cast<size_t>(count) + 2);
            EXPECT_TRUE(GroupNodes(scene).empty());
            EXPECT_FALSE(UsesInstancing(scene));
            continue;
        }
        // All the MARK references have given way to one child between the two bars, the place of
        // the first of them.
        EXPECT_EQ(ChildNames(scene, top), (std::vector<std::string>{"BAR", "MARK", "BAR"}));
        const json& group = Child(scene, top, 1);
        EXPECT_EQ(group["extras"], (json{{"copies", count}, {"references", count}}));
        EXPECT_FALSE(group.contains("mesh"));
        // The instanced node, then the text on the first copy.
        EXPECT_EQ(ChildNames(scene, group), (std::vector<std::string>{"MARK", "mark"}));
        const json& instanced = Child(scene, group, 0);
        ASSERT_TRUE(instanced["extensions"].contains("EXT_mesh_gpu_instancing"));
        EXPECT_EQ(gltf_read::InstanceMatrices(scene, instanced).size(), static_cast<size_t>(count));
        // Alone, the instanced node draws the first copy, at the first
        // reference's place; the copies follow the references' order.
        const std::vector<Matrix> alone =
            Placements(scene, "MARK", gltf_read::Instancing::kIgnored);
        ASSERT_EQ(alone.size(), 1u);
        EXPECT_TRUE(SamePlacement(alone[0], copies[0]));
        for (int i = 0; i < count; ++i) {
            const std::array<int32_t, 2> at = Scattered(i);
            // MARK's origin corner, taken through the copy's matrix, must be the place its
            // reference was written with. These matrices work in layout axes, so y is compared
            // without a change of sign.
            const std::array<double, 3> origin =
                gltf_read::Place(copies[static_cast<size_t>(i)], {0, 0, 0});
            EXPECT_NEAR(origin[0], at[0], 1e-4) << "copy " << i;
            EXPECT_NEAR(origin[1], at[1], 1e-4) << "copy " << i;
        }
        // The label stands once, on the first copy, turned with it: (5, 5)
        // turned by 90 is (-5, 5); layout y is glTF -z.
        const json& label = Child(scene, group, 1);
        const std::array<double, 3> t = {label["translation"][0], label["translation"][1],
                                         label["translation"][2]};
        // Copy 0 is at (-300, 0), so the turned label is expected at x = -305 and z = -5.
        EXPECT_NEAR(t[0], Scattered(0)[0] - 5, 1e-4);
        EXPECT_NEAR(t[2], -(Scattered(0)[1] + 5), 1e-4);
    }
}

// The children of TOP are expected in the order their first references come: plain MARK at 0,
// turned at 1, the 15 mirrored ones at 2 to 16, BAR at 17 and magnified MARK at 18.
TEST(GroupedReferences, EachTargetAndLinearPartIsAGroupOfItsOwn) {
    // In stream order: MARK plain and turned taking turns, MARK reflected
    // 15 times between them (too few), then 16 of BAR plain and 16 of MARK
    // magnified.
    GdsBuilder gds = Layout();
    WriteMark(gds);
    WriteMark(gds, "BAR");
    gds.BeginStructure("TOP");
    for (int i = 0; i < 16; ++i) {
        References(gds, "MARK", 1, {}, i);
        References(gds, "MARK", 1, {{}, {}, 90.0}, 100 + i);
        if (i < 15) References(gds, "MARK", 1, {kReflect, {}, {}}, 200 + i);
    }
    // Placed like the first group but with another target, so it tells whether the target counts
    // as well as the linear part.
    References(gds, "BAR", 16, {}, 300);
    References(gds, "MARK", 16, {{}, 2.0, {}}, 400);
    gds.EndStructure().EndLib();
    const gltf_read::Scene scene = Convert(gds);
    const std::vector<std::string> names = ChildNames(scene, Root(scene));
    ASSERT_EQ(names.size(), 2u + 15u + 2u);
    const json& top = Root(scene);
    struct Expected {
        size_t child;
        double rotationY;  // the quaternion's y: sin(angle / 2)
        double scale;
    };
    // A turn by 90 degrees in the layout is one about glTF's y axis, whose quaternion has y =
    // sin(45°), the root of 0.5. BAR and plain MARK expect the same numbers, and only the target
    // keeps them apart.
    for (const Expected& e : {Expected{0, 0.0, 1.0}, Expected{1, std::sqrt(0.5), 1.0},
                              Expected{17, 0.0, 1.0}, Expected{18, 0.0, 2.0}}) {
        SCOPED_TRACE(e.child);
        const json& group = Child(scene, top, e.child);
        EXPECT_EQ(group["extras"], (json{{"copies", 16}, {"references", 16}}));
        const json& instanced = Child(scene, group, 0);
        // glTF lets a node leave out a rotation or scale that changes nothing, so the identity is
        // read in its place. Quaternions are stored x, y, z, w, which puts y at index 1.
        EXPECT_NEAR(instanced.value("rotation", json::array({0, 0, 0, 1}))[1].get<double>(),
                    e.rotationY, 1e-6);
        EXPECT_NEAR(instanced.value("scale", json::array({1, 1, 1}))[0].get<double>(), e.scale,
                    1e-6);
    }
    EXPECT_EQ(names[17], "BAR");
    for (size_t i = 2; i < 17; ++i) {
        const json& single = Child(scene, top, i);
        EXPECT_EQ(single["name"], "MARK");
        // The mesh is on the node itself, where a group has it on a child.
        EXPECT_TRUE(single.contains("mesh"));
        EXPECT_FALSE(single.contains("extensions"));
    }
}

// Twenty references are enough for a group, so it is the option alone that keeps them apart.
TEST(GroupedReferences, ExpandedEveryReferenceIsANodeOfItsOwn) {
    GdsBuilder gds = Layout();
    WriteMark(gds);
    References(gds.BeginStructure("TOP"), "MARK", 20, {{}, {}, 90.0}).EndStructure().EndLib();
    const gltf_read::Scene scene = Convert(gds, Expand);
    const json& top = Root(scene);
    ASSERT_EQ(top["children"].size(), 20u);
    for (size_t i = 0; i < 20; ++i) {
        const json& node = Child(scene, top, i);
        EXPECT_EQ(node["name"], "MARK");
        EXPECT_TRUE(node.contains("mesh"));
        EXPECT_FALSE(node.contains("extras"));
        // Each with its label, as a single reference always had.
        EXPECT_EQ(ChildNames(scene, node), std::vector<std::string>{"mark"});
        const std::array<int32_t, 2> at = Scattered(static_cast<int>(i));
        EXPECT_NEAR(node["translation"][0].get<double>(), at[0], 1e-4);
        // Layout y becomes glTF -z; the middle number is the height, which says nothing about
        // where the reference stands.
        EXPECT_NEAR(node["translation"][2].get<double>(), -at[1], 1e-4);
    }
}

TEST(GroupedReferences, StandInsBelowTheDepthAreGroupedLikeWhatTheyStandFor) {
    // TOP: 16 of CELL; CELL: 16 of MARK. Cut below CELL, MARK's stand-ins
    // are a group inside CELL's group.
    GdsBuilder gds = Layout();
    WriteMark(gds);
    References(gds.BeginStructure("CELL"), "MARK", 16, {kReflect, {}, {}}).EndStructure();
    References(gds.BeginStructure("TOP"), "CELL", 16, {{}, {}, 90.0}, 7).EndStructure().EndLib();
    const gltf_read::Scene full = Convert(gds);
    const gltf_read::Scene cut = Convert(gds, [](ConvertOptions& options) { options.depth = 1; });
    const gltf_read::Scene expanded = Convert(gds, [](ConvertOptions& options) {
        options.depth = 1;
        options.expandArrays = true;
    });
    const std::vector<Matrix> marks = Placements(full, "MARK");
    ASSERT_EQ(marks.size(), 256u);
    ExpectSameCopies(Placements(cut, "MARK (cut)"), marks, "grouped stand-ins");
    ExpectSameCopies(Placements(expanded, "MARK (cut)"), marks, "expanded stand-ins");
    // Set once the group is met, since the loop would otherwise check nothing if it were missing.
    bool standInGroup = false;
    for (const json& group : GroupNodes(cut)) {
        if (group["name"] != "MARK (cut)") continue;
        standInGroup = true;
        // "references" counts those written in CELL, 16, while "copies" counts what is drawn with
        // CELL's own 16 copies: 16 * 16 = 256.
        EXPECT_EQ(group["extras"], (json{{"copies", 256}, {"references", 16}}));
    }
    EXPECT_TRUE(standInGroup);
}

uint64_t FileBytes(const std::string& path) { return ReadFile(path).size(); }

// Learns the scene's size from a run without limits, then sets the limits to exactly that and to
// one less. Any error in the size found before writing shows as a refusal at the limit or as a
// wrong number in the message.
TEST(GroupedReferences, BudgetsHoldExactlyAtTheScenesOwnFigures) {
    // A thousand references to a cell of a long name, which as nodes would
    // take 300 kB: grouped, the scene is far smaller, and its least cost
    // must not count them as nodes.
    static const std::string kLongName(300, 'N');
    GdsBuilder gds = Layout();
    gds.BeginStructure(kLongName)
        .Boundary(1, 0, {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}})
        .Text(63, 0, 0, 0, "a")
        .EndStructure();
    References(gds.BeginStructure("ROW"), kLongName, 1000).EndStructure();
    gds.BeginStructure("TOP")
        .ARef("ROW", 2, 1, {0, 0}, {4000, 0}, {0, 100})
        .EndStructure()
        .EndLib();
    for (const bool expand : {false, true}) {
        for (const char* extension : {".glb", ".gltf"}) {
            SCOPED_TRACE(std::string(expand ? "expanded " : "grouped ") + extension);
            ConvertOptions options;
            options.layout = gds.WriteTemp("budget.gds");
            options.process = TestProcessFile();
            options.expandArrays = expand;
            options.output = ScratchPath(std::string("budget") + extension);
            const SceneRun plain = RunConvert(options);
            ASSERT_EQ(plain.status, 0) << plain.printed.err;
            const uint64_t bytes = FileBytes(options.output);
            // Checks both directions: 2000 nodes that each spell out a name of 300 characters pass
            // 600,000 bytes, and the grouped scene must not.
            EXPECT_EQ(expand, bytes > 300u * 2000u) << bytes;
            const gltf_read::Scene scene = gltf_read::Load(options.output);
            EXPECT_EQ(Placements(scene, kLongName).size(), 2000u);
            // Two triangles on each of six faces, 2000 times.
            const uint64_t drawn = 12u * 2000u;

            ConvertOptions atLimit = options;
            atLimit.output = ScratchPath(std::string("budget") + extension);
            atLimit.budget = {bytes, drawn};
            const SceneRun fits = RunConvert(atLimit);
            EXPECT_EQ(fits.status, 0) << fits.printed.err;
            // Both limits are inclusive, and setting them does not change what is written.
            EXPECT_EQ(FileBytes(atLimit.output), bytes);

            // One less of either is refused, with what the scene needs.
            auto refusal = [&](uint64_t maxBytes, uint64_t maxTriangles) {
                // Lowers one limit at a time while the other stays at what the scene needs, so the
                // message can come only from the one lowered. The path is returned with the
                // message because the message quotes it.
                ConvertOptions over = atLimit;
                over.output = ScratchPath(std::string("budget") + extension);
                over.budget.maxBytes = maxBytes;
                over.budget.maxTriangles = maxTriangles;
                return std::make_pair(over.output, RunConvert(over).printed.err);
            };
            const auto [bytesOutput, bytesRefusal] = refusal(bytes - 1, drawn);
            EXPECT_EQ(bytesRefusal, "morvane: " + bytesOutput + ": the scene would take " +
                                        std::to_string(bytes) + " bytes, more than the limit of " +
                                        std::to_string(bytes - 1) +
                                        " (raise it with --max-bytes)\n");
            const auto [trianglesOutput, trianglesRefusal] = refusal(bytes, drawn - 1);
            EXPECT_EQ(trianglesRefusal, "morvane: " + trianglesOutput +
                                            ": the scene would draw " + std::to_string(drawn) +
                                            " triangles, more than the limit of " +
                                            std::to_string(drawn - 1) +
                                            " (raise it with --max-triangles)\n");
        }
    }
}

}  // namespace
