#include "layout/hierarchy.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>

namespace {

enum Visit : char { kUnseen = 0, kOnPath = 1, kDone = 2 };

// What a reference that places something places: its copies and, for a
// single reference, its record and place among the structure's.
struct Placing {
    long long copies;
    SRefRecord* single;
    int position;

    static Placing Of(const SceneReference& ref) {
        return {ref.lattice.Copies(), ref.single, ref.position};
    }
};

struct Frame {
    SceneObject* structure;
    SceneObject::ReferenceCursor references;
    Placing entered;  // by the reference the walk entered the structure through
};

// What a walk that needs no counts tells: nothing.
struct NoTally {
    void Meet(const SceneReference& /*ref*/) {}
    void Enter(SceneObject& /*structure*/) {}
    void Place(SceneObject& /*structure*/, SceneObject& /*target*/, const Placing& /*placing*/) {}
    void Done(SceneObject& /*structure*/) {}
};

// Counts copies (CopyCounts) and groups single references as the walk
// goes: a structure is entered before anything it references and told
// each reference that places a structure done, in stream order, a
// reference the walk descends through once the structure it enters is
// done. Meets every reference that places something first.
class WalkTally {
public:
    explicit WalkTally(size_t structures) : groups_(structures) {
        counts_.drawsSomething.assign(structures, 0);
        counts_.copies.assign(structures, 0.0);
    }
    void Meet(const SceneReference& ref) {
        const double mag = std::fabs(ref.lattice.origin.mag);
        unmagnified_ = unmagnified_ && (mag == 1.0 || mag == 0.0);
    }
    void Enter(SceneObject& structure) {
        const auto index = static_cast<size_t>(structure.Index());
        counts_.drawsSomething[index] = structure.ElementCount() > 0 ? 1 : 0;
        counts_.copies[index] = 1.0;
        groups_.Enter(structure);
    }
    void Place(SceneObject& structure, SceneObject& target, const Placing& placing) {
        const auto placed = static_cast<size_t>(target.Index());
        if (!counts_.drawsSomething[placed]) return;
        const auto index = static_cast<size_t>(structure.Index());
        counts_.drawsSomething[index] = 1;
        counts_.copies[index] += static_cast<double>(placing.copies) * counts_.copies[placed];
        if (placing.single != nullptr) groups_.Take(target, *placing.single, placing.position);
    }
    void Done(SceneObject& structure) { groups_.Done(structure); }

    void Finish(HierarchyWalk& walk) {
        walk.counts = std::move(counts_);
        walk.unmagnified = unmagnified_;
        walk.groups = groups_.Finish();
    }

private:
    CopyCounts counts_;
    bool unmagnified_ = true;
    ReferenceGroups::Builder groups_;
};

// Depth-first from root over the structures not yet seen, appending each
// to postOrder once everything it references is done. A reference back to
// a structure on the current path is handed to onCycle with the path;
// when onCycle returns false the walk stops there.
template <typename Tally, typename OnCycle>
void DepthFirst(SceneObject& root, GDSObjects* objects, std::vector<char>& state,
                std::vector<SceneObject*>& postOrder, std::set<std::string>& missing,
                size_t& unusable, Tally& tally, OnCycle&& onCycle) {
    std::vector<Frame> path;
    auto enter = [&](SceneObject& structure, const Placing& placing) {
        state[static_cast<size_t>(structure.Index())] = kOnPath;
        tally.Enter(structure);
        path.push_back({&structure, SceneObject::ReferenceCursor(structure), placing});
    };
    enter(root, {1, nullptr, 0});
    SceneReference ref;
    while (!path.empty()) {
        Frame& frame = path.back();
        if (!frame.references.Next(objects, ref)) {
            SceneObject& done = *frame.structure;
            const Placing entered = frame.entered;
            state[static_cast<size_t>(done.Index())] = kDone;
            postOrder.push_back(&done);
            tally.Done(done);
            path.pop_back();
            if (!path.empty()) tally.Place(*path.back().structure, done, entered);
            continue;
        }
        if (ref.target == nullptr) missing.insert(ref.name != nullptr ? ref.name : "");
        if (ref.Unusable()) ++unusable;
        if (!ref.Places()) continue;
        tally.Meet(ref);
        const char seen = state[static_cast<size_t>(ref.target->Index())];
        if (seen == kUnseen) {
            enter(*ref.target, Placing::Of(ref));
        } else if (seen == kDone) {
            tally.Place(*frame.structure, *ref.target, Placing::Of(ref));
        } else if (!onCycle(path, *ref.target)) {
            return;
        }
    }
}

// KLayout keeps library and PCell bookkeeping in a structure named
// "$$$CONTEXT_INFO$$$" (sanitised by the reader); its references are not a
// drawing, so it is never the default top while anything else can be.
bool IsBookkeeping(SceneObject& structure) {
    return std::strcmp(structure.GetStreamName(), "$$$CONTEXT_INFO$$$") == 0;
}

}  // namespace

std::vector<SceneObject*> AllStructures(GDSObjects* objects) {
    std::vector<SceneObject*> all;
    for (ObjectList* node = objects != nullptr ? objects->GetObjectList() : nullptr;
         node != nullptr; node = node->Next) {
        if (node->Object != nullptr) all.push_back(static_cast<SceneObject*>(node->Object));
    }
    return all;
}

HierarchyWalk WalkFrom(SceneObject& root, GDSObjects* objects) {
    HierarchyWalk walk;
    std::vector<char> state(static_cast<size_t>(objects->GetCount()), kUnseen);
    std::set<std::string> missing;
    WalkTally tally(state.size());
    DepthFirst(root, objects, state, walk.postOrder, missing, walk.unusable, tally,
               [&](const std::vector<Frame>& path, SceneObject& target) {
                   bool inCycle = false;
                   for (const Frame& frame : path) {
                       inCycle = inCycle || frame.structure == &target;
                       if (inCycle) walk.cycle.push_back(frame.structure->GetStreamName());
                   }
                   walk.cycle.push_back(target.GetStreamName());
                   return false;
               });
    walk.missing.assign(missing.begin(), missing.end());
    tally.Finish(walk);
    return walk;
}

std::vector<int> ShallowestDepths(const HierarchyWalk& walk, GDSObjects* objects) {
    std::vector<int> depths(static_cast<size_t>(objects->GetCount()), kUnreached);
    if (walk.postOrder.empty()) return depths;
    depths[static_cast<size_t>(walk.postOrder.back()->Index())] = 0;
    // Reversed, the post-order puts every structure before those it
    // references, so each depth is final when it is handed on.
    for (auto structure = walk.postOrder.rbegin(); structure != walk.postOrder.rend();
         ++structure) {
        const int depth = depths[static_cast<size_t>((*structure)->Index())];
        if (depth == kUnreached) continue;
        (*structure)->ForEachReference(objects, [&](const SceneReference& ref) {
            if (!ref.Places()) return;
            int& target = depths[static_cast<size_t>(ref.target->Index())];
            target = std::min(target, depth + 1);
        });
    }
    return depths;
}

TopChoice ChooseTop(GDSObjects* objects) {
    const std::vector<SceneObject*> all = AllStructures(objects);
    std::vector<char> referenced(static_cast<size_t>(objects->GetCount()), 0);
    for (SceneObject* structure : all) {
        structure->ForEachTarget(objects, [&](SceneObject* target) {
            if (target != nullptr && target != structure) {
                referenced[static_cast<size_t>(target->Index())] = 1;
            }
        });
    }
    std::vector<SceneObject*> candidates;
    for (SceneObject* structure : all) {
        if (!referenced[static_cast<size_t>(structure->Index())] && !IsBookkeeping(*structure)) {
            candidates.push_back(structure);
        }
    }
    if (candidates.empty()) candidates = all;
    // One candidate needs no count of what each hierarchy holds.
    if (candidates.size() == 1) return {candidates.front(), 1};

    // Elements held by each hierarchy, over one walk of the whole table; a
    // reference that closes a cycle adds nothing.
    std::vector<char> state(referenced.size(), kUnseen);
    std::vector<SceneObject*> postOrder;
    std::set<std::string> missing;
    size_t unusable = 0;
    NoTally none;
    for (SceneObject* structure : all) {
        if (state[static_cast<size_t>(structure->Index())] == kUnseen) {
            DepthFirst(*structure, objects, state, postOrder, missing, unusable, none,
                       [](const std::vector<Frame>&, SceneObject&) { return true; });
        }
    }
    std::vector<double> elements(referenced.size(), -1.0);
    for (SceneObject* structure : postOrder) {
        double held = static_cast<double>(structure->ElementCount());
        structure->ForEachReference(objects, [&](const SceneReference& ref) {
            if (!ref.Places()) return;
            const double inner = elements[static_cast<size_t>(ref.target->Index())];
            if (inner > 0.0) held += static_cast<double>(ref.lattice.Copies()) * inner;
        });
        elements[static_cast<size_t>(structure->Index())] = held;
    }

    TopChoice choice;
    choice.candidates = candidates.size();
    for (SceneObject* structure : candidates) {
        if (choice.top == nullptr || elements[static_cast<size_t>(structure->Index())] >=
                                         elements[static_cast<size_t>(choice.top->Index())]) {
            choice.top = structure;
        }
    }
    return choice;
}
