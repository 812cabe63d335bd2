#include "mesh/mesh_builder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

#include "base/axes.h"
#include "base/float_grid.h"
#include "base/work_threads.h"
#include "mesh/geometry.h"
#include "mesh/layer_merge.h"

namespace {

float Unit(float value) { return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f; }

// The element's points on the grid, relative to origin.
template <typename Element>
void PointsOf(Element& element, const std::array<double, 2>& origin, geometry::Outline& outline) {
    const unsigned int points = element.GetPoints();
    outline.resize(points);
    for (unsigned int i = 0; i < points; ++i) {
        outline[i] = {OnGrid(element.GetXCoords(i)) - origin[0],
                      OnGrid(element.GetYCoords(i)) - origin[1]};
    }
}

// A mesh's float positions keep a hundredth of a database unit out to
// 2^18 units from their zero; a structure reaching further than half that
// from its own origin has its mesh made around the middle of its shapes.
constexpr double kNearOriginUnits = 131072.0;

// 16-bit indices, which halve their bytes, for a primitive of fewer
// vertices than their largest value, which glTF keeps apart for restarting
// strips.
constexpr uint64_t kMostShortIndexedVertices = 65535;

bool ShortIndices(uint64_t vertices) { return vertices <= kMostShortIndexedVertices; }

// A layer's prisms go to one primitive while 16-bit indices number its
// vertices, and to a new one from the prism that would pass them; a prism
// beyond them alone keeps a primitive of 32-bit indices to itself.
bool StartsPrimitive(uint64_t vertices, uint64_t adding) {
    return vertices > 0 && !ShortIndices(vertices + adding);
}

// The bytes of a primitive's indices, in whole words so the next view's
// floats stay aligned.
uint64_t IndexBytes(uint64_t vertices, uint64_t indices) {
    return ShortIndices(vertices) ? (indices + 1) / 2 * 4 : indices * 4;
}

// Values beyond those it holds, on room reserved by doubling. The array
// keeps its size from layer to layer, so memory once zero-filled is reused
// rather than filled again, and only what a layer needs is ever filled.
template <typename Value>
void GrowTo(size_t size, std::vector<Value>& values) {
    if (values.size() >= size) return;
    if (values.capacity() < size) values.reserve(std::max(size, 2 * values.capacity()));
    values.resize(size);
}

}  // namespace

void VertexBox::Add(const VertexBox& other) {
    for (size_t axis = 0; axis < 3; ++axis) {
        min[axis] = std::min(min[axis], other.min[axis]);
        max[axis] = std::max(max[axis], other.max[axis]);
    }
}

void MeshBuilder::LayerArrays::Add(const geometry::PrismPlan& plan) {
    const size_t floats = 3 * (vertices + size_t{plan.Vertices()});
    GrowTo(floats, positions);
    const size_t total = indexCount + plan.Indices();
    GrowTo(total, indices);
    geometry::MeshCursor cursor{positions.data() + 3 * vertices, indices.data() + indexCount,
                                static_cast<uint32_t>(vertices)};
    plan.WriteAt(cursor);
    vertices += plan.Vertices();
    indexCount = total;
}

void MeshBuilder::LayerArrays::WriteTo(gltf::NumberWriter& out) {
    out.Floats(positions.data(), 3 * vertices);
    if (!ShortIndices(vertices)) {
        out.Unsigneds(indices.data(), indexCount);
        return;
    }
    // Little-endian pairs, packed where the indices lie: each pair is read
    // before its place is written.
    const size_t pairs = (indexCount + 1) / 2;
    for (size_t k = 0; k < pairs; ++k) {
        const uint32_t second = 2 * k + 1 < indexCount ? indices[2 * k + 1] : 0;
        indices[k] = indices[2 * k] | (second << 16);
    }
    out.Unsigneds(indices.data(), pairs);
}

namespace {

// A primitive (a layer's prisms, or a run of them) as the document keeps it
// until the buffer is written.
struct PrimitiveMesh {
    uint64_t vertices;
    uint64_t indices;
    VertexBox bounds;
    int material;
};

void AddViews(const PrimitiveMesh& primitive, std::vector<gltf::BufferView>& views) {
    views.push_back({0, primitive.vertices * 3 * sizeof(float), gltf::kArrayBuffer});
    views.push_back(
        {0, IndexBytes(primitive.vertices, primitive.indices), gltf::kElementArrayBuffer});
}

// A mesh of the primitives, whose views follow one another from view.
gltf::Mesh MeshOf(std::string name, const std::vector<PrimitiveMesh>& primitives, int view,
                  gltf::Document& document) {
    gltf::Mesh mesh;
    mesh.name = std::move(name);
    for (const PrimitiveMesh& primitive : primitives) {
        // Bounds in glTF axes, where the largest layout y is the smallest z.
        gltf::Accessor position{view++, gltf::kFloat, primitive.vertices, "VEC3"};
        position.bounded = true;
        const VertexBox& box = primitive.bounds;
        position.min = ToGltfAxes(box.min[0], box.max[1], box.min[2]);
        position.max = ToGltfAxes(box.max[0], box.min[1], box.max[2]);
        const int positions = document.AddAccessor(position);
        const int indices = document.AddAccessor(
            {view++, ShortIndices(primitive.vertices) ? gltf::kUnsignedShort : gltf::kUnsignedInt,
             primitive.indices, "SCALAR"});
        mesh.primitives.push_back({positions, indices, primitive.material});
    }
    return mesh;
}

// A box as a closed prism.
void PlanBox(const Box3& box, geometry::PrismPlan& plan) {
    plan.Plan(
        {{{box.xMin, box.yMin}, {box.xMax, box.yMin}, {box.xMax, box.yMax}, {box.xMin, box.yMax}}},
        box.zMin, box.zMax);
}

// Layers keep their colour under any light, in every viewer: none is
// metallic (a metallic surface shows what it reflects, black where a
// viewer has no environment map and white in its highlights), metal layers
// are a little smoother than the rest, for a faint sheen, and every layer
// glows with a share of its own colour, so that faces no light reaches,
// and viewers whose light units leave the scene's lights dim (Blender's
// importer turns lux into watts), still show it. The scene's lights give
// the rest of the colour (camera.cpp).
constexpr float kMetalRoughness = 0.5f;
constexpr float kMatteRoughness = 0.9f;

std::array<float, 3> Glow(const std::array<float, 4>& colour) {
    using gltf::kGlowShare;
    return {kGlowShare * colour[0], kGlowShare * colour[1], kGlowShare * colour[2]};
}

}  // namespace

MeshBuilder::MeshBuilder(gltf::Document& document, GDSProcess* process, float units, bool merge)
    : document_(document), units_(units), merge_(merge) {
    int position = 0;
    for (ProcessLayer* layer = process != nullptr ? process->GetLayer() : nullptr; layer != nullptr;
         layer = layer->Next) {
        layerOrder_.emplace(layer, position++);
    }
}

std::map<MeshBuilder::SlabKey, std::vector<MeshBuilder::Element>> MeshBuilder::SlabsOf(
    SceneObject& structure) const {
    // By position in the process description, so primitives come in layer
    // order whatever order the elements came in; by heights too, which the
    // layer gives alike to all its elements.
    std::map<SlabKey, std::vector<Element>> bySlab;
    // The slabs last added to: elements mostly come on a few layers in
    // turn, and find theirs here without a search. The map's nodes stay
    // where they are as it grows.
    struct Recent {
        ProcessLayer* layer;
        double base;
        double top;
        std::vector<Element>* elements;
    };
    constexpr size_t kRecent = 8;
    std::array<Recent, kRecent> recent{};
    size_t recentCount = 0;
    size_t replaced = 0;
    auto slabOf = [&](ProcessLayer* layer, double base, double top) {
        for (size_t i = 0; i < recentCount; ++i) {
            const Recent& r = recent[i];
            if (r.layer == layer && r.base == base && r.top == top) return r.elements;
        }
        auto found = layerOrder_.find(layer);
        const int order = found != layerOrder_.end() ? found->second : -1;
        std::vector<Element>* elements = &bySlab[{order, layer, base, top}];
        if (recentCount < kRecent) {
            recent[recentCount++] = {layer, base, top, elements};
        } else {
            recent[replaced] = {layer, base, top, elements};
            replaced = (replaced + 1) % kRecent;
        }
        return elements;
    };
    auto add = [&](ProcessLayer* layer, double base, double thickness, Element element) {
        const double top = base + thickness;
        // No prism has a non-finite height, and the map's order needs numbers.
        if (layer == nullptr || !std::isfinite(base) || !std::isfinite(top)) return;
        slabOf(layer, base, top)->push_back(element);
    };
    for (GDSPolygon* polygon : structure.PolygonElements()) {
        add(polygon->GetLayer(), polygon->GetHeight(), polygon->GetThickness(), {polygon, nullptr});
    }
    for (const std::vector<GDSPath*>* paths :
         {&structure.PathElements(), &structure.NarrowPathElements()}) {
        for (GDSPath* path : *paths) {
            add(path->GetLayer(), path->GetHeight(), path->GetThickness(), {nullptr, path});
        }
    }
    return bySlab;
}

void MeshBuilder::ShapeOf(const Element& element, double magnification, geometry::Shape& shape,
                          Scratch& scratch) const {
    if (element.polygon != nullptr) {
        shape.resize(1);
        PointsOf(*element.polygon, scratch.origin, shape[0]);
        return;
    }
    GDSPath& path = *element.path;
    PointsOf(path, scratch.origin, scratch.centre);
    geometry::PathOutline(scratch.centre, HalfWidthOf(path, magnification), path.GetType(),
                          OnGrid(path.GetBgnExtn()), OnGrid(path.GetEndExtn()), shape,
                          scratch.pathScratch);
}

std::array<double, 2> MeshBuilder::OriginOf(const SceneObject& structure) const {
    constexpr double kNone = std::numeric_limits<double>::infinity();
    double low[2] = {kNone, kNone};
    double high[2] = {-kNone, -kNone};
    auto include = [&](auto& element) {
        for (unsigned int i = 0; i < element.GetPoints(); ++i) {
            const double at[2] = {OnGrid(element.GetXCoords(i)), OnGrid(element.GetYCoords(i))};
            for (int axis = 0; axis < 2; ++axis) {
                // Non-finite points draw nothing, and must not move the rest.
                if (!std::isfinite(at[axis])) continue;
                low[axis] = std::min(low[axis], at[axis]);
                high[axis] = std::max(high[axis], at[axis]);
            }
        }
    };
    for (GDSPolygon* polygon : structure.PolygonElements()) include(*polygon);
    for (GDSPath* path : structure.PathElements()) include(*path);
    for (GDSPath* path : structure.NarrowPathElements()) include(*path);
    const double unit = GridUnit();
    const double near = kNearOriginUnits * unit;
    std::array<double, 2> origin{0.0, 0.0};
    for (int axis = 0; axis < 2; ++axis) {
        // No point at all, or all of them near the origin.
        if (!(low[axis] < -near || high[axis] > near)) continue;
        origin[static_cast<size_t>(axis)] = std::round((low[axis] + high[axis]) / 2.0 / unit) * unit;
    }
    return origin;
}

double MeshBuilder::HalfWidthOf(GDSPath& path, double magnification) const {
    const int32_t gdsWidth = path.GetGdsWidth();
    const float stored = path.GetWidth();
    // The record's width, where the path has one, halved exactly: the half
    // width the reader stores is cut to whole units (and scaled only when
    // relative). An absolute (negative) width must come out as wide
    // whatever magnifies the structure.
    if (gdsWidth == 0 && stored >= 0.0f) return stored;
    const double half = gdsWidth != 0 ? std::fabs(gdsWidth / 2.0) : -static_cast<double>(stored);
    const double unit = GridUnit();
    if (gdsWidth > 0) return half * unit;
    return half * unit / magnification;
}

std::unique_ptr<MeshBuilder::Scratch> MeshBuilder::ScratchPool::Lend() {
    const std::lock_guard<std::mutex> lock(lock_);
    if (idle_.empty()) {
        // Room for every scratch to come back without the list growing.
        idle_.reserve(lent_ + 1);
        ++lent_;
        return std::make_unique<Scratch>();
    }
    std::unique_ptr<Scratch> scratch = std::move(idle_.back());
    idle_.pop_back();
    return scratch;
}

void MeshBuilder::ScratchPool::GiveBack(std::unique_ptr<Scratch> scratch) noexcept {
    const std::lock_guard<std::mutex> lock(lock_);
    idle_.push_back(std::move(scratch));
}

// A scratch of the pool's, for as long as it is in scope.
class MeshBuilder::Borrowed {
public:
    explicit Borrowed(ScratchPool& pool) : pool_(pool), scratch_(pool.Lend()) {}
    ~Borrowed() { pool_.GiveBack(std::move(scratch_)); }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;
    Scratch& operator*() { return *scratch_; }

private:
    ScratchPool& pool_;
    std::unique_ptr<Scratch> scratch_;
};

template <typename Region, typename SlabDone>
void MeshBuilder::ForEachRegion(SceneObject& structure, double magnification, bool merge,
                                geometry::MergeLog* unions, Scratch& scratch, Region&& region,
                                SlabDone&& slabDone) const {
    const std::map<SlabKey, std::vector<Element>> bySlab = SlabsOf(structure);
    scratch.origin = OriginOf(structure);
    // One layer at a time: its slabs are neighbours in the map.
    for (auto slab = bySlab.begin(); slab != bySlab.end(); ++slab) {
        ProcessLayer* layer = std::get<1>(slab->first);
        const double bottom = std::get<2>(slab->first);
        const double top = std::get<3>(slab->first);
        if (merge) {
            std::vector<geometry::Shape>& shapes = scratch.slabShapes;
            shapes.resize(slab->second.size());
            for (size_t i = 0; i < shapes.size(); ++i) {
                ShapeOf(slab->second[i], magnification, shapes[i], scratch);
            }
            geometry::VisitMergedRegions(shapes, GridUnit(), unions,
                                         [&](const geometry::Region& contours) {
                                             region(layer, contours, bottom, top);
                                         });
        } else {
            for (const Element& element : slab->second) {
                ShapeOf(element, magnification, scratch.shape, scratch);
                region(layer, scratch.shape, bottom, top);
            }
        }
        const auto next = std::next(slab);
        slabDone(layer, next == bySlab.end() || std::get<1>(next->first) != layer);
    }
}

template <typename Prism, typename LayerDone>
void MeshBuilder::ForEachPrism(SceneObject& structure, double magnification, bool merge, Logs* logs,
                               Scratch& scratch, Prism&& prism, LayerDone&& layerDone) const {
    bool drawn = false;
    ForEachRegion(
        structure, magnification, merge, logs != nullptr ? &logs->unions : nullptr, scratch,
        [&](ProcessLayer* layer, const std::vector<geometry::Outline>& contours, double bottom,
            double top) {
            scratch.plan.Plan(contours, bottom, top, logs != nullptr ? &logs->faces : nullptr);
            if (scratch.plan.Empty()) return;
            drawn = true;
            prism(layer, scratch.plan);
        },
        [&](ProcessLayer* layer, bool endsLayer) {
            if (drawn && endsLayer) {
                layerDone(layer);
                drawn = false;
            }
        });
}

namespace {

VertexBox BoundsOf(const geometry::PrismPlan& plan) {
    VertexBox bounds;
    plan.Bounds(bounds.min, bounds.max);
    return bounds;
}

}  // namespace

MeshBuilder::PrismSize MeshBuilder::SizeOf(const geometry::PrismPlan& plan) {
    return {plan.Vertices(), plan.Indices(), BoundsOf(plan), plan.LargestRounding()};
}

// Prisms of one structure waiting to be planned together, each on one of
// several threads; their sizes are handed on in order, and the
// tessellations kept in order too, as if they had been planned one by one.
class MeshBuilder::PrismBatch {
public:
    using Sized = std::function<void(ProcessLayer*, const PrismSize&)>;
    PrismBatch(const MeshBuilder& builder, unsigned threads, geometry::TessellationLog* faces,
               Sized sized)
        : builder_(builder), threads_(threads), faces_(faces), sized_(std::move(sized)) {}

    void Add(ProcessLayer* layer, const std::vector<geometry::Outline>& contours, double bottom,
             double top) {
        waiting_.push_back({layer, contours, bottom, top, {}, false});
        for (const geometry::Outline& contour : contours) points_ += contour.size();
        if (points_ >= kMostPointsWaiting) Plan();
    }
    // Plans everything waiting and hands on the sizes of those that draw.
    void Plan() {
        const size_t chunks = (waiting_.size() + kChunk - 1) / kChunk;
        // A chunk's tessellations, in the order of its prisms.
        std::vector<geometry::TessellationLog> kept(faces_ != nullptr ? chunks : 0);
        RunOnThreads(threads_, chunks, [&](size_t chunk) {
            Borrowed scratch(builder_.scratch_);
            geometry::TessellationLog* log = faces_ != nullptr ? &kept[chunk] : nullptr;
            const size_t end = std::min(waiting_.size(), (chunk + 1) * kChunk);
            for (size_t i = chunk * kChunk; i < end; ++i) {
                PlanOne(waiting_[i], (*scratch).plan, log);
            }
        });
        for (geometry::TessellationLog& log : kept) faces_->KeepAll(log);
        for (const Waiting& prism : waiting_) {
            if (prism.draws) sized_(prism.layer, prism.size);
        }
        waiting_.clear();
        points_ = 0;
    }

private:
    struct Waiting {
        ProcessLayer* layer;
        std::vector<geometry::Outline> contours;
        double bottom;
        double top;
        PrismSize size;
        bool draws;
    };
    // Enough prisms that handing a few to a thread costs next to nothing,
    // and few enough points that their copies take a few tens of
    // megabytes.
    static constexpr size_t kChunk = 16;
    static constexpr size_t kMostPointsWaiting = size_t{1} << 20;

    static void PlanOne(Waiting& prism, geometry::PrismPlan& plan,
                        geometry::TessellationLog* log) {
        plan.Plan(prism.contours, prism.bottom, prism.top, log);
        prism.draws = !plan.Empty();
        if (prism.draws) prism.size = SizeOf(plan);
        std::vector<geometry::Outline>().swap(prism.contours);
    }

    const MeshBuilder& builder_;
    const unsigned threads_;
    geometry::TessellationLog* faces_;
    Sized sized_;
    std::vector<Waiting> waiting_;
    size_t points_ = 0;
};

template <typename Prism, typename LayerDone>
void MeshBuilder::ForEachPrismSize(SceneObject& structure, double magnification, bool merge,
                                   Logs* logs, unsigned threads, Scratch& scratch, Prism&& prism,
                                   LayerDone&& layerDone) const {
    if (threads <= 1) {
        ForEachPrism(
            structure, magnification, merge, logs, scratch,
            [&](ProcessLayer* layer, const geometry::PrismPlan& plan) {
                prism(layer, SizeOf(plan));
            },
            layerDone);
        return;
    }
    bool drawn = false;
    PrismBatch batch(*this, threads, logs != nullptr ? &logs->faces : nullptr,
                     [&](ProcessLayer* layer, const PrismSize& size) {
                         drawn = true;
                         prism(layer, size);
                     });
    ForEachRegion(
        structure, magnification, merge, logs != nullptr ? &logs->unions : nullptr, scratch,
        [&](ProcessLayer* layer, const std::vector<geometry::Outline>& contours, double bottom,
            double top) { batch.Add(layer, contours, bottom, top); },
        [&](ProcessLayer* layer, bool endsLayer) {
            if (!endsLayer) return;
            batch.Plan();
            if (drawn) {
                layerDone(layer);
                drawn = false;
            }
        });
}

Extent& MeshBuilder::ExtentWithTexts(SceneObject& structure) {
    if (extents_.size() <= static_cast<size_t>(structure.Index())) {
        extents_.resize(static_cast<size_t>(structure.Index()) + 1);
    }
    Extent& extent = extents_[static_cast<size_t>(structure.Index())];
    for (GDSText* text : structure.ShownTexts()) {
        extent.Add({{text->GetX(), text->GetY()}}, text->GetZ(), text->GetZ());
    }
    return extent;
}

namespace {

// The box's corners, its mesh's origin added: what any placement of it
// covers.
void AddBox(const VertexBox& b, const std::array<double, 2>& origin, Extent& extent) {
    const double x0 = b.min[0] + origin[0];
    const double x1 = b.max[0] + origin[0];
    const double y0 = b.min[1] + origin[1];
    const double y1 = b.max[1] + origin[1];
    extent.Add({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, b.min[2], b.max[2]);
}

}  // namespace

MeshBuilder::Planned MeshBuilder::PlanMeasure(SceneObject& structure, unsigned threads,
                                              Scratch& scratch) const {
    Planned planned;
    planned.measureOnly = true;
    // A union covers the box of its parts, so the parts are not merged.
    ForEachPrismSize(
        structure, 1.0, false, nullptr, threads, scratch,
        [&](ProcessLayer*, const PrismSize& size) { planned.boxes.push_back(size.bounds); },
        [](ProcessLayer*) {});
    return planned;
}

MeshBuilder::Planned MeshBuilder::PlanMesh(SceneObject& structure, double magnification,
                                           unsigned threads, Scratch& scratch) const {
    Planned planned;
    planned.logs = std::make_shared<Logs>();
    Drawn drawn{0, 0, {}, nullptr, 0.0};
    auto endPrimitive = [&](ProcessLayer* layer) {
        drawn.layer = layer;
        planned.boxes.push_back(drawn.bounds);
        planned.primitives.push_back(drawn);
        drawn = {0, 0, {}, nullptr, 0.0};
    };
    ForEachPrismSize(
        structure, magnification, merge_, planned.logs.get(), threads, scratch,
        [&](ProcessLayer* layer, const PrismSize& size) {
            if (StartsPrimitive(drawn.vertices, size.vertices)) endPrimitive(layer);
            if (drawn.vertices == 0) {
                drawn.bounds = size.bounds;
            } else {
                drawn.bounds.Add(size.bounds);
            }
            drawn.vertices += size.vertices;
            drawn.indices += size.indices;
            drawn.miss = std::max(drawn.miss, size.miss);
        },
        endPrimitive);
    return planned;
}

void MeshBuilder::PlanAhead(const std::vector<Ahead>& structures, unsigned threads) {
    // A structure holding more than a thread's share of all the elements
    // has its prisms spread over the threads, one such structure after
    // another; the others are spread over the threads structure by
    // structure.
    size_t elements = 0;
    for (const Ahead& ahead : structures) elements += ElementsOf(*ahead.structure);
    std::vector<size_t> large;
    std::vector<size_t> small;
    for (size_t item = 0; item < structures.size(); ++item) {
        const SceneObject& structure = *structures[item].structure;
        (ElementsOf(structure) * threads > elements ? large : small).push_back(item);
        const auto index = static_cast<size_t>(structure.Index());
        if (ahead_.size() <= index) ahead_.resize(index + 1);
        ahead_[index] = std::make_unique<Planned>();
    }
    // Each result goes to a place of its own, made above; a failure stays
    // with its structure, to be told when the document would take it.
    auto plan = [&](const Ahead& ahead, unsigned prismThreads) {
        Planned& planned = *ahead_[static_cast<size_t>(ahead.structure->Index())];
        try {
            Borrowed scratch(scratch_);
            planned = ahead.measureOnly ? PlanMeasure(*ahead.structure, prismThreads, *scratch)
                                        : PlanMesh(*ahead.structure, 1.0, prismThreads, *scratch);
        } catch (...) {
            planned.measureOnly = ahead.measureOnly;
            planned.failure = std::current_exception();
        }
    };
    for (size_t item : large) plan(structures[item], threads);
    RunOnThreads(threads, small.size(), [&](size_t item) { plan(structures[small[item]], 1); });
    // The document's lists sized once for what the plans draw: grown mesh
    // by mesh, they would move every record already in them time and again.
    size_t meshes = 0;
    size_t primitives = 0;
    for (const std::unique_ptr<Planned>& planned : ahead_) {
        if (!planned || planned->primitives.empty()) continue;
        ++meshes;
        primitives += planned->primitives.size();
    }
    document_.ReserveMeshes(meshes, primitives);
}

MeshBuilder::Planned MeshBuilder::TakePlanned(SceneObject& structure, double magnification,
                                              bool measureOnly) {
    const auto index = static_cast<size_t>(structure.Index());
    if (magnification == 1.0 && index < ahead_.size() && ahead_[index] &&
        ahead_[index]->measureOnly == measureOnly) {
        const std::unique_ptr<Planned> planned = std::move(ahead_[index]);
        if (planned->failure) std::rethrow_exception(planned->failure);
        return std::move(*planned);
    }
    Borrowed scratch(scratch_);
    return measureOnly ? PlanMeasure(structure, 1, *scratch)
                       : PlanMesh(structure, magnification, 1, *scratch);
}

void MeshBuilder::Measure(SceneObject& structure) {
    const Planned planned = TakePlanned(structure, 1.0, true);
    Extent& extent = ExtentWithTexts(structure);
    const std::array<double, 2> origin = OriginOf(structure);
    for (const VertexBox& box : planned.boxes) AddBox(box, origin, extent);
    extent.Hull();
}

int MeshBuilder::MakeMesh(SceneObject& structure, double magnification) {
    return AddMesh(structure, magnification, TakePlanned(structure, magnification, false));
}

int MeshBuilder::AddMesh(SceneObject& structure, double magnification, Planned planned) {
    if (!KeepsToGrid(planned.primitives)) {
        // Tiles only where they keep every corner on the grid: a region
        // too wide for that gains little from them.
        std::vector<Tile> tiles = PlanTiles(structure, magnification);
        const bool everyTileKeeps = std::all_of(
            tiles.begin(), tiles.end(), [this](const Tile& tile) { return KeepsToGrid(tile.primitives); });
        if (everyTileKeeps) return AddTiles(structure, std::move(tiles));
    }
    Extent& extent = ExtentWithTexts(structure);
    // The primitives are measured here and made while the buffer is
    // written, so no copy of the scene's bytes is kept.
    std::vector<PrimitiveMesh> primitives;
    for (const Drawn& drawn : planned.primitives) {
        primitives.push_back(
            {drawn.vertices, drawn.indices, drawn.bounds, MaterialFor(drawn.layer)});
    }
    const std::array<double, 2> origin = OriginOf(structure);
    for (const VertexBox& box : planned.boxes) AddBox(box, origin, extent);
    extent.Hull();  // folds the points in now, so the kept extent is small
    if (primitives.empty()) return -1;

    std::vector<gltf::BufferView> views;
    for (const PrimitiveMesh& primitive : primitives) AddViews(primitive, views);
    std::shared_ptr<Logs> logs = std::move(planned.logs);
    logs->StartReplay();
    const int view = document_.AddGeneratedViews(
        views, [this, &structure, magnification, logs](gltf::ByteSink& sink) {
            gltf::NumberWriter out(sink);
            Borrowed scratch(scratch_);
            LayerArrays& arrays = (*scratch).layerArrays;
            arrays.Clear();  // what a failed write left
            auto endPrimitive = [&] {
                arrays.WriteTo(out);
                arrays.Clear();
            };
            ForEachPrism(
                structure, magnification, merge_, logs.get(), *scratch,
                [&](ProcessLayer*, const geometry::PrismPlan& plan) {
                    if (StartsPrimitive(arrays.vertices, plan.Vertices())) endPrimitive();
                    arrays.Add(plan);
                },
                [&](ProcessLayer*) { endPrimitive(); });
        });
    gltf::Mesh mesh = MeshOf(structure.SceneName(), primitives, view, document_);
    mesh.origin = origin;
    mesh.largestMiss = LargestMiss(planned.primitives);
    return document_.AddMesh(std::move(mesh));
}

double MeshBuilder::LargestMiss(const std::vector<Drawn>& primitives) {
    double miss = 0.0;
    for (const Drawn& drawn : primitives) miss = std::max(miss, drawn.miss);
    return miss;
}

bool MeshBuilder::KeepsToGrid(const std::vector<Drawn>& primitives) const {
    return LargestMiss(primitives) <= kMostGridMiss * GridUnit();
}

namespace {

// A box in the layout plane: x and y least, then greatest.
using PlaneBox = std::array<double, 4>;

PlaneBox BoxOf(const std::vector<geometry::Outline>& contours) {
    constexpr double kNone = std::numeric_limits<double>::infinity();
    PlaneBox box{kNone, kNone, -kNone, -kNone};
    for (const geometry::Outline& contour : contours) {
        for (const geometry::Point& point : contour) {
            if (!std::isfinite(point.x) || !std::isfinite(point.y)) continue;
            box = {std::min(box[0], point.x), std::min(box[1], point.y), std::max(box[2], point.x),
                   std::max(box[3], point.y)};
        }
    }
    return box;
}

}  // namespace

std::vector<MeshBuilder::Tile> MeshBuilder::PlanTiles(SceneObject& structure,
                                                      double magnification) const {
    Borrowed borrowed(scratch_);
    Scratch& scratch = *borrowed;
    std::vector<TileRegion> regions;
    ForEachRegion(
        structure, magnification, merge_, nullptr, scratch,
        [&](ProcessLayer* layer, const std::vector<geometry::Outline>& contours, double bottom,
            double top) { regions.push_back({layer, bottom, top, contours}); },
        [](ProcessLayer*, bool) {});
    // Tiles of a side that keeps a tile's regions within half the
    // allowance of its middle, the widest region counted: the other half
    // is for the floats of instanced copies.
    const double unit = GridUnit();
    const double reach = ReachWithin(kMostGridMiss * unit / 2.0);
    std::vector<PlaneBox> boxes;
    double widest = 0.0;
    double low[2] = {std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::infinity()};
    for (const TileRegion& region : regions) {
        const PlaneBox& box = boxes.emplace_back(BoxOf(region.contours));
        if (!(box[0] <= box[2])) continue;
        widest = std::max({widest, box[2] - box[0], box[3] - box[1]});
        low[0] = std::min(low[0], (box[0] + box[2]) / 2.0);
        low[1] = std::min(low[1], (box[1] + box[3]) / 2.0);
    }
    const double side = std::max(reach, 2.0 * reach - widest);
    // Tiles by the place of their first region, each region in the one
    // its middle lies in; a region with no finite point goes to the first.
    std::map<std::pair<double, double>, size_t> tileAt;
    std::vector<size_t> tileOf(regions.size(), 0);
    std::vector<PlaneBox> tileBoxes;
    for (size_t i = 0; i < regions.size(); ++i) {
        const PlaneBox& box = boxes[i];
        const bool finite = box[0] <= box[2];
        const std::pair<double, double> at =
            finite ? std::make_pair(std::floor(((box[0] + box[2]) / 2.0 - low[0]) / side),
                                    std::floor(((box[1] + box[3]) / 2.0 - low[1]) / side))
                   : std::make_pair(0.0, 0.0);
        const auto found = tileAt.emplace(at, tileBoxes.size());
        if (found.second) tileBoxes.push_back(box);
        const size_t tile = found.first->second;
        tileOf[i] = tile;
        if (!finite) continue;
        PlaneBox& around = tileBoxes[tile];
        around = {std::min(around[0], box[0]), std::min(around[1], box[1]),
                  std::max(around[2], box[2]), std::max(around[3], box[3])};
    }
    std::vector<Tile> tiles(tileBoxes.size());
    std::vector<std::array<double, 2>> shifts(tiles.size(), {0.0, 0.0});
    for (size_t tile = 0; tile < tiles.size(); ++tile) {
        const PlaneBox& box = tileBoxes[tile];
        if (box[0] <= box[2]) {
            // The middle of its regions, on the grid.
            shifts[tile] = {std::round((box[0] + box[2]) / 2.0 / unit) * unit,
                            std::round((box[1] + box[3]) / 2.0 / unit) * unit};
        }
        tiles[tile].origin = {scratch.origin[0] + shifts[tile][0],
                              scratch.origin[1] + shifts[tile][1]};
        tiles[tile].faces = std::make_shared<geometry::TessellationLog>();
    }
    for (size_t i = 0; i < regions.size(); ++i) {
        const std::array<double, 2>& shift = shifts[tileOf[i]];
        for (geometry::Outline& contour : regions[i].contours) {
            for (geometry::Point& point : contour) {
                point.x -= shift[0];
                point.y -= shift[1];
            }
        }
        tiles[tileOf[i]].regions.push_back(std::move(regions[i]));
    }
    for (Tile& tile : tiles) {
        Drawn drawn{0, 0, {}, nullptr, 0.0};
        ForEachTilePrism(
            tile, scratch,
            [&](ProcessLayer* layer, const geometry::PrismPlan& plan) {
                const PrismSize size = SizeOf(plan);
                if (drawn.vertices == 0) {
                    drawn.bounds = size.bounds;
                } else {
                    drawn.bounds.Add(size.bounds);
                }
                drawn.layer = layer;
                drawn.vertices += size.vertices;
                drawn.indices += size.indices;
                drawn.miss = std::max(drawn.miss, size.miss);
            },
            [&] {
                tile.primitives.push_back(drawn);
                drawn = {0, 0, {}, nullptr, 0.0};
            });
    }
    return tiles;
}

template <typename Prism, typename PrimitiveDone>
void MeshBuilder::ForEachTilePrism(const Tile& tile, Scratch& scratch, Prism&& prism,
                                   PrimitiveDone&& primitiveDone) {
    // As a structure's own mesh: a primitive per layer, or per run of
    // prisms that 16-bit indices number.
    ProcessLayer* layer = nullptr;
    uint64_t vertices = 0;
    for (const TileRegion& region : tile.regions) {
        if (region.layer != layer && vertices > 0) {
            primitiveDone();
            vertices = 0;
        }
        layer = region.layer;
        scratch.plan.Plan(region.contours, region.bottom, region.top, tile.faces.get());
        if (scratch.plan.Empty()) continue;
        if (StartsPrimitive(vertices, scratch.plan.Vertices())) {
            primitiveDone();
            vertices = 0;
        }
        prism(layer, scratch.plan);
        vertices += scratch.plan.Vertices();
    }
    if (vertices > 0) primitiveDone();
}

int MeshBuilder::AddTiles(SceneObject& structure, std::vector<Tile> tiles) {
    Extent& extent = ExtentWithTexts(structure);
    for (const Tile& tile : tiles) {
        for (const Drawn& drawn : tile.primitives) AddBox(drawn.bounds, tile.origin, extent);
    }
    extent.Hull();
    int first = -1;
    for (Tile& tile : tiles) {
        if (tile.primitives.empty()) continue;
        std::vector<PrimitiveMesh> primitives;
        std::vector<gltf::BufferView> views;
        for (const Drawn& drawn : tile.primitives) {
            primitives.push_back(
                {drawn.vertices, drawn.indices, drawn.bounds, MaterialFor(drawn.layer)});
            AddViews(primitives.back(), views);
        }
        auto kept = std::make_shared<const Tile>(std::move(tile));
        kept->faces->StartReplay();
        const int view = document_.AddGeneratedViews(views, [this, kept](gltf::ByteSink& sink) {
            gltf::NumberWriter out(sink);
            Borrowed scratch(scratch_);
            LayerArrays& arrays = (*scratch).layerArrays;
            arrays.Clear();  // what a failed write left
            ForEachTilePrism(
                *kept, *scratch,
                [&](ProcessLayer*, const geometry::PrismPlan& plan) { arrays.Add(plan); },
                [&] {
                    arrays.WriteTo(out);
                    arrays.Clear();
                });
        });
        gltf::Mesh mesh = MeshOf(structure.SceneName(), primitives, view, document_);
        mesh.origin = kept->origin;
        mesh.largestMiss = LargestMiss(kept->primitives);
        const int index = document_.AddMesh(std::move(mesh));
        if (first < 0) {
            first = index;
        } else {
            ++document_.meshes[static_cast<size_t>(first)].partsAfter;
        }
    }
    return first;
}

int MeshBuilder::StandInMesh(SceneObject& structure, const Box3& box) {
    geometry::PrismPlan plan;
    PlanBox(box, plan);
    if (plan.Empty()) return -1;
    if (standInMaterial_ < 0) {
        // Translucent and grey, so that the layers of the structures drawn
        // in full show through it and keep their colours.
        const std::array<float, 4> grey = {0.75f, 0.75f, 0.8f, 0.3f};
        standInMaterial_ = document_.AddMaterial(
            {"cut structure", grey, 0.0f, kMatteRoughness, true, nullptr, Glow(grey)});
    }
    const std::vector<PrimitiveMesh> primitives = {
        {plan.Vertices(), plan.Indices(), BoundsOf(plan), standInMaterial_}};
    std::vector<gltf::BufferView> views;
    AddViews(primitives[0], views);
    const int view = document_.AddGeneratedViews(views, [box](gltf::ByteSink& sink) {
        gltf::NumberWriter out(sink);
        geometry::PrismPlan boxPlan;
        PlanBox(box, boxPlan);
        LayerArrays layer;
        layer.Add(boxPlan);
        layer.WriteTo(out);
    });
    return document_.AddMesh(
        MeshOf(std::string(structure.SceneName()) + " (cut)", primitives, view, document_));
}

Extent MeshBuilder::OwnExtent(const SceneObject& structure) const {
    const auto index = static_cast<size_t>(structure.Index());
    return index < extents_.size() ? extents_[index] : Extent{};
}

int MeshBuilder::MaterialFor(ProcessLayer* layer) {
    auto found = materials_.find(layer);
    if (found != materials_.end()) return found->second;
    const float opacity = Unit(1.0f - layer->Filter);
    const bool metal = layer->Metal != 0;
    // Viewers find the layer by its place in the process description.
    const auto order = layerOrder_.find(layer);
    nlohmann::json extras = nullptr;
    if (order != layerOrder_.end()) extras = {{"layerIndex", order->second}};
    const std::array<float, 4> colour = {Unit(layer->Red), Unit(layer->Green), Unit(layer->Blue),
                                         opacity};
    const int material = document_.AddMaterial({layer->Name != nullptr ? layer->Name : "", colour,
                                                0.0f, metal ? kMetalRoughness : kMatteRoughness,
                                                opacity < 1.0f, std::move(extras), Glow(colour)});
    materials_.emplace(layer, material);
    return material;
}
