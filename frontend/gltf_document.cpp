/*
 * Builds a glTF document in memory. The Add functions append to the document's lists and return
 * the new entry's index, by which other entries refer to it. Binary data is either copied into
 * storedBytes at once or registered as a generator to be run later, with only its length known.
 * Finish, called after the last view is added, places the generated views behind the stored bytes
 * and sets the buffer's length.
 */
#include "gltf_document.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace gltf {
namespace {

constexpr size_t kAlignment = 4;

// Rounds up to a multiple of four: 5 gives 8 / 4 * 4 = 8, and 8 stays 8.
uint64_t Aligned(uint64_t size) { return (size + kAlignment - 1) / kAlignment * kAlignment; }

// Shifts put the low byte first whatever the host's byte order, as glTF buffers require.
void PushUnsigned(std::vector<uint8_t>& bytes, uint32_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value >> 16));
    bytes.push_back(static_cast<uint8_t>(value >> 24));
}

}  // namespace

// Tries six to nine significant digits and stops at the first text that reads back as the same
// float, so 0.1f becomes the double 0.1, not 0.10000000149. Nine digits are enough for every
// finite float.
double ShortDecimal(float value) {
    char text[32];
    for (int digits = 6; digits < 10; ++digits) {
        std::snprintf(text, sizeof(text), "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return std::strtod(text, nullptr);
}

void AppendUnsigned(std::vector<uint8_t>& bytes, const uint32_t* values, size_t count) {
    for (size_t i = 0; i < count; ++i) PushUnsigned(bytes, values[i]);
}

void AppendFloats(std::vector<uint8_t>& bytes, const float* values, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint32_t bits = 0;
        std::memcpy(&bits, &values[i], sizeof(bits));
        PushUnsigned(bytes, bits);
    }
}

// As AppendFloats, but into memory the caller has sized: out needs 4 * count bytes.
void EncodeFloats(uint8_t* out, const float* values, size_t count) {
    for (size_t i = 0; i < count; ++i, out += 4) {
        uint32_t bits = 0;
        std::memcpy(&bits, &values[i], sizeof(bits));
        out[0] = static_cast<uint8_t>(bits);
        out[1] = static_cast<uint8_t>(bits >> 8);
        out[2] = static_cast<uint8_t>(bits >> 16);
        out[3] = static_cast<uint8_t>(bits >> 24);
    }
}

int Document::AddView(const void* data, size_t size, int target) {
    BufferView view;
    view.offset = storedBytes.size();
    view.length = size;
    view.target = target;
    const auto* bytes = static_cast<const uint8_t*>(data);
    storedBytes.insert(storedBytes.end(), bytes, bytes + size);
    // The padding keeps the next view aligned, but is not counted in this view's length.
    storedBytes.resize(Aligned(storedBytes.size()), 0);
    views.push_back(view);
    return static_cast<int>(views.size() - 1);
}

// The offset stays open until Finish. generators and generatedViews grow together, so entry i of
// one belongs to entry i of the other.
int Document::AddGeneratedView(uint64_t size, ViewGenerator generate) {
    BufferView view;
    view.length = size;
    views.push_back(view);
    generators.push_back(std::move(generate));
    generatedViews.push_back(static_cast<int>(views.size() - 1));
    return generatedViews.back();
}

int Document::AddAccessor(const Accessor& accessor) {
    accessors.push_back(accessor);
    return static_cast<int>(accessors.size() - 1);
}

int Document::AddMesh(Mesh mesh) {
    meshes.push_back(std::move(mesh));
    return static_cast<int>(meshes.size() - 1);
}

int Document::AddMaterial(Material material) {
    materials.push_back(std::move(material));
    return static_cast<int>(materials.size() - 1);
}

int Document::AddCamera(const Camera& camera) {
    cameras.push_back(camera);
    return static_cast<int>(cameras.size() - 1);
}

int Document::AddLight(Light light) {
    lights.push_back(std::move(light));
    return static_cast<int>(lights.size() - 1);
}

int Document::AddInstancing(const Instancing& instancing) {
    instancings.push_back(instancing);
    return static_cast<int>(instancings.size() - 1);
}

int Document::AddExtras(nlohmann::json value) {
    extras.push_back(std::move(value));
    return static_cast<int>(extras.size() - 1);
}

const char* Document::KeepName(std::string name) {
    names_.push_back(std::move(name));
    return names_.back().c_str();
}

// A parent must already be in the list, so it precedes its children, which PositionQuantisation's
// single pass from the roots down relies on. lastChild lets a sibling be appended without walking
// the chain.
int Document::AddNode(const Node& node, int parent) {
    nodes.push_back(node);
    const auto index = static_cast<int32_t>(nodes.size() - 1);
    if (parent < 0) {
        roots.push_back(index);
        return index;
    }
    // Taken only after the push_back, which may move the nodes.
    Node& owner = nodes[static_cast<size_t>(parent)];
    if (owner.lastChild < 0) {
        owner.firstChild = index;
    } else {
        nodes[static_cast<size_t>(owner.lastChild)].nextSibling = index;
    }
    owner.lastChild = index;
    return index;
}

// With 12 stored bytes and generated views of 10 and 8, the offsets are 12 and 24 and the buffer
// is 32 long.
void Document::Finish() {
    uint64_t offset = storedBytes.size();
    for (int index : generatedViews) {
        BufferView& view = views[static_cast<size_t>(index)];
        view.offset = offset;
        offset += Aligned(view.length);
    }
    bufferLength = offset;
}

}  // namespace gltf
