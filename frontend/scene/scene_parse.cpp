#include "scene/scene_parse.h"

#include <algorithm>
#include <exception>
#include <new>
#include <tuple>
#include <utility>
#include <vector>

#include "scene/camera.h"
#include "layout/extent.h"
#include "base/failure.h"
#include "gltf/meshopt_compression.h"
#include "scene/scene_builder.h"
#include "scene/scene_cost.h"
#include "layout/scene_limits.h"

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
        if (group == alike.end()) group = alike.insert(alike.end(), PlacedAlike{target, origin, {}});
        return *group;
    };
    for (SceneObject* structure : walk.postOrder) {
        const std::vector<PlacedAlike>* singles = grouping.AlikeOf(*structure);
        if (singles != nullptr) {
            for (const PlacedAlike& kind : *singles) {
                alikeFor(kind.target, kind.shape) = kind;
            }
        }
        SceneObject::ReferenceCursor cursor = singles != nullptr
                                                  ? SceneObject::ReferenceCursor::ArraysOf(*structure)
                                                  : SceneObject::ReferenceCursor(*structure);
        SceneReference ref;
        while (cursor.Next(objects, ref)) {
            const int target = ref.Places() ? ref.target->Index() : -1;
            if (target < 0 || !counts.drawsSomething[static_cast<size_t>(target)]) continue;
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

SceneParse::SceneParse(GDSConfig* config, GDSProcess* process) : GDSParse(config, process) {}

SceneParse::~SceneParse() = default;

GDSObject* SceneParse::CreateObject(char* name) { return new SceneObject(name, created_++, *this); }

void SceneParse::SetScene(SceneObject& top, HierarchyWalk walk, gltf::Format format,
                          const std::string& sourceName) {
    top_ = &top;
    walk_ = std::move(walk);
    format_ = format;
    sourceName_ = sourceName;
}

void SceneParse::WriteScene(FILE* stream, const std::string& target) {
    target_ = target;
    failure_ = nullptr;
    if (top_ == nullptr) throw Failure(target, "internal error: no scene to write");
    Output(stream, top_->GetName());
    if (failure_) std::rethrow_exception(failure_);
}

void SceneParse::Keep(const std::string& building) {
    if (failure_) return;
    try {
        throw;
    } catch (const std::bad_alloc&) {
        failure_ =
            std::make_exception_ptr(Failure(target_, "out of memory while building " + building));
    } catch (...) {
        failure_ = std::current_exception();
    }
}

void SceneParse::BeginOutput() {
    SetDatabaseGrid(Units, gltf::ShortDecimal(Units));
    document_ = std::make_unique<gltf::Document>();
    meshes_ = std::make_unique<MeshBuilder>(*document_, Process, Units, mergeLayers_);
    depths_.clear();
    if (hierarchy_.depth >= 0) depths_ = ShallowestDepths(walk_, Objects);
    if (jobs_ > 1) {
        try {
            PlanAhead();
        } catch (...) {
            Keep("the scene");
        }
    }
}

bool SceneParse::MeasuredOnly(const SceneObject& structure) const {
    const auto index = static_cast<size_t>(structure.Index());
    return index < depths_.size() && depths_[index] > hierarchy_.depth;
}

void SceneParse::PlanAhead() {
    std::vector<MeshBuilder::Ahead> structures;
    structures.reserve(walk_.postOrder.size());
    for (SceneObject* structure : walk_.postOrder) {
        structures.push_back({structure, MeasuredOnly(*structure)});
    }
    meshes_->PlanAhead(structures, jobs_);
}

void SceneParse::EndOutput() {
    try {
        BuildAndWrite();
    } catch (...) {
        Keep("the scene");
    }
    meshes_.reset();
    document_.reset();
}

int SceneParse::MakeMesh(SceneObject& structure, double magnification) {
    if (!meshes_ || failure_) return -1;
    try {
        // A structure placed only below the depth limit is never drawn: the
        // stand-ins need its extent alone.
        if (MeasuredOnly(structure)) {
            meshes_->Measure(structure);
            return -1;
        }
        return meshes_->MakeMesh(structure, magnification);
    } catch (...) {
        Keep("the mesh of " + std::string(structure.GetStreamName()));
    }
    return -1;
}

void SceneParse::BuildAndWrite() {
    if (failure_) return;
    if (walk_.postOrder.empty() || OutputFile == nullptr) {
        throw Failure(target_, "internal error: no scene to write");
    }
    // The library's output walk, which has just ended, was the mesh pass:
    // each structure it visited made its mesh there (WriteObject). The walk
    // stops at a structure's first unresolved reference, so some structures
    // may not have been visited: their meshes are made here.
    for (SceneObject* structure : walk_.postOrder) structure->Mesh();
    if (failure_) return;

    const CopyCounts& counts = walk_.counts;
    // With every copy a node of its own, nothing is grouped.
    const std::shared_ptr<const ReferenceGroups> groups =
        hierarchy_.expandArrays || !walk_.groups ? std::make_shared<const ReferenceGroups>()
                                                 : walk_.groups;
    // Before the nodes take memory, and again once the document is
    // complete, before its first byte is written.
    const SceneCost least =
        LeastCost(walk_, counts, *groups, Objects, hierarchy_, *document_, format_, compress_);
    const std::string beforeBuilding = OverBudget(least, budget_, format_);
    if (!beforeBuilding.empty()) throw Failure(target_, beforeBuilding);
    const std::vector<Box3> boxes = StructureBoxes(walk_, counts, *groups, *meshes_, Objects);
    CheckSceneSize(boxes[static_cast<size_t>(top_->Index())], *Config, configName_, sourceName_);
    // Sized once, with room for the camera and a few lights after the
    // structures: grown as they come, a million nodes would take twice
    // their memory while moved.
    constexpr size_t kCameraAndLightNodes = 64;
    document_->nodes.reserve(document_->nodes.size() + static_cast<size_t>(least.nodes) +
                             kCameraAndLightNodes);
    SceneBuilder builder(*document_, Objects, counts, groups, Config->GetFont(), hierarchy_);
    builder.SetStandIns([&](SceneObject& structure) {
        return meshes_->StandInMesh(structure, boxes[static_cast<size_t>(structure.Index())]);
    });
    builder.AddHierarchy(*top_);
    AddCameraAndLights(*document_, boxes[static_cast<size_t>(top_->Index())], *Config);

    document_->sceneName = top_->SceneName();
    document_->sceneExtras = {{"ambient", gltf::ShortDecimal(Config->GetAmbient())},
                              {"topStructure", top_->SceneName()},
                              {"source", sourceName_},
                              {"outputUnitsPerDatabaseUnit", gltf::ShortDecimal(Units)},
                              {"layers", LayerTable(Process, Units)}};
    if (hierarchy_.depth >= 0) {
        document_->sceneExtras["depth"] = hierarchy_.depth;
        document_->sceneExtras["cutStructures"] = builder.CutStructures();
    }
    if (metresPerDatabaseUnit_ > 0.0) {
        // Over the unit as written (0.001), not its float (1.0000000475e-3),
        // so that a micrometre user unit is 1 and not 0.99999995.
        document_->sceneExtras["micrometresPerUnit"] =
            metresPerDatabaseUnit_ * 1e6 / gltf::ShortDecimal(Units);
    }
    document_->Finish();
    if (compress_) gltf::CompressBuffers(*document_, Units, jobs_);
    const SceneCost cost = FinalCost(*document_, format_, budget_);
    const std::string beforeWriting = OverBudget(cost, budget_, format_);
    if (!beforeWriting.empty()) throw Failure(target_, beforeWriting);
    nodeCount_ = document_->nodes.size();
    meshCount_ = document_->meshes.size();
    triangles_ = cost.triangles;
    instancedOnly_ = 0.0;
    for (const gltf::Node& node : document_->nodes) {
        if (node.mesh < 0 || node.instancing < 0) continue;
        const gltf::Instancing& copies = document_->instancings[static_cast<size_t>(node.instancing)];
        instancedOnly_ += static_cast<double>(
            document_->accessors[static_cast<size_t>(copies.translation)].count - 1);
    }
    bytes_ =
        static_cast<double>(gltf::WriteDocument(*document_, OutputFile, target_, format_, jobs_));
}
