#include "mesh/geometry.h"

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <polyclipping/clipper.hpp>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/axes.h"

namespace geometry {
namespace {

// ---------------------------------------------------------------------------
// Outline clean-up

bool SamePoint(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }

bool AllFinite(const Outline& points) {
    for (const Point& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    }
    return true;
}

// Within what the mesh's 32-bit floats hold.
bool AllFitFloat(const Outline& points) {
    for (const Point& p : points) {
        if (!(std::fabs(p.x) <= std::numeric_limits<float>::max()) ||
            !(std::fabs(p.y) <= std::numeric_limits<float>::max())) {
            return false;
        }
    }
    return true;
}

void CopyWithoutConsecutiveRepeats(const Outline& points, Outline& result) {
    result.clear();
    for (const Point& p : points) {
        if (result.empty() || !SamePoint(result.back(), p)) result.push_back(p);
    }
}

// The points as a ring: consecutive repeats dropped, and the closing vertex
// too when it repeats the first.
void RingOf(const Outline& points, Outline& ring) {
    ring.clear();
    for (const Point& p : points) {
        if (ring.empty() || !SamePoint(ring.back(), p)) ring.push_back(p);
    }
    while (ring.size() > 1 && SamePoint(ring.front(), ring.back())) ring.pop_back();
}

// ---------------------------------------------------------------------------
// Cap triangulation with the GLU tessellator

// The cap triangles the general tessellator made for one set of contours:
// three corners per triangle, each an index into the contours' points (in
// order, contour after contour) followed by the points the tessellator
// added where edges cross. No corners when it failed.
struct Tessellation {
    std::vector<Point> added;
    std::vector<uint32_t> corners;
};

// index: the vertex's place among the contours' points, then among the
// points the tessellator added.
struct TessVertex {
    GLdouble coords[3];
    uint32_t index;
};

// What the tessellator callbacks fill in. Vertices live in a deque so the
// addresses handed to GLU stay valid while it works.
struct TessState {
    std::deque<TessVertex> vertices;
    Tessellation result;
    bool failed = false;
};

void OnVertex(void* vertex, void* data) {
    static_cast<TessState*>(data)->result.corners.push_back(
        static_cast<const TessVertex*>(vertex)->index);
}

// Called where edges cross or vertices coincide; the new vertex only needs
// its position, since the caps carry no per-vertex attributes.
void OnCombine(GLdouble coords[3], void* /*neighbours*/[4], GLfloat /*weights*/[4], void** out,
               void* data) {
    TessState& state = *static_cast<TessState*>(data);
    const auto index = static_cast<uint32_t>(state.vertices.size());
    state.vertices.push_back({{coords[0], coords[1], coords[2]}, index});
    state.result.added.push_back({coords[0], coords[1]});
    *out = &state.vertices.back();
}

// Registering an edge-flag callback makes GLU emit plain triangles instead
// of fans and strips; the flags themselves are of no use here.
void OnEdgeFlag(GLboolean /*boundary*/, void* /*data*/) {}

void OnError(GLenum /*error*/, void* data) { static_cast<TessState*>(data)->failed = true; }

template <typename Callback>
void Register(GLUtesselator* tess, GLenum which, Callback* callback) {
    gluTessCallback(tess, which, reinterpret_cast<_GLUfuncptr>(callback));
}

using TessPtr = std::unique_ptr<GLUtesselator, decltype(&gluDeleteTess)>;

TessPtr NewTessellator() {
    TessPtr tess(gluNewTess(), &gluDeleteTess);
    if (!tess) return tess;
    Register(tess.get(), GLU_TESS_VERTEX_DATA, &OnVertex);
    Register(tess.get(), GLU_TESS_COMBINE_DATA, &OnCombine);
    Register(tess.get(), GLU_TESS_EDGE_FLAG_DATA, &OnEdgeFlag);
    Register(tess.get(), GLU_TESS_ERROR_DATA, &OnError);
    gluTessProperty(tess.get(), GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
    // A fixed normal makes every triangle counter-clockwise in the x-y
    // plane, whichever way the input contours run.
    gluTessNormal(tess.get(), 0.0, 0.0, 1.0);
    return tess;
}

// Triangles (three corners each, counter-clockwise) covering the region the
// rings enclose under the non-zero rule; no corners when GLU reports an
// error.
Tessellation TriangulateRegion(const std::vector<Outline>& rings) {
    TessState state;
    TessPtr tess = NewTessellator();
    if (!tess) return {};
    gluTessBeginPolygon(tess.get(), &state);
    for (const Outline& ring : rings) {
        gluTessBeginContour(tess.get());
        for (const Point& p : ring) {
            const auto index = static_cast<uint32_t>(state.vertices.size());
            state.vertices.push_back({{p.x, p.y, 0.0}, index});
            TessVertex& vertex = state.vertices.back();
            gluTessVertex(tess.get(), vertex.coords, &vertex);
        }
        gluTessEndContour(tess.get());
    }
    gluTessEndPolygon(tess.get());
    if (state.failed) return {};
    return std::move(state.result);
}

// The triangles' corners as points.
std::vector<Point> CornerPoints(const std::vector<Outline>& rings,
                                const Tessellation& tessellation) {
    std::vector<Point> points;
    for (const Outline& ring : rings) points.insert(points.end(), ring.begin(), ring.end());
    points.insert(points.end(), tessellation.added.begin(), tessellation.added.end());
    std::vector<Point> corners;
    corners.reserve(tessellation.corners.size());
    for (uint32_t index : tessellation.corners) corners.push_back(points[index]);
    return corners;
}

// ---------------------------------------------------------------------------
// Walls: the edges of the triangulation that only one triangle uses are the
// region's boundary. An edge that two triangles share in opposite
// directions (such as the cut of a keyhole outline) lies inside.

// A point by its coordinates, whichever zero they hold.
struct PointHash {
    size_t operator()(const Point& p) const {
        return std::hash<double>()(p.x) * 1000003u ^ std::hash<double>()(p.y);
    }
};
struct PointsEqual {
    bool operator()(const Point& a, const Point& b) const { return SamePoint(a, b); }
};

// Directed boundary edges with the region on their left, as pairs of
// indices into the triangles' corners (three per triangle).
std::vector<uint32_t> BoundaryEdges(const std::vector<uint32_t>& triangles) {
    auto edge = [](uint32_t from, uint32_t to) { return (uint64_t{from} << 32) | to; };
    std::unordered_set<uint64_t> directed;
    directed.reserve(triangles.size());
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        for (size_t i = 0; i < 3; ++i) {
            directed.insert(edge(triangles[t + i], triangles[t + (i + 1) % 3]));
        }
    }
    std::vector<uint32_t> boundary;
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        for (size_t i = 0; i < 3; ++i) {
            const uint32_t from = triangles[t + i];
            const uint32_t to = triangles[t + (i + 1) % 3];
            if (directed.count(edge(to, from)) == 0) boundary.insert(boundary.end(), {from, to});
        }
    }
    return boundary;
}

// ---------------------------------------------------------------------------
// Mesh output

// A layout triple at at, in glTF axes as the writer writes them; returns
// the place after it.
float* Put(float* at, float x, float y, float z) {
    const std::array<float, 3> triple = ToGltfAxes(x, y, z);
    at[0] = triple[0];
    at[1] = triple[1];
    at[2] = triple[2];
    return at + 3;
}

float* Put(float* at, const Point& p, double z) {
    return Put(at, static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(z));
}

// ---------------------------------------------------------------------------
// Convex outlines, most of a layout: caps as fans, walls on the ring's own
// edges, no tessellator.

int SignOf(double value) { return (value > 0.0) - (value < 0.0); }

// The place after i on a ring of n points, without a division.
size_t After(size_t i, size_t n) { return i + 1 == n ? 0 : i + 1; }
size_t Before(size_t i, size_t n) { return i == 0 ? n - 1 : i - 1; }

// The turn at b on the way from a to c: positive to the left.
double Turn(const Point& a, const Point& b, const Point& c) {
    return (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
}

// How often the sign of one coordinate of the ring's edge directions
// changes on the way round, zeros skipped.
int DirectionChanges(const Outline& ring, bool alongX) {
    int first = 0;
    int last = 0;
    int changes = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const Point& a = ring[i];
        const Point& b = ring[After(i, ring.size())];
        const int sign = SignOf(alongX ? b.x - a.x : b.y - a.y);
        if (sign == 0) continue;
        if (first == 0) first = sign;
        if (last != 0 && sign != last) ++changes;
        last = sign;
    }
    return changes + (first != last ? 1 : 0);
}

// A ring without repeated points bounds a convex region when it turns
// one way only (points in line count as no turn, doubling back as a
// turn both ways) and goes round once, which its edges show by changing
// direction at most twice along each axis.
bool IsConvexRing(const Outline& ring) {
    const size_t n = ring.size();
    int sense = 0;
    for (size_t i = 0; i < n; ++i) {
        const Point& a = ring[i];
        const Point& b = ring[After(i, n)];
        const Point& c = ring[After(After(i, n), n)];
        const double turn = Turn(a, b, c);
        if (turn == 0.0) {
            const double forward = (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y);
            if (!(forward > 0.0)) return false;
            continue;
        }
        if (sense == 0) sense = SignOf(turn);
        if (SignOf(turn) != sense) return false;
    }
    return sense != 0 && DirectionChanges(ring, true) <= 2 && DirectionChanges(ring, false) <= 2;
}

// The ring counter-clockwise.
void TurnCounterClockwise(Outline& ring) {
    double doubledArea = 0.0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const Point& a = ring[i];
        const Point& b = ring[After(i, ring.size())];
        doubledArea += a.x * b.y - b.x * a.y;
    }
    if (doubledArea < 0.0) std::reverse(ring.begin(), ring.end());
}

// A convex ring's fan from a true corner, so that no triangle is flat
// unless points lie in line beside that corner: three indices into the ring
// per triangle, counter-clockwise.
void FanOf(const Outline& ring, std::vector<uint32_t>& triangles) {
    const auto n = static_cast<uint32_t>(ring.size());
    uint32_t corner = 0;
    while (Turn(ring[(corner + n - 1) % n], ring[corner], ring[(corner + 1) % n]) == 0.0) ++corner;
    triangles.resize(3 * (n - 2));
    uint32_t* at = triangles.data();
    for (uint32_t k = 1; k + 1 < n; ++k, at += 3) {
        at[0] = corner;
        at[1] = (corner + k) % n;
        at[2] = (corner + k + 1) % n;
    }
}

// Whether p lies inside or on the counter-clockwise triangle a, b, c.
bool InClosedTriangle(const Point& p, const Point& a, const Point& b, const Point& c) {
    return Turn(a, b, p) >= 0.0 && Turn(b, c, p) >= 0.0 && Turn(c, a, p) >= 0.0;
}

// Segments ab and cd share a point.
bool SegmentsMeet(const Point& a, const Point& b, const Point& c, const Point& d) {
    auto side = [](const Point& o, const Point& p, const Point& q) {
        return SignOf((p.x - o.x) * (q.y - o.y) - (p.y - o.y) * (q.x - o.x));
    };
    auto within = [](const Point& o, const Point& p, const Point& q) {
        return std::min(o.x, p.x) <= q.x && q.x <= std::max(o.x, p.x) &&
               std::min(o.y, p.y) <= q.y && q.y <= std::max(o.y, p.y);
    };
    // Apart along an axis: most pairs of a ring's edges are.
    if (std::max(a.x, b.x) < std::min(c.x, d.x) || std::max(c.x, d.x) < std::min(a.x, b.x) ||
        std::max(a.y, b.y) < std::min(c.y, d.y) || std::max(c.y, d.y) < std::min(a.y, b.y)) {
        return false;
    }
    const int d1 = side(c, d, a), d2 = side(c, d, b), d3 = side(a, b, c), d4 = side(a, b, d);
    if (d1 * d2 < 0 && d3 * d4 < 0) return true;
    return (d1 == 0 && within(c, d, a)) || (d2 == 0 && within(c, d, b)) ||
           (d3 == 0 && within(a, b, c)) || (d4 == 0 && within(a, b, d));
}

// A ring is simple when no two of its edges meet but neighbours at their
// shared corner, and no corner doubles back along its edge.
bool IsSimpleRing(const Outline& ring) {
    const size_t n = ring.size();
    for (size_t i = 0; i < n; ++i) {
        const Point& a = ring[i];
        const Point& b = ring[After(i, n)];
        const Point& c = ring[After(After(i, n), n)];
        if (Turn(a, b, c) == 0.0 &&
            !((b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y) > 0.0)) {
            return false;
        }
        for (size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue;  // neighbours across the start
            if (SegmentsMeet(a, b, ring[j], ring[After(j, n)])) return false;
        }
    }
    return true;
}

// Ear clipping of a simple counter-clockwise ring. Points in line with
// their neighbours are cut off last, as flat triangles that keep the cap
// closed where walls meet them. False when it finds no ear. left is
// scratch space.
bool EarsOf(const Outline& ring, std::vector<uint32_t>& triangles, std::vector<uint32_t>& left) {
    left.resize(ring.size());
    for (uint32_t i = 0; i < left.size(); ++i) left[i] = i;
    triangles.clear();
    auto isEar = [&](size_t at) {
        const size_t m = left.size();
        const size_t before = Before(at, m);
        const size_t after = After(at, m);
        const Point& a = ring[left[before]];
        const Point& b = ring[left[at]];
        const Point& c = ring[left[after]];
        if (!(Turn(a, b, c) > 0.0)) return false;
        for (size_t k = 0; k < m; ++k) {
            if (k == at || k == after || k == before) continue;
            if (InClosedTriangle(ring[left[k]], a, b, c)) return false;
        }
        return true;
    };
    auto flat = [&](size_t at) {
        const size_t m = left.size();
        return Turn(ring[left[Before(at, m)]], ring[left[at]], ring[left[After(at, m)]]) == 0.0;
    };
    while (left.size() > 3) {
        const size_t m = left.size();
        size_t at = 0;
        while (at < m && !isEar(at)) ++at;
        if (at == m) {
            at = 0;
            while (at < m && !flat(at)) ++at;
            if (at == m) return false;
        }
        triangles.insert(triangles.end(), {left[Before(at, m)], left[at], left[After(at, m)]});
        left.erase(left.begin() + static_cast<std::ptrdiff_t>(at));
    }
    triangles.insert(triangles.end(), {left[0], left[1], left[2]});
    return true;
}

// ---------------------------------------------------------------------------
// Path outlines with Clipper

// Joins sharper than this (as a multiple of the half width from the centre
// line vertex, reached at an inner angle of about 29 degrees) are squared
// off rather than drawn as long spikes.
constexpr double kMiterLimit = 4.0;
constexpr double kSegmentsPerCircle = 64.0;
// Largest scaled coordinate: Clipper keeps exact 64-bit arithmetic up to
// about 2^30, and 2^29 leaves room for rounding.
constexpr double kGridLimit = 536870912.0;
// Beyond that, up to about 2^62, Clipper works in 128-bit products:
// slower, as exact. 2^60 leaves room for the offset itself.
constexpr double kFullGridLimit = 1152921504606846976.0;
// Grid steps across a half width at the least, so that a path reaching far
// (long extensions, a long line) keeps its width as exact as a short one.
constexpr double kHalfWidthSteps = 16777216.0;

PathEnds EndsOf(int pathType) {
    switch (pathType) {
        case 1:
            return PathEnds::Round;
        case 2:
            return PathEnds::HalfWidth;
        case 4:
            return PathEnds::Custom;
        default:
            return PathEnds::Flush;
    }
}

Point Direction(const Point& from, const Point& to) {
    const double length = std::hypot(to.x - from.x, to.y - from.y);
    return {(to.x - from.x) / length, (to.y - from.y) / length};
}

// Moves the end points outward along their segments (inward for negative
// amounts). A single point has no direction of its own and counts as
// running along +x. Emptied when a straight line's ends cross.
void ExtendEnds(Outline& line, double atStart, double atEnd) {
    if (line.size() == 1) line.push_back(line.front());
    const size_t last = line.size() - 1;
    const bool lengthless = SamePoint(line[0], line[1]);
    const Point forward = lengthless ? Point{1.0, 0.0} : Direction(line[0], line[1]);
    const Point backward = lengthless ? Point{-1.0, 0.0} : Direction(line[last], line[last - 1]);
    line[0] = {line[0].x - forward.x * atStart, line[0].y - forward.y * atStart};
    line[last] = {line[last].x - backward.x * atEnd, line[last].y - backward.y * atEnd};
    if (line.size() == 2) {
        const double along =
            (line[1].x - line[0].x) * forward.x + (line[1].y - line[0].y) * forward.y;
        if (!(along > 0.0)) line.clear();
    }
}

// Maps a path's outline onto Clipper's integer grid: relative to its first
// point and scaled by a power of two (exact both ways) chosen from the
// path's own size, so tiny and far-off paths keep their precision alike.
struct Grid {
    Point origin;
    double scale;

    ClipperLib::IntPoint ToGrid(const Point& p) const {
        return {static_cast<ClipperLib::cInt>(std::llround((p.x - origin.x) * scale)),
                static_cast<ClipperLib::cInt>(std::llround((p.y - origin.y) * scale))};
    }
    Point FromGrid(const ClipperLib::IntPoint& p) const {
        return {origin.x + static_cast<double>(p.X) / scale,
                origin.y + static_cast<double>(p.Y) / scale};
    }
};

// The largest power of two at most value.
double PowerOfTwoBelow(double value) {
    int exponent = 0;
    std::frexp(value, &exponent);
    return std::ldexp(1.0, exponent - 1);
}

// A grid for the line widened by halfWidth: the fast one when it resolves
// the width finely enough, else one finer, up to Clipper's full range; scale
// 0 when none fits.
Grid GridFor(const Outline& line, double halfWidth) {
    const Point origin = line.front();
    double reach = 0.0;
    for (const Point& p : line) {
        reach = std::max({reach, std::fabs(p.x - origin.x), std::fabs(p.y - origin.y)});
    }
    reach += halfWidth * kMiterLimit;
    if (!std::isfinite(reach) || !(reach > 0.0)) return {origin, 0.0};
    const double fast = PowerOfTwoBelow(kGridLimit / reach);
    if (halfWidth * fast >= kHalfWidthSteps) return {origin, fast};
    return {origin, std::min(PowerOfTwoBelow(kHalfWidthSteps / halfWidth) * 2.0,
                             PowerOfTwoBelow(kFullGridLimit / reach))};
}

std::vector<Outline> OffsetOnGrid(const Outline& line, double halfWidth, PathEnds ends) {
    const Grid grid = GridFor(line, halfWidth);
    if (!(grid.scale > 0.0)) return {};
    ClipperLib::Path path;
    for (const Point& p : line) path.push_back(grid.ToGrid(p));
    const double delta = halfWidth * grid.scale;
    const double arcTolerance = delta * (1.0 - std::cos(kPi / kSegmentsPerCircle));
    ClipperLib::ClipperOffset offset(kMiterLimit, arcTolerance);
    const bool round = ends == PathEnds::Round;
    // Clipper draws a lone point as a disc only for round joins.
    const ClipperLib::JoinType join =
        round && line.size() == 1 ? ClipperLib::jtRound : ClipperLib::jtMiter;
    offset.AddPath(path, join, round ? ClipperLib::etOpenRound : ClipperLib::etOpenButt);
    ClipperLib::Paths solution;
    offset.Execute(solution, delta);
    std::vector<Outline> outlines;
    for (const ClipperLib::Path& contour : solution) {
        Outline outline;
        for (const ClipperLib::IntPoint& p : contour) outline.push_back(grid.FromGrid(p));
        outlines.push_back(std::move(outline));
    }
    return outlines;
}

// A path whose segments all run along the axes and turn by right angles
// needs no offsetting: its outline is the centre line moved out by the
// half width to each side, the two offsets meeting in mitred corners, the
// union the offsetting would give. That holds while no inner corner passes
// the end of its segment (end segments at least a half width long, inner
// ones at least a width) and the outline is simple; false otherwise, and
// for paths of many corners, whose simplicity costs the square of them.
// corners is scratch space.
bool ManhattanOutline(const Outline& line, double half, Outline& outline, Outline& corners) {
    constexpr size_t kMostCorners = 32;
    // The line's corners: points where it runs straight on are dropped.
    corners.assign(1, line.front());
    Point heading{0.0, 0.0};
    for (size_t i = 1; i < line.size(); ++i) {
        const Point& from = corners.back();
        const Point& to = line[i];
        const Point step{static_cast<double>(SignOf(to.x - from.x)),
                         static_cast<double>(SignOf(to.y - from.y))};
        if (step.x != 0.0 && step.y != 0.0) return false;  // not along an axis
        const double onward = step.x * heading.x + step.y * heading.y;
        if (onward < 0.0) return false;  // doubles back
        if (onward > 0.0) {
            corners.back() = to;
        } else {
            if (corners.size() > kMostCorners) return false;
            corners.push_back(to);
            heading = step;
        }
    }
    const size_t n = corners.size();
    if (n < 2) return false;
    for (size_t i = 0; i + 1 < n; ++i) {
        const double length =
            std::fabs(corners[i + 1].x - corners[i].x) + std::fabs(corners[i + 1].y - corners[i].y);
        const bool end = i == 0 || i + 2 == n;
        if (!(length >= (end ? half : 2.0 * half))) return false;
    }
    // Left of segment i (from corner i), at the half width.
    auto left = [&](size_t i) {
        return Point{-static_cast<double>(SignOf(corners[i + 1].y - corners[i].y)) * half,
                     static_cast<double>(SignOf(corners[i + 1].x - corners[i].x)) * half};
    };
    // Where the offsets of the segments before and after corner i meet.
    auto offset = [&](size_t i, double side) {
        const Point before = i > 0 ? left(i - 1) : Point{0.0, 0.0};
        const Point after = i + 1 < n ? left(i) : Point{0.0, 0.0};
        return Point{corners[i].x + side * (before.x + after.x),
                     corners[i].y + side * (before.y + after.y)};
    };
    // Counter-clockwise: out along the right side, back along the left.
    outline.clear();
    for (size_t i = 0; i < n; ++i) outline.push_back(offset(i, -1.0));
    for (size_t i = n; i-- > 0;) outline.push_back(offset(i, 1.0));
    return AllFinite(outline) && IsSimpleRing(outline);
}

}  // namespace

void PathOutline(const Outline& centre, double halfWidth, int pathType, double bgnExtn,
                 double endExtn, std::vector<Outline>& outlines, PathScratch& scratch) {
    const double half = std::fabs(halfWidth);
    Outline& line = scratch.line;
    CopyWithoutConsecutiveRepeats(centre, line);
    // Non-finite values have no place on Clipper's integer grid.
    if (line.empty() || !(half > 0.0) || !std::isfinite(half) || !AllFinite(line)) {
        outlines.clear();
        return;
    }
    const PathEnds ends = EndsOf(pathType);
    if (ends == PathEnds::Round) {
        outlines = OffsetOnGrid(line, half, ends);
        return;
    }
    if (ends == PathEnds::HalfWidth) {
        ExtendEnds(line, half, half);
    } else if (ends == PathEnds::Custom) {
        if (!std::isfinite(bgnExtn) || !std::isfinite(endExtn)) line.clear();
        if (!line.empty()) ExtendEnds(line, bgnExtn, endExtn);
    }
    line.erase(std::unique(line.begin(), line.end(), SamePoint), line.end());
    if (line.size() < 2) {
        outlines.clear();
        return;
    }
    // Resized, not cleared, so the outline keeps its memory.
    outlines.resize(1);
    if (!ManhattanOutline(line, half, outlines[0], scratch.corners)) {
        outlines = OffsetOnGrid(line, half, ends);
    }
}

std::vector<Outline> PathOutline(const Outline& centre, double halfWidth, int pathType,
                                 double bgnExtn, double endExtn) {
    std::vector<Outline> outlines;
    PathScratch scratch;
    PathOutline(centre, halfWidth, pathType, bgnExtn, endExtn, outlines, scratch);
    return outlines;
}

void PrismPlan::Plan(const std::vector<Outline>& contours, double z0, double z1,
                     TessellationLog* log) {
    faces_.points.clear();
    faces_.triangles.clear();
    faces_.walls.clear();
    bottom_ = std::min(z0, z1);
    top_ = std::max(z0, z1);
    if (!(top_ > bottom_) || !std::isfinite(bottom_) || !std::isfinite(top_)) return;
    ringCount_ = 0;
    for (const Outline& contour : contours) {
        // GLU crashes on NaN and clamps huge values, and no float holds
        // more: a damaged scale makes no prism rather than a wrong one.
        if (!AllFitFloat(contour)) return;
        if (rings_.size() == ringCount_) rings_.emplace_back();
        RingOf(contour, rings_[ringCount_]);
        if (rings_[ringCount_].size() >= 3) ++ringCount_;
    }
    PlanRings(log);
}

void PrismPlan::PlanRings(TessellationLog* log) {
    if (ringCount_ == 0) return;
    if (ringCount_ == 1 && PlanSingleRing()) return;
    PlanTessellated(log);
}

// A single ring without the tessellator: fanned when convex, ear-clipped
// when simple and small (the clipping costs the square of the corners);
// walls under all its edges. False when it needs the tessellator.
bool PrismPlan::PlanSingleRing() {
    constexpr size_t kMostCornersToClip = 64;
    Outline& ring = rings_[0];
    if (IsConvexRing(ring)) {
        TurnCounterClockwise(ring);
        FanOf(ring, faces_.triangles);
    } else {
        if (ring.size() > kMostCornersToClip || !IsSimpleRing(ring)) return false;
        TurnCounterClockwise(ring);
        if (!EarsOf(ring, faces_.triangles, earsLeft_)) return false;
    }
    faces_.points.assign(ring.begin(), ring.end());
    const auto n = static_cast<uint32_t>(ring.size());
    faces_.walls.resize(2 * size_t{n});
    for (uint32_t i = 0; i < n; ++i) {
        faces_.walls[2 * i] = i;
        faces_.walls[2 * i + 1] = static_cast<uint32_t>(After(i, n));
    }
    return true;
}

// The tessellator's triangles, whose corners become the cap points in the
// order the triangles first use them; walls under the triangulation's
// boundary edges. Kept in the log, or taken from it once it replays.
void PrismPlan::PlanTessellated(TessellationLog* log) {
    if (log != nullptr && log->Replaying()) {
        faces_ = log->Take();
        return;
    }
    const std::vector<Outline> rings(rings_.begin(),
                                     rings_.begin() + static_cast<std::ptrdiff_t>(ringCount_));
    const std::vector<Point> corners = CornerPoints(rings, TriangulateRegion(rings));
    std::unordered_map<Point, uint32_t, PointHash, PointsEqual> indexOf;
    indexOf.reserve(corners.size());
    for (const Point& corner : corners) {
        const auto placed = indexOf.emplace(corner, static_cast<uint32_t>(faces_.points.size()));
        if (placed.second) faces_.points.push_back(corner);
        faces_.triangles.push_back(placed.first->second);
    }
    faces_.walls = BoundaryEdges(faces_.triangles);
    if (log != nullptr) log->Keep(faces_);
}

uint32_t PrismPlan::Vertices() const { return static_cast<uint32_t>(2 * faces_.points.size()); }

uint32_t PrismPlan::Indices() const {
    return static_cast<uint32_t>(2 * faces_.triangles.size() + 3 * faces_.walls.size());
}

void PrismPlan::Bounds(std::array<float, 3>& min, std::array<float, 3>& max) const {
    min = {static_cast<float>(faces_.points[0].x), static_cast<float>(faces_.points[0].y),
           static_cast<float>(bottom_)};
    max = {min[0], min[1], static_cast<float>(top_)};
    for (const Point& p : faces_.points) {
        const auto x = static_cast<float>(p.x);
        const auto y = static_cast<float>(p.y);
        min[0] = std::min(min[0], x);
        min[1] = std::min(min[1], y);
        max[0] = std::max(max[0], x);
        max[1] = std::max(max[1], y);
    }
}

double PrismPlan::LargestRounding() const {
    double largest = 0.0;
    for (const Point& p : faces_.points) {
        // Two at a time: GCC 12 at -O2 loses the float rounding inside a
        // std::max of an initializer list.
        const double x = std::fabs(static_cast<double>(static_cast<float>(p.x)) - p.x);
        const double y = std::fabs(static_cast<double>(static_cast<float>(p.y)) - p.y);
        largest = std::max(largest, std::max(x, y));
    }
    return largest;
}

void PrismPlan::AppendTo(Mesh& mesh) const {
    if (Empty()) return;
    const size_t positions = mesh.positions.size();
    const size_t indices = mesh.indices.size();
    mesh.positions.resize(positions + 3 * size_t{Vertices()});
    mesh.indices.resize(indices + Indices());
    MeshCursor cursor{mesh.positions.data() + positions, mesh.indices.data() + indices,
                      static_cast<uint32_t>(positions / 3)};
    WriteAt(cursor);
    // Back from glTF axes (x, height, -y) to the mesh's layout axes.
    for (size_t at = positions; at < mesh.positions.size(); at += 3) {
        float* triple = mesh.positions.data() + at;
        const float height = triple[1];
        triple[1] = -triple[2];
        triple[2] = height;
    }
}

void PrismPlan::WriteAt(MeshCursor& cursor) const {
    if (Empty()) return;
    const uint32_t bottom = cursor.vertex;
    const auto points = static_cast<uint32_t>(faces_.points.size());
    const uint32_t top = bottom + points;
    for (const double z : {bottom_, top_}) {
        for (const Point& p : faces_.points) cursor.positions = Put(cursor.positions, p, z);
    }
    cursor.vertex += 2 * points;
    // The bottom cap runs its triangles the other way round so it faces -z.
    uint32_t* index = cursor.indices;
    for (size_t t = 0; t + 2 < faces_.triangles.size(); t += 3, index += 3) {
        index[0] = bottom + faces_.triangles[t];
        index[1] = bottom + faces_.triangles[t + 2];
        index[2] = bottom + faces_.triangles[t + 1];
    }
    for (size_t t = 0; t + 2 < faces_.triangles.size(); t += 3, index += 3) {
        index[0] = top + faces_.triangles[t];
        index[1] = top + faces_.triangles[t + 1];
        index[2] = top + faces_.triangles[t + 2];
    }
    // A wall under the edge from a to b, whose region lies on its left,
    // faces to the edge's right.
    for (size_t w = 0; w + 1 < faces_.walls.size(); w += 2, index += 6) {
        const uint32_t a = faces_.walls[w];
        const uint32_t b = faces_.walls[w + 1];
        index[0] = bottom + a;
        index[1] = bottom + b;
        index[2] = top + b;
        index[3] = bottom + a;
        index[4] = top + b;
        index[5] = top + a;
    }
    cursor.indices = index;
}

void AppendPrism(const std::vector<Outline>& contours, double z0, double z1, Mesh& mesh,
                 TessellationLog* log) {
    PrismPlan plan;
    plan.Plan(contours, z0, z1, log);
    plan.AppendTo(mesh);
}

}  // namespace geometry
