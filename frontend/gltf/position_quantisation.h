#ifndef MORVANE_FRONTEND_POSITION_QUANTISATION_H
#define MORVANE_FRONTEND_POSITION_QUANTISATION_H

#include <array>
#include <cstdint>
#include <vector>

#include "gltf/gltf_document.h"

namespace gltf {

// How one mesh's positions are stored (KHR_mesh_quantization): signed
// 16-bit integers q, not normalised, so that a position is offset + step * q
// on every axis. Unnormalised integers keep the step a plain length (one
// database unit, or a fraction of one) and the integers plain counts of it,
// so vertices on the database grid stay exact.
struct Dequantisation {
    std::array<float, 3> offset;
    float step;
};

// Decides which meshes of a document store their positions quantised and
// folds each one's dequantisation into the transforms of every node that
// draws it, so that the scene places every vertex where the float scene
// does, within half a database unit.
//
// The rule: a mesh is quantised with a step of one database unit divided by
// n, the smallest whole number at least the largest magnification under
// which the scene draws it, and an offset on the database grid (none on an
// axis that fits around zero, so that the nodes' translations keep their
// digits). Rounding then moves no vertex by more than half a step, which
// those copies magnify to at most half a database unit, and vertices on the
// grid (layouts are drawn on it, heights are given in its units) stay
// exact. A mesh keeps its float positions when its extent spans more than
// 65535 steps on some axis, when an instanced node drawing it gives its
// copies a rotation or a scale of their own, and when the bytes its nodes
// gain (a scale each, a child for some) outweigh those its positions and
// its instance translations save, as for a small cell placed by many
// single references.
//
// Folding: a node's transform M becomes M T(offset) S(step), written as one
// translation, rotation and scale because the step is uniform. A node that
// also has children, which must not inherit that, hands its mesh to a new
// child holding the dequantisation (extras "meshOfParent"). An instanced
// node (EXT_mesh_gpu_instancing: node_global * instance * vertex) takes the
// fold in its own transform too and each copy's translation t becomes
// t / step, since S(step) T(t / step) = T(t) S(step): its first copy stays
// where a viewer without the extension draws it, and the viewer finds the
// height scale in the node.
class PositionQuantisation {
public:
    // gridStep: output units per database unit.
    PositionQuantisation(Document& document, double gridStep);

    // The dequantisation of a position accessor, or null when it stays float.
    const Dequantisation* OfPositions(int accessor) const;
    // What the instance translations of an accessor are divided by, or 0
    // when they stay as they are.
    float TranslationDivisor(int accessor) const;

private:
    // How the scene draws a mesh.
    struct MeshUse {
        double magnification = 0.0;  // the largest
        bool foldable = true;        // every node drawing it can take the fold
        uint64_t nodeBytes = 0;      // what the fold adds to those nodes
        uint64_t savedBytes = 0;     // what it saves in their instances
    };
    std::vector<MeshUse> UsesOfMeshes() const;
    std::vector<double> NodeMagnifications() const;
    void Decide(const std::vector<MeshUse>& uses, double gridStep);
    bool NeedsHolder(const Node& node) const;
    void Fold();

    Document& document_;
    std::vector<int> meshOfPosition_;              // per accessor: its mesh, or -1
    std::vector<float> translationDivisor_;        // per accessor
    std::vector<bool> quantised_;                  // per mesh
    std::vector<Dequantisation> dequantisations_;  // per mesh
};

// Float VEC3 positions as the accessor's dequantisation stores them: three
// signed shorts and two bytes of padding each, since vertex attributes
// are aligned to four bytes. Makes the accessor's component type and its
// bounds (glTF wants them in the stored integers) match.
std::vector<uint8_t> QuantisedPositions(const uint8_t* floats, const Dequantisation& dequantisation,
                                        Accessor& accessor);

constexpr uint32_t kQuantisedPositionSize = 8;

}  // namespace gltf

#endif
