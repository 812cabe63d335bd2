/*
 * Keeps running bounds of planar points and heights. New points wait in a buffer and are merged
 * with the current hull once enough gather or the hull is asked for. Copies of another extent are
 * bounded by carrying its hull to each corner of the box around their offsets. The final box takes
 * x and y from the hull and z from the separate height range.
 */
#include "layout/extent.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Positive when o, a, b turn left and zero when they are collinear, so popping at zero as well
// drops points along an edge.
double Cross(const Point2& o, const Point2& a, const Point2& b) {
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

}  // namespace

std::vector<Point2> ConvexHull(std::vector<Point2> points) {
    points.erase(std::remove_if(
                     points.begin(), points.end(),
                     [](const Point2& p) { return !std::isfinite(p[0]) || !std::isfinite(p[1]); }),
                 points.end());
    // Non-finite points must be gone by now, since a NaN breaks the ordering that sort requires.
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
    // Keeps the upper chain from popping the rightmost point, where the lower chain ends.
    const size_t lower = k + 1;
    for (size_t i = points.size() - 1; i-- > 0;) {
        while (k >= lower && Cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
        hull[k++] = points[i];
    }
    // The upper chain ends on the starting point again, so that repeat is cut.
    hull.resize(k - 1);
    return hull;
}

std::vector<Point2> PointBox::Corners() const {
    if (!(x0_ <= x1_)) return {};
    return {{x0_, y0_}, {x1_, y0_}, {x1_, y1_}, {x0_, y1_}};
}

const std::vector<Point2>& Extent::Hull() {
    if (!pending_.empty()) {
        pending_.insert(pending_.end(), hull_.begin(), hull_.end());
        hull_ = ConvexHull(std::move(pending_));
        pending_.clear();
    }
    return hull_;
}

void Extent::Add(const std::vector<Point2>& points, double low, double high) {
    if (points.empty()) return;
    pending_.insert(pending_.end(), points.begin(), points.end());
    // Folded in as it comes, so a structure of millions of elements never
    // sorts more than a few thousand points at a time.
    if (pending_.size() >= kFoldEvery) Hull();
    zMin_ = std::min(zMin_, low);
    zMax_ = std::max(zMax_, high);
}

void Extent::AddCopies(Extent& other, const Placement& shape, const PointBox& offsets) {
    Placement turned = shape;
    turned.x = 0.0;
    turned.y = 0.0;
    std::vector<Point2> placed;
    for (const Point2& p : other.Hull()) placed.push_back(turned.Apply(p[0], p[1]));
    std::vector<Point2> corners;
    for (const Point2& offset : offsets.Corners()) {
        for (const Point2& p : placed) corners.push_back({offset[0] + p[0], offset[1] + p[1]});
    }
    // Without hull points or offsets, corners is empty and Add leaves the heights alone too.
    Add(corners, other.zMin_, other.zMax_);
}

Box3 BoxOf(Extent& extent) {
    const std::vector<Point2>& hull = extent.Hull();
    if (hull.empty()) return {0.0, 1.0, 0.0, 1.0, 0.0, 1.0};
    Box3 box{hull[0][0], hull[0][0], hull[0][1], hull[0][1], extent.ZMin(), extent.ZMax()};
    for (const Point2& p : hull) {
        box.xMin = std::min(box.xMin, p[0]);
        box.xMax = std::max(box.xMax, p[0]);
        box.yMin = std::min(box.yMin, p[1]);
        box.yMax = std::max(box.yMax, p[1]);
    }
    return box;
}
