#ifndef MORVANE_FRONTEND_SCENE_PARSE_H
#define MORVANE_FRONTEND_SCENE_PARSE_H

#include <morvane/gdsparse.h>

#include <exception>
#include <memory>
#include <string>

#include "gltf/gltf_document.h"
#include "gltf/gltf_writer.h"
#include "layout/hierarchy.h"
#include "mesh/mesh_builder.h"
#include "scene/scene_builder.h"
#include "scene/scene_cost.h"
#include "layout/scene_object.h"

// The scene writer's parser: creates SceneObject structures while the
// stream is read, and during Output collects their meshes (WriteObject)
// and, at the end, expands the hierarchy under the top structure into a
// glTF scene written to the output stream. Output's hooks return nothing
// and nothing may unwind through the library, so a failure in them is kept
// and thrown again once Output returns.
class SceneParse : public GDSParse, private MeshMaker {
public:
    SceneParse(GDSConfig* config, GDSProcess* process);
    ~SceneParse() override;

    GDSObject* CreateObject(char* name) override;
    void BeginOutput() override;
    void EndOutput() override;

    // The structure table that Parse filled (null before Parse).
    GDSObjects* Structures() { return Objects; }
    // Output units per database unit, as the stream's UNITS gave them.
    float OutputUnits() const { return Units; }
    // Structures created so far; equals the table's count after Parse.
    int CreatedCount() const { return created_; }

    // What the next WriteScene writes: the top structure and its checked
    // hierarchy (no cycle), and the format.
    void SetScene(SceneObject& top, HierarchyWalk walk, gltf::Format format,
                  const std::string& sourceName);

    // Whether each layer's shapes are merged (the default) or every element
    // is a prism of its own; takes effect at the next Output.
    void SetMergeLayers(bool merge) { mergeLayers_ = merge; }
    // How the hierarchy becomes nodes; takes effect at the next Output.
    void SetHierarchyOptions(const HierarchyOptions& options) { hierarchy_ = options; }
    // The most the scene may cost; checked before it is built and again
    // before it is written.
    void SetBudget(const SceneBudget& budget) { budget_ = budget; }
    // Whether the buffer is written compressed (EXT_meshopt_compression).
    void SetCompress(bool compress) { compress_ = compress; }
    // The threads that make the meshes and the buffer's bytes: 1 makes
    // everything on the calling thread, as it comes. The scene is the same
    // whatever the number.
    void SetJobs(unsigned jobs) { jobs_ = jobs > 0 ? jobs : 1; }

    // Writes the scene to stream, the file called target, through the
    // library's output walk; throws a Failure when it cannot.
    void WriteScene(FILE* stream, const std::string& target);

    // The size of a database unit, which the scene gives viewers as
    // micrometres per unit; 0 when unknown.
    void SetDatabaseUnit(double metres) { metresPerDatabaseUnit_ = metres; }
    // The scene configuration's file, empty for the built-in one: the file
    // at fault when its Scale makes the scene too large.
    void SetConfigurationName(const std::string& name) { configName_ = name; }
    // Figures of the last scene written.
    size_t NodeCount() const { return nodeCount_; }
    size_t MeshCount() const { return meshCount_; }
    double TriangleCount() const { return triangles_; }  // drawn, every copy counted
    double ByteCount() const { return bytes_; }
    // The copies that only EXT_mesh_gpu_instancing draws: all but the
    // first of each instanced node's.
    double InstancedOnlyCopies() const { return instancedOnly_; }

private:
    int MakeMesh(SceneObject& structure, double magnification) override;
    void BuildAndWrite();
    // A structure placed only below the depth limit, whose extent alone
    // the stand-ins need.
    bool MeasuredOnly(const SceneObject& structure) const;
    // Plans every structure of the walk on the threads, before the walk
    // asks for their meshes one by one.
    void PlanAhead();
    // Keeps the failure being handled (the first one only) to be thrown
    // once the walk returns; an allocation failure is told as one while
    // building what building names.
    void Keep(const std::string& building);

    int created_ = 0;
    SceneObject* top_ = nullptr;
    HierarchyWalk walk_;
    gltf::Format format_ = gltf::Format::kBinary;
    std::string sourceName_;
    std::string configName_;
    bool mergeLayers_ = true;
    double metresPerDatabaseUnit_ = 0.0;
    HierarchyOptions hierarchy_;
    // With a depth limit: ShallowestDepths of the walk.
    std::vector<int> depths_;
    SceneBudget budget_;
    bool compress_ = false;
    unsigned jobs_ = 1;
    std::unique_ptr<gltf::Document> document_;
    std::unique_ptr<MeshBuilder> meshes_;
    std::string target_;
    std::exception_ptr failure_;
    size_t nodeCount_ = 0;
    size_t meshCount_ = 0;
    double triangles_ = 0.0;
    double instancedOnly_ = 0.0;
    double bytes_ = 0.0;
};

#endif
