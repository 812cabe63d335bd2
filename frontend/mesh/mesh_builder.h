#ifndef MORVANE_FRONTEND_MESH_BUILDER_H
#define MORVANE_FRONTEND_MESH_BUILDER_H

#include <morvane/process_cfg.h>

#include <array>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "gltf/gltf_document.h"
#include "layout/extent.h"
#include "layout/scene_object.h"
#include "mesh/geometry.h"
#include "mesh/layer_merge.h"

// The box around vertices, in layout axes.
struct VertexBox {
    std::array<float, 3> min;
    std::array<float, 3> max;
    void Add(const VertexBox& other);
};

// Turns a structure's polygons and paths into one glTF mesh in the
// structure's own coordinates, one primitive per process layer, and keeps
// the extent of what it drew for the camera. Each prism is planned twice:
// once to learn the mesh's size and box, once while the buffer is written
// (the structures stay alive until then), when its vertices are made; only
// the tessellated caps are kept between the two. Both passes may run on
// other threads; the document is touched by the thread calling MakeMesh.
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

    // What MakeMesh (measureOnly false) or Measure (true) will do to each
    // structure at magnification 1, done now on up to threads threads:
    // they then only hand the result to the document, in their own order,
    // so the scene is the one made without planning ahead.
    struct Ahead {
        SceneObject* structure;
        bool measureOnly;
    };
    void PlanAhead(const std::vector<Ahead>& structures, unsigned threads);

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
    // What the pass that measures a structure's mesh hands to the pass
    // that writes it: the unions of touching shapes and the tessellations.
    // Each mesh has its own, so meshes may be written in any order.
    struct Logs {
        geometry::MergeLog unions;
        geometry::TessellationLog faces;
        void StartReplay() {
            unions.StartReplay();
            faces.StartReplay();
        }
    };
    // A primitive's vertices and indices in glTF axes, as the buffer takes
    // them, while it is written.
    struct LayerArrays {
        std::vector<float> positions;
        std::vector<uint32_t> indices;
        size_t vertices = 0;  // what the arrays hold; they may be longer
        size_t indexCount = 0;

        void Add(const geometry::PrismPlan& plan);
        // As a primitive's two views, one after the other; the indices
        // are packed on the way, so only Clear may follow.
        void WriteTo(gltf::NumberWriter& out);
        void Clear() { vertices = indexCount = 0; }
    };
    // What one thread plans and writes meshes with, reused from prism to
    // prism and structure to structure.
    struct Scratch {
        geometry::PrismPlan plan;
        geometry::Shape shape;
        geometry::Outline centre;  // a path's centre line, while its outline is made
        geometry::PathScratch pathScratch;
        std::vector<geometry::Shape> slabShapes;
        LayerArrays layerArrays;
        // Where the positions of the structure being drawn have their zero.
        std::array<double, 2> origin{};
    };
    // Scratch lent to one thread at a time.
    class ScratchPool {
    public:
        std::unique_ptr<Scratch> Lend();
        void GiveBack(std::unique_ptr<Scratch> scratch) noexcept;

    private:
        std::mutex lock_;
        std::vector<std::unique_ptr<Scratch>> idle_;
        size_t lent_ = 0;
    };
    class Borrowed;
    // What planning found of a primitive: a layer's prisms, or as many of
    // them in a row as 16-bit indices number.
    struct Drawn {
        uint64_t vertices;
        uint64_t indices;
        VertexBox bounds;
        ProcessLayer* layer;
        double miss;  // the most by which a position's float misses it
    };
    // What planning found of a structure, on whatever thread, before the
    // document hears of it: its meshes' primitives (none when only
    // measured), the boxes its extent takes in order, and what the writing
    // replays.
    struct Planned {
        bool measureOnly = false;
        std::vector<Drawn> primitives;
        std::vector<VertexBox> boxes;
        std::shared_ptr<Logs> logs;
        std::exception_ptr failure;  // thrown where the result is handed on
    };

    // The structure's drawable elements by slab.
    std::map<SlabKey, std::vector<Element>> SlabsOf(SceneObject& structure) const;
    // The element's outline in shape, for copies magnified by magnification.
    // Output units per database unit, as the stream states it where known.
    double GridUnit() const {
        return database_grid::unit > 0.0 ? database_grid::unit : static_cast<double>(units_);
    }
    // Where the structure's mesh has its zero, in its own coordinates: the
    // origin, or the middle of its shapes when they reach far from it.
    std::array<double, 2> OriginOf(const SceneObject& structure) const;
    // A path's half width in output units, for copies magnified so.
    double HalfWidthOf(GDSPath& path, double magnification) const;
    void ShapeOf(const Element& element, double magnification, geometry::Shape& shape,
                 Scratch& scratch) const;

    // What a prism adds to a mesh.
    struct PrismSize {
        uint32_t vertices;
        uint32_t indices;
        VertexBox bounds;
        double miss;
    };
    static PrismSize SizeOf(const geometry::PrismPlan& plan);
    class PrismBatch;

    // The outlines the structure's prisms stand on, merged by layer when
    // merge is set, in layer order: calls region(layer, contours, bottom,
    // top) for each, and slabDone(layer, endsLayer) after each slab's last.
    // With a log, the unions are kept in it or taken from it.
    template <typename Region, typename SlabDone>
    void ForEachRegion(SceneObject& structure, double magnification, bool merge,
                       geometry::MergeLog* unions, Scratch& scratch, Region&& region,
                       SlabDone&& slabDone) const;
    // Plans the prisms of the structure: calls prism(layer, plan) for each
    // that draws something, and layerDone(layer) after the last of each
    // layer. Without logs nothing is kept.
    template <typename Prism, typename LayerDone>
    void ForEachPrism(SceneObject& structure, double magnification, bool merge, Logs* logs,
                      Scratch& scratch, Prism&& prism, LayerDone&& layerDone) const;
    // The same, the prisms planned on up to threads threads: hands on each
    // one's size alone, prism(layer, size), in the same order.
    template <typename Prism, typename LayerDone>
    void ForEachPrismSize(SceneObject& structure, double magnification, bool merge, Logs* logs,
                          unsigned threads, Scratch& scratch, Prism&& prism,
                          LayerDone&& layerDone) const;
    Planned PlanMeasure(SceneObject& structure, unsigned threads, Scratch& scratch) const;
    Planned PlanMesh(SceneObject& structure, double magnification, unsigned threads,
                     Scratch& scratch) const;
    // Polygons and paths: what planning a structure's prisms costs.
    static size_t ElementsOf(const SceneObject& structure) {
        return structure.PolygonElements().size() + structure.PathElements().size() +
               structure.NarrowPathElements().size();
    }
    // The result planned ahead for the structure, taken out of the table;
    // planned now when there is none.
    Planned TakePlanned(SceneObject& structure, double magnification, bool measureOnly);
    int AddMesh(SceneObject& structure, double magnification, Planned planned);

    // Whether the primitives' floats keep every corner on the grid.
    bool KeepsToGrid(const std::vector<Drawn>& primitives) const;
    static double LargestMiss(const std::vector<Drawn>& primitives);
    // A structure whose shapes spread too far for one zero is drawn as
    // meshes of tiles, each about a zero of its own: its regions (merged
    // shapes) by where they stand, their contours about the tile's zero.
    struct TileRegion {
        ProcessLayer* layer;
        double bottom;
        double top;
        std::vector<geometry::Outline> contours;
    };
    struct Tile {
        std::array<double, 2> origin{};  // in the structure's coordinates
        std::vector<TileRegion> regions;
        std::vector<Drawn> primitives;
        std::shared_ptr<geometry::TessellationLog> faces;
    };
    std::vector<Tile> PlanTiles(SceneObject& structure, double magnification) const;
    // Calls prism(layer, plan) for each region of the tile that draws
    // something, and primitiveDone() where a primitive ends.
    template <typename Prism, typename PrimitiveDone>
    static void ForEachTilePrism(const Tile& tile, Scratch& scratch, Prism&& prism,
                                 PrimitiveDone&& primitiveDone);
    // The tiles' meshes, one after the other; the first, or -1 for none.
    int AddTiles(SceneObject& structure, std::vector<Tile> tiles);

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
    // By structure Index: what PlanAhead planned and nobody took yet.
    std::vector<std::unique_ptr<Planned>> ahead_;
    // Lent on any thread, by a builder that is otherwise only read there.
    mutable ScratchPool scratch_;
};

#endif
