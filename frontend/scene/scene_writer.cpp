#include "scene/scene_writer.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "gltf/meshopt_compression.h"
#include "layout/extent.h"
#include "layout/scene_limits.h"
#include "scene/camera.h"

namespace {

// Copies placed alike sort by how they are placed.
bool PlacedBefore(const PlacedAlike& a, const PlacedAlike& b) {
    return std::tie(a.shape.angle, a.shape.mag, a.shape.reflected) <
           std::tie(b.shape.angle, b.shape.mag, b.shape.reflected);
}

// The true extent of every structure of the walk (by Index), the top's
// included: its own extent joined with its references' extents under their
// full placements, over the walk's post-order so each is measured once.
// Copies of one structure with the same rotation, reflection and
// magnification are taken together; an array's corner copies span all its
// others. A grouped structure's single references come gathered so from
// the grouping, which has walked them already.
std::vector<Box3> StructureBoxes(const HierarchyWalk& walk, const CopyCounts& counts,
                                 const ReferenceGroups& grouping, const MeshBuilder& meshes,
                                 GDSObjects* objects) {
    std::vector<Extent> extents(counts.copies.size());
    // The copies of the structure being measured placed alike, by the
    // placed structure's Index, and those Indexes: found at once for each
    // of a million references, and emptied again for the next structure.
    std::vector<std::vector<PlacedAlike>> groups(counts.copies.size());
    std::vector<int> placed;
    auto alikeFor = [&](int target, const Placement& origin) -> PlacedAlike& {
        std::vector<PlacedAlike>& alike = groups[static_cast<size_t>(target)];
        if (alike.empty()) placed.push_back(target);
        auto group = std::find_if(alike.begin(), alike.end(), [&](const PlacedAlike& g) {
            return g.shape.PlacesAlike(origin);
        });
        if (group == alike.end())
            group = alike.insert(alike.end(), PlacedAlike{target, origin, {}});
        return *group;
    };
    for (SceneObject* structure : walk.postOrder) {
        const std::vector<PlacedAlike>* singles = grouping.AlikeOf(*structure);
        if (singles != nullptr) {
            for (const PlacedAlike& kind : *singles) {
                alikeFor(kind.target, kind.shape) = kind;
            }
        }
        SceneObject::ReferenceCursor cursor =
            singles != nullptr ? SceneObject::ReferenceCursor::ArraysOf(*structure)
                               : SceneObject::ReferenceCursor(*structure);
        SceneReference ref;
        while (cursor.Next(objects, ref)) {
            if (!counts.Draws(ref)) continue;
            const int target = ref.target->Index();
            const ArrayLattice& lattice = ref.lattice;
            const Placement& origin = lattice.origin;
            PlacedAlike& group = alikeFor(target, origin);
            group.shape = origin;
            group.offsets.Include({origin.x, origin.y});
            if (lattice.Copies() == 1) continue;
            const int lastColumn = lattice.columns - 1;
            const int lastRow = lattice.rows - 1;
            for (const Placement& corner : {lattice.Copy(lastColumn, 0), lattice.Copy(0, lastRow),
                                            lattice.Copy(lastColumn, lastRow)}) {
                group.offsets.Include({corner.x, corner.y});
            }
        }
        Extent extent = meshes.OwnExtent(*structure);
        // In the order of the placed structures and their placements.
        std::sort(placed.begin(), placed.end());
        for (int target : placed) {
            std::vector<PlacedAlike>& alike = groups[static_cast<size_t>(target)];
            std::sort(alike.begin(), alike.end(), PlacedBefore);
            for (const PlacedAlike& group : alike) {
                extent.AddCopies(extents[static_cast<size_t>(target)], group.shape, group.offsets);
            }
            alike.clear();
        }
        placed.clear();
        extent.Hull();
        extents[static_cast<size_t>(structure->Index())] = std::move(extent);
    }
    std::vector<Box3> boxes(extents.size());
    for (SceneObject* structure : walk.postOrder) {
        const auto index = static_cast<size_t>(structure->Index());
        boxes[index] = BoxOf(extents[index]);
    }
    return boxes;
}

// The process description's layers in order, for viewers: materials name
// theirs by index into this list. Heights in output units.
nlohmann::json LayerTable(GDSProcess* process, float units) {
    nlohmann::json layers = nlohmann::json::array();
    for (ProcessLayer* layer = process != nullptr ? process->GetLayer() : nullptr; layer != nullptr;
         layer = layer->Next) {
        nlohmann::json entry = {{"name", layer->Name != nullptr ? layer->Name : ""},
                                {"colour",
                                 {gltf::ShortDecimal(layer->Red), gltf::ShortDecimal(layer->Green),
                                  gltf::ShortDecimal(layer->Blue)}},
                                {"filter", gltf::ShortDecimal(layer->Filter)},
                                {"height", gltf::ShortDecimal(units * layer->Height)},
                                {"thickness", gltf::ShortDecimal(units * layer->Thickness)},
                                {"shown", layer->Show != 0}};
        // A layer a stack makes by booleans has no number of the layout's.
        if (layer->Layer >= 0) entry["gdsLayer"] = layer->Layer;
        // -1 stands for every datatype of the layer.
        if (layer->Layer >= 0 && layer->Datatype >= 0) entry["gdsDatatype"] = layer->Datatype;
        layers.push_back(std::move(entry));
    }
    return layers;
}

}  // namespace

SceneWriter::SceneWriter(LayoutParser& parser, SceneObject& top, const HierarchyWalk& walk,
                         const SceneSettings& settings)
    : parser_(parser), top_(top), walk_(walk), settings_(settings) {
    if (settings_.jobs == 0) settings_.jobs = 1;
}

SceneFigures SceneWriter::Write(MeshPass& meshes, FILE* stream, const std::string& target) {
    SceneFigures figures;
    try {
        figures = BuildAndWrite(meshes, stream, target);
    } catch (...) {
        meshes.Failures().KeepCurrent("the scene");
    }
    meshes.Failures().ThrowIfAny();
    return figures;
}

SceneFigures SceneWriter::BuildAndWrite(MeshPass& meshes, FILE* stream, const std::string& target) {
    GDSObjects* objects = parser_.Structures();
    GDSConfig& config = parser_.Configuration();
    gltf::Document& document = meshes.Document();
    const HierarchyOptions& hierarchy = settings_.hierarchy;
    const CopyCounts& counts = walk_.counts;
    // With every copy a node of its own, nothing is grouped.
    const std::shared_ptr<const ReferenceGroups> groups =
        hierarchy.expandArrays || !walk_.groups ? std::make_shared<const ReferenceGroups>()
                                                : walk_.groups;
    // Before the nodes take memory, and again once the document is
    // complete, before its first byte is written.
    const SceneCost least = LeastCost(walk_, counts, *groups, objects, hierarchy, document,
                                      settings_.format, settings_.compress);
    const std::string beforeBuilding = OverBudget(least, settings_.budget, settings_.format);
    if (!beforeBuilding.empty()) throw Failure(target, beforeBuilding);
    const std::vector<Box3> boxes =
        StructureBoxes(walk_, counts, *groups, meshes.Meshes(), objects);
    const Box3& topBox = boxes[static_cast<size_t>(top_.Index())];
    CheckSceneSize(topBox, config, settings_.configName, settings_.sourceName);
    // Sized once, with room for the camera and a few lights after the
    // structures: grown as they come, a million nodes would take twice
    // their memory while moved.
    constexpr size_t kCameraAndLightNodes = 64;
    document.nodes.reserve(document.nodes.size() + static_cast<size_t>(least.nodes) +
                           kCameraAndLightNodes);
    SceneBuilder builder(document, objects, counts, groups, config.GetFont(), hierarchy);
    builder.SetStandIns([&](SceneObject& structure) {
        return meshes.Meshes().StandInMesh(structure,
                                           boxes[static_cast<size_t>(structure.Index())]);
    });
    builder.AddHierarchy(top_);
    AddCameraAndLights(document, topBox, config);
    AddSceneExtras(document, builder);
    document.Finish();
    if (settings_.compress) gltf::CompressBuffers(document, parser_.OutputUnits(), settings_.jobs);
    const SceneCost cost = FinalCost(document, settings_.format, settings_.budget);
    const std::string beforeWriting = OverBudget(cost, settings_.budget, settings_.format);
    if (!beforeWriting.empty()) throw Failure(target, beforeWriting);
    SceneFigures figures;
    figures.nodes = document.nodes.size();
    figures.meshes = document.meshes.size();
    figures.triangles = cost.triangles;
    for (const gltf::Node& node : document.nodes) {
        if (node.mesh < 0 || node.instancing < 0) continue;
        const gltf::Instancing& copies = document.instancings[static_cast<size_t>(node.instancing)];
        figures.instancedOnlyCopies += static_cast<double>(
            document.accessors[static_cast<size_t>(copies.translation)].count - 1);
    }
    figures.bytes = static_cast<double>(
        gltf::WriteDocument(document, stream, target, settings_.format, settings_.jobs));
    return figures;
}

void SceneWriter::AddSceneExtras(gltf::Document& document, const SceneBuilder& builder) const {
    GDSConfig& config = parser_.Configuration();
    const float units = parser_.OutputUnits();
    document.sceneName = top_.SceneName();
    document.sceneExtras = {{"ambient", gltf::ShortDecimal(config.GetAmbient())},
                            {"topStructure", top_.SceneName()},
                            {"source", settings_.sourceName},
                            {"outputUnitsPerDatabaseUnit", gltf::ShortDecimal(units)},
                            {"layers", LayerTable(parser_.ProcessDescription(), units)}};
    if (settings_.hierarchy.depth >= 0) {
        document.sceneExtras["depth"] = settings_.hierarchy.depth;
        document.sceneExtras["cutStructures"] = builder.CutStructures();
    }
    if (settings_.metresPerDatabaseUnit > 0.0) {
        // Over the unit as written (0.001), not its float (1.0000000475e-3),
        // so that a micrometre user unit is 1 and not 0.99999995.
        document.sceneExtras["micrometresPerUnit"] =
            settings_.metresPerDatabaseUnit * 1e6 / gltf::ShortDecimal(units);
    }
}
