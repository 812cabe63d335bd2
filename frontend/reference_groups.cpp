#include "reference_groups.h"

#include <unordered_map>
#include <utility>

namespace {

// What the references of a group share.
struct Kind {
    int target;
    Placement shape;  // its translation aside

    static Kind Of(const SceneReference& ref) { return {ref.target->Index(), ref.lattice.origin}; }
    bool operator==(const Kind& other) const {
        return target == other.target && shape.PlacesAlike(other.shape);
    }
};

struct KindHash {
    size_t operator()(const Kind& kind) const {
        const Placement& shape = kind.shape;
        const size_t h = std::hash<int>()(kind.target) * 31 + std::hash<double>()(shape.angle);
        return (h * 31 + std::hash<double>()(shape.mag)) * 2 + (shape.reflected ? 1 : 0);
    }
};

// Whether the scene draws what a reference places.
bool Drawn(const SceneReference& ref, const CopyCounts& counts) {
    return ref.Places() && counts.drawsSomething[static_cast<size_t>(ref.target->Index())];
}

}  // namespace

ReferenceGroups::ReferenceGroups(const HierarchyWalk& walk, GDSObjects* objects)
    : byStructure_(walk.counts.copies.size()) {
    for (SceneObject* structure : walk.postOrder) {
        if (structure->SingleReferenceCount() < kGroupedReferences) continue;
        byStructure_[static_cast<size_t>(structure->Index())] =
            Group(*structure, objects, walk.counts);
    }
}

std::unique_ptr<ReferenceGroups::Grouped> ReferenceGroups::Group(SceneObject& structure,
                                                                 GDSObjects* objects,
                                                                 const CopyCounts& counts) {
    // First the kind of every drawn single reference and how many share
    // it; a run of references alike, as a flat layout's, is told by the
    // one before.
    auto grouped = std::make_unique<Grouped>();
    std::vector<int32_t>& kindOf = grouped->groupOf;
    kindOf.assign(static_cast<size_t>(structure.SingleReferenceCount()), -1);
    std::unordered_map<Kind, int32_t, KindHash> kinds;
    std::vector<int> sharing;
    bool anyGroup = false;
    Kind last{-1, {}};
    int32_t lastKind = -1;
    SceneObject::ReferenceCursor cursor(structure);
    SceneReference ref;
    while (cursor.Next(objects, ref) && !ref.isArray) {
        if (!Drawn(ref, counts)) continue;
        const Kind kind = Kind::Of(ref);
        if (lastKind < 0 || !(kind == last)) {
            lastKind = kinds.emplace(kind, static_cast<int32_t>(kinds.size())).first->second;
            last = kind;
            if (static_cast<size_t>(lastKind) == sharing.size()) sharing.push_back(0);
        }
        kindOf[static_cast<size_t>(ref.position)] = lastKind;
        const int shared = ++sharing[static_cast<size_t>(lastKind)];
        anyGroup = anyGroup || shared == kGroupedReferences;
    }
    if (!anyGroup) return nullptr;
    // Then each reference of a kind common enough joins its kind's group,
    // the groups numbered by their first reference; the records alone tell
    // the offsets.
    std::vector<int32_t> groupOfKind(sharing.size(), -1);
    structure.ForEachSingleRecord([&](int position, const SRefRecord& record) {
        int32_t& group = kindOf[static_cast<size_t>(position)];
        if (group < 0) return;
        const auto kind = static_cast<size_t>(group);
        if (sharing[kind] < kGroupedReferences) {
            group = -1;
            return;
        }
        if (groupOfKind[kind] < 0) {
            groupOfKind[kind] = static_cast<int32_t>(grouped->groups.size());
            ReferenceGroup formed{{FromSRef(record), {}}, position};
            formed.copies.shape.x = 0.0;
            formed.copies.shape.y = 0.0;
            formed.copies.offsets.reserve(static_cast<size_t>(sharing[kind]));
            grouped->groups.push_back(std::move(formed));
        }
        group = groupOfKind[kind];
        grouped->groups[static_cast<size_t>(group)].copies.offsets.push_back({record.X, record.Y});
    });
    return grouped;
}
