/*
 * Replaces a document's generated buffer data with meshoptimizer-encoded bytes held in memory. The
 * constructor works out which accessor describes each view and which accessors are normals. Run
 * then plays each generator into a memory sink, cuts the result into views by their lengths and
 * passes each slice to Compress, which picks a codec, appends to the shared compressedBytes and
 * records where the result lies. Offsets of the fallback buffer are assigned last, because
 * compression may shorten a view.
 */
#include "meshopt_compression.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <set>
#include <vector>

namespace gltf {
namespace {

constexpr uint32_t kIndexSize = 4;
constexpr uint32_t kQuantisedNormalSize = 4;  // three signed bytes and a pad byte

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
uint64_t Aligned(uint64_t size) { return (size + 3) / 4 * 4; }

class MemorySink : public ByteSink {
public:
    void Write(const void* data, size_t size) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), bytes, bytes + size);
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Assembled byte by byte, so the result depends neither on the host's byte order nor on the
// alignment of the pointer.
uint32_t LittleEndian32(const uint8_t* at) {
    return uint32_t{at[0]} | (uint32_t{at[1]} << 8) | (uint32_t{at[2]} << 16) |
           (uint32_t{at[3]} << 24);
}

float FloatAt(const uint8_t* at) {
    const uint32_t bits = LittleEndian32(at);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Names other than VEC4 and VEC3 count as one component; Compress multiplies this by the float
// size, so VEC3 gives a stride of 12.
size_t Components(const char* type) {
    if (std::strcmp(type, "VEC4") == 0) return 4;
    if (std::strcmp(type, "VEC3") == 0) return 3;
    return 1;
}

// Float unit vectors as normalised signed bytes, padded to four bytes.
std::vector<uint8_t> QuantisedNormals(const uint8_t* floats, uint64_t count) {
    // The fourth byte of each normal stays zero; the attribute codec takes only strides that are
    // multiples of four.
    std::vector<uint8_t> bytes(count * kQuantisedNormalSize, 0);
    for (uint64_t i = 0; i < count; ++i) {
        for (size_t c = 0; c < 3; ++c) {
            // The clamp keeps the scaled value within -127..127, so the cast cannot overflow:
            // 0.7071 becomes 89.8 and is stored as 90.
            const float value = std::clamp(FloatAt(floats + 12 * i + 4 * c), -1.0f, 1.0f);
            const auto quantised = static_cast<int8_t>(std::lround(value * 127.0f));
            std::memcpy(&bytes[kQuantisedNormalSize * i + c], &quantised, 1);
        }
    }
    return bytes;
}

// Appends the first size bytes of encoded, then pads to four bytes.
void AppendEncoded(std::vector<uint8_t>& out, const std::vector<uint8_t>& encoded, size_t size) {
    out.insert(out.end(), encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(size));
    out.resize(Aligned(out.size()), 0);
}

class Compressor {
public:
    explicit Compressor(Document& document) : document_(document) {
        // The first accessor of a view wins, and -1 marks a view with none. Compress uses the
        // entry as an index unchecked, so each view a generator writes needs an accessor.
        accessorOf_.assign(document.views.size(), -1);
        for (size_t i = 0; i < document.accessors.size(); ++i) {
            int& owner = accessorOf_[static_cast<size_t>(document.accessors[i].view)];
            if (owner < 0) owner = static_cast<int>(i);
        }
        for (const Mesh& mesh : document.meshes) {
            for (const Primitive& primitive : mesh.primitives) normals_.insert(primitive.normal);
        }
        document.compressedViews.resize(document.views.size());
    }

    void Run() {
        for (const Document::Generated& group : document_.generated) {
            MemorySink sink;
            group.generate(sink);
            uint64_t at = 0;
            for (int view = group.firstView; view < group.firstView + group.viewCount; ++view) {
                // Read before Compress, which shortens the length of a normals view: ten normals
                // take 120 bytes in the sink but 40 afterwards, and the step to the next view must
                // be 120.
                const uint64_t length = document_.views[static_cast<size_t>(view)].length;
                Compress(static_cast<size_t>(view), sink.Bytes().data() + at);
                at += length;
            }
        }
        // The fallback buffer keeps the views' layout, uncompressed.
        uint64_t offset = 0;
        // Lengths are final only now. Views of 10 and 8 bytes get offsets 0 and 12, and a fallback
        // length of 20.
        for (BufferView& view : document_.views) {
            view.offset = offset;
            offset = Aligned(offset + view.length);
        }
        document_.fallbackLength = offset;
        document_.bufferLength = document_.compressedBytes.size();
        document_.generated.clear();
    }

private:
    void Compress(size_t view, const uint8_t* bytes) {
        BufferView& target = document_.views[view];
        Accessor& accessor = document_.accessors[static_cast<size_t>(accessorOf_[view])];
        CompressedView& packed = document_.compressedViews[view];
        packed.offset = document_.compressedBytes.size();
        size_t size = 0;
        packed.count = accessor.count;
        if (target.target == kElementArrayBuffer) {
            std::vector<unsigned int> indices(accessor.count);
            unsigned int vertices = 0;
            for (size_t i = 0; i < indices.size(); ++i) {
                indices[i] = LittleEndian32(bytes + kIndexSize * i);
                // The encoder's size bound needs the vertex count, taken as the highest index plus
                // one: 0, 1, 2, 2, 1, 3 gives 4.
                vertices = std::max(vertices, indices[i] + 1);
            }
            std::vector<uint8_t> encoded(meshopt_encodeIndexBufferBound(indices.size(), vertices));
            size = meshopt_encodeIndexBuffer(encoded.data(), encoded.size(),
                                                          indices.data(), indices.size());
            AppendEncoded(document_.compressedBytes, encoded, size);
            packed.stride = kIndexSize;
            packed.mode = "TRIANGLES";
        } else {
            std::vector<uint8_t> quantised;
            uint32_t stride = static_cast<uint32_t>(Components(accessor.type) * sizeof(float));
            // The accessor and view must change together with the bytes, since they tell a reader
            // how to decode them. The quantised vector is declared outside this block because
            // bytes points into it until the encoding below.
            if (normals_.count(accessorOf_[view]) > 0) {
                quantised = QuantisedNormals(bytes, accessor.count);
                bytes = quantised.data();
                stride = kQuantisedNormalSize;
                accessor.componentType = kByte;
                accessor.normalized = true;
                target.length = quantised.size();
                target.stride = stride;
                document_.quantized = true;
            }
            std::vector<uint8_t> encoded(meshopt_encodeVertexBufferBound(accessor.count, stride));
            size = meshopt_encodeVertexBuffer(encoded.data(), encoded.size(), bytes,
                                                           accessor.count, stride);
            AppendEncoded(document_.compressedBytes, encoded, size);
            packed.stride = stride;
            packed.mode = "ATTRIBUTES";
        }
        // The encoded size without the padding that AppendEncoded adds after it.
        packed.length = size;
    }

    Document& document_;
    std::vector<int> accessorOf_;
    std::set<int> normals_;
};

}  // namespace

void CompressBuffers(Document& document) { Compressor(document).Run(); }

}  // namespace gltf
