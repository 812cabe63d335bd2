#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mesh/geometry.h"
#include "mesh/layer_merge.h"

namespace {

using geometry::AppendPrism;
using geometry::Mesh;
using geometry::Outline;
using geometry::PathOutline;
using geometry::Point;

const double kPi = std::acos(-1.0);

// ---------------------------------------------------------------------------
// Plane helpers

// Taken about the first vertex, so far-off outlines lose no precision.
double SignedArea(const Outline& ring) {
    double twice = 0.0;
    for (size_t i = 1; i + 1 < ring.size(); ++i) {
        const double ax = ring[i].x - ring[0].x;
        const double ay = ring[i].y - ring[0].y;
        const double bx = ring[i + 1].x - ring[0].x;
        const double by = ring[i + 1].y - ring[0].y;
        twice += ax * by - bx * ay;
    }
    return twice / 2.0;
}

double SignedArea(const std::vector<Outline>& outlines) {
    double area = 0.0;
    for (const Outline& outline : outlines) area += SignedArea(outline);
    return area;
}

// Winding number of the contours around p (closing edge implied).
int WindingNumber(const std::vector<Outline>& contours, const Point& p) {
    int winding = 0;
    for (const Outline& ring : contours) {
        for (size_t i = 0; i < ring.size(); ++i) {
            const Point& a = ring[i];
            const Point& b = ring[(i + 1) % ring.size()];
            const double side = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
            if (a.y <= p.y && b.y > p.y && side > 0) ++winding;
            if (a.y > p.y && b.y <= p.y && side < 0) --winding;
        }
    }
    return winding;
}

struct Box {
    double xMin = std::numeric_limits<double>::infinity();
    double xMax = -std::numeric_limits<double>::infinity();
    double yMin = std::numeric_limits<double>::infinity();
    double yMax = -std::numeric_limits<double>::infinity();
};

Box BoxOf(const std::vector<Outline>& outlines) {
    Box box;
    for (const Outline& outline : outlines) {
        for (const Point& p : outline) {
            box.xMin = std::min(box.xMin, p.x);
            box.xMax = std::max(box.xMax, p.x);
            box.yMin = std::min(box.yMin, p.y);
            box.yMax = std::max(box.yMax, p.y);
        }
    }
    return box;
}

bool HasVertexNear(const std::vector<Outline>& outlines, const Point& q, double tolerance) {
    for (const Outline& outline : outlines) {
        for (const Point& p : outline) {
            if (std::fabs(p.x - q.x) <= tolerance && std::fabs(p.y - q.y) <= tolerance) return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Mesh helpers

struct Vec3 {
    double x, y, z;
};

Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }

Vec3 Position(const Mesh& mesh, uint32_t index) {
    return {mesh.positions[3 * index], mesh.positions[3 * index + 1],
            mesh.positions[3 * index + 2]};
}

// Areas of the mesh's faces by the way they face, and its enclosed volume
// (divergence theorem; positive only when the triangles face outward).
struct SolidFacts {
    double topArea = 0.0;
    double bottomArea = 0.0;
    double wallArea = 0.0;
    double volume = 0.0;
};

SolidFacts FactsOf(const Mesh& mesh) {
    SolidFacts facts;
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const Vec3 a = Position(mesh, mesh.indices[t]);
        const Vec3 b = Position(mesh, mesh.indices[t + 1]);
        const Vec3 c = Position(mesh, mesh.indices[t + 2]);
        const Vec3 doubled = Cross(b - a, c - a);
        const double area = Length(doubled) / 2.0;
        if (doubled.z > 0 && std::fabs(doubled.x) + std::fabs(doubled.y) == 0) {
            facts.topArea += area;
        } else if (doubled.z < 0 && std::fabs(doubled.x) + std::fabs(doubled.y) == 0) {
            facts.bottomArea += area;
        } else {
            facts.wallArea += area;
        }
        facts.volume += Dot(a, Cross(b, c)) / 6.0;
    }
    return facts;
}

using Corner = std::array<float, 3>;

using DirectedEdges = std::map<std::pair<Corner, Corner>, int>;

// How often each directed edge occurs, by vertex position.
DirectedEdges DirectedEdgesOf(const Mesh& mesh) {
    DirectedEdges directed;
    auto corner = [&](uint32_t index) {
        return Corner{mesh.positions[3 * index], mesh.positions[3 * index + 1],
                      mesh.positions[3 * index + 2]};
    };
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        for (size_t i = 0; i < 3; ++i) {
            ++directed[{corner(mesh.indices[t + i]), corner(mesh.indices[t + (i + 1) % 3])}];
        }
    }
    return directed;
}

// Each directed edge must occur once and its reverse once: the surface is
// closed, manifold, and its triangles agree on their winding.
void ExpectWatertight(const Mesh& mesh) {
    const DirectedEdges directed = DirectedEdgesOf(mesh);
    for (const auto& [edge, count] : directed) {
        const auto reverse = directed.find({edge.second, edge.first});
        EXPECT_EQ(count, 1) << "edge used twice the same way";
        EXPECT_TRUE(reverse != directed.end() && reverse->second == 1) << "open or overused edge";
    }
}

// Each triangle winds counter-clockwise seen from outside, the side a
// viewer shades it from; caps lie at their heights; every wall's outside
// is outside the region.
void ExpectOutwardFaces(const Mesh& mesh, const std::vector<Outline>& region, double z0, double z1,
                        double eps) {
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const uint32_t ia = mesh.indices[t];
        const Vec3 a = Position(mesh, ia);
        const Vec3 b = Position(mesh, mesh.indices[t + 1]);
        const Vec3 c = Position(mesh, mesh.indices[t + 2]);
        const Vec3 doubled = Cross(b - a, c - a);
        const double length = Length(doubled);
        // GLU leaves a triangle of no area where vertices lie in line: it
        // draws nothing, and keeps the surface closed at the vertex between.
        if (length == 0.0) continue;
        const Vec3 unit{doubled.x / length, doubled.y / length, doubled.z / length};
        if (unit.z > 0.5) {
            EXPECT_FLOAT_EQ(a.z, z1);
        } else if (unit.z < -0.5) {
            EXPECT_FLOAT_EQ(a.z, z0);
        } else {
            EXPECT_NEAR(unit.z, 0.0, 1e-9);
            const Point centroid{(a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0};
            const Point outside{centroid.x + unit.x * eps, centroid.y + unit.y * eps};
            const Point inside{centroid.x - unit.x * eps, centroid.y - unit.y * eps};
            EXPECT_EQ(WindingNumber(region, outside), 0) << "wall faces into the solid";
            EXPECT_NE(WindingNumber(region, inside), 0) << "wall not on the region's boundary";
        }
    }
}

// Caps and walls share their corners: each vertex lies on a cap and is
// used, and no two vertices stand in one place.
void ExpectSharedCorners(const Mesh& mesh, double z0, double z1) {
    ASSERT_EQ(mesh.positions.size() % 3, 0u);
    const size_t vertices = mesh.positions.size() / 3;
    std::vector<bool> used(vertices, false);
    for (uint32_t index : mesh.indices) {
        ASSERT_LT(index, vertices);
        used[index] = true;
    }
    std::set<Corner> places;
    for (uint32_t v = 0; v < vertices; ++v) {
        const Vec3 p = Position(mesh, v);
        EXPECT_TRUE(used[v]) << "vertex " << v << " is used by no triangle";
        EXPECT_TRUE(p.z == static_cast<float>(z0) || p.z == static_cast<float>(z1)) << p.z;
        places.insert({static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
    }
    EXPECT_EQ(places.size(), vertices) << "vertices repeated";
}

void ExpectClosedOutwardSolid(const Mesh& mesh, const std::vector<Outline>& region, double z0,
                              double z1, double area, double perimeter) {
    const double height = z1 - z0;
    const double tolerance = 1e-6 * std::max(1.0, area);
    const SolidFacts facts = FactsOf(mesh);
    EXPECT_NEAR(facts.topArea, area, tolerance);
    EXPECT_NEAR(facts.bottomArea, area, tolerance);
    EXPECT_NEAR(facts.wallArea, perimeter * height, 1e-6 * std::max(1.0, perimeter * height));
    EXPECT_NEAR(facts.volume, area * height, tolerance * height);
    ExpectWatertight(mesh);
    ExpectOutwardFaces(mesh, region, z0, z1, 1e-3);
    ExpectSharedCorners(mesh, z0, z1);
}

// ---------------------------------------------------------------------------
// Prisms over polygon outlines

struct PrismCase {
    std::string name;
    std::vector<Outline> contours;
    double area;
    double perimeter;
};

Outline Reversed(Outline outline) { return Outline(outline.rbegin(), outline.rend()); }

const Outline kSquare{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
const Outline kConcaveL{{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 3}, {0, 3}};
const Outline kHole{{3, 3}, {3, 7}, {7, 7}, {7, 3}};  // clockwise

// GDSII's way to draw a hole: the outer ring, a cut to the inner ring, the
// inner ring the other way round, and back along the cut.
const Outline kKeyhole{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 5}, {3, 5}, {3, 7},
                       {7, 7}, {7, 3},  {3, 3},   {3, 5},  {0, 5}, {0, 0}};

class PrismOverOutline : public testing::TestWithParam<PrismCase> {};

TEST_P(PrismOverOutline, IsClosedSolidWithTrueAreaAndOutwardFaces) {
    const PrismCase& c = GetParam();
    Mesh mesh;
    AppendPrism(c.contours, 2.0, 5.0, mesh);
    ASSERT_FALSE(mesh.indices.empty());
    ExpectClosedOutwardSolid(mesh, c.contours, 2.0, 5.0, c.area, c.perimeter);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PrismOverOutline,
    testing::Values(
        PrismCase{"Square", {kSquare}, 100, 40}, PrismCase{"ConcaveL", {kConcaveL}, 6, 14},
        PrismCase{
            "ConcaveU", {{{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}}}, 7, 16},
        PrismCase{"KeyholeWithSquareHole", {kKeyhole}, 84, 56},
        PrismCase{"ClockwiseKeyhole", {Reversed(kKeyhole)}, 84, 56},
        PrismCase{"ClockwiseConcaveL", {Reversed(kConcaveL)}, 6, 14},
        PrismCase{"RepeatedClosingAndDuplicateVertices",
                  {{{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}},
                  100,
                  40},
        PrismCase{"CollinearVertexOnEdge", {{{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}}, 100, 40},
        PrismCase{"OuterAndHoleAsSeparateContours", {kSquare, kHole}, 84, 56},
        PrismCase{"OuterAndHoleBothReversed", {Reversed(kSquare), Reversed(kHole)}, 84, 56},
        // Convex outlines are fanned without the tessellator; those that
        // only look convex corner by corner must not be.
        PrismCase{"ConvexTriangle", {{{0, 0}, {4, 0}, {0, 3}}}, 6, 12},
        PrismCase{"ClockwiseRectangle", {Reversed({{0, 0}, {10, 0}, {10, 4}, {0, 4}})}, 40, 28},
        PrismCase{"AllAngleOctagon",
                  {{{1, 0}, {2, 0}, {3, 1}, {3, 2}, {2, 3}, {1, 3}, {0, 2}, {0, 1}}},
                  7,
                  4 + 4 * std::sqrt(2.0)},
        PrismCase{"StartsMidEdge", {{{5, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}}, 100, 40},
        PrismCase{"PointsInLineOnEverySide",
                  {{{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}, {5, 10}, {0, 10}, {0, 5}}},
                  100,
                  40},
        PrismCase{"ConcaveWithPointsInLine",
                  {{{0, 0}, {2, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 2}, {1, 3}, {0, 3}, {0, 1.5}}},
                  6,
                  14},
        PrismCase{"ReflexCornerOnADiagonal",
                  {{{0, 0}, {4, 0}, {4, 4}, {2, 2}, {0, 4}}},
                  12,
                  12 + 4 * std::sqrt(2.0)},
        PrismCase{"SquareWoundTwice",
                  {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}},
                  100,
                  40}),
    [](const testing::TestParamInfo<PrismCase>& info) { return info.param.name; });

struct DegeneratePrism {
    std::string name;
    std::vector<Outline> contours;
    double z0;
    double z1;
};

class DegeneratePrismInput : public testing::TestWithParam<DegeneratePrism> {};

TEST_P(DegeneratePrismInput, AddsNothing) {
    const DegeneratePrism& c = GetParam();
    Mesh mesh;
    AppendPrism({kSquare}, 0.0, 1.0, mesh);
    const Mesh before = mesh;
    AppendPrism(c.contours, c.z0, c.z1, mesh);
    EXPECT_EQ(mesh.positions, before.positions);
    EXPECT_EQ(mesh.indices, before.indices);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Inputs, DegeneratePrismInput,
    testing::Values(
        DegeneratePrism{"NoContours", {}, 0, 1}, DegeneratePrism{"EmptyContour", {{}}, 0, 1},
        DegeneratePrism{"TwoPoints", {{{0, 0}, {1, 0}}}, 0, 1},
        DegeneratePrism{"TwoPointsAndClosingVertex", {{{0, 0}, {1, 0}, {0, 0}}}, 0, 1},
        DegeneratePrism{"OnePointRepeated", {{{2, 2}, {2, 2}, {2, 2}, {2, 2}}}, 0, 1},
        DegeneratePrism{"CollinearPoints", {{{0, 0}, {1, 1}, {3, 3}, {0, 0}}}, 0, 1},
        DegeneratePrism{"ZeroHeight", {kSquare}, 3, 3},
        DegeneratePrism{"NaNCoordinate", {{{0, 0}, {kNaN, 0}, {1, 1}}}, 0, 1},
        DegeneratePrism{"NaNX", {{{0, 0}, {10, 0}, {kNaN, 5}, {10, 10}, {0, 10}}}, 0, 1},
        DegeneratePrism{"NaNY", {{{0, 0}, {10, 0}, {12, kNaN}, {10, 10}, {0, 10}}}, 0, 1},
        DegeneratePrism{"InfiniteCoordinate", {kSquare, {{0, 0}, {kInf, 0}, {1, 1}}}, 0, 1},
        DegeneratePrism{"CoordinateBeyondTessellatorRange", {{{0, 0}, {1e200, 0}, {1, 1}}}, 0, 1},
        DegeneratePrism{"InfiniteHeight", {kSquare}, 0, kInf},
        DegeneratePrism{"NaNHeight", {kSquare}, kNaN, 1}),
    [](const testing::TestParamInfo<DegeneratePrism>& info) { return info.param.name; });

TEST(AppendPrism, SelfCrossingOutlineFillsBothLobes) {
    // Two triangles meeting at (1, 1), wound opposite ways; their walls
    // share the vertical edge there, so the solid is closed but not
    // manifold: every edge is met as often in one direction as the other.
    const std::vector<Outline> bowtie{{{0, 0}, {2, 2}, {2, 0}, {0, 2}}};
    Mesh mesh;
    AppendPrism(bowtie, 0.0, 3.0, mesh);
    const SolidFacts facts = FactsOf(mesh);
    EXPECT_NEAR(facts.topArea, 2.0, 1e-6);
    EXPECT_NEAR(facts.bottomArea, 2.0, 1e-6);
    EXPECT_NEAR(facts.wallArea, (4 + 4 * std::sqrt(2.0)) * 3.0, 1e-5);
    EXPECT_NEAR(facts.volume, 6.0, 1e-6);
    const DirectedEdges directed = DirectedEdgesOf(mesh);
    for (const auto& [edge, count] : directed) {
        const auto reverse = directed.find({edge.second, edge.first});
        EXPECT_TRUE(reverse != directed.end() && reverse->second == count);
    }
    ExpectOutwardFaces(mesh, bowtie, 0.0, 3.0, 1e-3);
}

TEST(AppendPrism, SkipsDegenerateContourBesideGoodOne) {
    Mesh alone;
    AppendPrism({kSquare}, 0.0, 1.0, alone);
    Mesh mixed;
    AppendPrism({{{0, 0}, {5, 5}}, kSquare, {{1, 1}}}, 0.0, 1.0, mixed);
    EXPECT_EQ(mixed.positions, alone.positions);
    EXPECT_EQ(mixed.indices, alone.indices);
}

TEST(AppendPrism, ReversedHeightsGiveTheSameSolid) {
    Mesh upward;
    AppendPrism({kConcaveL}, 1.0, 4.0, upward);
    Mesh downward;
    AppendPrism({kConcaveL}, 4.0, 1.0, downward);
    EXPECT_EQ(downward.positions, upward.positions);
    EXPECT_EQ(downward.indices, upward.indices);
}

TEST(AppendPrism, AppendsAfterExistingContentWithoutTouchingIt) {
    Mesh mesh;
    AppendPrism({kSquare}, 0.0, 1.0, mesh);
    const Mesh first = mesh;
    const Outline farSquare{{20, 0}, {30, 0}, {30, 10}, {20, 10}};
    AppendPrism({farSquare}, 0.0, 1.0, mesh);
    ASSERT_GT(mesh.indices.size(), first.indices.size());
    EXPECT_TRUE(std::equal(first.positions.begin(), first.positions.end(), mesh.positions.begin()));
    EXPECT_TRUE(std::equal(first.indices.begin(), first.indices.end(), mesh.indices.begin()));
    const auto firstVertices = static_cast<uint32_t>(first.positions.size() / 3);
    for (size_t i = first.indices.size(); i < mesh.indices.size(); ++i) {
        EXPECT_GE(mesh.indices[i], firstVertices);
    }
    ExpectClosedOutwardSolid(mesh, {kSquare, farSquare}, 0.0, 1.0, 200, 80);
}

// Outlines that only the general tessellator takes: the second pass over
// them, fed from the log, must give the mesh the first pass made, which is
// the mesh made without a log (here two prisms, so the order counts).
struct LoggedPrismCase {
    std::string name;
    std::vector<Outline> contours;
};

// A concave comb of many teeth, beyond what ear clipping takes.
Outline Comb(int teeth) {
    Outline comb{{0, 0}, {2.0 * teeth, 0}};
    for (int t = teeth - 1; t >= 0; --t) {
        comb.insert(comb.end(), {{2.0 * t + 2, 3}, {2.0 * t + 1, 3}, {2.0 * t + 1, 1}, {2.0 * t, 1}});
    }
    return comb;
}

class LoggedPrism : public testing::TestWithParam<LoggedPrismCase> {};

TEST_P(LoggedPrism, ReplayGivesTheMeshTheTessellatorMade) {
    const std::vector<Outline>& contours = GetParam().contours;
    Mesh unlogged;
    AppendPrism(contours, 1.0, 2.0, unlogged);
    AppendPrism(contours, 3.0, 5.0, unlogged);
    ASSERT_FALSE(unlogged.indices.empty());
    geometry::TessellationLog log;
    Mesh measured;
    AppendPrism(contours, 1.0, 2.0, measured, &log);
    AppendPrism(contours, 3.0, 5.0, measured, &log);
    log.StartReplay();
    Mesh written;
    AppendPrism(contours, 1.0, 2.0, written, &log);
    AppendPrism(contours, 3.0, 5.0, written, &log);
    for (const Mesh* mesh : {&measured, &written}) {
        EXPECT_EQ(mesh->positions, unlogged.positions);
        EXPECT_EQ(mesh->indices, unlogged.indices);
    }
    // All taken: a further replayed prism finds nothing kept and draws no cap.
    Mesh past;
    AppendPrism(contours, 1.0, 2.0, past, &log);
    EXPECT_TRUE(past.indices.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Tessellated, LoggedPrism,
    testing::Values(LoggedPrismCase{"OuterAndHole", {kSquare, kHole}},
                    LoggedPrismCase{"SelfCrossingBowtie", {{{0, 0}, {2, 2}, {2, 0}, {0, 2}}}},
                    LoggedPrismCase{"LargeConcaveComb", {Comb(40)}}),
    [](const testing::TestParamInfo<LoggedPrismCase>& info) { return info.param.name; });

TEST(LoggedPrism, EachMeshsLogReplaysOnAnyThreadInAnyOrder) {
    // Meshes of tessellated prisms, each measured with a log of its own as
    // structures are planned, then written the other way round, each on a
    // thread of its own, as the buffer's makers may take them.
    const std::vector<std::vector<Outline>> meshes = {
        {kSquare, kHole}, {Comb(12)}, {{{0, 0}, {2, 2}, {2, 0}, {0, 2}}}, {Comb(30)}};
    std::vector<Mesh> unlogged(meshes.size());
    std::vector<geometry::TessellationLog> logs(meshes.size());
    for (size_t m = 0; m < meshes.size(); ++m) {
        AppendPrism(meshes[m], 0.0, 1.0, unlogged[m]);
        AppendPrism(meshes[m], 2.0, 4.0, unlogged[m]);
        Mesh measured;
        AppendPrism(meshes[m], 0.0, 1.0, measured, &logs[m]);
        AppendPrism(meshes[m], 2.0, 4.0, measured, &logs[m]);
        logs[m].StartReplay();
    }
    std::vector<Mesh> written(meshes.size());
    std::vector<std::thread> writers;
    for (size_t m = meshes.size(); m-- > 0;) {
        writers.emplace_back([&, m] {
            AppendPrism(meshes[m], 0.0, 1.0, written[m], &logs[m]);
            AppendPrism(meshes[m], 2.0, 4.0, written[m], &logs[m]);
        });
    }
    for (std::thread& writer : writers) writer.join();
    for (size_t m = 0; m < meshes.size(); ++m) {
        EXPECT_EQ(written[m].positions, unlogged[m].positions) << "mesh " << m;
        EXPECT_EQ(written[m].indices, unlogged[m].indices) << "mesh " << m;
    }
}

TEST(LoggedPrism, ConvexOutlinesKeepNothing) {
    // Fanned outlines need no tessellation, so a replay of them is whole
    // with nothing kept.
    geometry::TessellationLog log;
    Mesh measured;
    AppendPrism({kSquare}, 0.0, 1.0, measured, &log);
    log.StartReplay();
    Mesh written;
    AppendPrism({kSquare}, 0.0, 1.0, written, &log);
    EXPECT_EQ(written.positions, measured.positions);
    EXPECT_EQ(written.indices, measured.indices);
}

// ---------------------------------------------------------------------------
// Path outlines

const Outline kStraight{{0, 0}, {10, 0}};

struct StraightPathCase {
    std::string name;
    int type;
    double bgnExtn;
    double endExtn;
    double area;
    double areaTolerance;
    double xMin;
    double xMax;
};

class StraightPath : public testing::TestWithParam<StraightPathCase> {};

// A 10 long path of width 2 along +x.
TEST_P(StraightPath, CoversItsLengthAndEnds) {
    const StraightPathCase& c = GetParam();
    const std::vector<Outline> outlines = PathOutline(kStraight, 1.0, c.type, c.bgnExtn, c.endExtn);
    ASSERT_EQ(outlines.size(), 1u);
    EXPECT_NEAR(SignedArea(outlines), c.area, c.areaTolerance);
    const Box box = BoxOf(outlines);
    EXPECT_NEAR(box.xMin, c.xMin, 1e-6);
    EXPECT_NEAR(box.xMax, c.xMax, 1e-6);
    EXPECT_NEAR(box.yMin, -1.0, 1e-6);
    EXPECT_NEAR(box.yMax, 1.0, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Types, StraightPath,
    testing::Values(StraightPathCase{"FlushEnds", 0, 0, 0, 20, 1e-9, 0, 10},
                    StraightPathCase{"RoundEnds", 1, 0, 0, 20 + kPi, 0.01, -1, 11},
                    StraightPathCase{"HalfWidthEnds", 2, 0, 0, 24, 1e-9, -1, 11},
                    StraightPathCase{"CustomExtensions", 4, 1.5, 0.5, 24, 1e-9, -1.5, 10.5},
                    StraightPathCase{"CustomShortenings", 4, -1, -2.5, 13, 1e-9, 1, 7.5},
                    StraightPathCase{"ExtensionsIgnoredForFlush", 0, 3, 3, 20, 1e-9, 0, 10},
                    StraightPathCase{"UnknownTypeThreeIsFlush", 3, 3, 3, 20, 1e-9, 0, 10},
                    StraightPathCase{"NegativeTypeIsFlush", -1, 0, 0, 20, 1e-9, 0, 10}),
    [](const testing::TestParamInfo<StraightPathCase>& info) { return info.param.name; });

// Extensions of 2^31 - 1 reach far beyond the width: the width stays exact.
TEST(PathOutline, FarExtensionsKeepTheWidthExact) {
    const double far = 2147483647.0;
    const std::vector<Outline> outlines = PathOutline({{0, 0}, {1000, 0}}, 50.0, 4, far, far);
    ASSERT_EQ(outlines.size(), 1u);
    const Box box = BoxOf(outlines);
    EXPECT_EQ(box.yMin, -50.0);
    EXPECT_EQ(box.yMax, 50.0);
    EXPECT_EQ(box.xMin, -far);
    EXPECT_EQ(box.xMax, 1000.0 + far);
}

TEST(PathOutline, RoundEndsStayInsideTheirSemicircles) {
    const std::vector<Outline> outlines = PathOutline(kStraight, 1.0, 1, 0, 0);
    ASSERT_EQ(outlines.size(), 1u);
    EXPECT_LT(SignedArea(outlines), 20 + kPi);
    for (const Point& p : outlines[0]) {
        const double beyond = p.x < 0 ? -p.x : std::max(0.0, p.x - 10);
        EXPECT_LE(std::hypot(beyond, p.y), 1.0 + 1e-6);
    }
}

TEST(PathOutline, DiagonalPathKeepsItsArea) {
    const std::vector<Outline> outlines = PathOutline({{0, 0}, {30, 40}}, 2.5, 2, 0, 0);
    EXPECT_NEAR(SignedArea(outlines), (50 + 5) * 5, 1e-6);
    EXPECT_TRUE(HasVertexNear(outlines, {-1.5 - 2, -2 + 1.5}, 1e-6));
}

TEST(PathOutline, RightAngleJoinIsMitred) {
    const std::vector<Outline> outlines = PathOutline({{0, 0}, {10, 0}, {10, 10}}, 1.0, 0, 0, 0);
    ASSERT_EQ(outlines.size(), 1u);
    EXPECT_DOUBLE_EQ(SignedArea(outlines), 40.0);
    EXPECT_EQ(outlines[0].size(), 6u);
    EXPECT_TRUE(HasVertexNear(outlines, {11, -1}, 1e-12));
    EXPECT_TRUE(HasVertexNear(outlines, {9, 1}, 1e-12));
}

// Paths along the axes with right-angle turns, whose outline is drawn
// without the offsetting library when every segment is long enough, and
// with it otherwise: either way it covers exactly the points of the
// segments' rectangles (stretched by the half width at a half-width end)
// and, at each turn, the mitre: the square beyond the vertex on the outer
// side.
struct AxisPathCase {
    std::string name;
    Outline centre;
    double halfWidth;
    int type;
};

class AxisPath : public testing::TestWithParam<AxisPathCase> {};

Point AxisDirection(const Point& from, const Point& to) {
    return {to.x > from.x ? 1.0 : to.x < from.x ? -1.0 : 0.0,
            to.y > from.y ? 1.0 : to.y < from.y ? -1.0 : 0.0};
}

double Along(const Point& p, const Point& from, const Point& direction) {
    return (p.x - from.x) * direction.x + (p.y - from.y) * direction.y;
}

bool InSegmentsOrMitres(const AxisPathCase& c, const Point& p) {
    const double h = c.halfWidth;
    const size_t last = c.centre.size() - 1;
    const double stretch = c.type == 2 ? h : 0.0;
    for (size_t i = 0; i < last; ++i) {
        const Point& a = c.centre[i];
        const Point& b = c.centre[i + 1];
        const Point d = AxisDirection(a, b);
        const double length = std::fabs(b.x - a.x) + std::fabs(b.y - a.y);
        const double along = Along(p, a, d);
        const double atStart = i == 0 ? stretch : 0.0;
        const double atEnd = i + 1 == last ? stretch : 0.0;
        if (along > -atStart && along < length + atEnd &&
            std::fabs(Along(p, a, {-d.y, d.x})) < h) {
            return true;
        }
        if (i + 1 < last) {
            const Point next = AxisDirection(b, c.centre[i + 2]);
            const double onward = Along(p, b, d);
            const double sideways = Along(p, b, next);
            if (onward > 0 && onward < h && sideways < 0 && sideways > -h) return true;
        }
    }
    return false;
}

TEST_P(AxisPath, CoversItsSegmentsAndJoints) {
    const AxisPathCase& c = GetParam();
    const std::vector<Outline> outlines = PathOutline(c.centre, c.halfWidth, c.type, 0, 0);
    ASSERT_FALSE(outlines.empty());
    // Off every grid line, so no sample lies on an edge.
    for (double x = -5.13; x < 25.0; x += 0.25) {
        for (double y = -5.07; y < 25.0; y += 0.25) {
            EXPECT_EQ(WindingNumber(outlines, {x, y}) != 0, InSegmentsOrMitres(c, {x, y}))
                << "at " << x << ", " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, AxisPath,
    testing::Values(AxisPathCase{"LTurn", {{0, 0}, {10, 0}, {10, 10}}, 1.0, 0},
                    AxisPathCase{"RightTurnWithHalfWidthEnds", {{0, 10}, {10, 10}, {10, 0}}, 1.5, 2},
                    AxisPathCase{"ZigZag", {{0, 0}, {8, 0}, {8, 6}, {16, 6}, {16, 14}}, 1.0, 0},
                    AxisPathCase{"UTurn", {{0, 0}, {12, 0}, {12, 5}, {0, 5}}, 1.0, 0},
                    AxisPathCase{"UTurnTooTightForItsWidth", {{0, 0}, {12, 0}, {12, 1.5}, {0, 1.5}},
                                 1.0, 0},
                    AxisPathCase{"EndShorterThanTheHalfWidth", {{0, 0}, {0.5, 0}, {0.5, 10}}, 1.0, 0},
                    AxisPathCase{"PointsInLine", {{0, 0}, {4, 0}, {10, 0}, {10, 4}, {10, 10}}, 1.0,
                                 0},
                    AxisPathCase{"CrossingItself", {{0, 5}, {15, 5}, {15, 15}, {8, 15}, {8, 0}},
                                 1.0, 0}),
    [](const testing::TestParamInfo<AxisPathCase>& info) { return info.param.name; });

TEST(PathOutline, HairpinJoinIsCutOffNearItsVertex) {
    // The join's inner angle is under 6 degrees: a full mitre would reach
    // about 20 half widths beyond the vertex.
    const std::vector<Outline> outlines = PathOutline({{0, 0}, {10, 0}, {0, 1}}, 0.5, 0, 0, 0);
    const Box box = BoxOf(outlines);
    EXPECT_GT(box.xMax, 10.0);
    EXPECT_LE(box.xMax, 10.0 + 4 * 0.5 + 1e-9);
}

TEST(PathOutline, NegativeWidthCountsByItsMagnitude) {
    const Outline centre{{0, 0}, {10, 0}, {10, 10}, {4, 3}};
    for (int type : {0, 1, 2, 4}) {
        const std::vector<Outline> positive = PathOutline(centre, 1.5, type, 0.5, 1);
        const std::vector<Outline> negative = PathOutline(centre, -1.5, type, 0.5, 1);
        ASSERT_FALSE(positive.empty()) << "type " << type;
        ASSERT_EQ(negative.size(), positive.size()) << "type " << type;
        for (size_t i = 0; i < positive.size(); ++i) {
            ASSERT_EQ(negative[i].size(), positive[i].size()) << "type " << type;
            for (size_t j = 0; j < positive[i].size(); ++j) {
                EXPECT_EQ(negative[i][j].x, positive[i][j].x) << "type " << type;
                EXPECT_EQ(negative[i][j].y, positive[i][j].y) << "type " << type;
            }
        }
    }
}

struct PathAtScale {
    std::string name;
    Point origin;
    double unit;
};

class PathPrecision : public testing::TestWithParam<PathAtScale> {};

// An L-shaped path of centre length 5 and width 1, in units of `unit`,
// placed at `origin`.
TEST_P(PathPrecision, KeepsRelativePrecisionAtAnySizeAndPlace) {
    const PathAtScale& c = GetParam();
    const double u = c.unit;
    auto at = [&](double x, double y) { return Point{c.origin.x + x * u, c.origin.y + y * u}; };
    const std::vector<Outline> outlines =
        PathOutline({at(0, 0), at(3, 0), at(3, 2)}, 0.5 * u, 0, 0, 0);
    ASSERT_EQ(outlines.size(), 1u);
    EXPECT_NEAR(SignedArea(outlines) / (u * u), 5.0, 1e-6);
    EXPECT_TRUE(HasVertexNear(outlines, at(3.5, -0.5), 1e-8 * u));
    EXPECT_TRUE(HasVertexNear(outlines, at(2.5, 0.5), 1e-8 * u));
    EXPECT_TRUE(HasVertexNear(outlines, at(0, 0.5), 1e-8 * u));
}

INSTANTIATE_TEST_SUITE_P(Sizes, PathPrecision,
                         testing::Values(PathAtScale{"TinyNearOrigin", {0.001, 0.002}, 1e-3},
                                         PathAtScale{"UnitSized", {0, 0}, 1},
                                         PathAtScale{"Huge", {1e5, -1e5}, 1e5},
                                         PathAtScale{"SmallFarFromOrigin", {1e5, 1e5}, 1e-2}),
                         [](const testing::TestParamInfo<PathAtScale>& info) {
                             return info.param.name;
                         });

struct DegeneratePath {
    std::string name;
    Outline centre;
    double halfWidth;
    int type;
    double bgnExtn;
    double endExtn;
    double area;  // 0: no outline at all
    double areaTolerance;
    Box box;
};

class DegeneratePathInput : public testing::TestWithParam<DegeneratePath> {};

TEST_P(DegeneratePathInput, GivesTheDocumentedOutline) {
    const DegeneratePath& c = GetParam();
    const std::vector<Outline> outlines =
        PathOutline(c.centre, c.halfWidth, c.type, c.bgnExtn, c.endExtn);
    if (c.area == 0) {
        EXPECT_TRUE(outlines.empty());
        return;
    }
    ASSERT_EQ(outlines.size(), 1u);
    EXPECT_NEAR(SignedArea(outlines), c.area, c.areaTolerance);
    const Box box = BoxOf(outlines);
    EXPECT_NEAR(box.xMin, c.box.xMin, 1e-6);
    EXPECT_NEAR(box.xMax, c.box.xMax, 1e-6);
    EXPECT_NEAR(box.yMin, c.box.yMin, 1e-6);
    EXPECT_NEAR(box.yMax, c.box.yMax, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, DegeneratePathInput,
    testing::Values(
        DegeneratePath{"NoPoints", {}, 1, 2, 0, 0, 0, 0, {}},
        DegeneratePath{"ZeroWidth", kStraight, 0, 2, 0, 0, 0, 0, {}},
        DegeneratePath{"OnePointFlush", {{5, 5}}, 1, 0, 0, 0, 0, 0, {}},
        DegeneratePath{"TwoEqualPointsFlush", {{5, 5}, {5, 5}}, 1, 0, 0, 0, 0, 0, {}},
        DegeneratePath{"OnePointCustomWithoutExtensions", {{5, 5}}, 1, 4, 0, 0, 0, 0, {}},
        DegeneratePath{"ShortenedPastItsLength", {{0, 0}, {2, 0}}, 1, 4, -1.5, -1, 0, 0, {}},
        DegeneratePath{"ShortenedToNothing", {{0, 0}, {2, 0}}, 1, 4, -1, -1, 0, 0, {}},
        DegeneratePath{"NaNPoint", {{0, 0}, {kNaN, 0}, {2, 2}}, 1, 0, 0, 0, 0, 0, {}},
        DegeneratePath{"InfiniteWidth", kStraight, kInf, 0, 0, 0, 0, 0, {}},
        DegeneratePath{"InfiniteExtension", kStraight, 1, 4, kInf, 0, 0, 0, {}},
        DegeneratePath{"OnePointRoundIsDisc", {{5, 5}}, 1, 1, 0, 0, kPi, 0.01, {4, 6, 4, 6}},
        DegeneratePath{"OnePointHalfWidthIsSquare", {{5, 5}}, 1, 2, 0, 0, 4, 1e-9, {4, 6, 4, 6}},
        DegeneratePath{
            "TwoEqualPointsHalfWidthIsSquare", {{5, 5}, {5, 5}}, 1, 2, 0, 0, 4, 1e-9, {4, 6, 4, 6}},
        DegeneratePath{"OnePointCustomRunsAlongX", {{5, 5}}, 1, 4, 1, 2, 6, 1e-9, {4, 7, 4, 6}}),
    [](const testing::TestParamInfo<DegeneratePath>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Path outlines extruded

TEST(PathPrism, SquareLoopPathEnclosesAHole) {
    // Round a 10 by 10 square, ending past the start so the corner closes.
    const std::vector<Outline> outlines =
        PathOutline({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, -1}}, 1.0, 0, 0, 0);
    ASSERT_EQ(outlines.size(), 2u);
    EXPECT_NEAR(SignedArea(outlines), 144 - 64, 1e-9);
    Mesh mesh;
    AppendPrism(outlines, 0.0, 2.0, mesh);
    ExpectClosedOutwardSolid(mesh, outlines, 0.0, 2.0, 80, 48 + 32);
}

TEST(PathPrism, RoundEndedBendIsClosedSolid) {
    const std::vector<Outline> outlines = PathOutline({{0, 0}, {6, 0}, {9, 4}}, 0.75, 1, 0, 0);
    ASSERT_FALSE(outlines.empty());
    Mesh mesh;
    AppendPrism(outlines, -1.0, 0.5, mesh);
    const SolidFacts facts = FactsOf(mesh);
    EXPECT_NEAR(facts.volume, SignedArea(outlines) * 1.5, 1e-6 * facts.volume);
    ExpectWatertight(mesh);
    ExpectOutwardFaces(mesh, outlines, -1.0, 0.5, 1e-3);
}

// ---------------------------------------------------------------------------
// Layers merged before extrusion

Outline Rect(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Every merged region extruded from z0 to z1.
Mesh MergedPrism(const std::vector<geometry::Shape>& shapes, double unit, double z0, double z1) {
    Mesh mesh;
    for (const geometry::Region& region : geometry::MergeShapes(shapes, unit)) {
        AppendPrism(region, z0, z1, mesh);
    }
    return mesh;
}

struct MergeCase {
    std::string name;
    std::vector<geometry::Shape> shapes;
    // Counter-clockwise outlines (clockwise for holes) whose non-zero
    // region is the union, for telling inside from outside.
    std::vector<Outline> region;
    double area;
    double perimeter;  // of the union: walls stand on nothing else
};

class MergedLayer : public testing::TestWithParam<MergeCase> {};

TEST_P(MergedLayer, IsOneClosedSolidWithTheUnionsAreaAndNoInnerWalls) {
    const MergeCase& c = GetParam();
    const Mesh mesh = MergedPrism(c.shapes, 1.0, 1.0, 3.0);
    ASSERT_FALSE(mesh.indices.empty());
    ExpectClosedOutwardSolid(mesh, c.region, 1.0, 3.0, c.area, c.perimeter);
}

const Outline kFarSquare = Rect(5, 5, 15, 15);
const std::vector<Outline> kStraightPath = PathOutline({{-5, 5}, {15, 5}}, 1.0, 0, 0, 0);

INSTANTIATE_TEST_SUITE_P(
    Shapes, MergedLayer,
    testing::Values(
        MergeCase{"OverlappingSquares", {{kSquare}, {kFarSquare}}, {kSquare, kFarSquare}, 175, 60},
        MergeCase{"OppositeWindings",
                  {{kSquare}, {Reversed(kFarSquare)}},
                  {kSquare, kFarSquare},
                  175,
                  60},
        MergeCase{"SameSquareTwice", {{kSquare}, {Reversed(kSquare)}}, {kSquare}, 100, 40},
        MergeCase{"TouchingAlongAWholeSide",
                  {{kSquare}, {Rect(10, 0, 20, 10)}},
                  {Rect(0, 0, 20, 10)},
                  200,
                  60},
        MergeCase{"TouchingAlongPartOfASide",
                  {{kSquare}, {Rect(10, 5, 20, 15)}},
                  {kSquare, Rect(10, 5, 20, 15)},
                  200,
                  70},
        MergeCase{
            "FrameOfFourRectanglesKeepsItsHole",
            {{Rect(0, 0, 10, 2)}, {Rect(0, 8, 10, 10)}, {Rect(0, 2, 2, 8)}, {Rect(8, 2, 10, 8)}},
            {kSquare, Reversed(Rect(2, 2, 8, 8))},
            64,
            64},
        MergeCase{"KeyholeWithASquareReachingIntoItsHole",
                  {{kKeyhole}, {Rect(6, 4, 9, 6)}},
                  {kSquare, kHole, Rect(6, 4, 9, 6)},
                  86,
                  58},
        MergeCase{"PathCrossingABoundary",
                  {{kSquare}, kStraightPath},
                  {kSquare, Rect(-5, 4, 15, 6)},
                  120,
                  60},
        MergeCase{"PathLoopAroundASquareInItsHole",
                  {PathOutline({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, -1}}, 1.0, 0, 0, 0),
                   {Rect(1, 1, 9, 9)}},
                  {Rect(-1, -1, 11, 11)},
                  144,
                  48}),
    [](const testing::TestParamInfo<MergeCase>& info) { return info.param.name; });

// Frames within frames, an island in the middle, and a grid of crossing
// bars: each region comes with the holes it has and no other's. The outer
// frame is one outline with a cut to its hole, as GDSII draws one, so that
// its box reaches every shape in it and they are merged together.
TEST(MergedLayer, NestedRegionsKeepTheirOwnHoles) {
    const Outline keyholeFrame{{0, 0},  {30, 0},  {30, 30}, {0, 30}, {0, 15}, {3, 15},
                               {3, 27}, {27, 27}, {27, 3},  {3, 3},  {3, 15}, {0, 15}};
    std::vector<geometry::Shape> shapes = {{keyholeFrame},         {Rect(10, 10, 20, 12)},
                                           {Rect(10, 18, 20, 20)}, {Rect(10, 10, 12, 20)},
                                           {Rect(18, 10, 20, 20)}, {Rect(14, 14, 16, 16)},
                                           {Rect(13, 13, 15, 15)}};
    // A grid of four bars each way, 100 to the right: nine cells.
    for (int i = 0; i < 4; ++i) {
        shapes.push_back({Rect(100 + 10 * i, 0, 102 + 10 * i, 32)});
        shapes.push_back({Rect(100, 10 * i, 132, 2 + 10 * i)});
    }
    // The area of each region's outer contour, and those of its holes.
    std::map<double, std::vector<double>> found;
    for (const geometry::Region& region : geometry::MergeShapes(shapes, 1.0)) {
        std::vector<double>& holes = found[SignedArea({region[0]})];
        for (size_t h = 1; h < region.size(); ++h) holes.push_back(SignedArea({region[h]}));
    }
    const std::map<double, std::vector<double>> expected = {
        {900, {-24 * 24}}, {100, {-6 * 6}}, {7, {}}, {32 * 32, std::vector<double>(9, -8 * 8)}};
    EXPECT_EQ(found, expected);
}

TEST(MergedLayer, TouchingBoxesBecomeOneBox) {
    // Two caps of two triangles and four walls of two: the box the two
    // make, not two boxes with a wall between them.
    const Mesh merged = MergedPrism({{kSquare}, {Rect(10, 0, 20, 10)}}, 1.0, 0.0, 1.0);
    EXPECT_EQ(merged.indices.size(), 12u * 3u);
}

TEST(MergedLayer, ARowOfTouchingBoxesInAnyOrderBecomesOneBox) {
    // The row from 0 to 10 in boxes of 2: in order, in two runs each in
    // order (a layer's boundaries, then its paths), and in three.
    const std::vector<std::vector<double>> orders = {
        {0, 2, 4, 6, 8}, {0, 4, 8, 2, 6}, {6, 8, 0, 2, 4}, {0, 6, 4, 2, 8}, {8, 6, 4, 2, 0}};
    for (const std::vector<double>& lefts : orders) {
        std::vector<geometry::Shape> row;
        for (const double left : lefts) row.push_back({Rect(left, 0, left + 2, 1)});
        const std::vector<geometry::Region> regions = geometry::MergeShapes(row, 1.0);
        ASSERT_EQ(regions.size(), 1u) << testing::PrintToString(lefts);
        EXPECT_NEAR(SignedArea(regions[0]), 10.0, 1e-9) << testing::PrintToString(lefts);
    }
}

TEST(MergedLayer, DatabaseGridPointsComeBackAsTheSameFloats) {
    // A nanometre database unit in micrometres, 12 mm from the origin,
    // where neighbouring floats are nearly a database unit apart: each
    // corner is what the reader computed, db * unit in float, and the
    // merged outline must give back exactly those floats.
    const float unit = 0.001f;
    auto at = [&](long long db) { return static_cast<double>(static_cast<float>(db) * unit); };
    const long long x0 = 12345678;
    const long long y0 = -9876543;
    const Outline a{
        {at(x0), at(y0)}, {at(x0 + 7), at(y0)}, {at(x0 + 7), at(y0 + 3)}, {at(x0), at(y0 + 3)}};
    const Outline b{{at(x0 + 5), at(y0 + 1)},
                    {at(x0 + 11), at(y0 + 1)},
                    {at(x0 + 11), at(y0 + 9)},
                    {at(x0 + 5), at(y0 + 9)}};
    using Corners = std::set<std::pair<float, float>>;
    auto floatsOf = [](const Outline& outline) {
        Corners corners;
        for (const Point& p : outline) {
            corners.insert({static_cast<float>(p.x), static_cast<float>(p.y)});
        }
        return corners;
    };
    // The union's eight corners: six of the rectangles' and two where
    // their sides cross, all on the database grid.
    const Corners expected = {{at(x0), at(y0)},          {at(x0 + 7), at(y0)},
                              {at(x0 + 7), at(y0 + 1)},  {at(x0 + 11), at(y0 + 1)},
                              {at(x0 + 11), at(y0 + 9)}, {at(x0 + 5), at(y0 + 9)},
                              {at(x0 + 5), at(y0 + 3)},  {at(x0), at(y0 + 3)}};
    ASSERT_EQ(expected.size(), 8u);  // the floats are distinct this far out
    const std::vector<geometry::Region> regions = geometry::MergeShapes({{a}, {b}}, unit);
    ASSERT_EQ(regions.size(), 1u);
    ASSERT_EQ(regions[0].size(), 1u);
    EXPECT_EQ(regions[0][0].size(), 8u);
    EXPECT_EQ(floatsOf(regions[0][0]), expected);
}

TEST(MergedLayer, ShapesApartMergeOnTheirOwnAndARailJoinsThemAll) {
    // Three squares alone and an overlapping pair along a row, as cells
    // stand; then a rail under all of them, touching the last one's corner.
    std::vector<geometry::Shape> row = {{Rect(40, 0, 50, 10)},
                                        {Rect(0, 0, 10, 10)},
                                        {Rect(20, 0, 30, 10)},
                                        {Rect(65, 0, 75, 10)},
                                        {Rect(60, 0, 70, 10)}};
    std::vector<geometry::Region> regions = geometry::MergeShapes(row, 1.0);
    ASSERT_EQ(regions.size(), 4u);
    double area = 0.0;
    for (const geometry::Region& region : regions) {
        EXPECT_GT(SignedArea(region[0]), 0.0) << "outer contours run counter-clockwise";
        area += SignedArea(region);
    }
    EXPECT_NEAR(area, 3 * 100 + 150, 1e-9);
    row.push_back({Rect(0, -1, 80, 1)});
    row.push_back({Rect(80, 1, 85, 6)});
    regions = geometry::MergeShapes(row, 1.0);
    // Squares and rail share y from 0 to 1 over 45 units; the last box
    // touches the rail at one corner only and stays a region of its own.
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_NEAR(SignedArea(regions[0]) + SignedArea(regions[1]), 450 + 160 - 45 + 25, 1e-9);
}

TEST(MergedLayer, ReplayGivesTheUnionsTheFirstPassTook) {
    // Two overlapping pairs and a square alone: two unions are kept, and a
    // replay gives the regions the first pass gave, in the same order.
    const std::vector<geometry::Shape> row = {{Rect(0, 0, 10, 10)},
                                              {Rect(5, 0, 15, 10)},
                                              {Rect(30, 0, 40, 10)},
                                              {Rect(60, 0, 70, 10)},
                                              {Rect(65, 5, 75, 15)}};
    const std::vector<geometry::Region> unlogged = geometry::MergeShapes(row, 1.0);
    geometry::MergeLog log;
    const std::vector<geometry::Region> measured = geometry::MergeShapes(row, 1.0, &log);
    log.StartReplay();
    const std::vector<geometry::Region> written = geometry::MergeShapes(row, 1.0, &log);
    ASSERT_EQ(unlogged.size(), 3u);
    for (const std::vector<geometry::Region>* regions : {&measured, &written}) {
        ASSERT_EQ(regions->size(), unlogged.size());
        for (size_t r = 0; r < unlogged.size(); ++r) {
            ASSERT_EQ((*regions)[r].size(), unlogged[r].size());
            for (size_t c = 0; c < unlogged[r].size(); ++c) {
                ASSERT_EQ((*regions)[r][c].size(), unlogged[r][c].size());
                for (size_t i = 0; i < unlogged[r][c].size(); ++i) {
                    EXPECT_EQ((*regions)[r][c][i].x, unlogged[r][c][i].x);
                    EXPECT_EQ((*regions)[r][c][i].y, unlogged[r][c][i].y);
                }
            }
        }
    }
    // Both unions taken: a further replay finds none and keeps the square.
    const std::vector<geometry::Region> past = geometry::MergeShapes(row, 1.0, &log);
    ASSERT_EQ(past.size(), 1u);
    EXPECT_NEAR(SignedArea(past[0]), 100.0, 1e-9);
}

TEST(MergedLayer, AShapeTouchingNoOtherComesBackAsItIs) {
    // Clockwise, concave and with a point in line: the tessellator fills it
    // by the non-zero rule as it stands. A lone box is turned to run
    // counter-clockwise like every merged outline.
    const Outline lone = Reversed(
        {{20, 0}, {22, 0}, {24, 0}, {24, 1}, {21, 1}, {21, 3}, {20, 3}});
    const std::vector<geometry::Region> regions =
        geometry::MergeShapes({{kSquare}, {lone}, {Reversed(Rect(40, 0, 50, 5))}}, 1.0);
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(regions[1].size(), 1u);
    EXPECT_EQ(regions[1][0].size(), lone.size());
    for (size_t i = 0; i < lone.size(); ++i) {
        EXPECT_EQ(regions[1][0][i].x, lone[i].x);
        EXPECT_EQ(regions[1][0][i].y, lone[i].y);
    }
    EXPECT_NEAR(SignedArea(regions[2][0]), 50.0, 1e-9);
}

TEST(MergedLayer, APointNoScaleReachesLeavesTheOthersOnAFineGrid) {
    // A scale so small that one far point's database coordinate overflows:
    // that shape is left out, and the grid is still chosen from the
    // others, fine enough to keep the eighths of a unit their corners hold
    // (a grid of quarter units would round them away).
    const double unit = 1e-300;
    auto scaled = [&](const Outline& outline) {
        Outline out;
        for (const Point& p : outline) out.push_back({p.x * unit, p.y * unit});
        return out;
    };
    const Outline a = scaled(Rect(0, 0, 10.125, 5));
    const Outline b = scaled(Rect(10, 1, 20, 4.875));
    const Outline far{{0, 0}, {1e10, 0}, {unit, unit}};
    const std::vector<geometry::Region> regions = geometry::MergeShapes({{a}, {far}, {b}}, unit);
    ASSERT_EQ(regions.size(), 1u);
    ASSERT_EQ(regions[0].size(), 1u);
    Outline inUnits;
    for (const Point& p : regions[0][0]) inUnits.push_back({p.x / unit, p.y / unit});
    EXPECT_NEAR(SignedArea(inUnits), 10.125 * 5 + 9.875 * 3.875, 1e-6);
}

TEST(MergedLayer, ShapesWithNonFiniteOrFarPointsAreLeftOutAlone) {
    const std::vector<geometry::Region> regions = geometry::MergeShapes(
        {{kSquare}, {{{0, 0}, {kNaN, 0}, {1, 1}}}, {{{0, 0}, {1e30, 0}, {1, 1}}}}, 1.0);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_NEAR(SignedArea(regions[0]), 100.0, 1e-9);
}

}  // namespace
