/*
 * Works out what a scene costs in nodes, triangles and bytes, and says whether that exceeds a
 * budget. LeastCost needs only the hierarchy and the meshes, multiplying placings from the top
 * down to get figures before any node exists; FinalCost measures the finished document. Both give
 * a SceneCost whose flags tell bounds from exact figures, and OverBudget turns it into a message,
 * empty when the scene fits.
 */
#include "scene_cost.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>


namespace {

// The least text a node takes in the JSON: {"name":""}, and a comma.
constexpr double kLeastNodeBytes = 12.0;
// Each instanced copy carries at least its translation: three floats.
constexpr double kInstanceBytes = 12.0;

double TrianglesOf(const gltf::Document& document, int mesh) {
    if (mesh < 0) return 0.0;
    double indices = 0.0;
    for (const gltf::Primitive& primitive : document.meshes[static_cast<size_t>(mesh)].primitives) {
        indices += static_cast<double>(
            document.accessors[static_cast<size_t>(primitive.indices)].count);
    }
    // Three indices make a triangle, so 36 indices count as 12.
    return indices / 3.0;
}

// How a structure stands in the scene: as nodes of its own (placed alone),
// as instanced sets (one group each), and how many copies those sets hold.
struct Placings {
    // Counts are doubles because nested arrays multiply quickly: a huge count loses its last
    // digits instead of wrapping round to a small one that would pass the budget.
    double alone = 0.0;
    double sets = 0.0;
    double setCopies = 0.0;
};

}  // namespace

std::string WholeFigure(double value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.0f", value);
    return text;
}

// Placings are handed down from each structure to those it references, so shared structures are
// handled once per depth, not once per copy. If the top holds a 10 by 10 array of A, and A an
// array of 3 B, then A has one set of 100 copies and B one set of 300.
SceneCost LeastCost(const HierarchyWalk& walk, const CopyCounts& counts, GDSObjects* objects,
                    const HierarchyOptions& options, const gltf::Document& document,
                    gltf::Format format, bool compressed) {
    SceneCost cost;
    cost.bytesAtLeast = true;
    if (walk.postOrder.empty()) return cost;
    // By depth below the top when there is a depth limit (else all at 0).
    std::vector<std::map<int, Placings>> placings(counts.copies.size());
    // Post-order puts the top last; it starts the count, placed once at depth 0.
    placings[static_cast<size_t>(walk.postOrder.back()->Index())][0].alone = 1.0;
    const bool limited = options.depth >= 0;
    double nodeBytes = 0.0;
    double instanceBytes = 0.0;
    // From the top down: every structure before those it references.
    for (auto at = walk.postOrder.rbegin(); at != walk.postOrder.rend(); ++at) {
        SceneObject& structure = **at;
        // Named, not bound: a lambda below uses them, which C++17 does not
        // allow for structured bindings.
        for (const auto& placing : placings[static_cast<size_t>(structure.Index())]) {
            const int depth = placing.first;
            const Placings& own = placing.second;
            if (limited && depth > options.depth) {
                // A stand-in, whose mesh is made later: counted as nothing.
                cost.trianglesAtLeast = true;
                continue;
            }
            // A structure can occur at several depths, and the limit may cut only some of them, so
            // each depth is counted apart. Without a limit one entry is enough.
            const int below = limited ? depth + 1 : 0;
            structure.ForEachReference(objects, [&](const SceneReference& ref) {
                if (!ref.Places()) return;
                const auto index = static_cast<size_t>(ref.target->Index());
                if (!counts.drawsSomething[index]) return;
                Placings& target = placings[index][below];
                const auto copies = static_cast<double>(ref.lattice.Copies());
                if (SceneBuilder::PlacedAlone(false, ref.lattice.Copies())) {
                    target.alone += own.alone;
                } else {
                    target.sets += own.alone;
                    target.setCopies += own.alone * copies;
                }
                // What a set places is a set in turn.
                target.sets += own.sets;
                target.setCopies += own.setCopies * copies;
            });
            const bool hasMesh = structure.Mesh() >= 0;
            const auto texts = static_cast<double>(structure.ShownTexts().size());
            const double node = kLeastNodeBytes + static_cast<double>(std::strlen(structure.GetName()));
            cost.triangles += (own.alone + own.setCopies) * TrianglesOf(document, structure.Mesh());
            // Texts stand once for each group, not for each copy, as the builder places them. A
            // set of 100 copies with a mesh and 2 texts takes 3 nodes and one more for the
            // instanced mesh, plus 1200 bytes of translations.
            double nodes = (own.alone + own.sets) * (1.0 + texts);
            if (hasMesh && options.expandArrays) {
                nodes += own.setCopies;
            } else if (hasMesh) {
                nodes += own.sets;
                instanceBytes += own.setCopies * kInstanceBytes;
            }
            cost.nodes += nodes;
            nodeBytes += nodes * node;
        }
    }
    // Only the meshes' views exist yet.
    double meshBytes = 0.0;
    for (const gltf::BufferView& view : document.views) {
        // Rounded up to a multiple of 4 by the integer division: 10 bytes count as 12.
        meshBytes += static_cast<double>((view.length + 3) / 4 * 4);
    }
    // The compressed size is not known yet, so the buffer counts as nothing and the figure stays a
    // lower bound.
    const double buffer = compressed ? 0.0 : meshBytes + instanceBytes;
    // Base64 text in the JSON takes 4 characters for 3 bytes, so 300 bytes of buffer count as 400.
    cost.bytes = nodeBytes + (format == gltf::Format::kJson ? buffer * 4.0 / 3.0 : buffer);
    return cost;
}

SceneCost FinalCost(const gltf::Document& document, gltf::Format format,
                    const SceneBudget& budget) {
    SceneCost cost;
    cost.bytes = static_cast<double>(gltf::FileSize(document, format, gltf::Count::kAtMost));
    // Compared without triangles, so that only the size decides whether the exact count is needed.
    // An upper bound within the limit settles the matter; one above it may still belong to a file
    // that fits.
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
            // The translations' count is the number of copies, as an instanced node has
            // translations even when rotation and scale are left out.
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
    // Tested before the budget, since raising the limit cannot make a .glb hold more. Only the
    // first limit exceeded is reported, and a cost equal to a limit passes.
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
