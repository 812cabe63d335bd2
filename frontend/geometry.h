#ifndef MORVANE_FRONTEND_GEOMETRY_H
#define MORVANE_FRONTEND_GEOMETRY_H

#include <cstdint>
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
// The glTF writer maps them to its own axes.
struct Mesh {
    std::vector<float> positions;  // x, y, z per vertex
    std::vector<float> normals;    // unit normal per vertex
    std::vector<uint32_t> indices; // three per triangle, counter-clockwise seen from outside
};

// GDSII path end styles.
enum class PathEnds { Flush = 0, Round = 1, HalfWidth = 2, Custom = 4 };

// The filled outline of a path: its centre line widened by halfWidth on each
// side (a negative width counts by its magnitude), with mitred joins and
// ends by the GDSII path type; Custom extends the ends by bgnExtn/endExtn.
// May return several outlines or none (a degenerate path).
std::vector<Outline> PathOutline(const Outline& centre, double halfWidth, int pathType,
                                 double bgnExtn, double endExtn);

// Appends a closed prism over the region the contours enclose (non-zero
// winding, so holes come from oppositely wound contours) from z0 to z1:
// both caps triangulated (any simple outline, concave and self-touching
// "keyhole" outlines included) and side walls with outward normals. A
// closing vertex that repeats the first is ignored. Degenerate input adds
// nothing.
void AppendPrism(const std::vector<Outline>& contours, double z0, double z1, Mesh& mesh);

}  // namespace geometry

#endif
