#include "layer_merge.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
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

// The farthest a finite point of the shapes lies from the origin along
// either axis, in database units: at least 1.
double ReachOf(const std::vector<Shape>& shapes, double unit) {
    // Dividing keeps the order of finite values, so the farthest point
    // alone needs dividing unless that overflows, as only a damaged scale
    // makes it; then each point's quotient is weighed on its own.
    double farthest = 0.0;
    for (const Shape& shape : shapes) {
        for (const Outline& contour : shape) {
            for (const Point& p : contour) {
                const double far = std::max(std::fabs(p.x), std::fabs(p.y));
                if (std::isfinite(far)) farthest = std::max(farthest, far);
            }
        }
    }
    if (std::isfinite(farthest / unit)) return std::max(1.0, farthest / unit);
    double reach = 1.0;
    for (const Shape& shape : shapes) {
        for (const Outline& contour : shape) {
            for (const Point& p : contour) {
                const double far = std::max(std::fabs(p.x), std::fabs(p.y)) / unit;
                if (std::isfinite(far)) reach = std::max(reach, far);
            }
        }
    }
    return reach;
}

MergeGrid GridFor(const std::vector<Shape>& shapes, double unit) {
    const double reach = ReachOf(shapes, unit);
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

// Whether every point of the shape has a place on the grid, as ToGrid
// finds it: rounding moves no value across the reach, which is a whole
// number beyond which doubles are whole already.
bool FitsGrid(const Shape& shape, const MergeGrid& grid) {
    for (const Outline& contour : shape) {
        for (const Point& p : contour) {
            if (!(std::fabs(p.x * grid.stepsPerOutputUnit) <= kGridReach) ||
                !(std::fabs(p.y * grid.stepsPerOutputUnit) <= kGridReach)) {
                return false;
            }
        }
    }
    return true;
}

// The shape's contours on the grid; false for a point off the grid.
bool OnGrid(const Shape& shape, const MergeGrid& grid, Paths& contours) {
    // Resized, not cleared, so that a reused set keeps its contours' memory.
    contours.resize(shape.size());
    for (size_t c = 0; c < shape.size(); ++c) {
        Path& contour = contours[c];
        contour.clear();
        for (const Point& p : shape[c]) {
            IntPoint point;
            if (!grid.ToGrid(p, point)) return false;
            contour.push_back(point);
        }
    }
    return true;
}

// The shape on the grid with outer contours counter-clockwise and holes
// clockwise, so that shapes add up under the non-zero rule whatever way
// their contours ran. Empty for a shape with a point off the grid.
Paths NormalisedShape(const Shape& shape, const MergeGrid& grid) {
    Paths contours;
    if (!OnGrid(shape, grid, contours)) return {};
    // Boxes are most of a layout, and need no more than their turn.
    if (contours.size() == 1 && IsAxisAlignedRectangle(contours[0])) {
        if (!ClipperLib::Orientation(contours[0])) ClipperLib::ReversePath(contours[0]);
        return contours;
    }
    Paths normalised;
    ClipperLib::SimplifyPolygons(contours, normalised, ClipperLib::pftNonZero);
    return normalised;
}

void PutOutline(const Path& contour, const MergeGrid& grid, Outline& outline) {
    outline.resize(contour.size());
    for (size_t i = 0; i < contour.size(); ++i) outline[i] = grid.FromGrid(contour[i]);
}

Outline OutlineOf(const Path& contour, const MergeGrid& grid) {
    Outline outline;
    PutOutline(contour, grid, outline);
    return outline;
}

// Each outer contour of the tree with its holes; islands inside holes are
// outer contours of their own.
std::vector<Region> RegionsOf(const ClipperLib::PolyTree& tree, const MergeGrid& grid) {
    std::vector<Region> regions;
    for (const ClipperLib::PolyNode* node = tree.GetFirst(); node != nullptr;
         node = node->GetNext()) {
        if (node->IsHole()) continue;
        Region region{OutlineOf(node->Contour, grid)};
        for (const ClipperLib::PolyNode* hole : node->Childs) {
            region.push_back(OutlineOf(hole->Contour, grid));
        }
        regions.push_back(std::move(region));
    }
    return regions;
}

struct Box {
    double x0, y0, x1, y1;
};

Box BoxOf(const Shape& shape) {
    Box box{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const Outline& contour : shape) {
        for (const Point& p : contour) {
            box = {std::min(box.x0, p.x), std::min(box.y0, p.y), std::max(box.x1, p.x),
                   std::max(box.y1, p.y)};
        }
    }
    return box;
}

size_t RootOf(std::vector<size_t>& parent, size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
}

// The shapes in groups whose boxes overlap or touch, directly or through
// others: the shapes' indices group after group, each group ending where
// ends says. Each group's union is its own, and Clipper's sweep costs about
// the edges it crosses at every height times the heights, so small groups
// are far cheaper than one long row. A sweep along x keeps the boxes that
// reach the current one.
struct Groups {
    std::vector<size_t> members;
    std::vector<size_t> ends;
};

Groups TouchingGroups(const std::vector<Shape>& shapes) {
    std::vector<Box> boxes;
    boxes.reserve(shapes.size());
    for (const Shape& shape : shapes) boxes.push_back(BoxOf(shape));
    std::vector<size_t> parent(shapes.size());
    std::iota(parent.begin(), parent.end(), size_t{0});
    std::vector<size_t> order = parent;
    // Ties may fall either way: the groups come out the same. Shapes often
    // come in order already, or as two runs in order (a layer's boundaries,
    // then its paths).
    auto byLeft = [&](size_t a, size_t b) { return boxes[a].x0 < boxes[b].x0; };
    const auto firstRunEnd = std::is_sorted_until(order.begin(), order.end(), byLeft);
    if (std::is_sorted(firstRunEnd, order.end(), byLeft)) {
        std::inplace_merge(order.begin(), firstRunEnd, order.end(), byLeft);
    } else {
        std::sort(order.begin(), order.end(), byLeft);
    }
    std::vector<size_t> reaching;
    for (size_t i : order) {
        const Box& box = boxes[i];
        size_t kept = 0;
        for (size_t other : reaching) {
            if (!(boxes[other].x1 >= box.x0)) continue;
            reaching[kept++] = other;
            if (boxes[other].y0 <= box.y1 && box.y0 <= boxes[other].y1) {
                parent[RootOf(parent, other)] = RootOf(parent, i);
            }
        }
        reaching.resize(kept);
        reaching.push_back(i);
    }
    // Groups in the order of their first shape, members in input order.
    std::vector<size_t> groupOfRoot(shapes.size(), shapes.size());
    std::vector<size_t> sizes;
    std::vector<size_t> groupOf(shapes.size());
    for (size_t i = 0; i < shapes.size(); ++i) {
        const size_t root = RootOf(parent, i);
        if (groupOfRoot[root] == shapes.size()) {
            groupOfRoot[root] = sizes.size();
            sizes.push_back(0);
        }
        groupOf[i] = groupOfRoot[root];
        ++sizes[groupOf[i]];
    }
    Groups groups;
    groups.ends.resize(sizes.size());
    std::partial_sum(sizes.begin(), sizes.end(), groups.ends.begin());
    std::vector<size_t> next(sizes.size());
    for (size_t g = 0; g < sizes.size(); ++g) next[g] = groups.ends[g] - sizes[g];
    groups.members.resize(shapes.size());
    for (size_t i = 0; i < shapes.size(); ++i) groups.members[next[groupOf[i]]++] = i;
    return groups;
}

// Scratch space of MergeShapes, reused from shape to shape.
struct MergeScratch {
    Paths alone;
    Region box{Outline{}};
};

// The union of the shapes of one group, members[first] to members[last - 1],
// region by region to visit.
void VisitUnion(const std::vector<Shape>& shapes, const size_t* first, const size_t* last,
                const MergeGrid& grid, MergeLog* log, MergeScratch& scratch,
                const std::function<void(const Region&)>& visit) {
    if (last - first == 1) {
        // Alone, a shape is its own union. A box comes back as Clipper
        // would give it, turned counter-clockwise; any other shape as it
        // is, since the tessellator fills it by the same non-zero rule,
        // and simplifying an outline of thousands of corners on the grid
        // costs far more than filling it.
        const Shape& shape = shapes[*first];
        const bool mayBeBox = shape.size() == 1 && shape[0].size() == 4;
        if (!mayBeBox) {
            if (FitsGrid(shape, grid)) visit(shape);
            return;
        }
        Paths& alone = scratch.alone;
        if (!OnGrid(shape, grid, alone)) return;
        if (!IsAxisAlignedRectangle(alone[0])) {
            visit(shape);
            return;
        }
        if (!ClipperLib::Orientation(alone[0])) ClipperLib::ReversePath(alone[0]);
        PutOutline(alone[0], grid, scratch.box[0]);
        visit(scratch.box);
        return;
    }
    std::vector<Region> merged;
    if (log != nullptr && log->Replaying()) {
        merged = log->Take();
    } else {
        ClipperLib::Clipper clipper;
        for (const size_t* i = first; i != last; ++i) {
            clipper.AddPaths(NormalisedShape(shapes[*i], grid), ClipperLib::ptSubject, true);
        }
        ClipperLib::PolyTree tree;
        clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        merged = RegionsOf(tree, grid);
        if (log != nullptr) log->Keep(merged);
    }
    for (const Region& region : merged) visit(region);
}

}  // namespace

void VisitMergedRegions(const std::vector<Shape>& shapes, double unit, MergeLog* log,
                        const std::function<void(const Region&)>& visit) {
    if (shapes.empty() || !std::isfinite(unit) || !(unit > 0.0)) return;
    const MergeGrid grid = GridFor(shapes, unit);
    const Groups groups = TouchingGroups(shapes);
    MergeScratch scratch;
    size_t start = 0;
    for (size_t end : groups.ends) {
        VisitUnion(shapes, groups.members.data() + start, groups.members.data() + end, grid, log,
                   scratch, visit);
        start = end;
    }
}

std::vector<Region> MergeShapes(const std::vector<Shape>& shapes, double unit, MergeLog* log) {
    std::vector<Region> regions;
    VisitMergedRegions(shapes, unit, log, [&](const Region& region) { regions.push_back(region); });
    return regions;
}

}  // namespace geometry
