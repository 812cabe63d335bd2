#ifndef MORVANE_FRONTEND_LAYER_MERGE_H
#define MORVANE_FRONTEND_LAYER_MERGE_H

#include <functional>
#include <vector>

#include "mesh/geometry.h"

namespace geometry {

// The contours of one filled shape (an element's outline, or a path's
// outlines), filled by the non-zero rule.
using Shape = std::vector<Outline>;

// One connected piece of a union: its outer contour (counter-clockwise)
// first, then its holes (clockwise); or a shape that touches no other, as
// it came, filled by the non-zero rule.
using Region = std::vector<Outline>;

// The union of the shapes as separate regions, each to be extruded on its
// own: touching and overlapping shapes become one region without inner
// edges, and what no shape covers inside a region is a hole.
//
// The union is taken on Clipper's integer grid in database units refined by
// a power of two, so points on the database grid come back as the same
// output values, and path outlines (half widths, mitres) keep sub-unit
// precision. unit: output units per database unit. Shapes with a
// non-finite point, or beyond the grid's reach, are left out.
//
// With a log, the union of each group of touching shapes is kept in it, or
// taken from it once it replays, instead of being taken again.
using MergeLog = ReplayLog<std::vector<Region>>;
std::vector<Region> MergeShapes(const std::vector<Shape>& shapes, double unit,
                                MergeLog* log = nullptr);
// The same regions in the same order, each handed to visit while it lasts,
// so that a shape alone is not copied.
void VisitMergedRegions(const std::vector<Shape>& shapes, double unit, MergeLog* log,
                        const std::function<void(const Region&)>& visit);

}  // namespace geometry

#endif
