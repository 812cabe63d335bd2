#ifndef MORVANE_FRONTEND_GLTF_DOCUMENT_H
#define MORVANE_FRONTEND_GLTF_DOCUMENT_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/huge_pages.h"
#include "gltf/byte_sinks.h"
#include "layout/placement.h"

// A glTF 2.0 document as the scene writer builds it: flat tables of compact
// records, written out by gltf_writer. Nodes are kept small because a deep
// hierarchy of single references needs one node per placed copy; the
// per-copy transforms of arrays are not stored at all but generated while
// the binary buffer is written, and so are the meshes' vertices.
namespace gltf {

enum ComponentType : int {
    kShort = 5122,
    kUnsignedShort = 5123,
    kUnsignedInt = 5125,
    kFloat = 5126
};
enum BufferTarget : int { kNoTarget = 0, kArrayBuffer = 34962, kElementArrayBuffer = 34963 };

// Writes the bytes of a generated buffer view.
using ViewGenerator = std::function<void(ByteSink&)>;

// A float as the shortest decimal that reads back as the same float, for
// JSON values people read (1.2, not 1.2000000476837158).
double ShortDecimal(float value);

// Thrown when a number that JSON and glTF readers cannot take (infinity,
// NaN) is about to be written; what says where it was going. Every float of
// a scene, in its JSON or its buffer, passes RequireFinite.
class NonFiniteNumber : public std::runtime_error {
public:
    explicit NonFiniteNumber(const std::string& where)
        : std::runtime_error("internal error: a number that is not finite in " + where) {}
};

// Out of line, so that the check itself is inlined wherever a float goes.
[[noreturn]] void ThrowNonFinite(const char* where);

inline void RequireFinite(double value, const char* where) {
    if (!std::isfinite(value)) ThrowNonFinite(where);
}

// Reads and writes one little-endian 32-bit number in place.
inline uint32_t LittleEndian32(const uint8_t* at) {
    return uint32_t{at[0]} | (uint32_t{at[1]} << 8) | (uint32_t{at[2]} << 16) |
           (uint32_t{at[3]} << 24);
}
inline void PutLittleEndian32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
inline float FloatAt(const uint8_t* at) {
    const uint32_t bits = LittleEndian32(at);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}
inline void PutFloat(uint8_t* at, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    PutLittleEndian32(at, bits);
}

// Encodes numbers little-endian, as glTF stores them whatever the host,
// into a buffer of fixed size that it hands to a sink whenever it fills.
class NumberWriter {
public:
    explicit NumberWriter(ByteSink& sink) : sink_(sink) {}
    ~NumberWriter() { Flush(); }
    NumberWriter(const NumberWriter&) = delete;
    NumberWriter& operator=(const NumberWriter&) = delete;

    void Unsigned(uint32_t value) {
        if (used_ + 4 > sizeof(bytes_)) Flush();
        PutLittleEndian32(bytes_ + used_, value);
        used_ += 4;
    }
    void Float(float value) {
        RequireFinite(value, "the binary buffer");
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof(bits));
        Unsigned(bits);
    }
    template <size_t N>
    void Floats(const std::array<float, N>& values) {
        for (float value : values) Float(value);
    }
    // Many floats at once, each checked.
    void Floats(const float* values, size_t count) { Words(values, count); }
    // Many unsigned numbers at once.
    void Unsigneds(const uint32_t* values, size_t count) { Words(values, count); }
    void Flush() {
        sink_.Write(bytes_, used_);
        used_ = 0;
    }

private:
    // Numbers of 32 bits, a chunk at a time: on a little-endian host their
    // bytes are already those glTF stores, and a chunk as long as the
    // whole buffer goes to the sink from where it lies.
    template <typename Word>
    void Words(const Word* values, size_t count) {
        static_assert(sizeof(Word) == 4, "glTF's numbers here take 32 bits");
        while (count > 0) {
            if (used_ + 4 > sizeof(bytes_)) Flush();
            const size_t chunk = std::min(count, (sizeof(bytes_) - used_) / 4);
            if constexpr (std::is_same<Word, float>::value) RequireFiniteWords(values, chunk);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            if (used_ == 0 && 4 * chunk == sizeof(bytes_)) {
                sink_.Write(values, sizeof(bytes_));
            } else {
                std::memcpy(bytes_ + used_, values, 4 * chunk);
                used_ += 4 * chunk;
            }
#else
            for (size_t i = 0; i < chunk; ++i) {
                uint32_t bits = 0;
                std::memcpy(&bits, values + i, sizeof(bits));
                PutLittleEndian32(bytes_ + used_ + 4 * i, bits);
            }
            used_ += 4 * chunk;
#endif
            values += chunk;
            count -= chunk;
        }
    }
    // A float is not finite when all its exponent bits are set.
    static void RequireFiniteWords(const float* values, size_t count) {
        uint32_t infinite = 0;
        for (size_t i = 0; i < count; ++i) {
            uint32_t bits = 0;
            std::memcpy(&bits, values + i, sizeof(bits));
            infinite |= static_cast<uint32_t>((bits & 0x7f800000u) == 0x7f800000u);
        }
        if (infinite != 0) ThrowNonFinite("the binary buffer");
    }

    ByteSink& sink_;
    uint8_t bytes_[1 << 16];
    size_t used_ = 0;
};

struct BufferView {
    uint64_t offset = 0;  // within the one buffer; set by Document::Finish
    uint64_t length = 0;
    int target = kNoTarget;
    uint32_t stride = 0;  // byteStride, when the elements are not packed
};

// Where a view's bytes lie in a buffer compressed with
// EXT_meshopt_compression, and how they are encoded.
struct CompressedView {
    uint64_t offset;
    uint64_t length;
    uint32_t stride;
    uint64_t count;
    const char* mode;  // "ATTRIBUTES" or "TRIANGLES"
};

struct Accessor {
    int view;
    int componentType;
    uint64_t count;
    const char* type;      // "SCALAR", "VEC3", "VEC4"
    bool bounded = false;  // min and max given (required for positions)
    std::array<float, 3> min{};
    std::array<float, 3> max{};
};

// A prism mesh's triangles: positions alone, shaded flat by the viewer.
struct Primitive {
    int position;
    int indices;
    int material;
};

struct Mesh {
    std::string name;
    std::vector<Primitive> primitives;
    // Layout x and y, in output units, that the positions are relative to:
    // the nodes drawing the mesh carry the offset.
    std::array<double, 2> origin{};
    // How many meshes after this one draw the rest of its structure, each
    // about an origin of its own.
    int partsAfter = 0;
    // The most by which a position's float misses the value it stands for,
    // in output units.
    double largestMiss = 0.0;
};

// The share of a layer's colour its material emits (emissiveFactor), so
// that it shows whatever light a viewer gives it; the scene's lights give
// about the rest to the faces they reach.
constexpr float kGlowShare = 0.3f;

struct Material {
    std::string name;
    std::array<float, 4> baseColor;
    float metallic;
    float roughness;
    bool blend;
    nlohmann::json extras = nullptr;  // written when not null
    std::array<float, 3> emissive{};  // written when not black
};

// KHR_lights_punctual: a point light shines from its node's position, a
// directional one along its node's -Z, like a camera looks.
enum class LightType { kPoint, kDirectional };

struct Light {
    std::string name;
    LightType type;
    float intensity;  // candela for a point light, lux for a directional one
};

struct Camera {
    float yfov;
    float znear;
    float zfar;
};

// The accessors of one set of instances (EXT_mesh_gpu_instancing);
// rotation and scale are left out (-1) when every copy has none.
struct Instancing {
    int translation = -1;
    int rotation = -1;
    int scale = -1;
};

struct Node {
    const char* name = nullptr;  // owned by the layout or by the document
    NodeTransform transform{};
    int32_t mesh = -1;
    int32_t light = -1;
    int32_t instancing = -1;
    int32_t extras = -1;  // index into Document::extras; shared by nodes alike
    int32_t firstChild = -1;
    int32_t lastChild = -1;
    int32_t nextSibling = -1;
    // A scene has one camera. Kept small, with the flag, so that a node
    // takes 80 bytes: nodes can number millions.
    int16_t camera = -1;
    bool hasTransform = false;
};

// A node per placed copy: tens of megabytes for a large layout.
using Nodes = std::vector<Node, HugePageAllocator<Node>>;

class Document {
public:
    // Views whose bytes are produced by generate, one after the other,
    // when the buffer is written: no copy of them is kept. Every view but
    // the last holds whole 4-byte numbers. Returns the first view's index.
    int AddGeneratedViews(const std::vector<BufferView>& views, ViewGenerator generate);
    int AddGeneratedView(uint64_t size, ViewGenerator generate);
    int AddAccessor(const Accessor& accessor);
    int AddMesh(Mesh mesh);
    int AddMaterial(Material material);
    int AddCamera(const Camera& camera);
    int AddLight(Light light);
    int AddInstancing(const Instancing& instancing);
    int AddExtras(nlohmann::json extras);
    // Room for meshes more meshes of primitives more primitives in all,
    // each primitive with two views and two accessors, besides what the
    // document holds.
    void ReserveMeshes(size_t meshes, size_t primitives);
    // Keeps a name for nodes that have none of their own to point at.
    const char* KeepName(std::string name);

    // A new node, appended to parent's children (a scene root for -1).
    int AddNode(const Node& node, int parent);

    // Places the views in the buffer; call once, after everything is
    // added and before writing.
    void Finish();

    std::vector<BufferView> views;
    std::vector<Accessor> accessors;
    std::vector<Mesh> meshes;
    std::vector<Material> materials;
    std::vector<Camera> cameras;
    std::vector<Light> lights;
    std::vector<Instancing> instancings;
    std::vector<nlohmann::json> extras;
    Nodes nodes;
    std::vector<int> roots;
    nlohmann::json sceneExtras = nlohmann::json::object();
    std::string sceneName;

    // Consecutive views and what writes them, in buffer order.
    struct Generated {
        int firstView;
        int viewCount;
        ViewGenerator generate;
    };
    std::vector<Generated> generated;
    uint64_t bufferLength = 0;

    // A compressed document (EXT_meshopt_compression) keeps its buffer's
    // bytes here instead of generating them, one block per view, padded to
    // four bytes; a view whose block is compressed (its mode given) has its
    // own offset and length in a fallback buffer of fallbackLength that
    // holds no data, a view kept plain lies in the stored buffer.
    std::vector<CompressedView> compressedViews;
    std::vector<std::vector<uint8_t>> compressedBlocks;
    uint64_t fallbackLength = 0;
    bool quantized = false;  // some accessors use KHR_mesh_quantization

    bool IsCompressedView(size_t view) const {
        return !compressedViews.empty() && compressedViews[view].mode != nullptr;
    }
    bool HasCompressedViews() const {
        return std::any_of(compressedViews.begin(), compressedViews.end(),
                           [](const CompressedView& view) { return view.mode != nullptr; });
    }

private:
    std::deque<std::string> names_;
};

// The bytes of a group's views, without the padding after them.
uint64_t GroupLength(const Document& document, const Document::Generated& group);

// Neighbouring groups of generated views, whose bytes other threads make
// together, padding included: runs of at least least bytes, except the
// last, and a group of more than most in a run of its own.
struct GroupRun {
    size_t first;
    size_t end;
    uint64_t bytes;
};
std::vector<GroupRun> GroupRuns(const Document& document, uint64_t least, uint64_t most);

// How much of the buffer other threads make ahead of the thread that
// writes or compresses it: made and not yet taken, at most the window; a
// group larger than the window is made where it is taken, as it is taken.
// The writing is what the makers wait for, so a window of a few runs per
// maker keeps them all busy: a larger one only holds more memory.
constexpr uint64_t kMadeAheadWindow = uint64_t{16} << 20;
// Runs of groups long enough that a few thousand of them make the buffer
// of a large scene, and handing one to a thread costs next to nothing.
constexpr uint64_t kRunBytes = uint64_t{1} << 20;

}  // namespace gltf

#endif
