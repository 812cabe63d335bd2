#include "gltf/position_quantisation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gltf/gltf_sizes.h"

namespace gltf {
namespace {

// A signed short's range.
constexpr double kStepsBelowZero = 32768.0;
constexpr double kStepsAboveZero = 32767.0;

// What quantising a mesh saves and costs, in bytes of the file. Measured
// on the corpus and a full chip: meshoptimizer packs float positions on
// the grid into 6.1 to 6.7 bytes a vertex, 16-bit ones into 3.4 to 3.6,
// and instance translations into 4.1 bytes a copy, 3.0 once they count
// steps of the grid. Each node drawing the mesh writes a scale (a step such
// as 0.001), and a holder node about 90 bytes and its name.
constexpr uint64_t kSavedBytesPerVertex = 3;
constexpr uint64_t kSavedBytesPerCopy = 1;
constexpr uint64_t kFoldedNodeBytes = UniformScaleBytes(sizeof("0.001") - 1);
constexpr uint64_t kHolderNodeBytes = 90;
// What quantising any mesh adds to the file once: the extension named as
// used and as required.
constexpr uint64_t kQuantisedFileBytes =
    2 * sizeof("\"KHR_mesh_quantization\",") + sizeof("\"extensionsRequired\":[],");

const NodeTransform kIdentity{{0.0, 0.0, 0.0}, {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f}};

const NodeTransform& TransformOf(const Node& node) {
    return node.hasTransform ? node.transform : kIdentity;
}

// The steps from offset to value, rounded to the nearest.
double Steps(float value, float offset, float step) {
    return std::round((static_cast<double>(value) - offset) / step);
}

// No offset where the axis fits around zero, so that the translations of
// the nodes keep their digits; otherwise one on the grid, about half the
// range below the lowest value.
float AxisOffset(float low, float high, double gridStep, float step, double divisions) {
    if (Steps(low, 0.0f, step) >= -kStepsBelowZero && Steps(high, 0.0f, step) <= kStepsAboveZero) {
        return 0.0f;
    }
    return static_cast<float>(
        (std::floor(low / gridStep) + std::floor(kStepsBelowZero / divisions)) * gridStep);
}

// v turned by the unit quaternion q (x, y, z, w).
std::array<double, 3> Rotated(const std::array<float, 4>& q, const std::array<double, 3>& v) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    // v + 2w (u x v) + 2 u x (u x v), u the quaternion's vector part.
    const std::array<double, 3> uv{y * v[2] - z * v[1], z * v[0] - x * v[2], x * v[1] - y * v[0]};
    const std::array<double, 3> uuv{y * uv[2] - z * uv[1], z * uv[0] - x * uv[2],
                                    x * uv[1] - y * uv[0]};
    return {v[0] + 2.0 * (w * uv[0] + uuv[0]), v[1] + 2.0 * (w * uv[1] + uuv[1]),
            v[2] + 2.0 * (w * uv[2] + uuv[2])};
}

// M T(offset) S(step) as one transform: T(t + R S offset) R (S step).
NodeTransform Folded(const NodeTransform& m, const Dequantisation& d) {
    std::array<double, 3> scaled{};
    for (size_t axis = 0; axis < 3; ++axis) {
        scaled[axis] = static_cast<double>(m.scale[axis]) * d.offset[axis];
    }
    const std::array<double, 3> moved = Rotated(m.rotation, scaled);
    NodeTransform out = m;
    for (size_t axis = 0; axis < 3; ++axis) {
        out.translation[axis] = m.translation[axis] + moved[axis];
        out.scale[axis] = m.scale[axis] * d.step;
    }
    return out;
}

float LargestScale(const NodeTransform& transform) {
    float largest = 0.0f;
    for (float scale : transform.scale) largest = std::max(largest, std::fabs(scale));
    return largest;
}

}  // namespace

PositionQuantisation::PositionQuantisation(Document& document, double gridStep)
    : document_(document),
      meshOfPosition_(document.accessors.size(), -1),
      translationDivisor_(document.accessors.size(), 0.0f),
      quantised_(document.meshes.size(), false),
      dequantisations_(document.meshes.size()) {
    for (size_t mesh = 0; mesh < document.meshes.size(); ++mesh) {
        for (const Primitive& primitive : document.meshes[mesh].primitives) {
            meshOfPosition_[static_cast<size_t>(primitive.position)] = static_cast<int>(mesh);
        }
    }
    Decide(UsesOfMeshes(), gridStep);
    Fold();
}

std::vector<PositionQuantisation::MeshUse> PositionQuantisation::UsesOfMeshes() const {
    const Nodes& nodes = document_.nodes;
    std::vector<int> translationUsers(document_.accessors.size(), 0);
    for (const Node& node : nodes) {
        if (node.instancing < 0) continue;
        ++translationUsers[static_cast<size_t>(
            document_.instancings[static_cast<size_t>(node.instancing)].translation)];
    }
    const std::vector<double> magnification = NodeMagnifications();
    std::vector<MeshUse> uses(document_.meshes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        const Node& node = nodes[i];
        if (node.mesh < 0) continue;
        MeshUse& use = uses[static_cast<size_t>(node.mesh)];
        use.magnification = std::max(use.magnification, magnification[i]);
        use.nodeBytes += kFoldedNodeBytes;
        if (node.instancing >= 0) {
            // Its copies must be plain translations, in an accessor of its
            // own, and nothing below it may inherit the fold.
            const Instancing& copies = document_.instancings[static_cast<size_t>(node.instancing)];
            use.savedBytes += kSavedBytesPerCopy *
                              document_.accessors[static_cast<size_t>(copies.translation)].count;
            use.foldable = use.foldable && copies.rotation < 0 && copies.scale < 0 &&
                           translationUsers[static_cast<size_t>(copies.translation)] == 1 &&
                           node.firstChild < 0;
        } else if (node.firstChild >= 0) {
            use.nodeBytes += kHolderNodeBytes + (node.name != nullptr ? std::strlen(node.name) : 0);
        }
    }
    return uses;
}

// A node's magnification in the scene: the largest scale of each transform
// from the root down to it (instanced copies that can take the fold are
// plain translations). A node's parent comes before it.
std::vector<double> PositionQuantisation::NodeMagnifications() const {
    const Nodes& nodes = document_.nodes;
    std::vector<double> magnification(nodes.size(), 1.0);
    for (size_t i = 0; i < nodes.size(); ++i) {
        magnification[i] *= LargestScale(TransformOf(nodes[i]));
        for (int32_t child = nodes[i].firstChild; child >= 0;
             child = nodes[static_cast<size_t>(child)].nextSibling) {
            magnification[static_cast<size_t>(child)] = magnification[i];
        }
    }
    return magnification;
}

void PositionQuantisation::Decide(const std::vector<MeshUse>& uses, double gridStep) {
    if (!(gridStep > 0.0) || !std::isfinite(gridStep)) return;
    uint64_t saved = 0;
    for (size_t mesh = 0; mesh < document_.meshes.size(); ++mesh) {
        const MeshUse& use = uses[mesh];
        const double divisions = std::ceil(std::max(1.0, use.magnification));
        const auto step = static_cast<float>(gridStep / divisions);
        if (!use.foldable || !(divisions <= kStepsBelowZero) || !std::isnormal(step)) continue;
        std::array<float, 3> low{}, high{};
        uint64_t vertices = 0;
        bool bounded = true;
        for (const Primitive& primitive : document_.meshes[mesh].primitives) {
            const Accessor& position = document_.accessors[static_cast<size_t>(primitive.position)];
            bounded = bounded && position.bounded && position.componentType == kFloat;
            for (size_t axis = 0; axis < 3; ++axis) {
                low[axis] =
                    vertices == 0 ? position.min[axis] : std::min(low[axis], position.min[axis]);
                high[axis] =
                    vertices == 0 ? position.max[axis] : std::max(high[axis], position.max[axis]);
            }
            vertices += position.count;
        }
        if (!bounded || use.savedBytes + kSavedBytesPerVertex * vertices <= use.nodeBytes) continue;
        Dequantisation d{{}, step};
        bool fits = true;
        for (size_t axis = 0; axis < 3; ++axis) {
            d.offset[axis] = AxisOffset(low[axis], high[axis], gridStep, step, divisions);
            fits = fits && Steps(low[axis], d.offset[axis], step) >= -kStepsBelowZero &&
                   Steps(high[axis], d.offset[axis], step) <= kStepsAboveZero;
        }
        if (!fits) continue;
        quantised_[mesh] = true;
        dequantisations_[mesh] = d;
        saved += use.savedBytes + kSavedBytesPerVertex * vertices - use.nodeBytes;
    }
    if (saved < kQuantisedFileBytes) quantised_.assign(quantised_.size(), false);
}

// Whether a node draws a quantised mesh, and hands it to a child for that.
bool PositionQuantisation::NeedsHolder(const Node& node) const {
    return node.mesh >= 0 && quantised_[static_cast<size_t>(node.mesh)] && node.instancing < 0 &&
           node.firstChild >= 0;
}

void PositionQuantisation::Fold() {
    Nodes& nodes = document_.nodes;
    // The nodes may number millions: moved once at most for the holders.
    const size_t existing = nodes.size();
    nodes.reserve(existing + static_cast<size_t>(std::count_if(
                                 nodes.begin(), nodes.end(),
                                 [this](const Node& node) { return NeedsHolder(node); })));
    int holderExtras = -1;
    for (size_t i = 0; i < existing; ++i) {
        Node& node = nodes[i];
        if (node.mesh < 0 || !quantised_[static_cast<size_t>(node.mesh)]) continue;
        const Dequantisation& d = dequantisations_[static_cast<size_t>(node.mesh)];
        if (NeedsHolder(node)) {
            if (holderExtras < 0) holderExtras = document_.AddExtras({{"meshOfParent", true}});
            Node holder;
            holder.name = node.name;
            holder.hasTransform = true;
            holder.transform = Folded(kIdentity, d);
            holder.mesh = node.mesh;
            holder.extras = holderExtras;
            node.mesh = -1;
            document_.AddNode(holder, static_cast<int>(i));
            continue;
        }
        if (node.instancing >= 0) {
            const Instancing& copies = document_.instancings[static_cast<size_t>(node.instancing)];
            translationDivisor_[static_cast<size_t>(copies.translation)] = d.step;
        }
        node.transform = Folded(TransformOf(node), d);
        node.hasTransform = true;
    }
}

const Dequantisation* PositionQuantisation::OfPositions(int accessor) const {
    const int mesh = meshOfPosition_[static_cast<size_t>(accessor)];
    if (mesh < 0 || !quantised_[static_cast<size_t>(mesh)]) return nullptr;
    return &dequantisations_[static_cast<size_t>(mesh)];
}

float PositionQuantisation::TranslationDivisor(int accessor) const {
    return translationDivisor_[static_cast<size_t>(accessor)];
}

std::vector<uint8_t> QuantisedPositions(const uint8_t* floats, const Dequantisation& d,
                                        Accessor& accessor) {
    std::vector<uint8_t> bytes(accessor.count * kQuantisedPositionSize, 0);
    for (uint64_t i = 0; i < accessor.count; ++i) {
        for (size_t axis = 0; axis < 3; ++axis) {
            const double steps = Steps(FloatAt(floats + 12 * i + 4 * axis), d.offset[axis], d.step);
            const auto q =
                static_cast<int16_t>(std::clamp(steps, -kStepsBelowZero, kStepsAboveZero));
            const auto bits = static_cast<uint16_t>(q);
            uint8_t* at = &bytes[kQuantisedPositionSize * i + 2 * axis];
            at[0] = static_cast<uint8_t>(bits);
            at[1] = static_cast<uint8_t>(bits >> 8);
        }
    }
    for (size_t axis = 0; axis < 3; ++axis) {
        accessor.min[axis] = static_cast<float>(Steps(accessor.min[axis], d.offset[axis], d.step));
        accessor.max[axis] = static_cast<float>(Steps(accessor.max[axis], d.offset[axis], d.step));
    }
    accessor.componentType = kShort;
    return bytes;
}

}  // namespace gltf
