#ifndef MORVANE_FRONTEND_REFERENCE_GROUPS_H
#define MORVANE_FRONTEND_REFERENCE_GROUPS_H

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "layout/extent.h"
#include "layout/placement.h"
#include "layout/scene_object.h"

// How many single references of a structure to one structure, all turned,
// mirrored and magnified alike, are drawn as one instanced set. Below that
// a node per copy costs little, and viewers without the instancing
// extension (Blender, f3d) then still show every copy of small scenes.
constexpr int kGroupedReferences = 16;

// Single references of one structure drawn together, like an array: they
// place one structure with one rotation, reflection and magnification and
// differ in their translations, the copies' offsets in stream order.
struct ReferenceGroup {
    ListedCopies copies;
    int first;  // the first one's place among the structure's single references
};

// Copies of one structure (by Index) placed alike (Placement::PlacesAlike):
// how the last of them is placed, and the box of where they stand.
struct PlacedAlike {
    int target;
    Placement shape;
    PointBox offsets;
};

// Which single references of each structure of a walk are grouped. Only
// references that put something in the scene count (CopyCounts::Draws).
// Worked out once per structure, however many copies of it the scene
// holds, by the walk of the hierarchy (WalkFrom) as it goes; the builder
// and the cost estimate both ask here.
class ReferenceGroups {
public:
    // None: every copy a node of its own.
    ReferenceGroups() = default;

    // Works the groups out as a walk tells it each structure it enters,
    // every drawn single reference of the structure it is in, in stream
    // order, and when it is done with the structure.
    class Builder {
    public:
        explicit Builder(size_t structures);
        ~Builder();
        Builder(const Builder&) = delete;
        Builder& operator=(const Builder&) = delete;

        void Enter(const SceneObject& structure);
        // A drawn single reference of the structure entered last and not
        // yet done, to target.
        void Take(const SceneObject& target, SRefRecord& record, int position);
        void Done(const SceneObject& structure);
        std::shared_ptr<const ReferenceGroups> Finish();

    private:
        class Open;
        // Per structure on the walk's path: what its references so far
        // tell, or null for one of too few single references.
        std::vector<std::unique_ptr<Open>> open_;
        std::shared_ptr<ReferenceGroups> groups_;
    };

    // The group whose first is a reference of structure that Cursor gave,
    // or null for one drawn alone.
    const ReferenceGroup* Of(const SceneObject& structure, const SceneReference& ref) const {
        const Grouped* grouped = GroupedOf(structure);
        if (ref.isArray || grouped == nullptr) return nullptr;
        // The groups come in the order of their firsts.
        const std::vector<ReferenceGroup>& groups = grouped->groups;
        const auto found = std::lower_bound(
            groups.begin(), groups.end(), ref.position,
            [](const ReferenceGroup& group, int position) { return group.first < position; });
        return found != groups.end() && found->first == ref.position ? &*found : nullptr;
    }

    // The copies a reference of structure that Cursor gave adds at its own
    // level: its lattice, or for the first of a group, the group's offsets
    // (the group's others are drawn with it).
    CopyLevel LevelOf(const SceneObject& structure, const SceneReference& ref) const {
        const ReferenceGroup* group = Of(structure, ref);
        return group == nullptr ? CopyLevel::Of(ref.lattice) : CopyLevel::List(group->copies);
    }

    // A walk of the references of structure that the scene may draw at its
    // own level: a group's others, drawn with its first, and the single
    // references not drawn are left out, so a structure whose million
    // references form one group is walked as one reference.
    SceneObject::ReferenceCursor Cursor(SceneObject& structure) const {
        const Grouped* grouped = GroupedOf(structure);
        return grouped == nullptr ? SceneObject::ReferenceCursor(structure)
                                  : SceneObject::ReferenceCursor(structure, grouped->shown);
    }

    // The drawn single references of a grouped structure, gathered by the
    // structure they place and how, in the order of each kind's first
    // reference; null for a structure not grouped, whose references are
    // to be walked.
    const std::vector<PlacedAlike>* AlikeOf(const SceneObject& structure) const {
        const Grouped* grouped = GroupedOf(structure);
        return grouped == nullptr ? nullptr : &grouped->alike;
    }

private:
    struct Grouped {
        std::vector<ReferenceGroup> groups;
        // The drawn single references not in a group, and each group's
        // first, in stream order.
        std::vector<SceneObject::SingleAt> shown;
        std::vector<PlacedAlike> alike;  // by kind
    };
    // The structure's groups; null for one not grouped.
    const Grouped* GroupedOf(const SceneObject& structure) const {
        const auto index = static_cast<size_t>(structure.Index());
        return index < byStructure_.size() ? byStructure_[index].get() : nullptr;
    }

    std::vector<std::unique_ptr<Grouped>> byStructure_;
};

#endif
