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
struct Extent {
    std::vector<Point2> hull;
    double zMin = std::numeric_limits<double>::infinity();
    double zMax = -std::numeric_limits<double>::infinity();

    bool Empty() const { return hull.empty(); }
    // Adds points and heights of the structure itself.
    void Add(const std::vector<Point2>& points, double low, double high);
    // Adds a copy of another extent placed by placement (heights unchanged).
    void AddPlaced(const Extent& other, const Placement& placement);
    // Adds the copies of an array: the corner copies span all the others.
    void AddArray(const Extent& other, const ArrayLattice& lattice);
};

// The axis-parallel box of an extent.
struct Box3 {
    double xMin, xMax, yMin, yMax, zMin, zMax;
};

// The box of an extent; an empty one gives the unit cube at the origin, so
// a camera can still be placed.
Box3 BoxOf(const Extent& extent);

#endif
