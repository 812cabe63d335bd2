#ifndef MORVANE_FRONTEND_MESH_PASS_H
#define MORVANE_FRONTEND_MESH_PASS_H

#include <memory>
#include <string>
#include <vector>

#include "base/failure.h"
#include "gltf/gltf_document.h"
#include "layout/hierarchy.h"
#include "layout/layout_parser.h"
#include "layout/scene_object.h"
#include "mesh/mesh_builder.h"

// The first step of writing a scene: every structure of a checked
// hierarchy gets its one mesh, in a glTF document of its own. The meshes
// are made in the library's output walk, each as the walk writes its
// structure (after the structures it references), and afterwards for the
// structures the walk did not reach (it stops at a structure's first
// unresolved reference). The pass stays bound to the parser as long as it
// lives, for the magnified meshes the scene builder asks for later.
// A failure in the walk's hooks is kept and thrown once the walk returns.
class MeshPass : private OutputWalk {
public:
    struct Options {
        // Each layer's shapes merged, or every element a prism of its own.
        bool mergeLayers = true;
        // The hierarchy's depth limit (-1: none): a structure placed only
        // deeper is measured for its stand-in, not drawn.
        int depth = -1;
        // The threads that plan the meshes ahead: 1 makes each on the
        // calling thread as it comes. The meshes are the same whatever the
        // number.
        unsigned jobs = 1;
    };

    // target: the scene's file, which a failure names.
    MeshPass(LayoutParser& parser, const HierarchyWalk& walk, const Options& options,
             const std::string& target);
    ~MeshPass() override;
    MeshPass(const MeshPass&) = delete;
    MeshPass& operator=(const MeshPass&) = delete;

    // Makes the meshes of every structure of the walk from top; throws a
    // Failure when it cannot.
    void Make(SceneObject& top);

    gltf::Document& Document() { return *document_; }
    MeshBuilder& Meshes() { return *meshes_; }
    // The failures of the meshes made after the walk, for whatever uses
    // them to keep its own beside them and throw the first.
    KeptFailure& Failures() { return failure_; }

private:
    void BeginWalk() override;
    void EndWalk() override;
    int MakeMesh(SceneObject& structure, double magnification) override;
    // A structure placed only below the depth limit, whose extent alone
    // the stand-ins need.
    bool MeasuredOnly(const SceneObject& structure) const;
    // Plans every structure of the walk on the threads, before the walk
    // asks for their meshes one by one.
    void PlanAhead();

    LayoutParser& parser_;
    const HierarchyWalk& walk_;
    Options options_;
    // With a depth limit: ShallowestDepths of the walk.
    std::vector<int> depths_;
    std::unique_ptr<gltf::Document> document_;
    std::unique_ptr<MeshBuilder> meshes_;
    KeptFailure failure_;
};

#endif
