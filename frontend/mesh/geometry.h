#ifndef MORVANE_FRONTEND_GEOMETRY_H
#define MORVANE_FRONTEND_GEOMETRY_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

// Geometry of the scene writer: outlines in a structure's own layout
// coordinates (output units), extruded into triangle meshes.
namespace geometry {

struct Point {
    double x;
    double y;
};

using Outline = std::vector<Point>;

// A triangle mesh in layout axes (x, y in the layout plane, z the height).
// The glTF writer maps them to its own axes. It has no normals: every face
// of a prism is flat, and a glTF viewer shades a mesh without normals flat
// from its triangles, so faces share their corners' vertices.
struct Mesh {
    std::vector<float> positions;   // x, y, z per vertex
    std::vector<uint32_t> indices;  // three per triangle, counter-clockwise seen from outside
};

// GDSII path end styles.
enum class PathEnds { Flush = 0, Round = 1, HalfWidth = 2, Custom = 4 };

// The filled outline of a path: its centre line widened by halfWidth on each
// side (a negative width counts by its magnitude), with mitred joins and
// ends by the GDSII path type; Custom extends the ends by bgnExtn/endExtn.
// May return several outlines (outer ones counter-clockwise, holes
// clockwise) or none: a zero or non-finite width, no points, or a flush
// path without length. A path of one point has no direction and counts as
// running along +x: round ends make a disc, half-width ends a square.
// Negative extensions shorten; a straight path shortened to nothing is gone.
std::vector<Outline> PathOutline(const Outline& centre, double halfWidth, int pathType,
                                 double bgnExtn, double endExtn);
// Outlines a path's outline is made in, reused from path to path.
struct PathScratch {
    Outline line;     // the centre line without repeats, its ends moved
    Outline corners;  // where the line turns
};
// The same into outlines, whose memory it reuses as it does the scratch's.
void PathOutline(const Outline& centre, double halfWidth, int pathType, double bgnExtn,
                 double endExtn, std::vector<Outline>& outlines, PathScratch& scratch);

// Keeps costly results of one pass over a structure's prisms for a second
// pass over the same prisms in the same order, so that the costly work runs
// once. Each result is freed as the second pass takes it.
template <typename Result>
class ReplayLog {
public:
    // From now on results are taken, in the order they were kept.
    void StartReplay() { replaying_ = true; }
    bool Replaying() const { return replaying_; }
    void Keep(Result result) { kept_.push_back(std::move(result)); }
    // Keeps what another log kept, after what this one did.
    void KeepAll(ReplayLog& other) {
        for (Result& result : other.kept_) kept_.push_back(std::move(result));
        other.kept_.clear();
    }
    // The oldest result not yet taken; an empty one when none is left.
    Result Take() {
        if (kept_.empty()) return {};
        Result taken = std::move(kept_.front());
        kept_.pop_front();
        return taken;
    }

private:
    std::deque<Result> kept_;
    bool replaying_ = false;
};

// A prism's caps and walls: each cap's points, three per triangle
// counter-clockwise seen from above, and two per wall (from, to) with the
// region on its left, all indices into points.
struct PrismFaces {
    std::vector<Point> points;
    std::vector<uint32_t> triangles;
    std::vector<uint32_t> walls;
};

// The faces the general tessellator planned.
using TessellationLog = ReplayLog<PrismFaces>;

// Room for vertices and indices that a PrismPlan writes one after the
// other: each array's next free place, and the number of the next vertex.
// Positions go in glTF axes (layout x, height, -y), as the glTF writer
// stores them.
struct MeshCursor {
    float* positions;
    uint32_t* indices;
    uint32_t vertex;
};

// A closed prism over the region the contours enclose (non-zero winding,
// so holes come from oppositely wound contours) from z0 to z1: both caps
// triangulated (any simple outline, concave and self-touching "keyhole"
// outlines included) and side walls facing outward; no wall stands on
// an edge with the region on both sides (a keyhole's cut). Either winding
// gives the same solid, and z0, z1 may come in either order. Repeated
// vertices and a closing vertex that repeats the first are ignored. A
// single convex contour is fanned directly, a small simple one ear-clipped,
// anything else goes through the general tessellator. Degenerate input
// makes nothing: no contour of three distinct points, no area, equal
// heights, or any value that no float holds. With a log, a tessellation is
// kept in it, or taken from it once it replays, instead of being made
// again.
//
// Its vertices are the cap points twice, at the bottom and at the top;
// caps and walls share them. The plan holds what they are made from, so
// its size and box are known before they are made; planning again reuses
// its memory.
class PrismPlan {
public:
    void Plan(const std::vector<Outline>& contours, double z0, double z1,
              TessellationLog* log = nullptr);
    bool Empty() const { return faces_.triangles.empty(); }
    // What AppendTo adds.
    uint32_t Vertices() const;
    uint32_t Indices() const;
    // The box around the vertices, as the mesh's floats hold them; for a
    // plan that is not empty.
    void Bounds(std::array<float, 3>& min, std::array<float, 3>& max) const;
    // The most by which a vertex's float misses its x or y: what a
    // distance from the mesh's zero costs.
    double LargestRounding() const;
    // Appends the vertices and triangles after what the mesh holds.
    void AppendTo(Mesh& mesh) const;
    // Writes Vertices() vertices and Indices() indices at the cursor, and
    // moves it past them.
    void WriteAt(MeshCursor& cursor) const;

private:
    void PlanRings(TessellationLog* log);
    bool PlanSingleRing();
    void PlanTessellated(TessellationLog* log);

    // Rings of the contours being planned; only the first ringCount_ count.
    std::vector<Outline> rings_;
    size_t ringCount_ = 0;
    PrismFaces faces_;
    std::vector<uint32_t> earsLeft_;  // the corners ear clipping has not cut off
    double bottom_ = 0.0;
    double top_ = 0.0;
};

// Appends the prism a PrismPlan plans after what the mesh holds.
void AppendPrism(const std::vector<Outline>& contours, double z0, double z1, Mesh& mesh,
                 TessellationLog* log = nullptr);

}  // namespace geometry

#endif
