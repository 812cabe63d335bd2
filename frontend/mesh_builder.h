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
// the extent of what it drew for the camera. The vertices are made twice:
// once to measure them, once while the buffer is written (the structures
// stay alive until then); only the tessellated caps are kept between the
// two.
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

    // The outlines of a structure's drawable elements by slab, for copies
    // magnified by magnification.
    std::map<SlabKey, std::vector<geometry::Shape>> SlabsOf(SceneObject& structure,
                                                            double magnification) const;
    // Calls use(layer, mesh) with each layer's mesh, in layer order, one at
    // a time; layers that draw nothing are left out. The log carries the
    // tessellations from the pass that measures to the pass that writes.
    template <typename Use>
    void ForEachLayerMesh(SceneObject& structure, double magnification,
                          geometry::TessellationLog& log, Use&& use) const;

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
};

#endif
