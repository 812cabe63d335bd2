#ifndef MORVANE_FRONTEND_MESH_BUILDER_H
#define MORVANE_FRONTEND_MESH_BUILDER_H

#include <morvane/process_cfg.h>

#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "extent.h"
#include "geometry.h"
#include "gltf_document.h"
#include "layer_merge.h"
#include "scene_object.h"

// Turns a structure's polygons and paths into one glTF mesh in the
// structure's own coordinates, one primitive per process layer, and keeps
// the extent of what it drew for the camera. Each prism is planned twice:
// once to learn the mesh's size and box, once while the buffer is written
// (the structures stay alive until then), when its vertices are made; only
// the tessellated caps are kept between the two.
class MeshBuilder : public MeshMaker {
public:
    // units: output units per database unit, for path widths that the
    // stream gives as absolute (negative) and the reader leaves unscaled,
    // and for the grid on which layers are merged. merge: each layer's
    // shapes are joined into one outline set before extrusion, so touching
    // and overlapping shapes leave no inner walls and no doubled caps;
    // otherwise each element is a prism of its own.
    MeshBuilder(gltf::Document& document, GDSProcess* process, float units, bool merge);

    int MakeMesh(SceneObject& structure, double magnification) override;
    // Keeps the structure's extent, as MakeMesh does, without making a mesh:
    // for a structure no scene draws in full.
    void Measure(SceneObject& structure);
    // A translucent box standing in for a structure not drawn: box is its
    // whole extent, references included, in its own coordinates. -1 when
    // the box covers no area.
    int StandInMesh(SceneObject& structure, const Box3& box);

    // What the structure itself covers (its elements and texts, no
    // references); empty before its mesh is made.
    Extent OwnExtent(const SceneObject& structure) const;

private:
    // Layer order, layer, bottom and top height.
    using SlabKey = std::tuple<int, ProcessLayer*, double, double>;
    // A drawable element: a polygon or a path.
    struct Element {
        GDSPolygon* polygon;
        GDSPath* path;
    };

    // The structure's drawable elements by slab.
    std::map<SlabKey, std::vector<Element>> SlabsOf(SceneObject& structure) const;
    // The element's outline in shape, for copies magnified by magnification.
    void ShapeOf(const Element& element, double magnification, geometry::Shape& shape);
    // What the pass that measures a structure's mesh hands to the pass
    // that writes it: the unions of touching shapes and the tessellations.
    struct Logs {
        geometry::MergeLog unions;
        geometry::TessellationLog faces;
        void StartReplay() {
            unions.StartReplay();
            faces.StartReplay();
        }
    };

    // Plans the prisms of the structure, merged by layer when merge is set,
    // in layer order: calls prism(layer, plan) for each that draws
    // something, and layerDone(layer) after the last of each layer. Without
    // logs nothing is kept.
    template <typename Prism, typename LayerDone>
    void ForEachPrism(SceneObject& structure, double magnification, bool merge, Logs* logs,
                      Prism&& prism, LayerDone&& layerDone);

    int MaterialFor(ProcessLayer* layer);
    // The structure's extent, with its texts added.
    Extent& ExtentWithTexts(SceneObject& structure);

    gltf::Document& document_;
    float units_;
    bool merge_;
    std::unordered_map<const ProcessLayer*, int> layerOrder_;
    std::unordered_map<const ProcessLayer*, int> materials_;
    std::vector<Extent> extents_;
    int standInMaterial_ = -1;
    // A layer's vertices and indices in glTF axes, as the buffer takes
    // them, while it is written.
    struct LayerArrays {
        std::vector<float> positions;
        std::vector<float> normals;
        std::vector<uint32_t> indices;
        size_t vertices = 0;  // what the arrays hold; they may be longer
        size_t indexCount = 0;

        void Add(const geometry::PrismPlan& plan);
        // As a primitive's three views, one after the other; the indices
        // are packed on the way, so only Clear may follow.
        void WriteTo(gltf::NumberWriter& out);
        void Clear() { vertices = indexCount = 0; }
    };

    // Reused from prism to prism and structure to structure.
    geometry::PrismPlan plan_;
    geometry::Shape shape_;
    geometry::Outline centre_;  // a path's centre line, while its outline is made
    geometry::PathScratch pathScratch_;
    std::vector<geometry::Shape> slabShapes_;
    LayerArrays layerArrays_;
};

#endif
