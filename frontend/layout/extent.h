#ifndef MORVANE_FRONTEND_EXTENT_H
#define MORVANE_FRONTEND_EXTENT_H

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "layout/placement.h"

using Point2 = std::array<double, 2>;

// The convex hull of points, counter-clockwise, without repeated or
// collinear points; fewer than three points come back as they are
// (deduplicated).
std::vector<Point2> ConvexHull(std::vector<Point2> points);

// The box around the finite points given one by one: the offsets of a
// million copies need no list, let alone sorting.
class PointBox {
public:
    void Include(const Point2& p) {
        if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return;
        x0_ = std::min(x0_, p[0]);
        y0_ = std::min(y0_, p[1]);
        x1_ = std::max(x1_, p[0]);
        y1_ = std::max(y1_, p[1]);
    }
    // Counter-clockwise from the lower left; none for no point.
    std::vector<Point2> Corners() const;

private:
    double x0_ = std::numeric_limits<double>::infinity();
    double y0_ = x0_;
    double x1_ = -x0_;
    double y1_ = -x0_;
};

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
    void AddCopies(Extent& other, const Placement& shape, const PointBox& offsets);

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
