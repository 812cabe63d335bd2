#ifndef MORVANE_FRONTEND_SCENE_BUILDER_H
#define MORVANE_FRONTEND_SCENE_BUILDER_H

#include <morvane/gdsobjects.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "gltf/gltf_document.h"
#include "layout/hierarchy.h"
#include "layout/placement.h"
#include "layout/reference_groups.h"
#include "layout/scene_object.h"
#include "scene/copy_pieces.h"

// Expands the hierarchy under the top structure into glTF nodes. Each
// structure's mesh is shared by all its copies:
// - a structure placed once in its parent (the top, a single reference, an
//   array of one) gets a node of its own with the placement as its
//   transform, its mesh, its texts and its references as children;
// - an array of several copies becomes a group node with one node that
//   instances the mesh over every copy (EXT_mesh_gpu_instancing), and the
//   structures the arrayed one references become instanced groups below
//   it in turn, their copies composed with the array's;
// - single references grouped (ReferenceGroups) are drawn as such an array
//   whose copies are their offsets, where the first of them stands.
// Instance transforms are not stored: they are generated from the lattices
// and offsets while the buffer is written, so an array costs the same
// memory whatever its size. The instanced node itself places the first copy, so a viewer
// without the extension still shows one copy where it belongs.
// With expandArrays, every copy is a node of its own instead, for viewers
// that lack the extension (and no references are grouped). With a depth of N (0 for the top), a
// structure placed N + 1 references below the top is drawn as its stand-in, a box over its whole
// extent, and nothing it references is drawn.
struct HierarchyOptions {
    bool expandArrays = false;
    int depth = -1;  // -1: the whole hierarchy
};

class SceneBuilder {
public:
    // The groups must be those of the walk the counts come from; they are
    // kept until the document's instances are written.
    SceneBuilder(gltf::Document& document, GDSObjects* objects, const CopyCounts& counts,
                 std::shared_ptr<const ReferenceGroups> groups, const char* font,
                 const HierarchyOptions& options);

    // The stand-in mesh of a structure, for a depth limit; called once per
    // structure cut.
    void SetStandIns(std::function<int(SceneObject&)> meshOf) { standInMesh_ = std::move(meshOf); }

    // The node of the top structure, a scene root.
    int AddHierarchy(SceneObject& top);

    // The structures drawn as stand-ins, in the order they were first met.
    const std::vector<std::string>& CutStructures() const { return cutNames_; }

    // The bytes of the buffer each instanced copy takes: its translation.
    static constexpr uint64_t kTranslationBytesPerCopy = 3 * sizeof(float);

    // Whether a reference of so many copies gets a node of its own (or an
    // instanced set), from a parent placed alone or inside a set.
    static bool PlacedAlone(bool parentInSet, long long copies) {
        return !parentInSet && copies == 1;
    }

    // The nodes a structure is given (its stand-in and the holder of a mesh
    // away from its origin aside), for its copies placed alone, each a node
    // of its own, and those in sets (each a group node) of setCopies copies
    // in all. Counted in doubles, as copies multiply beyond any integer.
    struct StructureNodes {
        double named = 0.0;           // nodes named by the structure
        double withMesh = 0.0;        // of those, the ones holding its mesh
        double texts = 0.0;           // the nodes that have its texts as children
        double instanced = 0.0;       // copies an instanced node draws
        double expandedCopies = 0.0;  // copies of sets that are nodes of their own
    };
    static StructureNodes NodesOf(bool hasMesh, double alone, double sets, double setCopies,
                                  bool expandArrays);

private:
    // Copies of a structure placed by an array or a group, in the
    // coordinates of the nearest node above with a single placement: the
    // copies of the base set, each with the level applied inside it. A set
    // of one copy is folded into the sets made inside it, so the chain of
    // bases holds only levels of several copies besides the set's own: a
    // chain at most as long as the number of times the copies double.
    struct InstanceSet {
        int base;  // -1: placed directly from the single node above
        CopyLevel level;
        uint64_t count;
    };
    using InstanceSets = std::vector<InstanceSet>;

    // The levels from the set's single node down to the set itself.
    static std::vector<const CopyLevel*> ChainOf(const InstanceSets& sets, int set);
    static Placement FirstCopy(const InstanceSets& sets, int set);
    static Placement FirstOf(const std::vector<const CopyLevel*>& chain);

    // A structure placed once in its parent node: its node, with its mesh
    // and texts. mag: how much the scene magnifies the structure (for the
    // paths of absolute width).
    int AddSingle(SceneObject& structure, int parentNode, const Placement& placement, double mag);
    // A set of copies: a group node holding the instanced mesh and texts.
    // single: how the nearest single node above is turned, mirrored and
    // magnified in the scene.
    int AddInstanced(SceneObject& structure, int parentNode, int set, const Placement& single);
    void AddTexts(SceneObject& structure, int parentNode, const Placement& placement);
    int NewSet(int parent, const CopyLevel& level);
    // A structure placed below the depth limit: its stand-in at the
    // reference's copies.
    void AddStandIn(SceneObject& structure, int parentNode, int parentSet, const CopyLevel& level,
                    const Placement& single);
    // The copies of a set drawing mesh under parentNode: one instanced node,
    // one per piece where its copies spread too far for their floats, or
    // with expandArrays one node per copy.
    void AddMeshCopies(int mesh, const char* name, int extras, int set, int parentNode,
                       const Placement& single);
    // The set cut into pieces whose copies keep to the grid, drawing mesh
    // from a single node placed so; none when the whole set does.
    std::vector<CopyPiece> PiecesOf(int set, int mesh, const Placement& single);
    // Makes node instance its mesh over the copies of a set, or of a piece.
    void Instance(int set, gltf::Node& node);
    void Instance(const CopyPiece& piece, gltf::Node& node);
    // Instances the mesh over count copies whose first is first and whose
    // levels chain() gives when the buffer is written.
    template <typename Chain>
    void InstanceCopies(const Placement& first, uint64_t count, Chain chain, gltf::Node& node);
    // extras with where each level of a piece of the chain starts in its
    // level, for viewers naming its copies.
    int PieceExtras(const CopyPiece& piece, const std::vector<const CopyLevel*>& chain,
                    int extras);

    // Every copy of a set as a node of its own, holding the mesh.
    void AddCopies(int mesh, const char* name, int extras, int set, int parentNode);
    // Copies in the group, and the array's shape when its own lattice has
    // several copies, or the references grouped at its own level.
    int GroupExtras(int set);
    int TextExtras(GDSText& text);
    // The text's string as the node's name: the string itself when it is
    // UTF-8, else its Utf8Text, made once.
    const char* TextName(GDSText& text);
    // Where a mesh's positions have their zero, as a placement.
    Placement MeshOrigin(int mesh) const;
    // The meshes, from mesh on, that draw its structure; 0 for none (-1).
    int PartsOf(int mesh) const;

    gltf::Document& document_;
    GDSObjects* objects_;
    const CopyCounts& counts_;
    std::shared_ptr<const ReferenceGroups> groups_;
    const char* font_;
    HierarchyOptions options_;
    std::shared_ptr<InstanceSets> sets_;
    // The blocks of lists cut into pieces, which the pieces point to.
    std::shared_ptr<std::deque<ListedCopies>> pieceLists_;
    std::unordered_map<const GDSText*, int> textExtras_;
    std::unordered_map<const GDSText*, const char*> textNames_;
    std::map<std::tuple<int, int, uint64_t, uint64_t>, int> groupExtras_;
    std::function<int(SceneObject&)> standInMesh_;
    // Per structure cut: its stand-in mesh, node name and extras.
    struct StandIn {
        int mesh;
        const char* name;
        int extras;
    };
    std::unordered_map<int, StandIn> standIns_;
    std::vector<std::string> cutNames_;
    int meshOfParent_ = -1;  // the extras of a node holding its parent's mesh
};

#endif
