#include "scene/scene_cost.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "gltf/gltf_sizes.h"

namespace {

// A structure's mesh and the parts after it.
double TrianglesOf(const gltf::Document& document, int mesh) {
    if (mesh < 0) return 0.0;
    double indices = 0.0;
    const auto first = static_cast<size_t>(mesh);
    for (size_t part = first; part <= first + document.meshes[first].partsAfter; ++part) {
        for (const gltf::Primitive& primitive : document.meshes[part].primitives) {
            indices += static_cast<double>(
                document.accessors[static_cast<size_t>(primitive.indices)].count);
        }
    }
    return indices / 3.0;
}

// The digits of the numbers 0 to count - 1: the least that count distinct
// node numbers take in the children lists.
double LeastDigits(double count) {
    double digits = count > 0.0 ? 1.0 : 0.0;  // 0 itself
    double first = 1.0;
    for (int width = 1; first < count; ++width, first *= 10.0) {
        digits += width * (std::min(count, first * 10.0) - first);
    }
    return digits;
}

double Length(const std::array<double, 2>& v) { return std::hypot(v[0], v[1]); }

// Whether the copies of a lattice lie so far apart, against the rounding
// of stepping from one to the next, that at most one of them can sit at
// the origin, the one place whose node has no translation.
bool CopiesApart(const ArrayLattice& lattice) {
    const double column = Length(lattice.columnStep);
    const double row = Length(lattice.rowStep);
    // The least distance between two copies: a step along a row, or the
    // distance between rows.
    double least = lattice.rows == 1 ? column : row;
    if (lattice.columns > 1 && lattice.rows > 1) {
        const double cross = std::fabs(lattice.columnStep[0] * lattice.rowStep[1] -
                                       lattice.columnStep[1] * lattice.rowStep[0]);
        least = column > 0.0 ? std::min(column, cross / column) : 0.0;
    }
    const double reach = Length({lattice.origin.x, lattice.origin.y}) + lattice.columns * column +
                         lattice.rows * row;
    constexpr double kRounding = 1e-9;
    return least > 0.0 && least > kRounding * reach;
}

// How a structure stands in the scene: as nodes of its own (placed alone),
// as instanced sets (one group each), and how many copies those sets hold;
// of those, the copies placed by lattices whose copies lie apart, and the
// copies those lattices were placed in (each has at most one of its
// lattice's copies at the origin).
struct Placings {
    double alone = 0.0;
    double sets = 0.0;
    double setCopies = 0.0;
    double apartCopies = 0.0;
    double apartOuter = 0.0;
};

}  // namespace

std::string WholeFigure(double value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.0f", value);
    return text;
}

SceneCost LeastCost(const HierarchyWalk& walk, const CopyCounts& counts,
                    const ReferenceGroups& groups, GDSObjects* objects,
                    const HierarchyOptions& options, const gltf::Document& document,
                    gltf::Format format, bool compressed) {
    SceneCost cost;
    cost.bytesAtLeast = true;
    if (walk.postOrder.empty()) return cost;
    // By depth below the top when there is a depth limit (else all at 0).
    std::vector<std::map<int, Placings>> placings(counts.copies.size());
    placings[static_cast<size_t>(walk.postOrder.back()->Index())][0].alone = 1.0;
    const bool limited = options.depth >= 0;
    double nodeBytes = 0.0;
    double instanceBytes = 0.0;
    double translationBytes = 0.0;
    bool collapsed = false;
    // From the top down: every structure before those it references.
    for (auto at = walk.postOrder.rbegin(); at != walk.postOrder.rend(); ++at) {
        SceneObject& structure = **at;
        for (const auto& [depth, own] : placings[static_cast<size_t>(structure.Index())]) {
            if (limited && depth > options.depth) {
                // A stand-in, whose mesh is made later: counted as nothing.
                cost.trianglesAtLeast = true;
                continue;
            }
            const int below = limited ? depth + 1 : 0;
            SceneObject::ReferenceCursor cursor = groups.Cursor(structure);
            SceneReference ref;
            while (cursor.Next(objects, ref)) {
                if (!counts.Draws(ref)) continue;
                const auto index = static_cast<size_t>(ref.target->Index());
                const CopyLevel level = groups.LevelOf(structure, ref);
                Placings& target = placings[index][below];
                const auto copies = static_cast<double>(level.Copies());
                // Copies collapsed onto one point may all sit at the origin.
                if (ref.lattice.origin.mag == 0.0) collapsed = true;
                const bool apart = copies > 1.0 && !level.IsList() && CopiesApart(level.lattice);
                if (SceneBuilder::PlacedAlone(false, static_cast<long long>(level.Copies()))) {
                    target.alone += own.alone;
                } else {
                    target.sets += own.alone;
                    target.setCopies += own.alone * copies;
                    if (apart) {
                        target.apartCopies += own.alone * copies;
                        target.apartOuter += own.alone;
                    }
                }
                // What a set places is a set in turn.
                target.sets += own.sets;
                target.setCopies += own.setCopies * copies;
                if (apart) {
                    target.apartCopies += own.setCopies * copies;
                    target.apartOuter += own.setCopies;
                }
            }
            const bool hasMesh = structure.Mesh() >= 0;
            const double node =
                gltf::kLeastNodeBytes + static_cast<double>(std::strlen(structure.SceneName()));
            cost.triangles += (own.alone + own.setCopies) * TrianglesOf(document, structure.Mesh());
            // Each node of its own or group has the texts as nodes, named by
            // their strings and carrying extras.
            const std::vector<GDSText*> texts = structure.ShownTexts();
            double textBytes = 0.0;
            for (GDSText* text : texts) {
                textBytes += gltf::kLeastNodeBytes + gltf::kLeastExtrasBytes +
                             static_cast<double>(std::strlen(text->GetString()));
            }
            const SceneBuilder::StructureNodes nodes = SceneBuilder::NodesOf(
                hasMesh, own.alone, own.sets, own.setCopies, options.expandArrays);
            nodeBytes += nodes.texts * textBytes + nodes.named * node +
                         nodes.withMesh * gltf::kLeastMeshBytes;
            cost.nodes += nodes.texts * static_cast<double>(texts.size()) + nodes.named;
            instanceBytes += nodes.instanced * SceneBuilder::kTranslationBytesPerCopy;
            // An expanded copy away from the origin has a translation.
            if (nodes.expandedCopies > 0.0) {
                translationBytes +=
                    (own.apartCopies - own.apartOuter) * gltf::kLeastTranslationBytes;
            }
        }
    }
    if (!collapsed) nodeBytes += translationBytes;
    // A comma between two nodes; every node but the top is in its parent's
    // children, by number.
    if (cost.nodes > 0.0) nodeBytes += (cost.nodes - 1.0) * gltf::kNodeSeparatorBytes;
    nodeBytes += LeastDigits(cost.nodes - 1.0);
    // Only the meshes' views exist yet.
    double meshBytes = 0.0;
    for (const gltf::BufferView& view : document.views) {
        meshBytes += static_cast<double>((view.length + 3) / 4 * 4);
    }
    const double buffer = compressed ? 0.0 : meshBytes + instanceBytes;
    cost.bytes = nodeBytes + (format == gltf::Format::kJson ? buffer * 4.0 / 3.0 : buffer);
    return cost;
}

SceneCost FinalCost(const gltf::Document& document, gltf::Format format,
                    const SceneBudget& budget) {
    SceneCost cost;
    cost.bytes = static_cast<double>(gltf::FileSize(document, format, gltf::Count::kAtMost));
    SceneCost bytesAlone;
    bytesAlone.bytes = cost.bytes;
    cost.bytesAtMost = OverBudget(bytesAlone, budget, format).empty();
    if (!cost.bytesAtMost) {
        cost.bytes = static_cast<double>(gltf::FileSize(document, format, gltf::Count::kExact));
    }
    for (const gltf::Node& node : document.nodes) {
        if (node.mesh < 0) continue;
        double copies = 1.0;
        if (node.instancing >= 0) {
            const gltf::Instancing& instancing =
                document.instancings[static_cast<size_t>(node.instancing)];
            copies = static_cast<double>(
                document.accessors[static_cast<size_t>(instancing.translation)].count);
        }
        cost.triangles += copies * TrianglesOf(document, node.mesh);
    }
    return cost;
}

std::string OverBudget(const SceneCost& cost, const SceneBudget& budget, gltf::Format format) {
    const std::string bytes =
        (cost.bytesAtLeast ? "at least " : "") + WholeFigure(cost.bytes) + " bytes";
    if (format == gltf::Format::kBinary &&
        cost.bytes > static_cast<double>(gltf::kMaxBinaryFileSize)) {
        return "the scene would take " + bytes + ", more than a .glb file can hold (" +
               WholeFigure(static_cast<double>(gltf::kMaxBinaryFileSize)) +
               "); write .gltf, or draw less with --top or --depth";
    }
    if (cost.bytes > static_cast<double>(budget.maxBytes)) {
        return "the scene would take " + bytes + ", more than the limit of " +
               std::to_string(budget.maxBytes) + " (raise it with --max-bytes)";
    }
    if (cost.triangles > static_cast<double>(budget.maxTriangles)) {
        return std::string("the scene would draw ") + (cost.trianglesAtLeast ? "at least " : "") +
               WholeFigure(cost.triangles) + " triangles, more than the limit of " +
               std::to_string(budget.maxTriangles) + " (raise it with --max-triangles)";
    }
    return "";
}
