#include "gltf/meshopt_compression.h"

#include "base/work_threads.h"
#include "gltf/position_quantisation.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace gltf {
namespace {

uint64_t Aligned(uint64_t size) { return (size + 3) / 4 * 4; }

size_t Components(const char* type) {
    if (std::strcmp(type, "VEC4") == 0) return 4;
    if (std::strcmp(type, "VEC3") == 0) return 3;
    return 1;
}

// Divides floats where they lie.
void DivideFloats(uint8_t* floats, uint64_t count, float divisor) {
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t* at = floats + 4 * i;
        PutFloat(at, static_cast<float>(static_cast<double>(FloatAt(at)) /
                                        static_cast<double>(divisor)));
    }
}

// A view's bytes as the compressed buffer stores them, and how to read
// them: encoded by mode, or plain (mode null) where encoding does not pay.
struct EncodedView {
    size_t view = 0;
    uint64_t count = 0;          // of the accessor's elements
    std::vector<uint8_t> block;  // padded to four bytes
    size_t size = 0;             // before the padding
    uint32_t stride = 0;
    const char* mode = nullptr;
    bool quantized = false;  // its accessor uses KHR_mesh_quantization
    uint64_t saved = 0;      // bytes of the file the encoding saves
    // The view's plain bytes, kept while the file as a whole may still be
    // better off without the compression extension.
    std::vector<uint8_t> plain;
};

// Keeps the first size bytes of encoded, padded to four, as the block.
void KeepEncoded(std::vector<uint8_t> encoded, size_t size, EncodedView& view) {
    encoded.resize(Aligned(size), 0);
    encoded.shrink_to_fit();
    view.block = std::move(encoded);
    view.size = size;
}

std::vector<uint8_t> PaddedCopy(const uint8_t* bytes, uint64_t length) {
    std::vector<uint8_t> copy(bytes, bytes + length);
    copy.resize(Aligned(length), 0);
    return copy;
}

size_t Digits(uint64_t value) { return std::to_string(value).size(); }

// What a compressed view adds to the JSON: its extension's members (its
// offset taken at its longest).
uint64_t ExtensionText(const EncodedView& view) {
    static const size_t kFixed =
        std::strlen(",\"extensions\":{\"EXT_meshopt_compression\":{\"buffer\":0,\"byteLength\":"
                    ",\"byteOffset\":,\"byteStride\":,\"count\":,\"mode\":\"\"}}");
    return kFixed + Digits(view.size) + Digits(UINT32_MAX) * 2 + Digits(view.stride) +
           Digits(view.count) + std::strlen(view.mode);
}

// What compressing any view adds to the file once: the extension named as
// used and as required, and the fallback buffer.
constexpr uint64_t kCompressedFileText =
    2 * sizeof("\"EXT_meshopt_compression\",") + sizeof("\"extensionsRequired\":[],") +
    sizeof(",{\"byteLength\":4294967295,\"extensions\":{\"EXT_meshopt_compression\":"
           "{\"fallback\":true}}}");

// Keeps the view's plain bytes instead of the encoded ones when encoding
// them saves nothing; otherwise keeps a copy of them only while what it
// saves alone would not pay for the extension's cost to the file.
void ChoosePlainWhereEncodingDoesNotPay(const uint8_t* bytes, uint64_t length, EncodedView& view) {
    const uint64_t plain = Aligned(length);
    const uint64_t encoded = view.block.size() + ExtensionText(view);
    if (encoded >= plain) {
        view.block = PaddedCopy(bytes, length);
        view.size = length;
        view.mode = nullptr;
        return;
    }
    view.saved = plain - encoded;
    if (view.saved < kCompressedFileText) view.plain = PaddedCopy(bytes, length);
}

class Compressor {
public:
    Compressor(Document& document, double gridStep)
        : document_(document), positions_(document, gridStep) {
        accessorOf_.assign(document.views.size(), -1);
        for (size_t i = 0; i < document.accessors.size(); ++i) {
            int& owner = accessorOf_[static_cast<size_t>(document.accessors[i].view)];
            if (owner < 0) owner = static_cast<int>(i);
        }
        document.compressedViews.resize(document.views.size());
        blockOf_.assign(document.views.size(), 0);
    }

    // jobs threads encode the views, each touching its own view and
    // accessor alone; the blocks are placed in the buffer in order.
    void Run(unsigned jobs) {
        document_.bufferLength = 0;
        if (jobs > 1) {
            EncodeAhead(jobs);
        } else {
            for (const Document::Generated& group : document_.generated) {
                PlaceAll(EncodeGroup(group));
            }
        }
        if (saved_ < kCompressedFileText) StorePlain();
        // The fallback buffer keeps the compressed views' layout,
        // uncompressed; a plain view lies where its bytes are stored.
        uint64_t offset = 0;
        for (size_t i = 0; i < document_.views.size(); ++i) {
            BufferView& view = document_.views[i];
            const CompressedView& packed = document_.compressedViews[i];
            if (packed.mode == nullptr) {
                view.offset = packed.offset;
                continue;
            }
            view.offset = offset;
            offset = Aligned(offset + view.length);
        }
        document_.fallbackLength = offset;
        document_.generated.clear();
    }

private:
    // The group's views encoded, by the group's first view on.
    std::vector<EncodedView> EncodeGroup(const Document::Generated& group) {
        MemorySink sink(GroupLength(document_, group));
        group.generate(sink);
        std::vector<EncodedView> encoded;
        uint64_t at = 0;
        for (int view = group.firstView; view < group.firstView + group.viewCount; ++view) {
            // Before Encode gives the view its length as stored.
            const uint64_t length = document_.views[static_cast<size_t>(view)].length;
            encoded.push_back(Encode(static_cast<size_t>(view), sink.Bytes().data() + at));
            at += length;
        }
        return encoded;
    }

    void EncodeAhead(unsigned jobs) {
        const std::vector<GroupRun> runs = GroupRuns(document_, kRunBytes, kMadeAheadWindow);
        std::vector<std::vector<EncodedView>> encoded(runs.size());
        auto encodeRun = [&](size_t run) {
            for (size_t group = runs[run].first; group < runs[run].end; ++group) {
                std::vector<EncodedView> views = EncodeGroup(document_.generated[group]);
                for (EncodedView& view : views) encoded[run].push_back(std::move(view));
            }
        };
        OrderedItems items;
        items.count = runs.size();
        items.bytes = [&](size_t run) { return runs[run].bytes; };
        items.make = encodeRun;
        items.take = [&](size_t run, bool madeAhead) {
            if (!madeAhead) encodeRun(run);
            PlaceAll(std::move(encoded[run]));
            std::vector<EncodedView>().swap(encoded[run]);
        };
        RunInOrder(jobs - 1, kMadeAheadWindow, items);
    }

    // The views' blocks, after those placed before.
    void PlaceAll(std::vector<EncodedView> encoded) {
        for (EncodedView& view : encoded) {
            CompressedView& packed = document_.compressedViews[view.view];
            packed.offset = document_.bufferLength;
            packed.count = view.count;
            packed.length = view.size;
            packed.stride = view.stride;
            packed.mode = view.mode;
            if (view.quantized) document_.quantized = true;
            document_.bufferLength += view.block.size();
            blockOf_[view.view] = document_.compressedBlocks.size();
            viewOfBlock_.push_back(view.view);
            document_.compressedBlocks.push_back(std::move(view.block));
            KeepPlainWhileUnpaid(view);
        }
    }

    // Once the views saved pay for what compressing adds to the file, no
    // plain copy is needed any more.
    void KeepPlainWhileUnpaid(EncodedView& view) {
        if (saved_ >= kCompressedFileText) return;
        saved_ += view.saved;
        if (saved_ >= kCompressedFileText) {
            plainCopies_.clear();
        } else if (view.mode != nullptr) {
            plainCopies_.push_back({view.view, std::move(view.plain)});
        }
    }

    // Every view plain: the compressed ones saved less than the extension
    // costs the file. The blocks are laid out anew, in the same order.
    void StorePlain() {
        for (auto& [view, bytes] : plainCopies_) {
            document_.compressedBlocks[blockOf_[view]] = std::move(bytes);
        }
        plainCopies_.clear();
        uint64_t offset = 0;
        for (size_t block = 0; block < document_.compressedBlocks.size(); ++block) {
            CompressedView& packed = document_.compressedViews[viewOfBlock_[block]];
            packed.offset = offset;
            packed.mode = nullptr;
            offset += document_.compressedBlocks[block].size();
        }
        document_.bufferLength = offset;
    }

    EncodedView Encode(size_t view, uint8_t* bytes) {
        BufferView& target = document_.views[view];
        Accessor& accessor = document_.accessors[static_cast<size_t>(accessorOf_[view])];
        EncodedView out;
        out.view = view;
        out.count = accessor.count;
        if (target.target == kElementArrayBuffer) {
            const uint32_t indexSize = accessor.componentType == kUnsignedShort ? 2 : 4;
            std::vector<unsigned int> indices(accessor.count);
            unsigned int vertices = 0;
            for (size_t i = 0; i < indices.size(); ++i) {
                const uint8_t* at = bytes + indexSize * i;
                indices[i] = indexSize == 2 ? uint32_t{at[0]} | (uint32_t{at[1]} << 8)
                                            : LittleEndian32(at);
                vertices = std::max(vertices, indices[i] + 1);
            }
            // Decoded, the view holds the indices alone, without the
            // padding that keeps the plain buffer's floats aligned.
            target.length = indexSize * accessor.count;
            std::vector<uint8_t> encoded(meshopt_encodeIndexBufferBound(indices.size(), vertices));
            const size_t size = meshopt_encodeIndexBuffer(encoded.data(), encoded.size(),
                                                          indices.data(), indices.size());
            KeepEncoded(std::move(encoded), size, out);
            out.stride = indexSize;
            out.mode = "TRIANGLES";
            ChoosePlainWhereEncodingDoesNotPay(bytes, target.length, out);
        } else {
            std::vector<uint8_t> recoded;
            const uint32_t stride = Recode(accessorOf_[view], bytes, recoded);
            if (accessor.componentType != kFloat) {
                target.length = recoded.size();
                target.stride = stride;
                out.quantized = true;
            }
            std::vector<uint8_t> encoded(meshopt_encodeVertexBufferBound(accessor.count, stride));
            const size_t size = meshopt_encodeVertexBuffer(encoded.data(), encoded.size(), bytes,
                                                           accessor.count, stride);
            KeepEncoded(std::move(encoded), size, out);
            out.stride = stride;
            out.mode = "ATTRIBUTES";
            ChoosePlainWhereEncodingDoesNotPay(bytes, uint64_t{accessor.count} * stride, out);
        }
        return out;
    }

    // Vertex data as it is stored: positions where precision allows
    // quantised (into recoded, then pointed at by bytes); instance
    // translations divided, where they lie, by the step of the quantised
    // mesh they place. Returns the stride.
    uint32_t Recode(int index, uint8_t*& bytes, std::vector<uint8_t>& recoded) {
        Accessor& accessor = document_.accessors[static_cast<size_t>(index)];
        const uint64_t components = Components(accessor.type);
        uint32_t stride = static_cast<uint32_t>(components * sizeof(float));
        const Dequantisation* dequantisation = positions_.OfPositions(index);
        const float divisor = positions_.TranslationDivisor(index);
        if (dequantisation != nullptr) {
            recoded = QuantisedPositions(bytes, *dequantisation, accessor);
            stride = kQuantisedPositionSize;
        } else if (divisor != 0.0f) {
            DivideFloats(bytes, accessor.count * components, divisor);
        }
        if (!recoded.empty()) bytes = recoded.data();
        return stride;
    }

    Document& document_;
    std::vector<int> accessorOf_;
    PositionQuantisation positions_;
    uint64_t saved_ = 0;
    std::vector<std::pair<size_t, std::vector<uint8_t>>> plainCopies_;
    std::vector<size_t> blockOf_;
    std::vector<size_t> viewOfBlock_;
};

}  // namespace

void CompressBuffers(Document& document, double gridStep, unsigned jobs) {
    Compressor(document, gridStep).Run(jobs);
}

}  // namespace gltf
