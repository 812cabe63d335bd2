#ifndef MORVANE_FRONTEND_SCENE_WRITER_H
#define MORVANE_FRONTEND_SCENE_WRITER_H

#include <cstddef>
#include <cstdio>
#include <string>

#include "gltf/gltf_writer.h"
#include "layout/hierarchy.h"
#include "layout/layout_parser.h"
#include "layout/scene_object.h"
#include "mesh/mesh_pass.h"
#include "scene/scene_builder.h"
#include "scene/scene_cost.h"

// How a scene is built and written.
struct SceneSettings {
    gltf::Format format = gltf::Format::kBinary;
    // How the hierarchy becomes nodes.
    HierarchyOptions hierarchy;
    // The most the scene may cost; checked before it is built and again
    // before it is written.
    SceneBudget budget;
    // Whether the buffer is written compressed (EXT_meshopt_compression).
    bool compress = false;
    // The threads that make the buffer's bytes; the scene is the same
    // whatever the number.
    unsigned jobs = 1;
    // The layout's file, as the scene names its source.
    std::string sourceName;
    // The scene configuration's file, empty for the built-in one: the file
    // at fault when its Scale makes the scene too large.
    std::string configName;
    // The size of a database unit, which the scene gives viewers as
    // micrometres per unit; 0 when unknown.
    double metresPerDatabaseUnit = 0.0;
};

// Figures of a scene written.
struct SceneFigures {
    size_t nodes = 0;
    size_t meshes = 0;
    double triangles = 0.0;  // drawn, every copy counted
    double bytes = 0.0;
    // The copies that only EXT_mesh_gpu_instancing draws: all but the
    // first of each instanced node's.
    double instancedOnlyCopies = 0.0;
};

// The second step of writing a scene: from the meshes the mesh pass made,
// expands the hierarchy under the top structure into glTF nodes, adds the
// camera and lights and what viewers need to know of the layout, checks
// the budget and writes the document.
class SceneWriter {
public:
    // The walk from top, checked (no cycle), whose meshes are made.
    SceneWriter(LayoutParser& parser, SceneObject& top, const HierarchyWalk& walk,
                const SceneSettings& settings);

    // Writes the scene to stream, the file called target; throws a Failure
    // when it cannot, the first of the meshes' if one failed meanwhile.
    SceneFigures Write(MeshPass& meshes, FILE* stream, const std::string& target);

private:
    SceneFigures BuildAndWrite(MeshPass& meshes, FILE* stream, const std::string& target);
    // The scene's extras: the layout's units, layers and source.
    void AddSceneExtras(gltf::Document& document, const SceneBuilder& builder) const;

    LayoutParser& parser_;
    SceneObject& top_;
    const HierarchyWalk& walk_;
    SceneSettings settings_;
};

#endif
