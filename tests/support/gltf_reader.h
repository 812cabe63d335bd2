/*
 * Load turns a scene file into a Scene, a JSON document plus one flat byte buffer, and the other
 * functions work on that pair. A compressed scene has to pass through Decompressed before
 * AccessorValues can read it, because accessor offsets are applied straight to the scene's buffer.
 * MeshPlacements walks the node tree, multiplies the matrices along each path and adds instance
 * transforms through InstanceMatrices. Place then carries a layout point through one such matrix,
 * so tests can compare positions in layout coordinates. Structural faults the helpers check for
 * are thrown as std::runtime_error.
 */
#ifndef MORVANE_TEST_GLTF_READER_H
#define MORVANE_TEST_GLTF_READER_H

// Reads back the glTF scenes the morvane tool writes, independently of its
// writer: the JSON, the binary buffer (GLB chunk or base64 data URI),
// accessor data, and where each mesh lands in the world once node
// transforms and EXT_mesh_gpu_instancing are applied. Header only: the
// tests of the scene writer include it (they link nlohmann_json through the
// writer's core).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <meshoptimizer.h>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace gltf_read {

using nlohmann::json;

// The buffer holds the GLB binary chunk, or the decoded data URI of buffer 0. It stays empty when
// the scene has neither.
struct Scene {
    json document;
    std::vector<uint8_t> buffer;
};

// Bytes are assembled one by one, so neither host byte order nor the alignment of the pointer
// matters: 01 02 00 00 gives 513. Four bytes must be readable at the pointer.
inline uint32_t LittleEndian32(const uint8_t* at) {
    return uint32_t{at[0]} | (uint32_t{at[1]} << 8) | (uint32_t{at[2]} << 16) |
           (uint32_t{at[3]} << 24);
}

// Gathers six bits per character and emits a byte once eight are pending. Characters outside the
// alphabet, "=" included, are skipped, and fewer than eight bits left at the end are dropped.
// "TWE=" carries 18 bits, so it yields 4D 61 and leaves two bits over.
inline std::vector<uint8_t> Base64Decode(const std::string& text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::vector<uint8_t> out;
    uint32_t group = 0;
    int bits = 0;
    for (char c : text) {
        const int v = value(c);
        if (v < 0) continue;
        // Bytes already emitted are not cleared from group; they move up and out of the 32 bits,
        // and the 0xff mask below picks out the current byte.
        group = (group << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>((group >> bits) & 0xff));
        }
    }
    return out;
}

inline Scene Load(const std::string& path) {
    // Read at once: a large scene read a byte at a time takes seconds under
    // the sanitizers.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // The stream was opened at its end, so tellg is the file size. A file that cannot be opened
    // becomes empty input, which json::parse further down rejects with its own exception.
    std::vector<uint8_t> bytes(in ? static_cast<size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    Scene scene;
    // The GLB header takes 12 bytes, with the total length at offset 8. Input without the magic is
    // read as a JSON scene.
    if (bytes.size() >= 12 && std::memcmp(bytes.data(), "glTF", 4) == 0) {
        if (LittleEndian32(bytes.data() + 8) != bytes.size()) {
            throw std::runtime_error("GLB length field differs from the file size");
        }
        size_t at = 12;
        // Each chunk has an eight-byte header, length then type, and its data follows. Chunks of
        // other types are stepped over.
        while (at + 8 <= bytes.size()) {
            const uint32_t length = LittleEndian32(bytes.data() + at);
            const uint32_t type = LittleEndian32(bytes.data() + at + 4);
            const uint8_t* data = bytes.data() + at + 8;
            if (at + 8 + length > bytes.size()) throw std::runtime_error("GLB chunk cut short");
            if (type == 0x4E4F534A) {  // "JSON"
                scene.document = json::parse(data, data + length);
            } else if (type == 0x004E4942) {  // "BIN\0"
                scene.buffer.assign(data, data + length);
            }
            at += 8 + length;
        }
        return scene;
    }
    scene.document = json::parse(bytes.begin(), bytes.end());
    if (scene.document.contains("buffers")) {
        // Takes what follows the first comma, past the "data:...;base64" prefix. Only buffer 0 is
        // read: in a compressed scene that is the one with data, since the fallback buffer has
        // none.
        const std::string uri = scene.document["buffers"][0]["uri"];
        scene.buffer = Base64Decode(uri.substr(uri.find(',') + 1));
    }
    return scene;
}

// Whether a scene's views are compressed (EXT_meshopt_compression).
inline bool IsCompressed(const Scene& scene) {
    // The signature is exactly two buffers with the extension on the second. value returns a copy,
    // which the const reference keeps alive.
    const json& buffers = scene.document.value("buffers", json::array());
    return buffers.size() == 2 && buffers[1].contains("extensions") &&
           buffers[1]["extensions"].contains("EXT_meshopt_compression");
}

// A compressed scene with every view decoded by meshoptimizer's own decoder
// into its place in the fallback buffer, which then stands as the scene's
// only buffer. Throws when a view does not decode or lies outside.
inline Scene Decompressed(const Scene& compressed) {
    Scene scene;
    scene.document = compressed.document;
    // Edits go to the copied document. The argument stays unchanged, so packed bytes are read from
    // its buffer while decoded ones go to the new one.
    json& buffers = scene.document["buffers"];
    if (!IsCompressed(compressed) || !buffers[1]["extensions"]["EXT_meshopt_compression"].value(
                                         "fallback", false) ||
        buffers[1].contains("uri")) {
        throw std::runtime_error("not a compressed buffer and a fallback buffer without data");
    }
    // Sized to the whole fallback buffer, because compressed views already give their decoded
    // position in it as their own byteOffset.
    scene.buffer.assign(buffers[1]["byteLength"].get<size_t>(), 0);
    for (json& view : scene.document["bufferViews"]) {
        if (!view.contains("extensions")) {
            // A plain view: its bytes go after the decoded ones.
            const size_t offset = view.value("byteOffset", size_t{0}), length = view["byteLength"];
            if (view["buffer"] != 0 || offset + length > compressed.buffer.size()) {
                throw std::runtime_error("a plain view out of place: " + view.dump());
            }
            view["byteOffset"] = scene.buffer.size();
            scene.buffer.insert(scene.buffer.end(), compressed.buffer.begin() + offset,
                                compressed.buffer.begin() + offset + length);
            // Rounds the end up to a multiple of four so that the next plain view starts aligned:
            // 10 bytes grow to 12.
            scene.buffer.resize((scene.buffer.size() + 3) / 4 * 4, 0);
            continue;
        }
        const json& packed = view["extensions"]["EXT_meshopt_compression"];
        // The extension's offset and length locate the packed bytes in buffer 0; the view's own
        // offset locates the decoded ones in buffer 1.
        const size_t offset = packed["byteOffset"], length = packed["byteLength"];
        const size_t count = packed["count"], stride = packed["byteStride"];
        const size_t target = view.value("byteOffset", size_t{0});
        // These bounds must hold before decoding, since the decoder gets raw pointers and writes
        // count * stride bytes at the target.
        if (view["buffer"] != 1 || packed["buffer"] != 0 ||
            offset + length > compressed.buffer.size() || view["byteLength"] != count * stride ||
            target + count * stride > scene.buffer.size()) {
            throw std::runtime_error("a compressed view out of place: " + view.dump());
        }
        const uint8_t* source = compressed.buffer.data() + offset;
        // The meshoptimizer decoders return 0 on success. A mode other than these two gets -1 and
        // so throws as well.
        const int status =
            packed["mode"] == "TRIANGLES"
                ? meshopt_decodeIndexBuffer(scene.buffer.data() + target, count, stride, source,
                                            length)
            : packed["mode"] == "ATTRIBUTES"
                ? meshopt_decodeVertexBuffer(scene.buffer.data() + target, count, stride, source,
                                             length)
                : -1;
        if (status != 0) throw std::runtime_error("a view that does not decode: " + view.dump());
        // With the extension gone and the buffer index 0, the view reads like a plain one; its
        // byteOffset is already right.
        view["buffer"] = 0;
        view.erase("extensions");
    }
    buffers = json::array({{{"byteLength", scene.buffer.size()}}});
    return scene;
}

inline size_t Components(const std::string& type) {
    if (type == "SCALAR") return 1;
    if (type == "VEC2") return 2;
    if (type == "VEC3") return 3;
    if (type == "VEC4") return 4;
    throw std::runtime_error("unexpected accessor type " + type);
}

// The values of a float, unsigned-int or (un)signed-short accessor, as
// doubles.
inline std::vector<double> AccessorValues(const Scene& scene, int index) {
    // The view's buffer index is not looked at, so a compressed scene must go through Decompressed
    // first. Values come back flat, component c of element i at i * components + c, and integers
    // are not scaled.
    const json& accessor = scene.document["accessors"][static_cast<size_t>(index)];
    const json& view = scene.document["bufferViews"][accessor["bufferView"].get<size_t>()];
    const size_t components = Components(accessor["type"]);
    const size_t count = accessor["count"];
    const int componentType = accessor["componentType"];
    if (componentType != 5122 && componentType != 5123 && componentType != 5125 &&
        componentType != 5126) {
        throw std::runtime_error("unexpected component type " + std::to_string(componentType));
    }
    const bool shorts = componentType == 5122 || componentType == 5123;
    const size_t componentSize = shorts ? 2 : 4;
    // Without a byteStride the elements are tightly packed. A VEC3 of shorts takes 6 bytes, but
    // with a stride of 8 the last component of element 1 lies at start + 8 + 4.
    const size_t stride = view.value("byteStride", components * componentSize);
    const size_t start =
        view.value("byteOffset", size_t{0}) + accessor.value("byteOffset", size_t{0});
    std::vector<double> values;
    for (size_t i = 0; i < count; ++i) {
        for (size_t c = 0; c < components; ++c) {
            if (shorts) {
                const size_t at = start + i * stride + 2 * c;
                if (at + 2 > scene.buffer.size()) throw std::runtime_error("accessor past the buffer");
                const auto bits = static_cast<uint16_t>(scene.buffer[at] | (scene.buffer[at + 1] << 8));
                // The same bits read by sign: 0xFFFF gives -1 for type 5122 and 65535 for 5123.
                values.push_back(componentType == 5122 ? static_cast<int16_t>(bits) : bits);
                continue;
            }
            const size_t at = start + i * stride + c * 4;
            if (at + 4 > scene.buffer.size()) throw std::runtime_error("accessor past the buffer");
            const uint32_t bits = LittleEndian32(scene.buffer.data() + at);
            if (componentType == 5126) {
                float value = 0.0f;
                std::memcpy(&value, &bits, sizeof(value));
                values.push_back(value);
            } else {
                values.push_back(bits);
            }
        }
    }
    return values;
}

// Column-major 4x4 matrix.
struct Matrix {
    // Element (row, col) is m[col * 4 + row], so the translation sits in m[12] to m[14]. The
    // default is the identity.
    std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// The product a * b applies b first, then a; callers put the parent on the left.
inline Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += a.m[k * 4 + row] * b.m[col * 4 + k];
            r.m[col * 4 + row] = sum;
        }
    }
    return r;
}

// Builds translation * rotation * scale, so a point is scaled first and moved last. The quaternion
// is x, y, z, w and must have unit length, as it is not normalised here. A quarter turn about y (y
// = w = 0.7071) makes the first column (0, 0, -1), so x turns to -z, which is layout +y.
inline Matrix FromTrs(const std::array<double, 3>& t, const std::array<double, 4>& q,
                      const std::array<double, 3>& s) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    const double rotation[9] = {
        1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
        2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
        2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
    Matrix r;
    // Scaling whole columns is what puts the scale before the rotation.
    for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 3; ++row) r.m[col * 4 + row] = rotation[col * 3 + row] * s[col];
    }
    r.m[12] = t[0];
    r.m[13] = t[1];
    r.m[14] = t[2];
    return r;
}

template <size_t N>
std::array<double, N> ArrayOr(const json& node, const char* key, std::array<double, N> fallback) {
    if (!node.contains(key)) return fallback;
    std::array<double, N> out{};
    for (size_t i = 0; i < N; ++i) out[i] = node[key][i];
    return out;
}

inline Matrix NodeMatrix(const json& node) {
    // A matrix takes precedence over separate translation, rotation and scale. glTF stores it
    // column by column too, so it is copied as it stands.
    if (node.contains("matrix")) {
        Matrix r;
        for (size_t i = 0; i < 16; ++i) r.m[i] = node["matrix"][i];
        return r;
    }
    return FromTrs(ArrayOr<3>(node, "translation", {0, 0, 0}),
                   ArrayOr<4>(node, "rotation", {0, 0, 0, 1}),
                   ArrayOr<3>(node, "scale", {1, 1, 1}));
}

inline std::array<double, 3> Apply(const Matrix& a, const std::array<double, 3>& p) {
    return {a.m[0] * p[0] + a.m[4] * p[1] + a.m[8] * p[2] + a.m[12],
            a.m[1] * p[0] + a.m[5] * p[1] + a.m[9] * p[2] + a.m[13],
            a.m[2] * p[0] + a.m[6] * p[1] + a.m[10] * p[2] + a.m[14]};
}

// The instance transforms of an instanced node, in instance order.
inline std::vector<Matrix> InstanceMatrices(const Scene& scene, const json& node) {
    // The node must carry the extension; MeshPlacements checks that before calling. TRANSLATION is
    // required and sets the instance count.
    const json& attributes = node["extensions"]["EXT_mesh_gpu_instancing"]["attributes"];
    const std::vector<double> t = AccessorValues(scene, attributes["TRANSLATION"]);
    std::vector<double> r, s;
    if (attributes.contains("ROTATION")) r = AccessorValues(scene, attributes["ROTATION"]);
    if (attributes.contains("SCALE")) s = AccessorValues(scene, attributes["SCALE"]);
    const size_t count = t.size() / 3;
    // Six translation values mean two instances, so rotations need eight values and scales six. An
    // empty list stands for an absent attribute and leaves the defaults.
    if ((!r.empty() && r.size() != 4 * count) || (!s.empty() && s.size() != 3 * count)) {
        throw std::runtime_error("instance attributes of different counts");
    }
    std::vector<Matrix> matrices;
    for (size_t i = 0; i < count; ++i) {
        std::array<double, 4> q{0, 0, 0, 1};
        std::array<double, 3> scale{1, 1, 1};
        if (!r.empty()) q = {r[4 * i], r[4 * i + 1], r[4 * i + 2], r[4 * i + 3]};
        if (!s.empty()) scale = {s[3 * i], s[3 * i + 1], s[3 * i + 2]};
        matrices.push_back(FromTrs({t[3 * i], t[3 * i + 1], t[3 * i + 2]}, q, scale));
    }
    return matrices;
}

// Every world transform under which mesh is drawn, in scene order (depth
// first, children in order; an instanced node's copies in instance order).
// Without instancing, as a viewer that does not know
// EXT_mesh_gpu_instancing draws it: once per node.
enum class Instancing { kApplied, kIgnored };

inline std::vector<Matrix> MeshPlacements(const Scene& scene, int mesh,
                                          Instancing instancing = Instancing::kApplied) {
    std::vector<Matrix> placements;
    struct Pending {
        size_t node;
        Matrix parent;
    };
    std::vector<Pending> stack;
    const json& roots = scene.document["scenes"][0]["nodes"];
    // Pushed in reverse so that the first root is popped first. The nodes must form a tree, as
    // visited ones are not remembered.
    for (auto root = roots.rbegin(); root != roots.rend(); ++root) {
        stack.push_back({root->get<size_t>(), Matrix{}});
    }
    while (!stack.empty()) {
        const Pending item = stack.back();
        stack.pop_back();
        const json& node = scene.document["nodes"][item.node];
        const Matrix global = Multiply(item.parent, NodeMatrix(node));
        // A node without a mesh counts as -1, so check MeshNamed's result before passing it on: -1
        // would match each node that has no mesh.
        if (node.value("mesh", -1) == mesh) {
            if (instancing == Instancing::kApplied && node.contains("extensions") &&
                node["extensions"].contains("EXT_mesh_gpu_instancing")) {
                for (const Matrix& instance : InstanceMatrices(scene, node)) {
                    // Instance transforms act in the node's own space, so they go to the right of
                    // its global matrix.
                    placements.push_back(Multiply(global, instance));
                }
            } else {
                placements.push_back(global);
            }
        }
        if (node.contains("children")) {
            const json& children = node["children"];
            for (auto child = children.rbegin(); child != children.rend(); ++child) {
                // Children inherit the node's matrix but not its instance transforms: they are
                // placed once, however many copies the node has.
                stack.push_back({child->get<size_t>(), global});
            }
        }
    }
    return placements;
}

// The index of the mesh named name, or -1.
inline int MeshNamed(const Scene& scene, const std::string& name) {
    const json& meshes = scene.document.value("meshes", json::array());
    for (size_t i = 0; i < meshes.size(); ++i) {
        // The first match wins when names repeat; a mesh without a name compares as the empty
        // string.
        if (meshes[i].value("name", "") == name) return static_cast<int>(i);
    }
    return -1;
}

// Layout coordinates (x, y, height) to glTF (x, height, -y) and back.
inline std::array<double, 3> ToGltf(const std::array<double, 3>& layout) {
    // The sign change makes this a pure rotation, so shapes are not mirrored: layout (1, 5, 2)
    // becomes (1, 2, -5).
    return {layout[0], layout[2], -layout[1]};
}
inline std::array<double, 3> ToLayout(const std::array<double, 3>& gltf) {
    return {gltf[0], -gltf[2], gltf[1]};
}

// Where a point of a structure, in its own layout coordinates, lands in
// the world (layout coordinates) under a placement.
inline std::array<double, 3> Place(const Matrix& placement, const std::array<double, 3>& local) {
    // Placements work on glTF axes, hence the conversion on both sides. Under a translation of
    // (10, 0, -20), local (1, 2, 3) becomes (1, 3, -2), moves to (11, 3, -22) and returns as (11,
    // 22, 3).
    return ToLayout(Apply(placement, ToGltf(local)));
}

}  // namespace gltf_read

#endif
