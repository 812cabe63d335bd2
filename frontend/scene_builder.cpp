/*
 * Turns a structure hierarchy into glTF nodes, depth first from the top. A structure placed singly
 * gets a node with its own transform; from the first array down, each placing becomes a set of
 * copies instead, drawn by one instanced node. A set holds its lattice and the index of the set
 * around it, so a chain of sets describes every copy without listing them. The instances' floats
 * come from callbacks handed to the document, which walk that chain. Meshes must be made
 * beforehand, since nodes take the mesh index a structure already has.
 */
#include "scene_builder.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Collects little-endian floats and hands them on in large pieces.
class FloatWriter {
public:
    explicit FloatWriter(gltf::ByteSink& sink) : sink_(sink) {}
    // Whatever is left below kChunk reaches the sink only here, so a writer must end before its
    // sink does.
    ~FloatWriter() { Flush(); }
    FloatWriter(const FloatWriter&) = delete;
    FloatWriter& operator=(const FloatWriter&) = delete;

    template <size_t N>
    void Add(const std::array<float, N>& values) {
        gltf::AppendFloats(bytes_, values.data(), N);
        // Tested after appending, so a piece may run slightly over 65536 bytes: with three floats
        // a copy, the flush comes at copy 5462, with 65544 bytes.
        if (bytes_.size() >= kChunk) Flush();
    }
    void Flush() {
        sink_.Write(bytes_.data(), bytes_.size());
        bytes_.clear();
    }

private:
    static constexpr size_t kChunk = 1 << 16;
    gltf::ByteSink& sink_;
    std::vector<uint8_t> bytes_;
};

// Columns run fastest: with 3 columns, k = 7 is column 1 of row 2. k must lie below Copies(), and
// the lattice must not be empty, or the division is by zero.
Placement CopyAt(const ArrayLattice& lattice, long long k) {
    return lattice.Copy(static_cast<int>(k % lattice.columns),
                        static_cast<int>(k / lattice.columns));
}

// Calls visit with every copy that a chain of lattices places, outermost
// lattice first, each copy composed through the chain. An odometer over
// the chain, so nesting depth costs no stack.
template <typename Visit>
void ForEachCopy(const std::vector<const ArrayLattice*>& chain, Visit&& visit) {
    const size_t depth = chain.size();
    for (const ArrayLattice* lattice : chain) {
        // One empty lattice leaves no copies at all. This has to be settled first, because the
        // loop below visits index 0 of each lattice before it compares with Copies().
        if (lattice->Copies() == 0) return;
    }
    std::vector<long long> index(depth, 0);
    // composed[n] is the placement through the outermost n lattices, composed[0] the identity.
    // When a digit advances, only the entries after it are composed again. Lattices of 2 and 3
    // copies are visited as (0,0), (0,1), (0,2), (1,0), (1,1), (1,2).
    std::vector<Placement> composed(depth + 1);
    size_t level = 0;
    for (;;) {
        for (; level < depth; ++level) {
            composed[level + 1] = Compose(composed[level], CopyAt(*chain[level], index[level]));
        }
        visit(composed[depth]);
        bool advanced = false;
        // The carry: the innermost digit steps first, and one that is used up returns to 0 and
        // passes the step outwards. When the outermost is used up too, every copy has been
        // visited.
        while (level > 0) {
            --level;
            if (++index[level] < chain[level]->Copies()) {
                advanced = true;
                break;
            }
            index[level] = 0;
        }
        if (!advanced) return;
    }
}

// The pure translation that, inside a node placed by shared (whose own
// translation is ignored), puts a copy where copy says; shared and copy
// differ only in translation.
Placement TranslationWithin(const Placement& shared, const Placement& copy) {
    Placement inverse;
    // Undoing a mirror followed by a turn by a takes the same mirror and turn again, so the angle
    // changes sign only without reflection. For a quarter turn and magnification 2, a copy at (0,
    // 10) gets the local translation (5, 0). shared.mag must not be zero.
    inverse.angle = shared.reflected ? shared.angle : -shared.angle;
    inverse.mag = 1.0 / shared.mag;
    inverse.reflected = shared.reflected;
    Placement translation;
    const std::array<double, 2> local = inverse.Apply(copy.x, copy.y);
    translation.x = local[0];
    translation.y = local[1];
    return translation;
}

const char* JustificationName(int code, const char* first, const char* second, const char* third) {
    switch (code) {
        case 0:
            return first;
        case 1:
            return second;
        case 2:
            return third;
        default:
            return "unknown";
    }
}

}  // namespace

// The base links lead outwards from the set, so the list is reversed to give the outermost lattice
// first, the order in which placements compose. The walk ends because NewSet links a set only to
// earlier ones or to -1.
std::vector<const ArrayLattice*> SceneBuilder::ChainOf(const InstanceSets& sets, int set) {
    std::vector<const ArrayLattice*> chain;
    for (int at = set; at >= 0; at = sets[static_cast<size_t>(at)].base) {
        chain.push_back(&sets[static_cast<size_t>(at)].lattice);
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// The copy ForEachCopy visits first, with every index at 0, found without walking the others.
Placement SceneBuilder::FirstCopy(const InstanceSets& sets, int set) {
    Placement first;
    for (const ArrayLattice* lattice : ChainOf(sets, set)) {
        first = Compose(first, lattice->Copy(0, 0));
    }
    return first;
}

SceneBuilder::SceneBuilder(gltf::Document& document, GDSObjects* objects, const CopyCounts& counts,
                           const char* font)
    : document_(document),
      objects_(objects),
      counts_(counts),
      font_(font),
      sets_(std::make_shared<InstanceSets>()) {}

// Returns the index of the top's node. The hierarchy must be free of cycles, or the path would
// grow without end. If the top places A once, A holds a 10 by 10 array of B and B places C once,
// then A gets a plain node, while B and C each get a set of 100 copies.
int SceneBuilder::AddHierarchy(SceneObject& top) {
    // Depth first, one frame per level, each frame's references taken one
    // at a time: nodes come in stream order and memory grows with the
    // depth only.
    struct Frame {
        int node;
        int set;  // -1 for a single placement
        SceneObject::ReferenceCursor references;
    };
    const int root = AddSingle(top, -1, Placement{});
    std::vector<Frame> path{{root, -1, SceneObject::ReferenceCursor(top)}};
    SceneReference ref;
    while (!path.empty()) {
        Frame& frame = path.back();
        if (!frame.references.Next(objects_, ref)) {
            path.pop_back();
            continue;
        }
        if (!ref.Places() || !counts_.drawsSomething[static_cast<size_t>(ref.target->Index())]) {
            continue;
        }
        // Taken out of the frame now, since the push_back below may move the path's storage and
        // leave the frame reference dangling.
        const int parentNode = frame.node;
        const int parentSet = frame.set;
        // Below a set even a single placement needs a set, because it repeats with each copy of
        // its parent.
        if (parentSet < 0 && ref.lattice.Copies() == 1) {
            const int node = AddSingle(*ref.target, parentNode, ref.lattice.Copy(0, 0));
            path.push_back({node, -1, SceneObject::ReferenceCursor(*ref.target)});
        } else {
            const int set = NewSet(parentSet, ref.lattice);
            const int node = AddInstanced(*ref.target, parentNode, set);
            path.push_back({node, set, SceneObject::ReferenceCursor(*ref.target)});
        }
    }
    return root;
}

int SceneBuilder::AddSingle(SceneObject& structure, int parentNode, const Placement& placement) {
    gltf::Node node;
    node.name = structure.GetName();
    node.hasTransform = true;
    node.transform = ToNodeTransform(placement);
    node.mesh = structure.Mesh();
    const int self = document_.AddNode(node, parentNode);
    AddTexts(structure, self, Placement{});
    return self;
}

// Makes a group node without a transform and, below it, the node that draws the mesh. Sets further
// down hang from the group: their copies are already composed through the whole chain, so a
// transform on the group would be applied to them twice.
int SceneBuilder::AddInstanced(SceneObject& structure, int parentNode, int set) {
    gltf::Node group;
    group.name = structure.GetName();
    group.extras = GroupExtras(set);
    const int self = document_.AddNode(group, parentNode);
    const int mesh = structure.Mesh();
    if (mesh >= 0) {
        gltf::Node instanced;
        instanced.name = structure.GetName();
        instanced.mesh = mesh;
        Instance(set, instanced);
        document_.AddNode(instanced, self);
    }
    // Text nodes cannot be instanced: they stand once, on the first copy.
    AddTexts(structure, self, FirstCopy(*sets_, set));
    return self;
}

void SceneBuilder::AddTexts(SceneObject& structure, int parentNode, const Placement& placement) {
    for (GDSText* text : structure.ShownTexts()) {
        Placement local;
        local.x = text->GetX();
        local.y = text->GetY();
        local.angle = GdsAngle(text->GetRY());
        local.mag = text->GetMag();
        local.reflected = text->GetFlipped();
        const Placement placed = Compose(placement, local);
        // A text whose placement overflows a float, or whose height is not finite, gets no node:
        // JSON has no number for such values.
        if (!placed.FitsFloat() || !std::isfinite(text->GetZ())) continue;
        gltf::Node node;
        node.name = text->GetString();
        node.hasTransform = true;
        node.transform = ToNodeTransform(placed);
        // The placement covers the layout plane only. Y is up in glTF, so the text's own height
        // goes there, untouched by the magnification of the structures around it.
        node.transform.translation[1] = text->GetZ();
        node.extras = TextExtras(*text);
        document_.AddNode(node, parentNode);
    }
}

// Keeps count equal to the product of the copies along the chain, which Instance relies on for the
// size of its views.
int SceneBuilder::NewSet(int parent, const ArrayLattice& lattice) {
    const auto copies = static_cast<uint64_t>(lattice.Copies());
    if (parent < 0) {
        sets_->push_back({-1, lattice, copies});
    } else {
        const InstanceSet outer = (*sets_)[static_cast<size_t>(parent)];
        // A parent of one copy adds only a placement, so it is folded into the new lattice and the
        // chain skips it. For a 10 by 10 array, a single placement in it and a 1 by 4 array in
        // that, the last set is based on the first and counts 400.
        if (outer.lattice.Copies() == 1) {
            sets_->push_back({outer.base, PlacedLattice(outer.lattice.Copy(0, 0), lattice),
                              outer.count * copies});
        } else {
            sets_->push_back({parent, lattice, outer.count * copies});
        }
    }
    return static_cast<int>(sets_->size() - 1);
}

void SceneBuilder::Instance(int set, gltf::Node& node) {
    const uint64_t count = (*sets_)[static_cast<size_t>(set)].count;
    // The callbacks share ownership of the sets and hold no pointer to the builder, so they do not
    // depend on its lifetime. Sets added later do no harm, as entries are reached by index and not
    // changed once added.
    std::shared_ptr<const InstanceSets> sets = sets_;
    // Every copy of a set has gone through the same rotations, reflections
    // and magnifications: copy i is T(t_i) * L with one L for all. So the
    // node carries L and the instances only translations, L^-1 t_i, since
    // L * T(L^-1 t) = T(t) * L. A magnification of zero has no inverse and
    // keeps L in every copy.
    const Placement first = FirstCopy(*sets_, set);
    const bool factored = first.mag != 0.0;
    auto attribute = [&](size_t components, const char* type, auto select) {
        const int view = document_.AddGeneratedView(
            count * components * sizeof(float),
            [sets, set, select, factored, first](gltf::ByteSink& sink) {
                FloatWriter writer(sink);
                // Must write exactly count elements, the length declared for the view. Each
                // attribute walks the copies afresh in the same order, so element i of each
                // belongs to the same copy.
                ForEachCopy(ChainOf(*sets, set), [&](const Placement& copy) {
                    writer.Add(
                        select(ToNodeTransform(factored ? TranslationWithin(first, copy) : copy)));
                });
            });
        return document_.AddAccessor({view, gltf::kFloat, count, type});
    };
    gltf::Instancing instancing;
    instancing.translation =
        attribute(3, "VEC3", [](const NodeTransform& t) { return t.translation; });
    if (factored) {
        Placement shared = first;
        shared.x = 0.0;
        shared.y = 0.0;
        node.hasTransform = true;
        node.transform = ToNodeTransform(shared);
    } else {
        instancing.rotation =
            attribute(4, "VEC4", [](const NodeTransform& t) { return t.rotation; });
        instancing.scale = attribute(3, "VEC3", [](const NodeTransform& t) { return t.scale; });
    }
    node.instancing = document_.AddInstancing(instancing);
}

int SceneBuilder::GroupExtras(int set) {
    const InstanceSet& instances = (*sets_)[static_cast<size_t>(set)];
    const bool isArray = instances.lattice.Copies() > 1;
    const int columns = isArray ? instances.lattice.columns : 0;
    const int rows = isArray ? instances.lattice.rows : 0;
    // Groups with equal figures share one extras entry. Columns and rows are those of the set's
    // own lattice, 0 for a single placement, while the count covers the whole chain.
    const auto key = std::make_tuple(columns, rows, instances.count);
    auto found = groupExtras_.find(key);
    if (found != groupExtras_.end()) return found->second;
    nlohmann::json extras = {{"copies", instances.count}};
    if (isArray) {
        extras["columns"] = columns;
        extras["rows"] = rows;
    }
    const int index = document_.AddExtras(std::move(extras));
    groupExtras_.emplace(key, index);
    return index;
}

// Cached by the text's address, so a structure placed many times adds its texts' extras once.
// Magnification, rotation and reflection are the text's own, without the placements around it,
// which the node's transform includes.
int SceneBuilder::TextExtras(GDSText& text) {
    auto found = textExtras_.find(&text);
    if (found != textExtras_.end()) return found->second;
    nlohmann::json extras = {
        {"text", text.GetString()},
        {"horizontalJustification", JustificationName(text.GetHJust(), "left", "centre", "right")},
        {"verticalJustification", JustificationName(text.GetVJust(), "top", "middle", "bottom")},
        {"magnification", gltf::ShortDecimal(text.GetMag())},
        {"rotation", gltf::ShortDecimal(static_cast<float>(GdsAngle(text.GetRY())))},
        {"reflected", text.GetFlipped()}};
    if (ProcessLayer* layer = text.GetLayer()) {
        extras["layer"] = layer->Name != nullptr ? layer->Name : "";
        extras["gdsLayer"] = layer->Layer;
    }
    if (font_ != nullptr) extras["font"] = font_;
    const int index = document_.AddExtras(std::move(extras));
    textExtras_.emplace(&text, index);
    return index;
}
