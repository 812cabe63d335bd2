#include "layout/reference_groups.h"

#include <cstdint>
#include <unordered_map>
#include <utility>

namespace {

// What the references of a group share.
struct Kind {
    int target;
    Placement shape;  // its translation aside

    bool operator==(const Kind& other) const { return Takes(other.target, other.shape); }
    bool Takes(int placed, const Placement& origin) const {
        return target == placed && shape.PlacesAlike(origin);
    }
};

struct KindHash {
    size_t operator()(const Kind& kind) const {
        const Placement& shape = kind.shape;
        const size_t h = std::hash<int>()(kind.target) * 31 + std::hash<double>()(shape.angle);
        return (h * 31 + std::hash<double>()(shape.mag)) * 2 + (shape.reflected ? 1 : 0);
    }
};

}  // namespace

// The drawn single references of one structure so far: the kind of each,
// how many share it, the first placement of each, where each kind's copies
// stand, and the offsets; a run of references alike, as a flat layout's,
// is told by the one before. Kinds are numbered by their first reference.
class ReferenceGroups::Builder::Open {
public:
    explicit Open(int references) : references_(static_cast<size_t>(references)) {}

    void Take(int target, SRefRecord& record, int position) {
        const Placement origin = FromSRef(record);
        if (lastKind_ < 0) {
            run_ = &record;
            runStart_ = position;
        }
        const bool sameKind = lastKind_ >= 0 && last_.Takes(target, origin);
        // The run of references one after the other, all of the first kind,
        // ends here.
        if (run_ != nullptr && (position != runStart_ + static_cast<int>(drawn_) ||
                                (lastKind_ >= 0 && !sameKind))) {
            ListRun();
        }
        if (!sameKind) {
            const Kind kind{target, origin};
            lastKind_ = kinds_.emplace(kind, static_cast<int32_t>(kinds_.size())).first->second;
            last_ = kind;
            if (static_cast<size_t>(lastKind_) == sharing_.size()) {
                sharing_.push_back(0);
                firsts_.push_back({{origin, {}}, position});
                alike_.push_back({target, origin, {}});
                lastOfKind_.push_back(nullptr);
            }
        }
        const auto kind = static_cast<size_t>(lastKind_);
        lastOfKind_[kind] = &record;
        alike_[kind].offsets.Include({origin.x, origin.y});
        if (lastKind_ > 0 && kindOf_.empty()) kindOf_.assign(drawn_, 0);
        if (!kindOf_.empty()) kindOf_.push_back(lastKind_);
        if (run_ == nullptr) offsets_.push_back(&record);
        ++drawn_;
        const int shared = ++sharing_[kind];
        if (shared < kGroupedReferences) early_.push_back({lastKind_, {position, &record}});
        anyGroup_ = anyGroup_ || shared == kGroupedReferences;
    }

    // The groups, or null when no kind is common enough.
    std::unique_ptr<Grouped> Finish() {
        if (!anyGroup_) return nullptr;
        auto grouped = std::make_unique<Grouped>();
        grouped->alike = std::move(alike_);
        for (size_t kind = 0; kind < lastOfKind_.size(); ++kind) {
            grouped->alike[kind].shape = FromSRef(*lastOfKind_[kind]);
        }
        for (const auto& [kind, single] : early_) {
            if (sharing_[static_cast<size_t>(kind)] < kGroupedReferences ||
                firsts_[static_cast<size_t>(kind)].first == single.position) {
                grouped->shown.push_back(single);
            }
        }
        // Each kind common enough is a group, in the order of the kinds.
        std::vector<int32_t> groupOfKind(sharing_.size(), -1);
        for (size_t kind = 0; kind < sharing_.size(); ++kind) {
            if (sharing_[kind] < kGroupedReferences) continue;
            groupOfKind[kind] = static_cast<int32_t>(grouped->groups.size());
            ReferenceGroup& formed = grouped->groups.emplace_back(std::move(firsts_[kind]));
            formed.copies.shape.x = 0.0;
            formed.copies.shape.y = 0.0;
        }
        // One kind alone keeps the offsets as they are, or reads them from
        // the records when its references follow one another; otherwise
        // each drawn reference joins its kind's group.
        if (run_ != nullptr) {
            grouped->groups[0].copies.records = run_;
            grouped->groups[0].copies.count = drawn_;
            return grouped;
        }
        if (kindOf_.empty()) {
            grouped->groups[0].copies.offsets = std::move(offsets_);
            return grouped;
        }
        for (size_t kind = 0; kind < sharing_.size(); ++kind) {
            if (groupOfKind[kind] < 0) continue;
            grouped->groups[static_cast<size_t>(groupOfKind[kind])].copies.offsets.reserve(
                static_cast<size_t>(sharing_[kind]));
        }
        for (size_t drawn = 0; drawn < offsets_.size(); ++drawn) {
            const int32_t group = groupOfKind[static_cast<size_t>(kindOf_[drawn])];
            if (group >= 0) {
                grouped->groups[static_cast<size_t>(group)].copies.offsets.push_back(
                    offsets_[drawn]);
            }
        }
        return grouped;
    }

private:
    // The offsets of the run so far, which its records hold.
    void ListRun() {
        offsets_.reserve(references_);
        const SRefRecord* record = run_;
        for (size_t i = 0; i < drawn_; ++i, record = record->Next) {
            offsets_.push_back(record);
        }
        run_ = nullptr;
    }

    size_t references_;
    // While the references drawn so far are all of one kind and follow one
    // another from run_ on, as in a flat layout, neither their offsets nor
    // their kinds are written down: the records hold them.
    const SRefRecord* run_ = nullptr;
    int runStart_ = 0;
    size_t drawn_ = 0;
    // Per drawn reference, in stream order: its record, which keeps its
    // exact offset, and its kind. While one kind is all there is, the kinds go
    // unwritten: its group takes the offsets as they are.
    Offsets offsets_;
    std::vector<int32_t> kindOf_;
    std::unordered_map<Kind, int32_t, KindHash> kinds_;
    std::vector<int> sharing_;
    std::vector<ReferenceGroup> firsts_;
    std::vector<PlacedAlike> alike_;
    // The first references of each kind, all a group can leave shown.
    std::vector<std::pair<int32_t, SceneObject::SingleAt>> early_;
    // The last reference of each kind, whose placement the kind's extent
    // takes.
    std::vector<const SRefRecord*> lastOfKind_;
    bool anyGroup_ = false;
    Kind last_{-1, {}};
    int32_t lastKind_ = -1;
};

ReferenceGroups::Builder::Builder(size_t structures)
    : groups_(std::make_shared<ReferenceGroups>()) {
    groups_->byStructure_.resize(structures);
}

ReferenceGroups::Builder::~Builder() = default;

void ReferenceGroups::Builder::Enter(const SceneObject& structure) {
    const int references = structure.SingleReferenceCount();
    // The copies of a set share their placement wherever it stands, which
    // references with absolute magnification or angle do not: a structure
    // that has any keeps a node per reference.
    const bool grouped = references >= kGroupedReferences && !structure.HasAbsoluteReferences();
    open_.push_back(grouped ? std::make_unique<Open>(references) : nullptr);
}

void ReferenceGroups::Builder::Take(const SceneObject& target, SRefRecord& record, int position) {
    if (open_.back()) open_.back()->Take(target.Index(), record, position);
}

void ReferenceGroups::Builder::Done(const SceneObject& structure) {
    if (open_.back()) {
        groups_->byStructure_[static_cast<size_t>(structure.Index())] = open_.back()->Finish();
    }
    open_.pop_back();
}

std::shared_ptr<const ReferenceGroups> ReferenceGroups::Builder::Finish() {
    open_.clear();
    return std::move(groups_);
}
