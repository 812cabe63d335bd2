#include "layer_merge.h"

#include <algorithm>
#include <cmath>
#include <polyclipping/clipper.hpp>
#include <utility>

namespace geometry {
namespace {

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

// Clipper keeps exact arithmetic up to 2^62 (with 128-bit products above
// 2^30, which it switches to by itself); this leaves room for rounding.
constexpr double kGridReach = 2305843009213693952.0;  // 2^61
// Refinements of the database grid: at least a quarter unit, so half
// widths of odd widths and their mitres stay on the grid; at most 1/1024,
// and less when the fast range (2^29) would be exceeded.
constexpr int kFinestRefinement = 10;
constexpr int kCoarsestRefinement = 2;
constexpr double kFastReach = 536870912.0;  // 2^29

// Output units to grid steps and back: database units times 2^refinement.
struct MergeGrid {
    double stepsPerOutputUnit;
    double outputUnitsPerStep;

    bool ToGrid(const Point& p, IntPoint& out) const {
        const double x = std::round(p.x * stepsPerOutputUnit);
        const double y = std::round(p.y * stepsPerOutputUnit);
        if (!(std::fabs(x) <= kGridReach) || !(std::fabs(y) <= kGridReach)) return false;
        out = {static_cast<cInt>(x), static_cast<cInt>(y)};
        return true;
    }
    Point FromGrid(const IntPoint& p) const {
        return {static_cast<double>(p.X) * outputUnitsPerStep,
                static_cast<double>(p.Y) * outputUnitsPerStep};
    }
};

MergeGrid GridFor(const std::vector<Shape>& shapes, double unit) {
    double reach = 1.0;  // in database units
    for (const Shape& shape : shapes) {
        for (const Outline& contour : shape) {
            for (const Point& p : contour) {
                const double far = std::max(std::fabs(p.x), std::fabs(p.y)) / unit;
                if (std::isfinite(far)) reach = std::max(reach, far);
            }
        }
    }
    int exponent = 0;
    std::frexp(kFastReach / reach, &exponent);
    const int refinement = std::clamp(exponent - 1, kCoarsestRefinement, kFinestRefinement);
    const double steps = std::ldexp(1.0, refinement);
    // The division by a power of two is exact, so a point on the database
    // grid comes back as db * unit, as the reader computed it.
    return {steps / unit, unit / steps};
}

bool IsAxisAlignedRectangle(const Path& path) {
    if (path.size() != 4) return false;
    for (size_t i = 0; i < 4; ++i) {
        const IntPoint& a = path[i];
        const IntPoint& b = path[(i + 1) % 4];
        if ((a.X == b.X) == (a.Y == b.Y)) return false;  // a diagonal or a repeated point
    }
    return true;
}

// The shape on the grid with outer contours counter-clockwise and holes
// clockwise, so that shapes add up under the non-zero rule whatever way
// their contours ran. Empty for a shape with a point off the grid.
Paths NormalisedShape(const Shape& shape, const MergeGrid& grid) {
    Paths contours;
    for (const Outline& outline : shape) {
        Path contour;
        contour.reserve(outline.size());
        for (const Point& p : outline) {
            IntPoint point;
            if (!grid.ToGrid(p, point)) return {};
            contour.push_back(point);
        }
        contours.push_back(std::move(contour));
    }
    // Boxes are most of a layout, and need no more than their turn.
    if (contours.size() == 1 && IsAxisAlignedRectangle(contours[0])) {
        if (!ClipperLib::Orientation(contours[0])) ClipperLib::ReversePath(contours[0]);
        return contours;
    }
    Paths normalised;
    ClipperLib::SimplifyPolygons(contours, normalised, ClipperLib::pftNonZero);
    return normalised;
}

Outline OutlineOf(const Path& contour, const MergeGrid& grid) {
    Outline outline;
    outline.reserve(contour.size());
    for (const IntPoint& p : contour) outline.push_back(grid.FromGrid(p));
    return outline;
}

// Each outer contour of the tree with its holes; islands inside holes are
// outer contours of their own.
std::vector<Region> RegionsOf(const ClipperLib::PolyTree& tree, const MergeGrid& grid) {
    std::vector<Region> regions;
    std::vector<const ClipperLib::PolyNode*> pending(tree.Childs.begin(), tree.Childs.end());
    while (!pending.empty()) {
        const ClipperLib::PolyNode* outer = pending.back();
        pending.pop_back();
        Region region{OutlineOf(outer->Contour, grid)};
        for (const ClipperLib::PolyNode* hole : outer->Childs) {
            region.push_back(OutlineOf(hole->Contour, grid));
            pending.insert(pending.end(), hole->Childs.begin(), hole->Childs.end());
        }
        regions.push_back(std::move(region));
    }
    return regions;
}

}  // namespace

std::vector<Region> MergeShapes(const std::vector<Shape>& shapes, double unit) {
    if (shapes.empty() || !std::isfinite(unit) || !(unit > 0.0)) return {};
    const MergeGrid grid = GridFor(shapes, unit);
    ClipperLib::Clipper clipper;
    for (const Shape& shape : shapes) {
        clipper.AddPaths(NormalisedShape(shape, grid), ClipperLib::ptSubject, true);
    }
    ClipperLib::PolyTree tree;
    clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return RegionsOf(tree, grid);
}

}  // namespace geometry
