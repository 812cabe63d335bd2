#include "scene/scene_builder.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "scene/scene_names.h"

namespace {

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

SceneBuilder::StructureNodes SceneBuilder::NodesOf(bool hasMesh, double alone, double sets,
                                                   double setCopies, bool expandArrays) {
    // AddSingle for each copy alone; AddInstanced for each set, whose group
    // holds the mesh's copies (AddMeshCopies); the texts of both (AddTexts).
    StructureNodes nodes;
    nodes.named = alone + sets;
    nodes.texts = alone + sets;
    if (!hasMesh) return nodes;
    nodes.withMesh = alone;
    if (expandArrays) {
        nodes.expandedCopies = setCopies;
        nodes.named += setCopies;
        nodes.withMesh += setCopies;
    } else {
        nodes.instanced = setCopies;
        nodes.named += sets;
        nodes.withMesh += sets;
    }
    return nodes;
}

std::vector<const CopyLevel*> SceneBuilder::ChainOf(const InstanceSets& sets, int set) {
    std::vector<const CopyLevel*> chain;
    for (int at = set; at >= 0; at = sets[static_cast<size_t>(at)].base) {
        chain.push_back(&sets[static_cast<size_t>(at)].level);
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

Placement SceneBuilder::FirstCopy(const InstanceSets& sets, int set) {
    return FirstOf(ChainOf(sets, set));
}

Placement SceneBuilder::FirstOf(const std::vector<const CopyLevel*>& chain) {
    Placement first;
    for (const CopyLevel* level : chain) first = Compose(first, level->First());
    return first;
}

SceneBuilder::SceneBuilder(gltf::Document& document, GDSObjects* objects, const CopyCounts& counts,
                           std::shared_ptr<const ReferenceGroups> groups, const char* font,
                           const HierarchyOptions& options)
    : document_(document),
      objects_(objects),
      counts_(counts),
      groups_(std::move(groups)),
      font_(font),
      options_(options),
      sets_(std::make_shared<InstanceSets>()),
      pieceLists_(std::make_shared<std::deque<ListedCopies>>()) {}

int SceneBuilder::AddHierarchy(SceneObject& top) {
    // Depth first, one frame per level, each frame's references taken one
    // at a time: nodes come in stream order and memory grows with the
    // depth only.
    struct Frame {
        SceneObject* structure;
        int node;
        int set;    // -1 for a single placement
        int depth;  // references between the top and this structure
        SceneObject::ReferenceCursor references;
        // How the nearest single node is turned, mirrored and magnified in
        // the scene (its translation aside).
        Placement single;
    };
    const int root = AddSingle(top, -1, Placement{}, 1.0);
    std::vector<Frame> path{{&top, root, -1, 0, groups_->Cursor(top), Placement{}}};
    SceneReference ref;
    while (!path.empty()) {
        Frame& frame = path.back();
        if (!frame.references.Next(objects_, ref)) {
            path.pop_back();
            continue;
        }
        if (!counts_.Draws(ref)) continue;
        // A group of single references is drawn where its first one
        // stands, and the others with it.
        CopyLevel level = groups_->LevelOf(*frame.structure, ref);
        // Structures with such references are never grouped: the level is
        // the reference's own lattice.
        if (ref.absoluteBits != 0 && !level.IsList()) {
            const Placement within = frame.set < 0 ? frame.single
                                                   : Compose(frame.single, FirstCopy(*sets_, frame.set));
            level.lattice.origin = RelativeTo(within, level.lattice.origin, ref.absoluteBits);
        }
        const int parentNode = frame.node;
        const int parentSet = frame.set;
        const int depth = frame.depth + 1;
        if (options_.depth >= 0 && depth > options_.depth) {
            AddStandIn(*ref.target, parentNode, parentSet, level, frame.single);
        } else if (PlacedAlone(parentSet >= 0, level.Copies())) {
            const Placement placement = level.First();
            Placement single = Compose(frame.single, placement);
            single.x = single.y = 0.0;
            const int node = AddSingle(*ref.target, parentNode, placement, std::fabs(single.mag));
            // A structure that references nothing, as most of a flat
            // layout's, needs no frame of its own.
            const SceneObject::ReferenceCursor references = groups_->Cursor(*ref.target);
            if (!references.AtEnd()) path.push_back({ref.target, node, -1, depth, references, single});
        } else {
            const Placement single = frame.single;
            const int set = NewSet(parentSet, level);
            const int node = AddInstanced(*ref.target, parentNode, set, single);
            path.push_back({ref.target, node, set, depth, groups_->Cursor(*ref.target), single});
        }
    }
    return root;
}

int SceneBuilder::AddSingle(SceneObject& structure, int parentNode, const Placement& placement,
                            double mag) {
    gltf::Node node;
    node.name = structure.SceneName();
    node.hasTransform = true;
    node.transform = ToNodeTransform(placement);
    const int mesh = structure.Mesh(mag);
    const Placement origin = MeshOrigin(mesh);
    const bool moved = origin.x != 0.0 || origin.y != 0.0 || PartsOf(mesh) > 1;
    if (!moved) node.mesh = mesh;
    const int self = document_.AddNode(node, parentNode);
    // The mesh's offset must not reach the structure's references: a child
    // of the node carries it, one per part of the mesh.
    for (int part = mesh; moved && part < mesh + PartsOf(mesh); ++part) {
        if (meshOfParent_ < 0) meshOfParent_ = document_.AddExtras({{"meshOfParent", true}});
        gltf::Node holder;
        holder.name = structure.SceneName();
        holder.hasTransform = true;
        holder.transform = ToNodeTransform(MeshOrigin(part));
        holder.mesh = part;
        holder.extras = meshOfParent_;
        document_.AddNode(holder, self);
    }
    AddTexts(structure, self, Placement{});
    return self;
}

int SceneBuilder::PartsOf(int mesh) const {
    return mesh < 0 ? 0 : 1 + document_.meshes[static_cast<size_t>(mesh)].partsAfter;
}

Placement SceneBuilder::MeshOrigin(int mesh) const {
    Placement origin;
    if (mesh < 0) return origin;
    const std::array<double, 2>& at = document_.meshes[static_cast<size_t>(mesh)].origin;
    origin.x = at[0];
    origin.y = at[1];
    return origin;
}

int SceneBuilder::AddInstanced(SceneObject& structure, int parentNode, int set,
                               const Placement& single) {
    gltf::Node group;
    group.name = structure.SceneName();
    group.extras = GroupExtras(set);
    const int self = document_.AddNode(group, parentNode);
    const int mesh = structure.Mesh(std::fabs(single.mag * FirstCopy(*sets_, set).mag));
    for (int part = mesh; part < mesh + PartsOf(mesh); ++part) {
        AddMeshCopies(part, structure.SceneName(), -1, set, self, single);
    }
    // Text nodes cannot be instanced: they stand once, on the first copy.
    AddTexts(structure, self, FirstCopy(*sets_, set));
    return self;
}

void SceneBuilder::AddStandIn(SceneObject& structure, int parentNode, int parentSet,
                              const CopyLevel& level, const Placement& single) {
    auto found = standIns_.find(structure.Index());
    if (found == standIns_.end()) {
        const std::string name = std::string(structure.SceneName()) + " (cut)";
        const int extras =
            document_.AddExtras({{"standInFor", structure.SceneName()}, {"depth", options_.depth}});
        found = standIns_
                    .emplace(structure.Index(), StandIn{standInMesh_ ? standInMesh_(structure) : -1,
                                                        document_.KeepName(name), extras})
                    .first;
        cutNames_.push_back(structure.SceneName());
    }
    const StandIn& standIn = found->second;
    if (standIn.mesh < 0) return;
    if (PlacedAlone(parentSet >= 0, level.Copies())) {
        gltf::Node node;
        node.name = standIn.name;
        node.hasTransform = true;
        node.transform = ToNodeTransform(level.First());
        node.mesh = standIn.mesh;
        node.extras = standIn.extras;
        document_.AddNode(node, parentNode);
        return;
    }
    const int set = NewSet(parentSet, level);
    gltf::Node group;
    group.name = standIn.name;
    group.extras = GroupExtras(set);
    AddMeshCopies(standIn.mesh, standIn.name, standIn.extras, set,
                  document_.AddNode(group, parentNode), single);
}

void SceneBuilder::AddMeshCopies(int mesh, const char* name, int extras, int set, int parentNode,
                                 const Placement& single) {
    if (options_.expandArrays) {
        AddCopies(mesh, name, extras, set, parentNode);
        return;
    }
    gltf::Node instanced;
    instanced.name = name;
    instanced.mesh = mesh;
    instanced.extras = extras;
    const std::vector<CopyPiece> pieces = PiecesOf(set, mesh, single);
    if (pieces.empty()) {
        Instance(set, instanced);
        document_.AddNode(instanced, parentNode);
        return;
    }
    const std::vector<const CopyLevel*> chain = ChainOf(*sets_, set);
    for (const CopyPiece& piece : pieces) {
        gltf::Node copies = instanced;
        copies.extras = PieceExtras(piece, chain, extras);
        Instance(piece, copies);
        document_.AddNode(copies, parentNode);
    }
}

std::vector<CopyPiece> SceneBuilder::PiecesOf(int set, int mesh, const Placement& single) {
    const Placement first = FirstCopy(*sets_, set);
    // A set collapsed to nothing (magnification zero) has nothing to miss.
    const Placement world = Compose(single, first);
    const Linear turn = Linear::Of(Placement{0.0, 0.0, world.angle, 1.0, false});
    // A turn mixes the two axes' misses: at most |cos| + |sin| of the larger.
    const double spread = std::fabs(world.mag) * (std::fabs(turn.xx) + std::fabs(turn.yx));
    if (!(database_grid::unit > 0.0) || first.mag == 0.0 || !(spread > 0.0)) return {};
    // What a corner may miss by in the node's own units: the mesh's floats
    // take their share, the instance translations the rest. A mesh that
    // takes it all cannot be helped by pieces.
    const double allowed = kMostGridMiss * database_grid::unit / spread;
    const double translationMiss =
        allowed - document_.meshes[static_cast<size_t>(mesh)].largestMiss;
    if (!(translationMiss > 0.0)) return {};
    const std::vector<const CopyLevel*> chain = ChainOf(*sets_, set);
    const Linear frame = Linear::InverseOf(first);
    const std::array<double, 2> reach = TranslationReach(chain, frame);
    if (FloatRounding(std::max(reach[0], reach[1])) <= translationMiss) return {};
    return SplitCopies(chain, frame, ReachWithin(translationMiss), *pieceLists_);
}

int SceneBuilder::PieceExtras(const CopyPiece& piece, const std::vector<const CopyLevel*>& chain,
                              int extras) {
    // The levels of several copies, outermost first, as the groups above
    // the node name them: where the piece's block starts in each and its
    // size, so that a viewer can tell which copy an instance is.
    nlohmann::json blocks = nlohmann::json::array();
    for (size_t level = 0; level < chain.size(); ++level) {
        if (chain[level]->Copies() <= 1) continue;
        const CopyBlock& block = piece.blocks[level];
        blocks.push_back({block.column, block.row, block.columns, block.rows});
    }
    nlohmann::json all = extras >= 0 ? document_.extras[static_cast<size_t>(extras)]
                                     : nlohmann::json::object();
    all["copyBlocks"] = std::move(blocks);
    return document_.AddExtras(std::move(all));
}

void SceneBuilder::AddTexts(SceneObject& structure, int parentNode, const Placement& placement) {
    for (GDSText* text : structure.ShownTexts()) {
        Placement local;
        local.x = OnGrid(text->GetX());
        local.y = OnGrid(text->GetY());
        local.angle = GdsAngle(text->GetRY());
        local.mag = text->GetMag();
        local.reflected = text->GetFlipped();
        const Placement placed = Compose(placement, local);
        if (!placed.FitsFloat() || !std::isfinite(text->GetZ())) continue;
        gltf::Node node;
        node.name = TextName(*text);
        node.hasTransform = true;
        node.transform = ToNodeTransform(placed);
        node.transform.translation[1] = text->GetZ();
        node.extras = TextExtras(*text);
        document_.AddNode(node, parentNode);
    }
}

int SceneBuilder::NewSet(int parent, const CopyLevel& level) {
    const uint64_t copies = level.Copies();
    if (parent < 0) {
        sets_->push_back({-1, level, copies});
    } else {
        const InstanceSet outer = (*sets_)[static_cast<size_t>(parent)];
        if (outer.level.Copies() == 1) {
            sets_->push_back(
                {outer.base, level.PlacedIn(outer.level.First()), outer.count * copies});
        } else {
            sets_->push_back({parent, level, outer.count * copies});
        }
    }
    return static_cast<int>(sets_->size() - 1);
}

void SceneBuilder::Instance(int set, gltf::Node& node) {
    InstanceCopies(FirstCopy(*sets_, set), (*sets_)[static_cast<size_t>(set)].count,
                   [sets = std::shared_ptr<const InstanceSets>(sets_), set] {
                       return ChainOf(*sets, set);
                   },
                   node);
}

namespace {

std::vector<const CopyLevel*> PointersTo(const std::vector<CopyLevel>& levels) {
    std::vector<const CopyLevel*> chain;
    for (const CopyLevel& level : levels) chain.push_back(&level);
    return chain;
}

}  // namespace

void SceneBuilder::Instance(const CopyPiece& piece, gltf::Node& node) {
    auto levels = std::make_shared<const std::vector<CopyLevel>>(piece.levels);
    const std::vector<const CopyLevel*> chain = PointersTo(*levels);
    InstanceCopies(FirstOf(chain), ChainCopies(chain, Linear{}).Count(),
                   [levels, lists = pieceLists_] { return PointersTo(*levels); }, node);
}

template <typename Chain>
void SceneBuilder::InstanceCopies(const Placement& first, uint64_t count, Chain chain,
                                  gltf::Node& node) {
    // The node places the set's first copy F, so that a viewer without the
    // instancing extension draws that copy in place; instance i is then
    // F^-1 C_i. Every copy of a set has gone through the same rotations,
    // reflections and magnifications: C_i = T(t_i) L with one L for all, so
    // F^-1 C_i = L^-1 T(t_i - t_0) L = T(L^-1 (t_i - t_0)), a translation.
    // A magnification of zero has no inverse: the node then carries T(t_0)
    // alone and every instance keeps L.
    const bool factored = first.mag != 0.0;
    const Linear frame = factored ? Linear::InverseOf(first) : Linear{};
    const NodeTransform shape = ToNodeTransform(first);
    // Layout (x, y) is glTF (x, -z); heights stay on the mesh. The groups
    // hold the offsets of the chain's lists.
    const uint64_t translationBytes = count * kTranslationBytesPerCopy;
    const int translations = document_.AddGeneratedView(
        translationBytes, [chain, groups = groups_, frame](gltf::ByteSink& sink) {
            gltf::NumberWriter writer(sink);
            const ChainCopies copies(chain(), frame);
            const std::array<double, 2> origin = copies.First();
            // Handed on a block at a time, which the writer checks and
            // copies at once: a million copies one float at a time cost
            // more than working them out.
            constexpr size_t kBlockFloats = 3 * 1024;
            std::array<float, kBlockFloats> block;
            size_t used = 0;
            copies.ForEach([&](double x, double y) {
                block[used] = static_cast<float>(x - origin[0]);
                block[used + 1] = 0.0f;
                block[used + 2] = static_cast<float>(origin[1] - y);
                used += 3;
                if (used == kBlockFloats) {
                    writer.Floats(block.data(), used);
                    used = 0;
                }
            });
            writer.Floats(block.data(), used);
        });
    gltf::Instancing instancing;
    instancing.translation = document_.AddAccessor({translations, gltf::kFloat, count, "VEC3"});
    node.hasTransform = true;
    if (factored) {
        // The mesh's offset is a translation too, which commutes with the
        // copies'.
        node.transform = ToNodeTransform(Compose(first, MeshOrigin(node.mesh)));
    } else {
        Placement at;
        at.x = first.x;
        at.y = first.y;
        node.transform = ToNodeTransform(at);
        // The same rotation and scale for every copy.
        auto repeated = [&](auto values, const char* type) {
            const int view = document_.AddGeneratedView(count * values.size() * sizeof(float),
                                                        [count, values](gltf::ByteSink& sink) {
                                                            gltf::NumberWriter writer(sink);
                                                            for (uint64_t i = 0; i < count; ++i)
                                                                writer.Floats(values);
                                                        });
            return document_.AddAccessor({view, gltf::kFloat, count, type});
        };
        instancing.rotation = repeated(shape.rotation, "VEC4");
        instancing.scale = repeated(shape.scale, "VEC3");
    }
    node.instancing = document_.AddInstancing(instancing);
}

void SceneBuilder::AddCopies(int mesh, const char* name, int extras, int set, int parentNode) {
    // Each copy is the first one moved: the same rotation, reflection and
    // magnification, another translation.
    Placement copy = FirstCopy(*sets_, set);
    const Placement origin = MeshOrigin(mesh);
    ChainCopies(ChainOf(*sets_, set), Linear{}).ForEach([&](double x, double y) {
        copy.x = x;
        copy.y = y;
        gltf::Node node;
        node.name = name;
        node.hasTransform = true;
        node.transform = ToNodeTransform(Compose(copy, origin));
        node.mesh = mesh;
        node.extras = extras;
        document_.AddNode(node, parentNode);
    });
}

int SceneBuilder::GroupExtras(int set) {
    const InstanceSet& instances = (*sets_)[static_cast<size_t>(set)];
    const CopyLevel& level = instances.level;
    const bool isArray = !level.IsList() && level.Copies() > 1;
    const int columns = isArray ? level.lattice.columns : 0;
    const int rows = isArray ? level.lattice.rows : 0;
    const uint64_t references = level.IsList() ? level.Copies() : 0;
    const auto key = std::make_tuple(columns, rows, references, instances.count);
    auto found = groupExtras_.find(key);
    if (found != groupExtras_.end()) return found->second;
    nlohmann::json extras = {{"copies", instances.count}};
    if (isArray) {
        extras["columns"] = columns;
        extras["rows"] = rows;
    }
    if (level.IsList()) extras["references"] = references;
    const int index = document_.AddExtras(std::move(extras));
    groupExtras_.emplace(key, index);
    return index;
}

const char* SceneBuilder::TextName(GDSText& text) {
    const char* string = text.GetString();
    if (IsUtf8(string)) return string;
    auto found = textNames_.find(&text);
    if (found == textNames_.end()) {
        found = textNames_.emplace(&text, document_.KeepName(Utf8Text(string))).first;
    }
    return found->second;
}

int SceneBuilder::TextExtras(GDSText& text) {
    auto found = textExtras_.find(&text);
    if (found != textExtras_.end()) return found->second;
    nlohmann::json extras = {
        {"text", Utf8Text(text.GetString())},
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
