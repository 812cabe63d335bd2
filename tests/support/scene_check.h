/*
 * Loads a scene file, decodes its buffer if it is compressed, and runs a series of passes over the
 * result that each append readable messages to one list. A file that cannot be loaded or decoded
 * ends the check with a single message, because the passes need both the document and its data.
 * Otherwise a problem in one pass does not stop the next. Indices are tested against their table
 * before they are followed, and an entry that fails is reported and skipped.
 */
#ifndef MORVANE_TEST_SCENE_CHECK_H
#define MORVANE_TEST_SCENE_CHECK_H

// What any glTF reader needs of a scene the morvane tool wrote, checked
// independently of the writer: strict JSON in UTF-8 with no null where a
// number belongs, accessor data that is finite and inside the buffer,
// indices inside their vertex arrays, nodes that form a tree, and a camera
// that can draw; a compressed buffer is decoded first. Header only, shared
// by the tests of the scene writer and the fuzz harness over the whole
// conversion.

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "gltf_reader.h"

namespace scene_check {

using gltf_read::json;

// Keeps references to the scene and its document, so the scene must outlive the checker. Messages
// pile up in problems_ and are not cleared, so a second call of Problems() on the same object
// would list everything twice.
class Checker {
public:
    explicit Checker(const gltf_read::Scene& scene) : scene_(scene), doc_(scene.document) {}

    std::vector<std::string> Problems() {
        NoNulls(doc_, "");
        Buffer();
        Accessors();
        Meshes();
        Nodes();
        Cameras();
        return problems_;
    }

private:
    void Problem(const std::string& text) { problems_.push_back(text); }

    // Gives an empty array for a table the document lacks, so loops over it do nothing and an
    // index into it is out of range. The array is static because the result is a reference that
    // must stay valid after the return.
    const json& Table(const char* name) const {
        static const json empty = json::array();
        return doc_.contains(name) ? doc_[name] : empty;
    }

    // With three entries 0 to 2 pass; 3, -1, 1.5 and a string are reported. The type is tested
    // first, so the conversion to size_t runs only on an unsigned number. Callers must not follow
    // the index when this returns false.
    bool IndexInto(const json& value, const char* table, const std::string& what) {
        if (!value.is_number_unsigned() || value.get<size_t>() >= Table(table).size()) {
            Problem(what + " is no index into " + table + ": " + value.dump());
            return false;
        }
        return true;
    }

    // A parser turns nothing into null, so a null is a number the writer
    // could not express.
    void NoNulls(const json& value, const std::string& at) {
        if (value.is_null()) Problem("null at " + (at.empty() ? "the top" : at));
        if (value.is_number_float() && !std::isfinite(value.get<double>())) {
            Problem("non-finite number at " + at);
        }
        if (value.is_object()) {
            for (auto item = value.begin(); item != value.end(); ++item) {
                NoNulls(item.value(), at + "/" + item.key());
            }
        } else if (value.is_array()) {
            // The path grows by a key or a position at each level, so a message reads like "null
            // at /nodes/0/matrix/3".
            for (size_t i = 0; i < value.size(); ++i)
                NoNulls(value[i], at + "/" + std::to_string(i));
        }
    }

    void Buffer() {
        const json& buffers = Table("buffers");
        if (buffers.size() > 1) Problem("more than one buffer");
        // Without a buffer the length is 0, so a view that covers even one byte is reported below.
        const size_t length = buffers.empty() ? 0 : buffers[0].value("byteLength", size_t{0});
        // Only too little data is a problem: the binary chunk of a GLB file may be padded past
        // byteLength.
        if (scene_.buffer.size() < length) Problem("buffer data shorter than its byteLength");
        const json& views = Table("bufferViews");
        for (size_t i = 0; i < views.size(); ++i) {
            const size_t end =
                views[i].value("byteOffset", size_t{0}) + views[i].value("byteLength", size_t{0});
            // A view may end exactly at the end: offset 8 and length 16 fit a buffer of 24 bytes,
            // while offset 9 does not.
            if (end > length) Problem("bufferView " + std::to_string(i) + " ends past the buffer");
        }
    }

    void Accessors() {
        const json& accessors = Table("accessors");
        for (size_t i = 0; i < accessors.size(); ++i) {
            const std::string what = "accessor " + std::to_string(i);
            const json& accessor = accessors[i];
            if (!IndexInto(accessor["bufferView"], "bufferViews", what + "'s bufferView")) continue;
            if (accessor.value("count", size_t{0}) == 0) Problem(what + " has no elements");
            // An accessor that cannot be read becomes a message, so the ones after it are still
            // checked. The break below keeps it to one message for an accessor full of bad values.
            try {
                for (double value : gltf_read::AccessorValues(scene_, static_cast<int>(i))) {
                    if (!std::isfinite(value)) {
                        Problem(what + " holds a non-finite value");
                        break;
                    }
                }
            } catch (const std::exception& e) {
                Problem(what + ": " + e.what());
            }
        }
    }

    // The argument is an accessor's index, not the accessor itself, and must have passed
    // IndexInto.
    size_t Count(const json& accessor) const {
        return Table("accessors")[accessor.get<size_t>()].value("count", size_t{0});
    }

    void Meshes() {
        const json& meshes = Table("meshes");
        for (size_t m = 0; m < meshes.size(); ++m) {
            for (const json& primitive : meshes[m]["primitives"]) {
                const std::string what = "mesh " + std::to_string(m);
                const json& position = primitive["attributes"]["POSITION"];
                // Without a valid position accessor there is no vertex count to hold the indices
                // against, so the rest of the primitive is skipped.
                if (!IndexInto(position, "accessors", what + "'s POSITION")) continue;
                PositionBounds(position.get<size_t>(), what);
                if (primitive.contains("material")) {
                    IndexInto(primitive["material"], "materials", what + "'s material");
                }
                // Indices are optional in glTF; a primitive without them draws its vertices in
                // order.
                if (!primitive.contains("indices") ||
                    !IndexInto(primitive["indices"], "accessors", what + "'s indices")) {
                    continue;
                }
                const size_t vertices = Count(position);
                try {
                    for (double index :
                         gltf_read::AccessorValues(scene_, primitive["indices"].get<int>())) {
                        // Four vertices allow the indices 0 to 3. The values arrive as doubles,
                        // which hold every 32-bit index exactly.
                        if (index >= static_cast<double>(vertices)) {
                            Problem(what + " has an index past its " + std::to_string(vertices) +
                                    " vertices");
                            break;
                        }
                    }
                } catch (const std::exception& e) {
                    Problem(what + "'s indices: " + e.what());
                }
            }
        }
    }

    // glTF requires a position accessor's min and max, and they must be
    // those of its values as stored (quantised ones too).
    void PositionBounds(size_t index, const std::string& what) {
        const json& accessor = Table("accessors")[index];
        if (!accessor.contains("min") || !accessor.contains("max") || accessor["type"] != "VEC3") {
            Problem(what + "'s POSITION has no bounds of three");
            return;
        }
        try {
            const std::vector<double> values =
                gltf_read::AccessorValues(scene_, static_cast<int>(index));
            // The values lie as x, y, z, x, y, z, so each axis starts at its own offset and steps
            // by three. For (0, 5, 1) and (2, 3, 4), axis 1 reads 5 and 3 and expects min 3 and
            // max 5. The size test keeps an empty accessor from being read at values[axis].
            for (size_t axis = 0; axis < 3 && values.size() >= 3; ++axis) {
                double low = values[axis], high = values[axis];
                for (size_t i = axis; i < values.size(); i += 3) {
                    low = std::min(low, values[i]);
                    high = std::max(high, values[i]);
                }
                // Compared without tolerance, so a bound written with too few digits to give back
                // the stored value is reported.
                if (accessor["min"][axis] != low || accessor["max"][axis] != high) {
                    Problem(what + "'s POSITION bounds differ from its values");
                    return;
                }
            }
        } catch (const std::exception&) {
            // Accessors() names what cannot be read.
        }
    }

    // Every node has at most one parent, no root is a child, and no node is
    // its own ancestor (with one parent each, a cycle leaves a node no root
    // reaches; every node must be reached).
    void Nodes() {
        const json& nodes = Table("nodes");
        // The parent of each node, -1 while none has claimed it.
        std::vector<int> parents(nodes.size(), -1);
        for (size_t n = 0; n < nodes.size(); ++n) {
            const json& node = nodes[n];
            const std::string what = "node " + std::to_string(n);
            if (node.contains("mesh")) IndexInto(node["mesh"], "meshes", what + "'s mesh");
            if (node.contains("camera")) IndexInto(node["camera"], "cameras", what + "'s camera");
            Instancing(node, what);
            for (const json& child : node.value("children", json::array())) {
                if (!IndexInto(child, "nodes", what + "'s child")) continue;
                int& parent = parents[child.get<size_t>()];
                // A node that lists the same child twice is caught here too: for children [2, 2]
                // the second visit finds the parent already set.
                if (parent >= 0) Problem("node " + child.dump() + " has two parents");
                parent = static_cast<int>(n);
            }
        }
        const json& scenes = Table("scenes");
        if (scenes.empty()) {
            Problem("no scene");
            return;
        }
        std::vector<size_t> pending;
        // Only the first scene is walked, so a node used by a later scene alone counts as
        // unreached.
        for (const json& root : scenes[0].value("nodes", json::array())) {
            if (!IndexInto(root, "nodes", "scene root")) continue;
            if (parents[root.get<size_t>()] >= 0) Problem("root " + root.dump() + " is a child");
            // A root that is also a child is still followed, so that its subtree is not reported a
            // second time as unreached.
            pending.push_back(root.get<size_t>());
        }
        std::vector<char> reached(nodes.size(), 0);
        while (!pending.empty()) {
            const size_t n = pending.back();
            pending.pop_back();
            // Ends the walk on a cycle and on a node with several parents, which would otherwise
            // be visited again.
            if (reached[n]) continue;
            reached[n] = 1;
            for (const json& child : nodes[n].value("children", json::array())) {
                // Bad child indices were reported in the first loop; here they are passed over
                // silently.
                if (child.is_number_unsigned() && child.get<size_t>() < nodes.size()) {
                    pending.push_back(child.get<size_t>());
                }
            }
        }
        for (size_t n = 0; n < nodes.size(); ++n) {
            // With root 0, and nodes 1 and 2 each the child of the other, every node has at most
            // one parent, and only this loop reports 1 and 2.
            if (!reached[n]) Problem("node " + std::to_string(n) + " is reached from no root");
        }
    }

    void Instancing(const json& node, const std::string& what) {
        if (!node.contains("extensions") ||
            !node["extensions"].contains("EXT_mesh_gpu_instancing")) {
            return;
        }
        // Each attribute holds one element per instance, so all must agree: counts of 10 and 10
        // leave one entry in the set, 10 and 9 leave two.
        std::set<size_t> counts;
        for (const auto& attribute :
             node["extensions"]["EXT_mesh_gpu_instancing"]["attributes"].items()) {
            if (IndexInto(attribute.value(), "accessors", what + "'s " + attribute.key())) {
                counts.insert(Count(attribute.value()));
            }
        }
        if (counts.size() > 1) Problem(what + "'s instance attributes differ in count");
    }

    void Cameras() {
        const json& cameras = Table("cameras");
        bool placed = false;
        // Any node naming a camera will do here; Nodes() checks that the index is valid and the
        // node reached.
        for (const json& node : Table("nodes")) placed = placed || node.contains("camera");
        if (cameras.empty() || !placed) Problem("no camera placed in the scene");
        for (size_t c = 0; c < cameras.size(); ++c) {
            const std::string what = "camera " + std::to_string(c);
            // A camera without a perspective block gets an empty one, whose default yfov and znear
            // of 0 fail the tests below.
            const json& view = cameras[c].value("perspective", json::object());
            const double yfov = view.value("yfov", 0.0);
            const double znear = view.value("znear", 0.0);
            // glTF lets zfar be left out for an infinite projection, hence infinity and not 0 as
            // the default.
            const double zfar = view.value("zfar", std::numeric_limits<double>::infinity());
            // The angle must lie strictly between 0 and pi. The conditions are written as
            // negations so that a NaN, which fails every comparison, is reported too.
            if (!(yfov > 0.0 && yfov < std::acos(-1.0)))
                Problem(what + " has no usable field of view");
            if (!(znear > 0.0 && std::isfinite(znear))) Problem(what + "'s znear is not positive");
            if (!(zfar > znear)) Problem(what + "'s zfar is not beyond its znear");
        }
    }

    const gltf_read::Scene& scene_;
    const json& doc_;
    std::vector<std::string> problems_;
};

// Everything wrong with the scene file at path, empty when nothing is; a
// file that is no glTF at all gives one problem.
inline std::vector<std::string> SceneProblems(const std::string& path) {
    gltf_read::Scene scene;
    try {
        scene = gltf_read::Load(path);
    } catch (const std::exception& e) {
        return {std::string("not strict glTF JSON in UTF-8: ") + e.what()};
    }
    if (gltf_read::IsCompressed(scene)) {
        try {
            scene = gltf_read::Decompressed(scene);
        } catch (const std::exception& e) {
            return {std::string("compressed buffer: ") + e.what()};
        }
    }
    return Checker(scene).Problems();
}

}  // namespace scene_check

#endif
