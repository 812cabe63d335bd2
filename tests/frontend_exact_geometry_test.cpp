// What the scene draws, read back and measured in the world against figures
// worked out by hand from the GDSII rules: path widths to the half database
// unit, whatever magnifies them; copies of absolute magnification and angle.

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <filesystem>
#include <limits>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "gds_builder.h"
#include "gltf_reader.h"
#include "layout_scene.h"
#include "scene_measure.h"
#include "scene_run.h"

namespace {

using gds::GdsBuilder;
using gds::Point;
using gds::Transform;
using scene_measure::LayerDrawing;

// Micrometre user units on a 1 nm grid: a database unit is 0.001 output
// units, as in most real layouts.
constexpr double kUnit = 0.001;

std::map<std::string, LayerDrawing> ConvertAndMeasure(const GdsBuilder& gds,
                                                      ConvertOptions options = {}) {
    return scene_measure::MeasureLayers(ConvertLayout(gds, std::move(options), "exact.glb").scene);
}

// A path on the metal layer, in database units, placed once by a reference
// magnified mag times; what the world should show of it, in database units.
struct WidthCase {
    const char* name;
    int32_t width;
    int16_t pathType;
    std::optional<int32_t> bgnExtn;
    std::optional<int32_t> endExtn;
    std::vector<Point> centre;
    double mag;
    double area;
    double xMin, xMax, yMin, yMax;
    bool roundEnds;  // the area of round ends is that of their polygons
};

void PrintTo(const WidthCase& c, std::ostream* out) { *out << c.name; }

class PathWidths : public ::testing::TestWithParam<WidthCase> {};

TEST_P(PathWidths, AreDrawnToTheHalfUnit) {
    const WidthCase& c = GetParam();
    GdsBuilder gds = Layout(kUnit);
    gds.BeginStructure("WIRE")
        .Path(1, 0, c.width, c.centre, {c.pathType, c.bgnExtn, c.endExtn})
        .EndStructure();
    gds.BeginStructure("TOP").SRef("WIRE", 0, 0, Transform{0, c.mag, {}}).EndStructure().EndLib();
    const std::map<std::string, LayerDrawing> layers = ConvertAndMeasure(gds);
    ASSERT_EQ(layers.count("Metal"), 1u) << "nothing drawn";
    const LayerDrawing& metal = layers.at("Metal");
    const double unitArea = kUnit * kUnit;
    // Corners within a hundredth of a unit of their places: an absolute
    // width under magnification lies off the grid the layer is merged on.
    const double slack = 0.01 * 2.0 * ((c.xMax - c.xMin) + (c.yMax - c.yMin));
    if (c.roundEnds) {
        // Each round end is a polygon inside its half disc, close to it.
        const double discs = std::acos(-1.0) * (c.width / 2.0) * (c.width / 2.0);
        EXPECT_LE(metal.area / unitArea, c.area + discs * (1 + 1e-6));
        EXPECT_GE(metal.area / unitArea, c.area + discs * 0.99);
    } else {
        EXPECT_NEAR(metal.area / unitArea, c.area, c.area * 1e-6 + slack);
        EXPECT_NEAR(metal.xMin / kUnit, c.xMin, 0.01);
        EXPECT_NEAR(metal.xMax / kUnit, c.xMax, 0.01);
    }
    EXPECT_NEAR(metal.yMin / kUnit, c.yMin, 0.01);
    EXPECT_NEAR(metal.yMax / kUnit, c.yMax, 0.01);
}

const std::vector<Point> kStraight = {{0, 0}, {1000, 0}};
const std::vector<Point> kBent = {{0, 0}, {1000, 0}, {1000, 600}};

INSTANTIATE_TEST_SUITE_P(
    Widths, PathWidths,
    ::testing::Values(
        WidthCase{"Odd", 1001, 0, {}, {}, kStraight, 1, 1001 * 1000, 0, 1000, -500.5, 500.5,
                  false},
        WidthCase{"Even", 1000, 0, {}, {}, kStraight, 1, 1000 * 1000, 0, 1000, -500, 500, false},
        WidthCase{"One", 1, 0, {}, {}, kStraight, 1, 1000, 0, 1000, -0.5, 0.5, false},
        WidthCase{"MinusOne", -1, 0, {}, {}, kStraight, 1, 1000, 0, 1000, -0.5, 0.5, false},
        WidthCase{"Two", 2, 0, {}, {}, kStraight, 1, 2000, 0, 1000, -1, 1, false},
        WidthCase{"MinusTwo", -2, 0, {}, {}, kStraight, 1, 2000, 0, 1000, -1, 1, false},
        WidthCase{"OddBent", 101, 0, {}, {}, kBent, 1, 101 * 1600, 0, 1050.5, -50.5, 600, false},
        WidthCase{"OddRoundEnds", 5, 1, {}, {}, kStraight, 1, 5 * 1000, 0, 0, -2.5, 2.5, true},
        WidthCase{"OddHalfWidthEnds", 7, 2, {}, {}, kStraight, 1, 7 * 1007, -3.5, 1003.5, -3.5,
                  3.5, false},
        WidthCase{"OneHalfWidthEnds", 1, 2, {}, {}, kStraight, 1, 1001, -0.5, 1000.5, -0.5, 0.5,
                  false},
        WidthCase{"OddCustomEnds", 9, 4, 3, 5, kStraight, 1, 9 * 1008, -3, 1005, -4.5, 4.5, false},
        WidthCase{"OddMagnified", 1001, 0, {}, {}, kStraight, 3, 3003 * 3000, 0, 3000, -1501.5,
                  1501.5, false},
        WidthCase{"OddAbsoluteMagnified", -1001, 0, {}, {}, kStraight, 3, 1001 * 3000, 0, 3000,
                  -500.5, 500.5, false},
        WidthCase{"MinusOneMagnified", -1, 0, {}, {}, kStraight, 3, 3000, 0, 3000, -0.5, 0.5,
                  false},
        WidthCase{"OddAbsoluteHalfWidthEndsMagnified", -7, 2, {}, {}, kStraight, 2, 7 * 2007,
                  -3.5, 2003.5, -3.5, 3.5, false}),
    [](const ::testing::TestParamInfo<WidthCase>& info) { return std::string(info.param.name); });

// A process of one layer per GDSII layer of a corpus file, each named
// after its number and at a height of its own, so none merges with another.
std::string LayerPerNumberProcess(const std::vector<int>& numbers) {
    std::string text;
    for (int number : numbers) {
        text += "LayerStart: L" + std::to_string(number) + "\nLayer: " + std::to_string(number) +
                "\nDatatype: 0\nHeight: " + std::to_string(10 * number) +
                "\nThickness: 1\nShow: 1\nLayerEnd\n";
    }
    return WriteTempFile("layer-per-number.txt", text);
}

// The corpus's path files, each path's layer measured against its exact
// figures (micrometres): area, and box where no round end bounds it.
struct CorpusPathLayer {
    int layer;
    double area;
    std::optional<double> xMin, xMax, yMin, yMax;
    double roundEnds;  // the discs' area that their polygons approach
};

struct CorpusPathFile {
    const char* name;
    std::vector<CorpusPathLayer> layers;
};

void PrintTo(const CorpusPathFile& file, std::ostream* out) { *out << file.name; }

class CorpusPaths : public ::testing::TestWithParam<CorpusPathFile> {};

TEST_P(CorpusPaths, AreDrawnAtTheirExactWidths) {
    namespace fs = std::filesystem;
    const CorpusPathFile& file = GetParam();
    const std::string path = std::string(MORVANE_CORPUS_DIR) + "/" + file.name + ".gds";
    if (!fs::exists(path)) GTEST_SKIP() << "no corpus file " << path;
    std::vector<int> numbers;
    for (const CorpusPathLayer& layer : file.layers) numbers.push_back(layer.layer);
    ConvertOptions options;
    options.layout = path;
    options.process = LayerPerNumberProcess(numbers);
    options.output = ScratchPath("corpus-paths.glb");
    const SceneRun run = RunConvert(options);
    ASSERT_EQ(run.status, 0) << run.printed.err;
    const std::map<std::string, LayerDrawing> drawn =
        scene_measure::MeasureLayers(gltf_read::Load(options.output));
    for (const CorpusPathLayer& expected : file.layers) {
        const std::string name = "L" + std::to_string(expected.layer);
        ASSERT_EQ(drawn.count(name), 1u) << name;
        const LayerDrawing& layer = drawn.at(name);
        // Areas to a millionth, corners to a hundredth of a unit (0.01 nm).
        const double slack = expected.area * 1e-6 + 1e-6;
        EXPECT_LE(layer.area, expected.area + expected.roundEnds + slack) << name;
        EXPECT_GE(layer.area, expected.area + 0.99 * expected.roundEnds - slack) << name;
        const auto near = [&](const std::optional<double>& want, double got, const char* what) {
            if (want) {
                EXPECT_NEAR(got, *want, 1e-5) << name << " " << what;
            }
        };
        near(expected.xMin, layer.xMin, "xMin");
        near(expected.xMax, layer.xMax, "xMax");
        near(expected.yMin, layer.yMin, "yMin");
        near(expected.yMax, layer.yMax, "yMax");
    }
}

constexpr double kQuarterPi = 0.78539816339744831;

// Paths of two right-angled segments 13 um long (gdspy, klayout) and two
// short tapers' ends 0.2 um long (siepic): a mitred path covers its width
// times its length, plus its extensions, plus for round ends their disc.
INSTANTIATE_TEST_SUITE_P(
    Files, CorpusPaths,
    ::testing::Values(
        CorpusPathFile{"siepic_taper", {{69, 0.475 * 0.2 + 0.5 * 0.2, -3.05, 7.15, 2.5, 3.0, 0}}},
        CorpusPathFile{"tool_gdspy_paths",
                       {{2, 1.0 * 13, -0.0, 10.5, -0.5, 3.0, 0},
                        {3, 1.001 * 13, {}, 10.5005, 4.4995, {}, kQuarterPi * 1.001 * 1.001},
                        {4, 1.002 * (13 + 1.002), -0.501, 10.501, 9.499, 13.501, 0},
                        {5, 1.003 * (13 + 1.0), -0.3, 10.5015, 14.4985, 18.7, 0}}},
        CorpusPathFile{"tool_klayout_paths",
                       {{2, 0.4 * 8 + 0.4 * 8 + 0.4 * 8.4 + 0.4 * 8.8, {}, 5.2, -0.2, {},
                         kQuarterPi * 0.4 * 0.4}}}),
    [](const ::testing::TestParamInfo<CorpusPathFile>& info) {
        return std::string(info.param.name);
    });

// A copy placed with absolute magnification (angle) keeps it whatever
// magnifies (turns) the structures above it; its place still goes through
// them. MARK's corner (30, 10) is the probe; expected places are worked
// out by hand. Output units are database units.
struct AbsoluteCase {
    const char* name;
    // TOP places PARENT at its origin; PARENT places MIDDLE at (10, 0)
    // when given, which places MARK; else PARENT places MARK.
    Transform parent;
    std::optional<Transform> middle;
    Transform mark;
    bool array;  // MARK by an array of 2 x 1 at (100, 0), columns 200 apart
    std::vector<std::array<double, 2>> probes;
};

void PrintTo(const AbsoluteCase& c, std::ostream* out) { *out << c.name; }

class AbsoluteTransforms : public ::testing::TestWithParam<AbsoluteCase> {};

constexpr uint16_t kAbsMag = 0x0004;
constexpr uint16_t kAbsAngle = 0x0002;
constexpr uint16_t kReflect = 0x8000;

TEST_P(AbsoluteTransforms, KeepTheirOwnMagnificationAndAngle) {
    const AbsoluteCase& c = GetParam();
    GdsBuilder gds = Layout();
    gds.BeginStructure("MARK")
        .Boundary(1, 0, {{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 20}, {0, 20}, {0, 0}})
        .EndStructure();
    const std::string holder = c.middle ? "MIDDLE" : "PARENT";
    gds.BeginStructure(holder);
    if (c.array) {
        gds.ARef("MARK", 2, 1, {100, 0}, {500, 0}, {100, 10}, c.mark);
    } else {
        gds.SRef("MARK", 100, 0, c.mark);
    }
    gds.EndStructure();
    if (c.middle) gds.BeginStructure("PARENT").SRef("MIDDLE", 10, 0, *c.middle).EndStructure();
    gds.BeginStructure("TOP").SRef("PARENT", 0, 0, c.parent).EndStructure().EndLib();
    const Converted converted = RunLayout(gds, {}, "absolute.glb");
    ASSERT_EQ(converted.run.status, 0) << converted.run.printed.err;
    // Told once, naming the reference.
    const std::string& err = converted.run.printed.err;
    const std::string notice = "absolute magnification or angle";
    EXPECT_NE(err.find(notice), std::string::npos) << err;
    EXPECT_NE(err.find("\"MARK\" in \"" + holder + "\""), std::string::npos) << err;
    EXPECT_EQ(err.find(notice), err.rfind(notice)) << err;
    const gltf_read::Scene& scene = converted.scene;
    const int mark = gltf_read::MeshNamed(scene, "MARK");
    ASSERT_GE(mark, 0);
    std::vector<std::array<double, 2>> probes;
    for (const gltf_read::Matrix& placement : gltf_read::MeshPlacements(scene, mark)) {
        const std::array<double, 3> at = gltf_read::Place(placement, {30, 10, 7});
        probes.push_back({at[0], at[1]});
    }
    ASSERT_EQ(probes.size(), c.probes.size());
    for (size_t i = 0; i < probes.size(); ++i) {
        EXPECT_NEAR(probes[i][0], c.probes[i][0], 1e-3) << "copy " << i;
        EXPECT_NEAR(probes[i][1], c.probes[i][1], 1e-3) << "copy " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Nested, AbsoluteTransforms,
    ::testing::Values(
        // Relative, MARK would be magnified 6 times: (380, 60).
        AbsoluteCase{"MagnificationInAMagnifiedParent", Transform{0, 2.0, {}}, {},
                     Transform{kAbsMag, 3.0, {}}, false, {{290, 30}}},
        // Relative, MARK would be turned too: (-10, 130).
        AbsoluteCase{"AngleInATurnedParent", Transform{0, {}, 90.0}, {},
                     Transform{kAbsAngle, {}, 0.0}, false, {{30, 110}}},
        // The reflection still composes: the corner is mirrored, then
        // turned by 90 degrees in the world; relative, (90, -30).
        AbsoluteCase{"AngleInAReflectedParent", Transform{kReflect, {}, {}}, {},
                     Transform{kAbsAngle, {}, 90.0}, false, {{110, 30}}},
        AbsoluteCase{"BothInAMagnifiedTurnedMiddle", Transform{0, 2.0, 90.0},
                     Transform{0, 3.0, {}}, Transform{kAbsMag | kAbsAngle, 5.0, 180.0}, false,
                     {{-150, 570}}},
        // The middle reflects, magnifies by 8 in all and turns by 90
        // degrees: MARK's angle still composes with it (90 - 90 under the
        // reflection), its magnification does not: mirrored alone.
        AbsoluteCase{"MagnificationUnderAReflectedMiddle", Transform{0, 2.0, {}},
                     Transform{kReflect, 4.0, 90.0}, Transform{kAbsMag, 1.0, 90.0}, false,
                     {{50, 790}}},
        // An array's pitch lies in its parent's coordinates and is
        // magnified with it; its copies are not: (260, 20), (660, 20)
        // relative.
        AbsoluteCase{"ArrayInAMagnifiedParent", Transform{0, 2.0, {}}, {},
                     Transform{kAbsMag, 1.0, {}}, true, {{230, 10}, {630, 10}}}),
    [](const ::testing::TestParamInfo<AbsoluteCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Copies far from the origin, at full-chip coordinates on a 1 nm grid: every
// corner of every copy written within a hundredth of a database unit of its
// exact place. The chain places the cell: TOP places L1 by the first
// placement, L1 places L2 by the second, and so on, the last placing the cell
// (or, as an array, columns x rows copies a pitch apart).
struct FarPlacement {
    int32_t x, y;
    int angle;  // a multiple of 90 degrees
    bool reflected;
};

struct FarCase {
    const char* name;
    std::vector<FarPlacement> chain;
    int32_t cellBase;  // how far from its own origin the cell's box lies
    int columns, rows;
    int32_t pitch;
};

void PrintTo(const FarCase& c, std::ostream* out) { *out << c.name; }

// A point placed by a GDSII transform of a quarter-turn angle, in whole
// database units: reflected about x, turned, moved.
std::array<long long, 2> PlacedCorner(const FarPlacement& p, std::array<long long, 2> v) {
    if (p.reflected) v[1] = -v[1];
    for (int turn = 0; turn < ((p.angle / 90) % 4 + 4) % 4; ++turn) v = {-v[1], v[0]};
    return {v[0] + p.x, v[1] + p.y};
}

// How far, in database units, the written corners miss the exact ones (in
// whole database units): each written corner must round to an exact one,
// and each exact one be written; infinity where they do not.
double WorstCornerMiss(const LayerDrawing& layer,
                       const std::vector<std::array<long long, 2>>& expected) {
    const std::set<std::array<long long, 2>> exact(expected.begin(), expected.end());
    std::set<std::array<long long, 2>> written;
    double worst = 0.0;
    for (const std::array<double, 2>& corner : layer.corners) {
        const std::array<double, 2> at = {corner[0] / kUnit, corner[1] / kUnit};
        const std::array<long long, 2> nearest = {std::llround(at[0]), std::llround(at[1])};
        if (exact.count(nearest) == 0) return std::numeric_limits<double>::infinity();
        written.insert(nearest);
        for (size_t axis = 0; axis < 2; ++axis) {
            worst = std::max(worst, std::fabs(at[axis] - static_cast<double>(nearest[axis])));
        }
    }
    return written.size() == exact.size() ? worst : std::numeric_limits<double>::infinity();
}

class FarFromOrigin : public ::testing::TestWithParam<FarCase> {};

TEST_P(FarFromOrigin, EveryCornerLandsWithinAHundredthOfAUnit) {
    const FarCase& c = GetParam();
    const long long base = c.cellBase;
    const std::vector<std::array<long long, 2>> cellCorners = {
        {base, 0}, {base + 475, 0}, {base + 475, 1001}, {base, 1001}};
    GdsBuilder gds = Layout(kUnit);
    gds.BeginStructure("CELL")
        .Boundary(1, 0,
                  {{static_cast<int32_t>(base), 0},
                   {static_cast<int32_t>(base + 475), 0},
                   {static_cast<int32_t>(base + 475), 1001},
                   {static_cast<int32_t>(base), 1001},
                   {static_cast<int32_t>(base), 0}})
        .EndStructure();
    // Innermost first, each placing the one written before it.
    std::string placed = "CELL";
    for (size_t level = c.chain.size(); level-- > 0;) {
        const FarPlacement& p = c.chain[level];
        const std::string name = level == 0 ? "TOP" : "L" + std::to_string(level);
        const Transform transform{p.reflected ? uint16_t{0x8000} : uint16_t{0}, {},
                                  static_cast<double>(p.angle)};
        gds.BeginStructure(name);
        if (level + 1 == c.chain.size() && c.columns * c.rows > 1) {
            gds.ARef(placed, static_cast<int16_t>(c.columns), static_cast<int16_t>(c.rows),
                     {p.x, p.y}, {p.x + c.columns * c.pitch, p.y},
                     {p.x, p.y + c.rows * c.pitch}, transform);
        } else {
            gds.SRef(placed, p.x, p.y, transform);
        }
        gds.EndStructure();
        placed = name;
    }
    gds.EndLib();
    // Every copy's exact corners, the chain applied innermost first.
    std::vector<std::array<long long, 2>> expected;
    for (int column = 0; column < c.columns; ++column) {
        for (int row = 0; row < c.rows; ++row) {
            for (std::array<long long, 2> corner : cellCorners) {
                FarPlacement last = c.chain.back();
                last.x += column * c.pitch;
                last.y += row * c.pitch;
                corner = PlacedCorner(last, corner);
                for (size_t level = c.chain.size() - 1; level-- > 0;) {
                    corner = PlacedCorner(c.chain[level], corner);
                }
                expected.push_back(corner);
            }
        }
    }
    const std::map<std::string, LayerDrawing> layers = ConvertAndMeasure(gds);
    ASSERT_EQ(layers.count("Metal"), 1u);
    EXPECT_LE(WorstCornerMiss(layers.at("Metal"), expected), 0.01) << "database units";
}

INSTANTIATE_TEST_SUITE_P(
    Places, FarFromOrigin,
    ::testing::Values(
        FarCase{"NearTheOrigin", {{0, 0, 0, false}}, 0, 1, 1, 0},
        FarCase{"FarSingle", {{12345677, 7654321, 0, false}}, 0, 1, 1, 0},
        FarCase{"FarTurned", {{19999999, 19999999, 90, false}}, 0, 1, 1, 0},
        FarCase{"FarReflectedTurned", {{19999999, 1, 270, true}}, 0, 1, 1, 0},
        FarCase{"FarNested",
                {{15000001, 3, 180, false}, {4999999, 9999999, 90, true}, {-7, 19999990, 0, false}},
                0, 1, 1, 0},
        FarCase{"CellFarFromItsOwnOrigin", {{0, 0, 0, false}}, 196000, 1, 1, 0},
        FarCase{"CellFarFromItsOwnOriginPlacedFar", {{19000001, 19000001, 0, false}}, 196000, 1, 1,
                0},
        FarCase{"CellMillimetresFromItsOwnOrigin", {{-3, 19000001, 90, true}}, 4000000, 1, 1, 0},
        FarCase{"FarSmallArray", {{17000000, 100, 0, false}}, 0, 3, 2, 1001},
        FarCase{"FarSmallArrayNested", {{-19000000, 3, 90, false}, {17000000, 100, 0, false}}, 0,
                3, 2, 1001},
        FarCase{"ArrayOfACellMillimetresFromItsOwnOrigin",
                {{-19000000, 3, 90, false}, {17000000, 100, 0, false}}, 4000000, 3, 2, 1001}),
    [](const ::testing::TestParamInfo<FarCase>& info) { return std::string(info.param.name); });

// Arrays and repeated references spread across a 20 mm die on a 1 nm grid:
// each copy's translation lies millimetres from its set's first copy, and
// every corner of every copy must still be written within a hundredth of a
// unit. Levels are outermost first: TOP places L1 by the first, and so on,
// the last placing the cell; each level lays out columns x rows copies of
// the next, a pitch apart along the placing structure's x and y.
enum class Laid { kArray, kReferences, kInterleaved };

struct FarLevel {
    FarPlacement at;
    int columns, rows;
    int32_t columnPitch, rowPitch;
    Laid laid;  // an AREF, or single references (in turn with a twin's)
};

struct FarArrayCase {
    const char* name;
    std::vector<FarLevel> levels;
    int32_t cellBase;
};

void PrintTo(const FarArrayCase& c, std::ostream* out) { *out << c.name; }

FarPlacement CopyOf(const FarLevel& level, int column, int row) {
    FarPlacement copy = level.at;
    copy.x += column * level.columnPitch;
    copy.y += row * level.rowPitch;
    return copy;
}

class FarArrays : public ::testing::TestWithParam<FarArrayCase> {};

TEST_P(FarArrays, EveryCopyKeepsItsCornersOnTheGrid) {
    const FarArrayCase& c = GetParam();
    const int32_t base = c.cellBase;
    const std::vector<std::array<long long, 2>> cellCorners = {
        {base, 0}, {base + 475, 0}, {base + 475, 1001}, {base, 1001}};
    GdsBuilder gds;
    gds.Library("LIB", kUnit, 1e-9);
    // A twin of the cell, for references of two kinds in turn.
    for (const char* cell : {"CELL", "TWIN"}) {
        gds.BeginStructure(cell)
            .Boundary(1, 0, {{base, 0}, {base + 475, 0}, {base + 475, 1001}, {base, 1001}, {base, 0}})
            .EndStructure();
    }
    std::string placed = "CELL";
    for (size_t level = c.levels.size(); level-- > 0;) {
        const FarLevel& l = c.levels[level];
        const std::string name = level == 0 ? "TOP" : "L" + std::to_string(level);
        const Transform transform{l.at.reflected ? uint16_t{0x8000} : uint16_t{0}, {},
                                  static_cast<double>(l.at.angle)};
        gds.BeginStructure(name);
        if (l.laid == Laid::kArray) {
            gds.ARef(placed, static_cast<int16_t>(l.columns), static_cast<int16_t>(l.rows),
                     {l.at.x, l.at.y}, {l.at.x + l.columns * l.columnPitch, l.at.y},
                     {l.at.x, l.at.y + l.rows * l.rowPitch}, transform);
        } else {
            for (int row = 0; row < l.rows; ++row) {
                for (int column = 0; column < l.columns; ++column) {
                    const FarPlacement copy = CopyOf(l, column, row);
                    const bool twin = l.laid == Laid::kInterleaved && (row * l.columns + column) % 2 == 1;
                    gds.SRef(twin ? "TWIN" : placed, copy.x, copy.y, transform);
                }
            }
        }
        gds.EndStructure();
        placed = name;
    }
    gds.EndLib();
    // Every copy's corners, through every level, innermost first.
    std::vector<std::array<long long, 2>> expected = cellCorners;
    for (size_t level = c.levels.size(); level-- > 0;) {
        const FarLevel& l = c.levels[level];
        std::vector<std::array<long long, 2>> outer;
        for (int row = 0; row < l.rows; ++row) {
            for (int column = 0; column < l.columns; ++column) {
                for (const auto& corner : expected) {
                    outer.push_back(PlacedCorner(CopyOf(l, column, row), corner));
                }
            }
        }
        expected = std::move(outer);
    }
    const std::map<std::string, LayerDrawing> layers = ConvertAndMeasure(gds);
    ASSERT_EQ(layers.count("Metal"), 1u);
    EXPECT_LE(WorstCornerMiss(layers.at("Metal"), expected), 0.01) << "database units";
}

INSTANTIATE_TEST_SUITE_P(
    Die, FarArrays,
    ::testing::Values(
        // 20 mm along each axis, a copy every 100 um.
        FarArrayCase{"ArrayAcrossTheDie", {{{1, -3, 0, false}, 200, 200, 100001, 99999, Laid::kArray}}, 0},
        FarArrayCase{"TurnedMirroredRowFarOut",
                     {{{19999999, 3, 90, true}, 3, 150, 7, -130001, Laid::kArray}}, 0},
        FarArrayCase{"ArrayOfArraysAcrossTheDie",
                     {{{-9999999, 5, 0, false}, 20, 20, 1000001, 999999, Laid::kArray},
                      {{3, 1, 270, false}, 10, 9, 50001, -47001, Laid::kArray}},
                     0},
        FarArrayCase{"ReferencesAcrossTheDie",
                     {{{7, 19999999, 180, false}, 40, 30, 500001, -650001, Laid::kReferences}}, 0},
        FarArrayCase{"ReferencesOfTwoKindsAcrossTheDie",
                     {{{-3, -19999999, 0, true}, 40, 30, 499999, 650001, Laid::kInterleaved}}, 0},
        FarArrayCase{"ArrayOfReferencesAcrossTheDie",
                     {{{1, 1, 90, false}, 16, 1, 1200001, 0, Laid::kReferences},
                      {{5, 7, 0, false}, 12, 12, 90001, 80003, Laid::kArray}},
                     0},
        FarArrayCase{"ArrayOfACellFarFromItsOwnOrigin",
                     {{{1, -3, 0, false}, 40, 40, 500001, 499999, Laid::kArray}}, 196000}),
    [](const ::testing::TestParamInfo<FarArrayCase>& info) { return std::string(info.param.name); });

// A structure whose own shapes spread over millimetres (grid x grid boxes a
// pitch apart, at odd offsets around its origin, within the 2^22 units where
// the reader's floats still tell the grid), placed far out on the die, alone
// or arrayed: one mesh about one zero would miss its far corners; every
// corner of every copy must land within a hundredth of a unit.
struct SpreadCase {
    const char* name;
    int grid;
    int32_t pitch;
    int columns, rows;  // of the array placing it; 1 x 1 for a single copy
    int32_t arrayPitch;
};

void PrintTo(const SpreadCase& c, std::ostream* out) { *out << c.name; }

class SpreadShapes : public ::testing::TestWithParam<SpreadCase> {};

TEST_P(SpreadShapes, KeepEveryCornerOnTheGrid) {
    const SpreadCase& c = GetParam();
    constexpr int32_t kPlacedX = 10000003;
    constexpr int32_t kPlacedY = -4999999;
    GdsBuilder gds;
    gds.Library("LIB", kUnit, 1e-9);
    gds.BeginStructure("SPREAD");
    std::vector<std::array<long long, 2>> cell;
    for (int i = 0; i < c.grid; ++i) {
        for (int j = 0; j < c.grid; ++j) {
            const int32_t x = -c.grid / 2 * c.pitch - 7 + i * c.pitch;
            const int32_t y = -c.grid / 2 * c.pitch + 3 + j * c.pitch;
            gds.Boundary(1, 0, {{x, y}, {x + 475, y}, {x + 475, y + 1001}, {x, y + 1001}, {x, y}});
            for (const auto& corner : std::vector<std::array<long long, 2>>{
                     {x, y}, {x + 475, y}, {x + 475, y + 1001}, {x, y + 1001}}) {
                cell.push_back(corner);
            }
        }
    }
    gds.EndStructure().BeginStructure("TOP");
    if (c.columns * c.rows > 1) {
        gds.ARef("SPREAD", static_cast<int16_t>(c.columns), static_cast<int16_t>(c.rows),
                 {kPlacedX, kPlacedY}, {kPlacedX + c.columns * c.arrayPitch, kPlacedY},
                 {kPlacedX, kPlacedY + c.rows * c.arrayPitch});
    } else {
        gds.SRef("SPREAD", kPlacedX, kPlacedY);
    }
    gds.EndStructure().EndLib();
    std::vector<std::array<long long, 2>> expected;
    for (int column = 0; column < c.columns; ++column) {
        for (int row = 0; row < c.rows; ++row) {
            for (const auto& corner : cell) {
                expected.push_back({corner[0] + kPlacedX + column * c.arrayPitch,
                                    corner[1] + kPlacedY + row * c.arrayPitch});
            }
        }
    }
    const std::map<std::string, LayerDrawing> layers = ConvertAndMeasure(gds);
    ASSERT_EQ(layers.count("Metal"), 1u);
    EXPECT_LE(WorstCornerMiss(layers.at("Metal"), expected), 0.01) << "database units";
}

INSTANTIATE_TEST_SUITE_P(
    Die, SpreadShapes,
    ::testing::Values(SpreadCase{"OverEightMillimetres", 9, 999999, 1, 1, 0},
                      SpreadCase{"OverAMillimetre", 9, 125001, 1, 1, 0},
                      SpreadCase{"ArrayedOverTheDie", 5, 250001, 2, 3, 4999999}),
    [](const ::testing::TestParamInfo<SpreadCase>& info) { return std::string(info.param.name); });

// Single references of two kinds in turn (plain and turned), enough of each
// to be drawn as two instanced sets, at odd positions beyond 2^24 units,
// where a float holds only even numbers.
TEST(FarGroupedReferences, KeepTheirExactPlacesWhenKindsInterleave) {
    constexpr int kEach = 20;
    constexpr long long kX = 19000001;
    constexpr long long kPitch = 2003;
    GdsBuilder gds;
    gds.Library("LIB", kUnit, 1e-9);
    gds.BeginStructure("CELL").Boundary(1, 0, {{0, 0}, {475, 0}, {475, 1001}, {0, 1001}, {0, 0}});
    gds.EndStructure().BeginStructure("TOP");
    std::vector<std::array<long long, 2>> expected;
    for (int i = 0; i < kEach; ++i) {
        const long long x = kX + i * kPitch;
        const long long y = -kX + i * kPitch;
        gds.SRef("CELL", static_cast<int32_t>(x), static_cast<int32_t>(y));
        gds.SRef("CELL", static_cast<int32_t>(y), static_cast<int32_t>(x), Transform{0, {}, 90.0});
        for (const std::array<long long, 2>& corner :
             std::vector<std::array<long long, 2>>{{0, 0}, {475, 0}, {475, 1001}, {0, 1001}}) {
            expected.push_back({x + corner[0], y + corner[1]});
            expected.push_back({y - corner[1], x + corner[0]});
        }
    }
    gds.EndStructure().EndLib();
    const std::map<std::string, LayerDrawing> layers = ConvertAndMeasure(gds);
    ASSERT_EQ(layers.count("Metal"), 1u);
    EXPECT_LE(WorstCornerMiss(layers.at("Metal"), expected), 0.01) << "database units";
}

}  // namespace

namespace {

// Corpus files drawn on their database grid (Manhattan shapes, quarter-turn
// placements, no magnification): every written corner of every copy within a
// hundredth of a database unit of the grid, or of its half for odd path
// widths.
class CorpusCorners : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusCorners, LieOnTheDatabaseGrid) {
    namespace fs = std::filesystem;
    const std::string path = std::string(MORVANE_CORPUS_DIR) + "/" + GetParam() + ".gds";
    if (!fs::exists(path)) GTEST_SKIP() << "no corpus file " << path;
    ConvertOptions options;
    options.layout = path;
    options.output = ScratchPath("corpus-corners.glb");
    const SceneRun run = RunConvert(options);
    ASSERT_EQ(run.status, 0) << run.printed.err;
    const gltf_read::Scene scene = gltf_read::Load(options.output);
    const double unit = scene.document["scenes"][0]["extras"]["outputUnitsPerDatabaseUnit"];
    double worst = 0.0;
    for (const auto& [name, layer] : scene_measure::MeasureLayers(scene)) {
        worst = std::max(worst, scene_measure::LargestOffGrid(layer, unit / 2.0) / 2.0);
    }
    EXPECT_LE(worst, 0.01) << "database units";
}

// Left out: files whose shapes are round or diagonal (gdspy_photonics,
// gdspy_test, gdstk_proof_lib, siepic_cd_500nm, siepic_bragg_mentor,
// siepic_scriptgds_edgecoupler, the two path files), whose corners lie off
// the grid by nature. ihp_s380, ihp_s540_s565 and ihp_sram_2p_64x22 hold
// arrays of vias and structures that spread over a millimetre.
INSTANTIATE_TEST_SUITE_P(
    Files, CorpusCorners,
    ::testing::Values("asap7_28_r", "gf180_addf_1", "ihp_l2n0_simplified", "ihp_s380",
                      "ihp_s540_s565", "ihp_sg13g2_stdcell", "ihp_sram_2p_64x22",
                      "kl_arefs", "kl_arefs_skew", "kl_basic_instances", "kl_comb2", "kl_drc145d",
                      "kl_goldmos_pcell", "kl_issue1353", "kl_ledit_bbdevices1", "kl_libman_ex",
                      "kl_sp2_halfnm", "kl_t11", "kl_t9", "kl_xfab_res_combine",
                      "l21_dfxtp_roundtrip", "l21_ginv", "openram_fp45_tri_gate",
                      "openram_fp45_write_driver", "openram_gdsmill_layoutB",
                      "openram_scn3me_dff", "openram_sram_lib2", "openram_testLayoutA",
                      "siepic_mzi_te_tm", "siepic_scriptgds_crossing", "siepic_taper",
                      "sky130_hd_a2111o_1", "sky130_hd_dfxtp_1", "sky130_pr_capvpp_nhvtop",
                      "sky130_pr_capvpp_x6", "sky130_pr_rf_nfet_am02",
                      "sky130_pr_rf_pfet_af02w2", "sky130_pr_test_coil1"),
    [](const auto& info) { return std::string(info.param); });

}  // namespace
