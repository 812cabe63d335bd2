#ifndef MORVANE_FRONTEND_EXTENT_H
#define MORVANE_FRONTEND_EXTENT_H

#include <array>
#include <limits>
#include <vector>

#include "placement.h"

using Point2 = std::array<double, 2>;

// The convex hull of points, counter-clockwise, without repeated or
// collinear points; fewer than three points come back as they are
// (deduplicated).
std::vector<Point2> ConvexHull(std::vector<Point2> points);

// What a structure covers: the convex hull of its outline in the plane and
// its height range. The hull makes extents exact under any rotation: the
// hull of placed copies is the hull of their placed hulls.
class Extent {
public:
    // The hull, with everything added so far folded in.
    const std::vector<Point2>& Hull();
    double ZMin() const { return zMin_; }
    double ZMax() const { return zMax_; }

    // Adds points and heights of the structure itself.
    void Add(const std::vector<Point2>& points, double low, double high);
    // Adds copies of another extent that all share one rotation,
    // reflection and magnification (shape, whose own translation is not
    // used) and differ in their offsets. They lie within the box of the
    // offsets, each corner carrying the placed shape, so a million copies
    // cost one pass over their offsets, not a million hulls.
    void AddCopies(Extent& other, const Placement& shape, const std::vector<Point2>& offsets);

private:
    static constexpr size_t kFoldEvery = 4096;
    std::vector<Point2> hull_;
    std::vector<Point2> pending_;
    double zMin_ = std::numeric_limits<double>::infinity();
    double zMax_ = -std::numeric_limits<double>::infinity();
};

// The axis-parallel box of an extent.
struct Box3 {
    double xMin, xMax, yMin, yMax, zMin, zMax;
};

// The box of an extent; an empty one gives the unit cube at the origin, so
// a camera can still be placed.
Box3 BoxOf(Extent& extent);

#endif
