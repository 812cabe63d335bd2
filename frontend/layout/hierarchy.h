#ifndef MORVANE_FRONTEND_HIERARCHY_H
#define MORVANE_FRONTEND_HIERARCHY_H

#include <morvane/gdsobjects.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "layout/reference_groups.h"
#include "layout/scene_object.h"

// Facts about the reference hierarchy that the scene writer needs before
// it expands it. Every walk here keeps its own stack, so a chain of any
// depth cannot exhaust the call stack.

// Every structure of the table, in table order.
std::vector<SceneObject*> AllStructures(GDSObjects* objects);

// Per structure (by Index), for the structures of a walk: whether its
// hierarchy draws anything, and how many copies of structures it places,
// itself included, counting only the copies that draw something.
struct CopyCounts {
    std::vector<char> drawsSomething;
    std::vector<double> copies;

    // Whether a reference puts anything in the scene: it places copies of
    // a structure whose hierarchy draws something.
    bool Draws(const SceneReference& ref) const {
        return ref.Places() && drawsSomething[static_cast<size_t>(ref.target->Index())] != 0;
    }
};

// The structures reachable from a root, each after everything it
// references (post-order), or the first cycle of references met on the
// way, as the names along it with the first repeated at the end.
struct HierarchyWalk {
    std::vector<SceneObject*> postOrder;
    std::vector<std::string> cycle;
    // Names that references use but no structure has, once each.
    std::vector<std::string> missing;
    // References whose transform no float holds (damaged values), left out.
    size_t unusable = 0;
    // Counted once here and handed on to every later pass.
    CopyCounts counts;
    // Whether every reference that places something magnifies by exactly
    // one (or zero, collapsing its copies): then no copy is magnified.
    bool unmagnified = true;
    // The single references grouped, worked out on the way.
    std::shared_ptr<const ReferenceGroups> groups;
};

HierarchyWalk WalkFrom(SceneObject& root, GDSObjects* objects);

// Per structure (by Index): the fewest references between the walk's root
// and any copy of the structure, 0 for the root; structures the walk does
// not reach get kUnreached.
constexpr int kUnreached = std::numeric_limits<int>::max();
std::vector<int> ShallowestDepths(const HierarchyWalk& walk, GDSObjects* objects);

// The default top structure: the one no other references; among several,
// the one whose hierarchy holds the most elements (placed copies counted),
// the later in the stream on a tie; KLayout's context bookkeeping structure
// only when there is no other. When every structure is referenced (a
// cycle), the same choice among all. candidates says among how many it
// chose. Null for an empty table.
struct TopChoice {
    SceneObject* top = nullptr;
    size_t candidates = 0;
};

TopChoice ChooseTop(GDSObjects* objects);

#endif
