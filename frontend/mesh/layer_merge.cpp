#include "mesh/layer_merge.h"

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

// A contour of a union, with what finding the contour around it takes.
struct Contour {
    const Path* path;
    IntPoint low;
    IntPoint high;
    double area;  // the magnitude
    bool outer;   // counter-clockwise; holes turn the other way
};

std::vector<Contour> ContoursOf(const Paths& solution) {
    std::vector<Contour> contours;
    for (const Path& path : solution) {
        // Fewer corners enclose nothing: Clipper's tree leaves them out too.
        if (path.size() < 3) continue;
        Contour contour{&path, path[0], path[0], std::fabs(ClipperLib::Area(path)),
                        ClipperLib::Orientation(path)};
        for (const IntPoint& p : path) {
            contour.low = {std::min(contour.low.X, p.X), std::min(contour.low.Y, p.Y)};
            contour.high = {std::max(contour.high.X, p.X), std::max(contour.high.Y, p.Y)};
        }
        contours.push_back(contour);
    }
    return contours;
}

bool BoxHolds(const Contour& outside, const Contour& inside) {
    return outside.low.X <= inside.low.X && outside.low.Y <= inside.low.Y &&
           inside.high.X <= outside.high.X && inside.high.Y <= outside.high.Y;
}

// Whether inside lies within outside, two contours of one union, which
// never cross: the first corner of inside off the outline of outside
// tells; one with every corner on it lies within.
bool Encloses(const Contour& outside, const Contour& inside) {
    for (const IntPoint& p : *inside.path) {
        const int where = ClipperLib::PointInPolygon(p, *outside.path);
        if (where != -1) return where == 1;
    }
    return true;
}

// The contours of one kind by the cells of a grid over their boxes, in
// every cell those whose box covers it, smallest first: a contour's
// candidates for the one around it are in the cell of its lowest corner,
// and most contours of a mesh of wires have one, the mesh's outer contour.
class ContourCells {
public:
    ContourCells(const std::vector<Contour>& contours, const std::vector<size_t>& bySize,
                 bool outer) {
        size_t count = 0;
        for (const Contour& contour : contours) {
            if (contour.outer != outer) continue;
            low_ = {std::min(low_.X, contour.low.X), std::min(low_.Y, contour.low.Y)};
            high_ = {std::max(high_.X, contour.high.X), std::max(high_.Y, contour.high.Y)};
            ++count;
        }
        const auto side = static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(count))));
        side_ = std::clamp(side, size_t{1}, kMostCellsASide);
        cells_.resize(side_ * side_);
        for (size_t i : bySize) {
            const Contour& contour = contours[i];
            if (contour.outer != outer) continue;
            const size_t x0 = Column(contour.low.X);
            const size_t x1 = Column(contour.high.X);
            const size_t y0 = Row(contour.low.Y);
            const size_t y1 = Row(contour.high.Y);
            for (size_t y = y0; y <= y1; ++y) {
                for (size_t x = x0; x <= x1; ++x) cells_[y * side_ + x].push_back(i);
            }
        }
    }
    const std::vector<size_t>& At(const IntPoint& p) const {
        return cells_[Row(p.Y) * side_ + Column(p.X)];
    }

private:
    static constexpr size_t kMostCellsASide = 1024;
    size_t Column(cInt x) const { return Cell(x, low_.X, high_.X); }
    size_t Row(cInt y) const { return Cell(y, low_.Y, high_.Y); }
    size_t Cell(cInt value, cInt low, cInt high) const {
        if (high <= low) return 0;
        const double share = (static_cast<double>(value) - static_cast<double>(low)) /
                             (static_cast<double>(high) - static_cast<double>(low));
        const double cell = std::max(0.0, share) * static_cast<double>(side_);
        return std::min(side_ - 1, static_cast<size_t>(cell));
    }

    // Of the contours' boxes; none with no contour, where every point
    // falls in the one cell.
    IntPoint low_{std::numeric_limits<cInt>::max(), std::numeric_limits<cInt>::max()};
    IntPoint high_{std::numeric_limits<cInt>::min(), std::numeric_limits<cInt>::min()};
    size_t side_ = 1;
    std::vector<std::vector<size_t>> cells_;
};

// The contour right around each contour, of the other kind (the outer
// contour around a hole, the hole around an island), or none for an
// outer contour that nothing holds. It is the smallest of those around:
// only candidates whose box holds the contour's box are tested, and a hole
// whose candidates all fail but one lies in that one.
std::vector<size_t> ParentsOf(const std::vector<Contour>& contours) {
    const size_t none = contours.size();
    std::vector<size_t> bySize(contours.size());
    std::iota(bySize.begin(), bySize.end(), size_t{0});
    std::stable_sort(bySize.begin(), bySize.end(),
                     [&](size_t a, size_t b) { return contours[a].area < contours[b].area; });
    const ContourCells outers(contours, bySize, true);
    const ContourCells holes(contours, bySize, false);
    std::vector<size_t> parents(contours.size(), none);
    std::vector<size_t> candidates;
    for (size_t i = 0; i < contours.size(); ++i) {
        const Contour& contour = contours[i];
        candidates.clear();
        for (size_t other : (contour.outer ? holes : outers).At(contour.low)) {
            const Contour& around = contours[other];
            if (around.area >= contour.area && BoxHolds(around, contour)) {
                candidates.push_back(other);
            }
        }
        for (size_t k = 0; k < candidates.size(); ++k) {
            const bool lastChance = !contour.outer && k + 1 == candidates.size();
            if (lastChance || Encloses(contours[candidates[k]], contour)) {
                parents[i] = candidates[k];
                break;
            }
        }
    }
    return parents;
}

// Each outer contour of the union with its holes; islands inside holes are
// outer contours of their own. They come as Clipper's tree of contours
// would give them, each contour followed by those it holds, which is not
// built: building it tests each contour split off in the sweep against
// every other, which takes minutes on a mesh of thousands of crossing
// wires.
std::vector<Region> RegionsOf(const Paths& solution, const MergeGrid& grid) {
    const std::vector<Contour> contours = ContoursOf(solution);
    const std::vector<size_t> parents = ParentsOf(contours);
    // What each contour holds, and last what nothing holds.
    const size_t none = contours.size();
    std::vector<std::vector<size_t>> held(contours.size() + 1);
    for (size_t i = 0; i < contours.size(); ++i) held[parents[i]].push_back(i);
    std::vector<Region> regions;
    // Depth first, each contour before those it holds, in the union's order.
    std::vector<size_t> pending(held[none].rbegin(), held[none].rend());
    while (!pending.empty()) {
        const size_t i = pending.back();
        pending.pop_back();
        if (contours[i].outer) {
            Region region{OutlineOf(*contours[i].path, grid)};
            for (size_t hole : held[i]) region.push_back(OutlineOf(*contours[hole].path, grid));
            regions.push_back(std::move(region));
        }
        pending.insert(pending.end(), held[i].rbegin(), held[i].rend());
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
        Paths solution;
        clipper.Execute(ClipperLib::ctUnion, solution, ClipperLib::pftNonZero,
                        ClipperLib::pftNonZero);
        merged = RegionsOf(solution, grid);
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
