/*
 * Hooks into the parser's output walk to give each structure it writes a mesh or a measured
 * extent. Make starts the walk; the parser then calls BeginWalk, which sets up the document and
 * the builder, MakeMesh for the structures, and EndWalk. Exceptions in planning and meshing are
 * kept in failure_, which Make throws after the walk.
 */
#include "mesh/mesh_pass.h"

#include "gltf/gltf_document.h"
#include "layout/placement.h"

MeshPass::MeshPass(LayoutParser& parser, const HierarchyWalk& walk, const Options& options,
                   const std::string& target)
    : parser_(parser), walk_(walk), options_(options), failure_(target) {
    if (options_.jobs == 0) options_.jobs = 1;
    parser_.Bind(this);
}

MeshPass::~MeshPass() { parser_.Bind(nullptr); }

void MeshPass::Make(SceneObject& top) {
    parser_.WalkFrom(top);
    failure_.ThrowIfAny();
}

void MeshPass::BeginWalk() {
    const float units = parser_.OutputUnits();
    SetDatabaseGrid(units, gltf::ShortDecimal(units));
    document_ = std::make_unique<gltf::Document>();
    // The builder keeps a reference to the document, so the document has to be made first.
    meshes_ = std::make_unique<MeshBuilder>(*document_, parser_.ProcessDescription(), units,
                                            options_.mergeLayers);
    depths_.clear();
    if (options_.depth >= 0) depths_ = ShallowestDepths(walk_, parser_.Structures());
    if (options_.jobs > 1) {
        try {
            PlanAhead();
        } catch (...) {
            // A kept failure also turns each later MakeMesh into an early -1.
            failure_.KeepCurrent("the scene");
        }
    }
}

void MeshPass::EndWalk() {
    for (SceneObject* structure : walk_.postOrder) structure->Mesh();
}

bool MeshPass::MeasuredOnly(const SceneObject& structure) const {
    const auto index = static_cast<size_t>(structure.Index());
    // Without a limit depths_ is empty, so nothing is measured only. With limit 1, a structure
    // whose shallowest placement is at depth 2 is.
    return index < depths_.size() && depths_[index] > options_.depth;
}

void MeshPass::PlanAhead() {
    std::vector<MeshBuilder::Ahead> structures;
    structures.reserve(walk_.postOrder.size());
    for (SceneObject* structure : walk_.postOrder) {
        structures.push_back({structure, MeasuredOnly(*structure)});
    }
    meshes_->PlanAhead(structures, options_.jobs);
}

int MeshPass::MakeMesh(SceneObject& structure, double magnification) {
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
        failure_.KeepCurrent("the mesh of " + std::string(structure.GetStreamName()));
    }
    return -1;
}
