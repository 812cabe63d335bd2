#include "mesh_builder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>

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

// Layout axes (x, y, height) to glTF axes (x, height, -y). The map is a
// rotation, so triangles keep their winding.
std::vector<float> ToGltfAxes(const std::vector<float>& layout) {
    std::vector<float> out(layout.size());
    for (size_t i = 0; i + 2 < layout.size(); i += 3) {
        out[i] = layout[i];
        out[i + 1] = layout[i + 2];
        out[i + 2] = -layout[i + 1];
    }
    return out;
}

int FloatAccessor(gltf::Document& document, const std::vector<float>& values, bool bounded) {
    std::vector<uint8_t> bytes;
    gltf::AppendFloats(bytes, values.data(), values.size());
    gltf::Accessor accessor{document.AddView(bytes.data(), bytes.size(), gltf::kArrayBuffer),
                            gltf::kFloat, values.size() / 3, "VEC3"};
    if (bounded) {
        accessor.bounded = true;
        accessor.min = {values[0], values[1], values[2]};
        accessor.max = accessor.min;
        for (size_t i = 0; i < values.size(); ++i) {
            accessor.min[i % 3] = std::min(accessor.min[i % 3], values[i]);
            accessor.max[i % 3] = std::max(accessor.max[i % 3], values[i]);
        }
    }
    return document.AddAccessor(accessor);
}

int IndexAccessor(gltf::Document& document, const std::vector<uint32_t>& indices) {
    std::vector<uint8_t> bytes;
    gltf::AppendUnsigned(bytes, indices.data(), indices.size());
    return document.AddAccessor(
        {document.AddView(bytes.data(), bytes.size(), gltf::kElementArrayBuffer),
         gltf::kUnsignedInt, indices.size(), "SCALAR"});
}

// The outline points and height range of a mesh in layout axes.
void AddMeshExtent(const geometry::Mesh& mesh, Extent& extent) {
    std::vector<Point2> points;
    points.reserve(mesh.positions.size() / 3);
    double low = mesh.positions[2];
    double high = low;
    for (size_t i = 0; i + 2 < mesh.positions.size(); i += 3) {
        points.push_back({mesh.positions[i], mesh.positions[i + 1]});
        low = std::min<double>(low, mesh.positions[i + 2]);
        high = std::max<double>(high, mesh.positions[i + 2]);
    }
    extent.Add(points, low, high);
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

int MeshBuilder::MakeMesh(SceneObject& structure) {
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
        const double halfWidth = width < 0.0f ? -static_cast<double>(width) * units_ : width;
        add(path->GetLayer(), path->GetHeight(), path->GetThickness(),
            geometry::PathOutline(CentreLine(*path), halfWidth, path->GetType(),
                                  path->GetBgnExtn(), path->GetEndExtn()));
    }
    std::map<std::pair<int, ProcessLayer*>, geometry::Mesh> byLayer;
    for (const auto& slab : bySlab) {
        const SlabKey& key = slab.first;
        geometry::Mesh& mesh = byLayer[{std::get<0>(key), std::get<1>(key)}];
        auto extrude = [&](const std::vector<geometry::Shape>& shapes) {
            for (const geometry::Shape& shape : shapes) {
                geometry::AppendPrism(shape, std::get<2>(key), std::get<3>(key), mesh);
            }
        };
        if (merge_) {
            extrude(geometry::MergeShapes(slab.second, units_));
        } else {
            extrude(slab.second);
        }
    }

    if (extents_.size() <= static_cast<size_t>(structure.Index())) {
        extents_.resize(static_cast<size_t>(structure.Index()) + 1);
    }
    Extent& extent = extents_[static_cast<size_t>(structure.Index())];
    for (GDSText* text : structure.ShownTexts()) {
        extent.Add({{text->GetX(), text->GetY()}}, text->GetZ(), text->GetZ());
    }

    gltf::Mesh mesh;
    mesh.name = structure.GetName();
    for (auto& entry : byLayer) {
        ProcessLayer* layer = entry.first.second;
        const geometry::Mesh& shape = entry.second;
        if (shape.indices.empty()) continue;
        AddMeshExtent(shape, extent);
        mesh.primitives.push_back({FloatAccessor(document_, ToGltfAxes(shape.positions), true),
                                   FloatAccessor(document_, ToGltfAxes(shape.normals), false),
                                   IndexAccessor(document_, shape.indices), MaterialFor(layer)});
    }
    extent.Hull();  // folds the points in now, so the kept extent is small
    if (mesh.primitives.empty()) return -1;
    return document_.AddMesh(std::move(mesh));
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
