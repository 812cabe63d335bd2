#ifndef MORVANE_POLYGON_FORM_INTERNAL_H
#define MORVANE_POLYGON_FORM_INTERNAL_H

// How a parsed polygon holds its vertices, in the stream's database units,
// in the fewest of them that give every vertex back: a boundary repeats its
// first vertex as its last, and so does the closing slot, so those are not
// stored; an axis-aligned rectangle keeps only two opposite corners.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace polygon_form {

// A form is a count of stored vertices (vertex i is stored vertex i while i
// is below it, else vertex 0), or one of these.
constexpr uint32_t kOwnFloats = 0xFFFFFFFFu;        // not on the grid at all
constexpr uint32_t kRectangleXFirst = 0xFFFFFFFEu;  // vertex 1 lies beside vertex 0 in X
constexpr uint32_t kRectangleYFirst = 0xFFFFFFFDu;  // vertex 1 lies beside vertex 0 in Y

// One coordinate of an XY record's points (big-endian pairs) equals
// another: a whole number is equal exactly where its bytes are.
inline bool Same(const unsigned char* data, unsigned int point, int axis, unsigned int other,
                 int otherAxis) {
    return std::memcmp(data + 8 * point + 4 * axis, data + 8 * other + 4 * otherAxis, 4) == 0;
}

inline bool SamePoint(const unsigned char* data, unsigned int point, unsigned int other) {
    return std::memcmp(data + 8 * point, data + 8 * other, 8) == 0;
}

// Vertex by vertex, the corners 1 and 3 of a closed five-point outline
// take their coordinates from corners 0 and 2, X first or Y first.
inline bool IsRectangle(const unsigned char* data, bool xFirst) {
    const int along = xFirst ? 1 : 0;  // the axis vertex 1 shares with vertex 0
    const int across = 1 - along;
    return Same(data, 1, along, 0, along) && Same(data, 1, across, 2, across) &&
           Same(data, 3, along, 2, along) && Same(data, 3, across, 0, across);
}

// The form for the points of an XY record.
inline uint32_t Choose(const unsigned char* data, unsigned int points) {
    if (points < 2 || !SamePoint(data, points - 1, 0)) return points;
    if (points == 5 && IsRectangle(data, true)) return kRectangleXFirst;
    if (points == 5 && IsRectangle(data, false)) return kRectangleYFirst;
    return points - 1;
}

inline bool IsRectangle(uint32_t form) {
    return form == kRectangleXFirst || form == kRectangleYFirst;
}

// Vertices stored: at least one, for a polygon without vertices holds the
// origin in its closing slot.
inline std::size_t StoredVertices(uint32_t form) {
    if (IsRectangle(form)) return 2;
    return form == 0 ? 1 : form;
}

// Which points of the record are stored, in the order stored: the first
// StoredVertices ones, or, for a rectangle, points 0 and 2.
inline unsigned int StoredPoint(uint32_t form, unsigned int stored) {
    return IsRectangle(form) ? 2 * stored : stored;
}

// Coordinate axis (0 X, 1 Y) of vertex index of a polygon of that form
// whose stored vertices are grid, X and Y of each in turn.
inline int32_t Coordinate(const int32_t* grid, uint32_t form, unsigned int index, int axis) {
    if (!IsRectangle(form)) return grid[2 * (index < form ? index : 0) + axis];
    const unsigned int corner = index < 4 ? index : 0;
    // Corners 1 and 3 take one coordinate each from corner 2, the far one:
    // corner 1 its X when X comes first, corner 3 the other.
    const bool takesFar = (corner == 1) == ((form == kRectangleXFirst) == (axis == 0));
    const bool far = corner == 2 || ((corner == 1 || corner == 3) && takesFar);
    return grid[(far ? 2 : 0) + axis];
}

}  // namespace polygon_form

#endif
