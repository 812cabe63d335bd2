#include "mesh_builder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

#include "axes.h"
#include "geometry.h"
#include "layer_merge.h"

namespace {

float Unit(float value) { return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f; }

geometry::Outline PolygonOutline(GDSPolygon& polygon) {
    geometry::Outline outline;
    outline.reserve(polygon.GetPoints());
    for (unsigned int i = 0; i < polygon.GetPoints(); ++i) {
        outline.push_back({polygon.GetXCoords(i), polygon.GetYCoords(i)});
    }
    return outline;
}

geometry::Outline CentreLine(GDSPath& path) {
    geometry::Outline line;
    line.reserve(path.GetPoints());
    for (unsigned int i = 0; i < path.GetPoints(); ++i) {
        line.push_back({path.GetXCoords(i), path.GetYCoords(i)});
    }
    return line;
}

// The box around a mesh's vertices, in layout axes.
struct Bounds {
    std::array<float, 3> min;
    std::array<float, 3> max;
};

Bounds BoundsOf(const geometry::Mesh& mesh) {
    const std::vector<float>& p = mesh.positions;
    Bounds bounds{{p[0], p[1], p[2]}, {p[0], p[1], p[2]}};
    for (size_t i = 0; i + 2 < p.size(); i += 3) {
        for (size_t axis = 0; axis < 3; ++axis) {
            bounds.min[axis] = std::min(bounds.min[axis], p[i + axis]);
            bounds.max[axis] = std::max(bounds.max[axis], p[i + axis]);
        }
    }
    return bounds;
}

void WriteInGltfAxes(const std::vector<float>& layout, gltf::NumberWriter& out) {
    for (size_t i = 0; i + 2 < layout.size(); i += 3) {
        out.Floats(ToGltfAxes(layout[i], layout[i + 1], layout[i + 2]));
    }
}

// A primitive's three views, one after the other.
void WriteMesh(const geometry::Mesh& mesh, gltf::NumberWriter& out) {
    WriteInGltfAxes(mesh.positions, out);
    WriteInGltfAxes(mesh.normals, out);
    for (uint32_t index : mesh.indices) out.Unsigned(index);
}

// What MakeMesh keeps of a layer's mesh until the buffer is written.
struct Drawn {
    uint64_t vertices;
    uint64_t indices;
    Bounds bounds;
    int material;
};

Drawn Measured(const geometry::Mesh& shape, int material, std::vector<gltf::BufferView>& views) {
    const uint64_t vertices = shape.positions.size() / 3;
    views.push_back({0, vertices * 3 * sizeof(float), gltf::kArrayBuffer});
    views.push_back({0, vertices * 3 * sizeof(float), gltf::kArrayBuffer});
    views.push_back({0, shape.indices.size() * sizeof(uint32_t), gltf::kElementArrayBuffer});
    return {vertices, shape.indices.size(), BoundsOf(shape), material};
}

// A mesh of the drawn layers, whose views follow one another from view.
gltf::Mesh MeshOf(std::string name, const std::vector<Drawn>& drawn, int view,
                  gltf::Document& document) {
    gltf::Mesh mesh;
    mesh.name = std::move(name);
    for (const Drawn& layer : drawn) {
        // Bounds in glTF axes, where the largest layout y is the smallest z.
        gltf::Accessor position{view++, gltf::kFloat, layer.vertices, "VEC3"};
        position.bounded = true;
        const Bounds& b = layer.bounds;
        position.min = ToGltfAxes(b.min[0], b.max[1], b.min[2]);
        position.max = ToGltfAxes(b.max[0], b.min[1], b.max[2]);
        const int positions = document.AddAccessor(position);
        const int normals = document.AddAccessor({view++, gltf::kFloat, layer.vertices, "VEC3"});
        const int indices =
            document.AddAccessor({view++, gltf::kUnsignedInt, layer.indices, "SCALAR"});
        mesh.primitives.push_back({positions, normals, indices, layer.material});
    }
    return mesh;
}

// A box as a closed prism.
geometry::Mesh BoxMesh(const Box3& box) {
    geometry::Mesh shape;
    geometry::AppendPrism(
        {{{box.xMin, box.yMin}, {box.xMax, box.yMin}, {box.xMax, box.yMax}, {box.xMin, box.yMax}}},
        box.zMin, box.zMax, shape);
    return shape;
}

// A fully metallic surface shows only what it reflects: in a viewer with
// no environment map it stays black between its highlights. Half metallic
// keeps half the base colour as diffuse light, so a metal layer shows its
// colour under plain lights, and the other half reflects tinted by that
// colour, which gives it a metal's sheen; roughness 0.4 spreads the
// highlights over broad top faces instead of pinpoints.
constexpr float kMetalMetallic = 0.5f;
constexpr float kMetalRoughness = 0.4f;
constexpr float kMatteRoughness = 0.7f;

}  // namespace

MeshBuilder::MeshBuilder(gltf::Document& document, GDSProcess* process, float units, bool merge)
    : document_(document), units_(units), merge_(merge) {
    int position = 0;
    for (ProcessLayer* layer = process != nullptr ? process->GetLayer() : nullptr; layer != nullptr;
         layer = layer->Next) {
        layerOrder_.emplace(layer, position++);
    }
}

std::map<MeshBuilder::SlabKey, std::vector<geometry::Shape>> MeshBuilder::SlabsOf(
    SceneObject& structure, double magnification) const {
    // By position in the process description, so primitives come in layer
    // order whatever order the elements came in; by heights too, which the
    // layer gives alike to all its elements.
    std::map<SlabKey, std::vector<geometry::Shape>> bySlab;
    auto add = [&](ProcessLayer* layer, double base, double thickness, geometry::Shape shape) {
        const double top = base + thickness;
        // No prism has a non-finite height, and the map's order needs numbers.
        if (layer == nullptr || !std::isfinite(base) || !std::isfinite(top)) return;
        auto found = layerOrder_.find(layer);
        const int order = found != layerOrder_.end() ? found->second : -1;
        bySlab[{order, layer, base, top}].push_back(std::move(shape));
    };
    for (GDSPolygon* polygon : structure.PolygonElements()) {
        add(polygon->GetLayer(), polygon->GetHeight(), polygon->GetThickness(),
            {PolygonOutline(*polygon)});
    }
    for (GDSPath* path : structure.PathElements()) {
        if (path->GetLayer() == nullptr) continue;
        const float width = path->GetWidth();
        // The reader halves a width as it stores it, and scales only a
        // relative one; an absolute one must come out as wide whatever
        // magnifies the structure.
        const double halfWidth =
            width < 0.0f ? -static_cast<double>(width) * units_ / magnification : width;
        add(path->GetLayer(), path->GetHeight(), path->GetThickness(),
            geometry::PathOutline(CentreLine(*path), halfWidth, path->GetType(), path->GetBgnExtn(),
                                  path->GetEndExtn()));
    }
    return bySlab;
}

template <typename Use>
void MeshBuilder::ForEachLayerMesh(SceneObject& structure, double magnification,
                                   geometry::TessellationLog& log, Use&& use) const {
    const std::map<SlabKey, std::vector<geometry::Shape>> bySlab =
        SlabsOf(structure, magnification);
    // One layer's mesh at a time: its slabs are neighbours in the map.
    for (auto slab = bySlab.begin(); slab != bySlab.end();) {
        ProcessLayer* layer = std::get<1>(slab->first);
        geometry::Mesh mesh;
        for (; slab != bySlab.end() && std::get<1>(slab->first) == layer; ++slab) {
            const SlabKey& key = slab->first;
            auto extrude = [&](const std::vector<geometry::Shape>& shapes) {
                // Sized once for what the slab's prisms take: a corner
                // gives a vertex on each cap and four on walls, about
                // four triangles.
                size_t corners = 0;
                for (const geometry::Shape& shape : shapes) {
                    for (const geometry::Outline& contour : shape) corners += contour.size();
                }
                mesh.positions.reserve(mesh.positions.size() + 18 * corners);
                mesh.normals.reserve(mesh.normals.size() + 18 * corners);
                mesh.indices.reserve(mesh.indices.size() + 12 * corners);
                for (const geometry::Shape& shape : shapes) {
                    geometry::AppendPrism(shape, std::get<2>(key), std::get<3>(key), mesh, &log);
                }
            };
            if (merge_) {
                extrude(geometry::MergeShapes(slab->second, units_));
            } else {
                extrude(slab->second);
            }
        }
        if (!mesh.indices.empty()) use(layer, mesh);
    }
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

void MeshBuilder::Measure(SceneObject& structure) {
    Extent& extent = ExtentWithTexts(structure);
    for (const auto& slab : SlabsOf(structure, 1.0)) {
        for (const geometry::Shape& shape : slab.second) {
            for (const geometry::Outline& outline : shape) {
                std::vector<Point2> points;
                points.reserve(outline.size());
                for (const geometry::Point& point : outline) points.push_back({point.x, point.y});
                extent.Add(points, std::get<2>(slab.first), std::get<3>(slab.first));
            }
        }
    }
    extent.Hull();
}

int MeshBuilder::MakeMesh(SceneObject& structure, double magnification) {
    Extent& extent = ExtentWithTexts(structure);
    // The layers' meshes are measured here and made again while the buffer
    // is written, so no copy of the scene's bytes is kept.
    std::vector<Drawn> drawn;
    std::vector<gltf::BufferView> views;
    auto log = std::make_shared<geometry::TessellationLog>();
    ForEachLayerMesh(structure, magnification, *log,
                     [&](ProcessLayer* layer, const geometry::Mesh& shape) {
                         drawn.push_back(Measured(shape, MaterialFor(layer), views));
                         const Bounds& b = drawn.back().bounds;
                         // The box's corners: what any placement of it covers.
                         extent.Add({{b.min[0], b.min[1]},
                                     {b.max[0], b.min[1]},
                                     {b.max[0], b.max[1]},
                                     {b.min[0], b.max[1]}},
                                    b.min[2], b.max[2]);
                     });
    extent.Hull();  // folds the points in now, so the kept extent is small
    if (drawn.empty()) return -1;

    log->StartReplay();
    const int view = document_.AddGeneratedViews(
        views, [this, &structure, magnification, log](gltf::ByteSink& sink) {
            gltf::NumberWriter out(sink);
            ForEachLayerMesh(
                structure, magnification, *log,
                [&](ProcessLayer*, const geometry::Mesh& shape) { WriteMesh(shape, out); });
        });
    return document_.AddMesh(MeshOf(structure.GetName(), drawn, view, document_));
}

int MeshBuilder::StandInMesh(SceneObject& structure, const Box3& box) {
    const geometry::Mesh shape = BoxMesh(box);
    if (shape.indices.empty()) return -1;
    if (standInMaterial_ < 0) {
        // Translucent and grey, so that the layers of the structures drawn
        // in full show through it and keep their colours.
        standInMaterial_ = document_.AddMaterial(
            {"cut structure", {0.75f, 0.75f, 0.8f, 0.3f}, 0.0f, kMatteRoughness, true});
    }
    std::vector<gltf::BufferView> views;
    const std::vector<Drawn> drawn = {Measured(shape, standInMaterial_, views)};
    const int view = document_.AddGeneratedViews(views, [box](gltf::ByteSink& sink) {
        gltf::NumberWriter out(sink);
        WriteMesh(BoxMesh(box), out);
    });
    return document_.AddMesh(
        MeshOf(std::string(structure.GetName()) + " (cut)", drawn, view, document_));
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
    const int material =
        document_.AddMaterial({layer->Name != nullptr ? layer->Name : "",
                               {Unit(layer->Red), Unit(layer->Green), Unit(layer->Blue), opacity},
                               metal ? kMetalMetallic : 0.0f,
                               metal ? kMetalRoughness : kMatteRoughness,
                               opacity < 1.0f,
                               std::move(extras)});
    materials_.emplace(layer, material);
    return material;
}
