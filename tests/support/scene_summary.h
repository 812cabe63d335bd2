#ifndef MORVANE_TEST_SCENE_SUMMARY_H
#define MORVANE_TEST_SCENE_SUMMARY_H

// What two scenes of one layout must share however their layouts were
// written (element order, arrays or single references, units): every mesh
// drawn where it is drawn. A mesh is known by its primitives: material
// and the set of its vertex positions, each in any order (an element drawn
// twice adds no vertex, and the same outline may be cut into other
// triangles when its corners come in another order);
// where it is drawn is each world transform it is placed under (nodes,
// arrays and instancing applied). Lengths are compared in database units
// (an OASIS file's user unit is always the micrometre, a GDSII stream's
// any), rounded to whole units, which float rounding stays well within;
// a copy drawn twice in the same place draws nothing more and counts once.
// The scene's layer tables must be equal too. Header only, over
// gltf_reader.h.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gltf_reader.h"

namespace scene_summary {

// The scene's output units per database unit.
inline double UnitsOf(const gltf_read::Scene& scene) {
    return scene.document["scenes"][0]["extras"].value("outputUnitsPerDatabaseUnit", 1.0);
}

struct Summary {
    // "mesh key | transform", one per place drawn.
    std::set<std::string> placed;
    gltf_read::json layers;
};

// Lengths are divided by unit and rounded to whole units; with unit 0,
// other figures to four places. Written as printf's %.0f and %.4f write
// them, by to_chars: a corpus scene has millions of figures, which
// snprintf takes a minute over under the sanitizers.
inline std::string Rounded(double value, double unit = 0.0) {
    char text[320];  // room for any double in fixed notation
    if (unit != 0.0) value /= unit;
    const double least = unit != 0.0 ? 0.5 : 5e-5;
    if (std::fabs(value) < least) value = 0.0;  // no "-0"
    const int places = unit != 0.0 ? 0 : 4;
    const auto written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, places);
    return std::string(text, written.ptr);
}

inline std::string PrimitiveKey(const gltf_read::Scene& scene, const gltf_read::json& primitive,
                                double unit) {
    const gltf_read::json& materials = scene.document["materials"];
    std::string key = materials[primitive.value("material", 0)].value("name", "");
    const std::vector<double> positions = gltf_read::AccessorValues(scene, primitive["attributes"]["POSITION"]);
    std::vector<std::string> vertices;
    for (size_t i = 0; i + 2 < positions.size(); i += 3) {
        vertices.push_back(Rounded(positions[i], unit) + "," + Rounded(positions[i + 1], unit) + "," +
                           Rounded(positions[i + 2], unit));
    }
    std::sort(vertices.begin(), vertices.end());
    vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
    key += "/";
    for (const std::string& v : vertices) key += v + ";";
    return key;
}

inline Summary Summarise(const std::string& path) {
    gltf_read::Scene scene = gltf_read::Load(path);
    const double unit = UnitsOf(scene);
    if (gltf_read::IsCompressed(scene)) scene = gltf_read::Decompressed(scene);
    Summary summary;
    summary.layers = scene.document["scenes"][0]["extras"].value("layers", gltf_read::json());
    {
        for (gltf_read::json& layer : summary.layers) {
            for (const char* length : {"height", "thickness"}) {
                layer[length] = Rounded(layer.value(length, 0.0), unit);
            }
        }
    }
    const gltf_read::json meshes = scene.document.value("meshes", gltf_read::json::array());
    for (size_t mesh = 0; mesh < meshes.size(); ++mesh) {
        std::vector<std::string> primitives;
        for (const gltf_read::json& primitive : meshes[mesh]["primitives"]) {
            primitives.push_back(PrimitiveKey(scene, primitive, unit));
        }
        std::sort(primitives.begin(), primitives.end());
        std::string key;
        for (const std::string& p : primitives) key += p + "\n";
        const std::string id = std::to_string(std::hash<std::string>()(key)) + "/" +
                               std::to_string(primitives.size());
        for (const gltf_read::Matrix& m : gltf_read::MeshPlacements(scene, static_cast<int>(mesh))) {
            std::string where = id + " |";
            for (size_t i = 0; i < m.m.size(); ++i) {
                const bool length = i >= 12 && i < 15;  // the translation
                where += " " + Rounded(m.m[i], length ? unit : 0.0);
            }
            summary.placed.insert(where);
        }
    }
    return summary;
}

// Empty when the summaries agree, else what differs first.
inline std::string Difference(const Summary& a, const Summary& b) {
    if (a.layers != b.layers) return "layer tables differ:\n" + a.layers.dump() + "\n" + b.layers.dump();
    if (a.placed == b.placed) return "";
    std::vector<std::string> onlyA, onlyB;
    std::set_difference(a.placed.begin(), a.placed.end(), b.placed.begin(), b.placed.end(),
                        std::back_inserter(onlyA));
    std::set_difference(b.placed.begin(), b.placed.end(), a.placed.begin(), a.placed.end(),
                        std::back_inserter(onlyB));
    std::string text = std::to_string(a.placed.size()) + " copies drawn against " +
                       std::to_string(b.placed.size()) + "; " + std::to_string(onlyA.size()) +
                       " only in the first, " + std::to_string(onlyB.size()) + " only in the second";
    if (!onlyA.empty()) text += "\nfirst only: " + onlyA.front();
    if (!onlyB.empty()) text += "\nsecond only: " + onlyB.front();
    return text;
}

// Empty when the scenes in the two files agree, else what differs first.
inline std::string Difference(const std::string& a, const std::string& b) {
    return Difference(Summarise(a), Summarise(b));
}

}  // namespace scene_summary

#endif
