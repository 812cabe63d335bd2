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
    // Read in place: a copy of each of a million references costs more
    // than the comparison.
    bool Takes(const SceneReference& ref) const {
        return target == ref.target->Index() && shape.PlacesAlike(ref.lattice.origin);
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
    // One pass over the references: the kind of every drawn single
    // reference, how many share it, the first placement of each, where
    // each kind's copies stand, and the offsets; a run of references
    // alike, as a flat layout's, is told by the one before. Kinds are
    // numbered by their first reference.
    auto grouped = std::make_unique<Grouped>();
    // Per drawn reference, in stream order: its offset, the record's own
    // floats, and its kind. While one kind is all there is, as in a flat
    // layout, the kinds go unwritten: its group takes the offsets as they
    // are.
    Offsets offsets;
    offsets.reserve(static_cast<size_t>(structure.SingleReferenceCount()));
    std::vector<int32_t> kindOf;
    std::unordered_map<Kind, int32_t, KindHash> kinds;
    std::vector<int> sharing;
    std::vector<ReferenceGroup> firsts;
    // The first references of each kind, all a group can leave shown.
    std::vector<std::pair<int32_t, SceneObject::SingleAt>> early;
    bool anyGroup = false;
    // The last reference of each kind, whose placement the kind's extent
    // takes.
    std::vector<const SRefRecord*> lastOfKind;
    Kind last{-1, {}};
    int32_t lastKind = -1;
    SceneObject::ReferenceCursor cursor(structure);
    SceneReference ref;
    while (cursor.Next(objects, ref) && !ref.isArray) {
        if (!Drawn(ref, counts)) continue;
        if (lastKind < 0 || !last.Takes(ref)) {
            const Kind kind = Kind::Of(ref);
            lastKind = kinds.emplace(kind, static_cast<int32_t>(kinds.size())).first->second;
            last = kind;
            if (static_cast<size_t>(lastKind) == sharing.size()) {
                sharing.push_back(0);
                firsts.push_back({{ref.lattice.origin, {}}, ref.position});
                grouped->alike.push_back({kind.target, ref.lattice.origin, {}});
                lastOfKind.push_back(nullptr);
            }
        }
        const Placement& origin = ref.lattice.origin;
        lastOfKind[static_cast<size_t>(lastKind)] = ref.single;
        grouped->alike[static_cast<size_t>(lastKind)].offsets.Include({origin.x, origin.y});
        if (lastKind > 0 && kindOf.empty()) kindOf.assign(offsets.size(), 0);
        if (!kindOf.empty()) kindOf.push_back(lastKind);
        offsets.push_back({static_cast<float>(origin.x), static_cast<float>(origin.y)});
        const int shared = ++sharing[static_cast<size_t>(lastKind)];
        if (shared < kGroupedReferences) early.push_back({lastKind, {ref.position, ref.single}});
        anyGroup = anyGroup || shared == kGroupedReferences;
    }
    if (!anyGroup) return nullptr;
    for (size_t kind = 0; kind < lastOfKind.size(); ++kind) {
        grouped->alike[kind].shape = FromSRef(*lastOfKind[kind]);
    }
    for (const auto& [kind, single] : early) {
        if (sharing[static_cast<size_t>(kind)] < kGroupedReferences ||
            firsts[static_cast<size_t>(kind)].first == single.position) {
            grouped->shown.push_back(single);
        }
    }
    // Each kind common enough is a group, in the order of the kinds.
    std::vector<int32_t> groupOfKind(sharing.size(), -1);
    for (size_t kind = 0; kind < sharing.size(); ++kind) {
        if (sharing[kind] < kGroupedReferences) continue;
        groupOfKind[kind] = static_cast<int32_t>(grouped->groups.size());
        ReferenceGroup& formed = grouped->groups.emplace_back(std::move(firsts[kind]));
        formed.copies.shape.x = 0.0;
        formed.copies.shape.y = 0.0;
    }
    // One kind alone keeps the offsets as they are; otherwise each drawn
    // reference joins its kind's group.
    if (kindOf.empty()) {
        grouped->groups[0].copies.offsets = std::move(offsets);
        return grouped;
    }
    for (size_t kind = 0; kind < sharing.size(); ++kind) {
        if (groupOfKind[kind] < 0) continue;
        grouped->groups[static_cast<size_t>(groupOfKind[kind])].copies.offsets.reserve(
            static_cast<size_t>(sharing[kind]));
    }
    for (size_t drawn = 0; drawn < offsets.size(); ++drawn) {
        const int32_t group = groupOfKind[static_cast<size_t>(kindOf[drawn])];
        if (group >= 0) {
            grouped->groups[static_cast<size_t>(group)].copies.offsets.push_back(offsets[drawn]);
        }
    }
    return grouped;
}
