#ifndef MORVANE_FRONTEND_SCENE_COST_H
#define MORVANE_FRONTEND_SCENE_COST_H

#include <morvane/gdsobjects.h>

#include <cstdint>
#include <string>

#include "gltf/gltf_document.h"
#include "gltf/gltf_writer.h"
#include "layout/hierarchy.h"
#include "scene/scene_builder.h"

// What a scene costs a viewer: the file's bytes and the triangles drawn
// (every copy of every mesh). Counted in doubles, since a hierarchy can
// multiply out beyond any integer; either figure may be a lower bound.
struct SceneCost {
    double bytes = 0.0;
    double triangles = 0.0;
    double nodes = 0.0;  // at least, from LeastCost alone
    bool bytesAtLeast = false;
    bool bytesAtMost = false;  // from FinalCost, when the most fits the budget
    bool trianglesAtLeast = false;
};

// The most a scene may cost; the options that raise each limit are named
// in the messages.
struct SceneBudget {
    uint64_t maxBytes = uint64_t{1} << 30;  // 1 GiB: what a browser page still loads
    uint64_t maxTriangles = 500000000;      // what a browser still draws, if slowly
};

// The cost of the scene the hierarchy under the walk's top makes, once its
// meshes are made and before any node is: at least the bytes (the meshes,
// the instance translations and the least each node takes, for the nodes
// the options make; the nodes only when the buffer is to be compressed),
// and the triangles exactly, or at least when stand-ins
// are drawn. So a scene far beyond its budget stops before it takes
// memory, let alone disk.
SceneCost LeastCost(const HierarchyWalk& walk, const CopyCounts& counts,
                    const ReferenceGroups& groups, GDSObjects* objects,
                    const HierarchyOptions& options, const gltf::Document& document,
                    gltf::Format format, bool compressed);

// The cost of a finished document written in format: the triangles
// exactly, and the bytes exactly when they come near the budget (or the
// format's limit); otherwise at most, since an exact count takes nearly as
// long as writing the nodes. So the scene fits the budget exactly when
// this cost does.
SceneCost FinalCost(const gltf::Document& document, gltf::Format format, const SceneBudget& budget);

// A count, which may be beyond any integer, as a whole figure with no
// exponent, for messages.
std::string WholeFigure(double value);

// Empty when the cost fits the budget and the format; otherwise the one
// line saying what the scene would take, the limit, and how to raise it.
std::string OverBudget(const SceneCost& cost, const SceneBudget& budget, gltf::Format format);

#endif
