/*
 * Grows the convex hull and height range that structures cover. Points, placed extents and arrays
 * all end in Extent::Add, which rebuilds the hull from the old one and the new points through
 * ConvexHull; BoxOf then reads off the axis-parallel box. Points inside a hull can be dropped
 * because they never affect a later one.
 */
#include "extent.h"

#include <algorithm>
#include <cmath>

namespace {

// Positive when the way from o over a to b turns left, zero when the three lie on one line.
double Cross(const Point2& o, const Point2& a, const Point2& b) {
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

}  // namespace

std::vector<Point2> ConvexHull(std::vector<Point2> points) {
    // A NaN would break the ordering that sort relies on, so non-finite points go first.
    points.erase(std::remove_if(points.begin(), points.end(),
                                [](const Point2& p) {
                                    return !std::isfinite(p[0]) || !std::isfinite(p[1]);
                                }),
                 points.end());
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.size() < 3) return points;
    // Andrew's monotone chain: lower hull left to right, upper hull back.
    std::vector<Point2> hull(2 * points.size());
    size_t k = 0;
    for (const Point2& p : points) {
        while (k >= 2 && Cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
        hull[k++] = p;
    }
    // Keeps the upper chain from popping the last point of the lower one, which both share.
    const size_t lower = k + 1;
    for (size_t i = points.size() - 1; i-- > 0;) {
        while (k >= lower && Cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
        hull[k++] = points[i];
    }
    // The upper chain ends on the first point again, so that repeat is cut: a square's corners
    // leave k at 5 and four points.
    hull.resize(k - 1);
    return hull;
}

void Extent::Add(const std::vector<Point2>& points, double low, double high) {
    if (points.empty()) return;
    std::vector<Point2> all = hull;
    all.insert(all.end(), points.begin(), points.end());
    hull = ConvexHull(std::move(all));
    zMin = std::min(zMin, low);
    zMax = std::max(zMax, high);
}

void Extent::AddPlaced(const Extent& other, const Placement& placement) {
    std::vector<Point2> placed;
    placed.reserve(other.hull.size());
    for (const Point2& p : other.hull) placed.push_back(placement.Apply(p[0], p[1]));
    Add(placed, other.zMin, other.zMax);
}

void Extent::AddArray(const Extent& other, const ArrayLattice& lattice) {
    if (lattice.Copies() == 0) return;
    const int lastColumn = lattice.columns - 1;
    const int lastRow = lattice.rows - 1;
    // The corners are enough only while Copy shifts evenly by column and row, so that inner copies
    // lie between them. With a single row or column some corners repeat, which leaves the hull
    // unchanged.
    for (const auto& corner : {std::array<int, 2>{0, 0}, std::array<int, 2>{lastColumn, 0},
                               std::array<int, 2>{0, lastRow},
                               std::array<int, 2>{lastColumn, lastRow}}) {
        AddPlaced(other, lattice.Copy(corner[0], corner[1]));
    }
}

Box3 BoxOf(const Extent& extent) {
    if (extent.Empty()) return {0.0, 1.0, 0.0, 1.0, 0.0, 1.0};
    Box3 box{extent.hull[0][0], extent.hull[0][0], extent.hull[0][1],
             extent.hull[0][1], extent.zMin,       extent.zMax};
    for (const Point2& p : extent.hull) {
        box.xMin = std::min(box.xMin, p[0]);
        box.xMax = std::max(box.xMax, p[0]);
        box.yMin = std::min(box.yMin, p[1]);
        box.yMax = std::max(box.yMax, p[1]);
    }
    return box;
}
