#ifndef MORVANE_TEST_SCENE_MEASURE_H
#define MORVANE_TEST_SCENE_MEASURE_H

// What a written scene draws on each layer, measured in the world through
// every placement (nodes and instances): the area its caps cover and the
// box and corners of its vertices, in layout axes. Header only.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "gltf_reader.h"

namespace scene_measure {

using gltf_read::json;

struct LayerDrawing {
    double area = 0.0;  // of the top caps (every copy counted)
    double xMin = std::numeric_limits<double>::infinity();
    double xMax = -std::numeric_limits<double>::infinity();
    double yMin = std::numeric_limits<double>::infinity();
    double yMax = -std::numeric_limits<double>::infinity();
    std::vector<std::array<double, 2>> corners;  // every placed vertex (x, y)
};

// By material name. A prism's walls stand upright and cover no area seen
// from above, and its two caps cover the same: half the area its triangles
// cover from above is its cap's. Scenes must not be compressed.
inline std::map<std::string, LayerDrawing> MeasureLayers(const gltf_read::Scene& scene) {
    std::map<std::string, LayerDrawing> layers;
    const json& document = scene.document;
    const json& meshes = document.value("meshes", json::array());
    for (size_t mesh = 0; mesh < meshes.size(); ++mesh) {
        const std::vector<gltf_read::Matrix> placements =
            gltf_read::MeshPlacements(scene, static_cast<int>(mesh));
        for (const json& primitive : meshes[mesh]["primitives"]) {
            if (!primitive.contains("material")) continue;
            const std::string name =
                document["materials"][primitive["material"].get<size_t>()].value("name", "");
            LayerDrawing& layer = layers[name];
            const std::vector<double> positions =
                gltf_read::AccessorValues(scene, primitive["attributes"]["POSITION"].get<int>());
            const std::vector<double> indices =
                gltf_read::AccessorValues(scene, primitive["indices"].get<int>());
            for (const gltf_read::Matrix& placement : placements) {
                std::vector<std::array<double, 3>> placed;
                for (size_t i = 0; i + 2 < positions.size(); i += 3) {
                    placed.push_back(gltf_read::Place(
                        placement,
                        gltf_read::ToLayout({positions[i], positions[i + 1], positions[i + 2]})));
                    const std::array<double, 3>& p = placed.back();
                    layer.xMin = std::min(layer.xMin, p[0]);
                    layer.xMax = std::max(layer.xMax, p[0]);
                    layer.yMin = std::min(layer.yMin, p[1]);
                    layer.yMax = std::max(layer.yMax, p[1]);
                    layer.corners.push_back({p[0], p[1]});
                }
                double covered = 0.0;
                for (size_t t = 0; t + 2 < indices.size(); t += 3) {
                    const auto& a = placed[static_cast<size_t>(indices[t])];
                    const auto& b = placed[static_cast<size_t>(indices[t + 1])];
                    const auto& c = placed[static_cast<size_t>(indices[t + 2])];
                    covered += std::fabs((b[0] - a[0]) * (c[1] - a[1]) -
                                         (c[0] - a[0]) * (b[1] - a[1])) /
                               2.0;
                }
                layer.area += covered / 2.0;
            }
        }
    }
    return layers;
}

// The largest distance of any corner from the nearest point of the grid of
// step, in units of step: 0 when every corner lies exactly on it.
inline double LargestOffGrid(const LayerDrawing& layer, double step) {
    double largest = 0.0;
    for (const std::array<double, 2>& corner : layer.corners) {
        for (double value : corner) {
            const double steps = value / step;
            largest = std::max(largest, std::fabs(steps - std::round(steps)));
        }
    }
    return largest;
}

}  // namespace scene_measure

#endif
