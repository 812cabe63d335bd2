#include "gltf/gltf_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/output_file.h"
#include "base/work_threads.h"
#include "gltf/byte_sinks.h"
#include "gltf/gltf_sizes.h"
#include "gltf/json_text.h"

namespace gltf {
namespace {

using nlohmann::json;

template <typename Out>
class NodeText {
public:
    // extras: the text of each of the document's extras.
    NodeText(const Document& document, const std::vector<std::string>& extras, Out& out)
        : document_(document), extras_(extras), out_(out) {}

    // The document's nodes, as a JSON array.
    void WriteAll() {
        out_.Text("[", 1);
        for (const Node& node : document_.nodes) Write(node, &node == &document_.nodes.front());
        out_.Text("]", 1);
    }

private:
    void Write(const Node& node, bool first) {
        Pen<Out> pen(out_);
        pen.Ensure(2);
        if (!first) pen.Char(',');
        pen.Char('{');
        bool firstKey = true;
        if (node.name != nullptr) {
            Key(pen, firstKey, kNameKey);
            name_.Write(pen, node.name);
        }
        if (node.mesh >= 0) Number(pen, firstKey, kMeshKey, node.mesh);
        if (node.camera >= 0) Number(pen, firstKey, kCameraKey, node.camera);
        if (node.hasTransform) {
            const NodeTransform& t = node.transform;
            if (t.translation != std::array<double, 3>{0.0, 0.0, 0.0}) {
                Numbers(pen, firstKey, kTranslationKey, t.translation, AsDouble);
            }
            if (t.rotation != std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}) {
                Numbers(pen, firstKey, kRotationKey, t.rotation, AsRotation);
            }
            if (t.scale != std::array<float, 3>{1.0f, 1.0f, 1.0f}) {
                Numbers(pen, firstKey, kScaleKey, t.scale, AsFloat);
            }
        }
        if (node.firstChild >= 0) {
            Key(pen, firstKey, kChildrenKey);
            pen.Char('[');
            for (int32_t child = node.firstChild; child >= 0;
                 child = document_.nodes[static_cast<size_t>(child)].nextSibling) {
                pen.Ensure(1 + kLongestNumber);
                if (child != node.firstChild) pen.Char(',');
                pen.Integer(child);
            }
            pen.Ensure(1);
            pen.Char(']');
        }
        if (node.light >= 0 || node.instancing >= 0) {
            Key(pen, firstKey, kExtensionsKey);
            Extensions(pen, node);
        }
        if (node.extras >= 0) {
            Key(pen, firstKey, kExtrasKey);
            Text(pen, extras_[static_cast<size_t>(node.extras)]);
        }
        pen.Ensure(1);
        pen.Char('}');
        pen.Finish();
    }

    // "key":[...], each value written by write(pen, value).
    template <size_t K, typename T, size_t N, typename Write>
    static void Numbers(Pen<Out>& pen, bool& firstKey, const char (&key)[K],
                        const std::array<T, N>& values, Write&& write) {
        static_assert(N * (kLongestNumber + 1) + 1 <= kRoom, "more numbers than the room holds");
        Key(pen, firstKey, key);
        pen.Ensure(N * (kLongestNumber + 1) + 1);
        pen.Char('[');
        for (size_t i = 0; i < N; ++i) {
            if (i > 0) pen.Char(',');
            RequireFinite(values[i], "a node's transform");
            write(pen, values[i]);
        }
        pen.Char(']');
    }
    static void AsFloat(Pen<Out>& pen, float value) { pen.Float(value); }
    // Translations are doubles: a copy far from its parent's origin keeps
    // its place to well within a database unit.
    static void AsDouble(Pen<Out>& pen, double value) { pen.Shortest(value); }
    // A quarter turn's quaternion holds the square root of a half, which a
    // float rounds by 3e-8: enough to move the copies of a child placed a
    // few millimetres out by a database unit. Written as the double it
    // stands for; other angles as their floats.
    static void AsRotation(Pen<Out>& pen, float value) {
        constexpr double kRootHalf = 0.70710678118654752440;
        if (std::fabs(value) == static_cast<float>(kRootHalf)) {
            pen.Shortest(std::copysign(kRootHalf, value));
        } else {
            pen.Float(value);
        }
    }
    // Members in the order the serialiser sorts keys in.
    void Extensions(Pen<Out>& pen, const Node& node) const {
        pen.Ensure(1);
        pen.Char('{');
        bool firstExtension = true;
        if (node.instancing >= 0) {
            const Instancing& instancing =
                document_.instancings[static_cast<size_t>(node.instancing)];
            OpenObject(pen, firstExtension, "EXT_mesh_gpu_instancing");
            bool firstMember = true;
            OpenObject(pen, firstMember, "attributes");
            bool firstAttribute = true;
            if (instancing.rotation >= 0)
                Number(pen, firstAttribute, "ROTATION", instancing.rotation);
            if (instancing.scale >= 0) Number(pen, firstAttribute, "SCALE", instancing.scale);
            Number(pen, firstAttribute, "TRANSLATION", instancing.translation);
            pen.Ensure(2);
            pen.Copy("}}", 2);
        }
        if (node.light >= 0) {
            OpenObject(pen, firstExtension, "KHR_lights_punctual");
            bool firstMember = true;
            Number(pen, firstMember, "light", node.light);
            pen.Ensure(1);
            pen.Char('}');
        }
        pen.Ensure(1);
        pen.Char('}');
    }

    const Document& document_;
    const std::vector<std::string>& extras_;
    Out& out_;
    StringText name_;
};

// The meshes, accessors and buffer views, which a big scene has by the
// thousand: written like the nodes, each member in the order the JSON
// serialiser gives its keys, rather than built as JSON values.
template <typename Out>
class ItemText {
public:
    ItemText(const Document& document, Out& out) : document_(document), out_(out) {}

    void Meshes() {
        Items(document_.meshes.size(),
              [this](Pen<Out>& pen, size_t index) { Mesh(pen, document_.meshes[index]); });
    }
    void Accessors() {
        Items(document_.accessors.size(),
              [this](Pen<Out>& pen, size_t index) { Accessor(pen, document_.accessors[index]); });
    }
    void Views() {
        Items(document_.views.size(), [this](Pen<Out>& pen, size_t index) { View(pen, index); });
    }

private:
    template <typename WriteItem>
    void Items(size_t count, WriteItem&& write) {
        out_.Text("[", 1);
        for (size_t index = 0; index < count; ++index) {
            Pen<Out> pen(out_);
            pen.Ensure(2);
            if (index > 0) pen.Char(',');
            pen.Char('{');
            write(pen, index);
            pen.Ensure(1);
            pen.Char('}');
            pen.Finish();
        }
        out_.Text("]", 1);
    }

    void Mesh(Pen<Out>& pen, const gltf::Mesh& mesh) {
        bool firstKey = true;
        Key(pen, firstKey, "name");
        name_.Write(pen, mesh.name);
        Key(pen, firstKey, "primitives");
        pen.Char('[');
        for (const Primitive& primitive : mesh.primitives) {
            pen.Ensure(2);
            if (&primitive != &mesh.primitives.front()) pen.Char(',');
            pen.Char('{');
            bool firstMember = true;
            OpenObject(pen, firstMember, "attributes");
            bool firstAttribute = true;
            Number(pen, firstAttribute, "POSITION", primitive.position);
            pen.Ensure(1);
            pen.Char('}');
            Number(pen, firstMember, "indices", primitive.indices);
            Number(pen, firstMember, "material", primitive.material);
            Number(pen, firstMember, "mode", 4);
            pen.Ensure(1);
            pen.Char('}');
        }
        pen.Ensure(1);
        pen.Char(']');
    }

    void Accessor(Pen<Out>& pen, const gltf::Accessor& accessor) {
        bool firstKey = true;
        Number(pen, firstKey, "bufferView", accessor.view);
        Number(pen, firstKey, "componentType", accessor.componentType);
        Number(pen, firstKey, "count", static_cast<long long>(accessor.count));
        if (accessor.bounded) {
            Bounds(pen, firstKey, "max", accessor.max, accessor.componentType == kFloat);
            Bounds(pen, firstKey, "min", accessor.min, accessor.componentType == kFloat);
        }
        PlainString(pen, firstKey, "type", accessor.type);
    }

    // Bounds of floats as the serialiser writes a float widened to a
    // double; those of integers (quantised positions) as integers.
    template <size_t N>
    static void Bounds(Pen<Out>& pen, bool& firstKey, const char (&key)[N],
                       const std::array<float, 3>& values, bool floats) {
        static_assert(3 * (kLongestDouble + 1) + 1 <= kRoom, "more bounds than the room holds");
        Key(pen, firstKey, key);
        pen.Ensure(3 * (kLongestDouble + 1) + 1);
        pen.Char('[');
        for (size_t i = 0; i < values.size(); ++i) {
            if (i > 0) pen.Char(',');
            RequireFinite(values[i], "accessors");
            if (floats) {
                pen.Double(values[i]);
            } else {
                pen.Integer(std::llround(values[i]));
            }
        }
        pen.Char(']');
    }

    // A compressed view lies in the fallback buffer (1) and its bytes,
    // compressed, in the stored one (0); a plain view in the stored one.
    void View(Pen<Out>& pen, size_t index) {
        const BufferView& view = document_.views[index];
        const bool compressed = document_.IsCompressedView(index);
        bool firstKey = true;
        Number(pen, firstKey, "buffer", compressed ? 1 : 0);
        Number(pen, firstKey, "byteLength", static_cast<long long>(view.length));
        Number(pen, firstKey, "byteOffset", static_cast<long long>(view.offset));
        if (view.stride > 0) Number(pen, firstKey, "byteStride", view.stride);
        if (compressed) {
            const CompressedView& packed = document_.compressedViews[index];
            OpenObject(pen, firstKey, "extensions");
            bool firstExtension = true;
            OpenObject(pen, firstExtension, "EXT_meshopt_compression");
            bool firstMember = true;
            Number(pen, firstMember, "buffer", 0);
            Number(pen, firstMember, "byteLength", static_cast<long long>(packed.length));
            Number(pen, firstMember, "byteOffset", static_cast<long long>(packed.offset));
            Number(pen, firstMember, "byteStride", packed.stride);
            Number(pen, firstMember, "count", static_cast<long long>(packed.count));
            PlainString(pen, firstMember, "mode", packed.mode);
            pen.Ensure(2);
            pen.Copy("}}", 2);
        }
        if (view.target != kNoTarget) Number(pen, firstKey, "target", view.target);
    }

    const Document& document_;
    Out& out_;
    StringText name_;
};

json MaterialJson(const Material& material) {
    json out = {{"name", material.name},
                {"pbrMetallicRoughness",
                 {{"baseColorFactor", material.baseColor},
                  {"metallicFactor", material.metallic},
                  {"roughnessFactor", material.roughness}}}};
    if (material.emissive != std::array<float, 3>{}) out["emissiveFactor"] = material.emissive;
    if (material.blend) out["alphaMode"] = "BLEND";
    if (!material.extras.is_null()) out["extras"] = material.extras;
    return out;
}

json CameraJson(const Camera& camera) {
    return {
        {"type", "perspective"},
        {"perspective", {{"yfov", camera.yfov}, {"znear", camera.znear}, {"zfar", camera.zfar}}}};
}

json LightJson(const Light& light) {
    return {{"name", light.name},
            {"type", light.type == LightType::kDirectional ? "directional" : "point"},
            {"color", {1.0, 1.0, 1.0}},
            {"intensity", light.intensity}};
}

// A compressed buffer cannot be read without its extension (the fallback
// holds nothing), nor a quantised accessor without its own.
json ExtensionsRequired(const Document& document) {
    json required = json::array();
    if (document.HasCompressedViews()) required.push_back("EXT_meshopt_compression");
    if (document.quantized) required.push_back("KHR_mesh_quantization");
    return required;
}

json ExtensionsUsed(const Document& document) {
    json used = json::array();
    if (!document.instancings.empty()) used.push_back("EXT_mesh_gpu_instancing");
    if (!document.lights.empty()) used.push_back("KHR_lights_punctual");
    for (const json& required : ExtensionsRequired(document)) used.push_back(required);
    return used;
}

// A JSON array of what toJson makes of each item.
template <typename Items, typename ToJson>
json JsonArray(const Items& items, ToJson&& toJson) {
    json array = json::array();
    for (const auto& item : items) array.push_back(toJson(item));
    return array;
}

constexpr uint8_t kZeros[4] = {0, 0, 0, 0};

// A group's bytes and the padding after them.
void WriteGroup(const Document& document, const Document::Generated& group, ByteSink& sink,
                bool& lengthsAgree) {
    const uint64_t length = GroupLength(document, group);
    CountingSink counted(sink);
    group.generate(counted);
    if (counted.Count() != length) lengthsAgree = false;
    sink.Write(kZeros, static_cast<size_t>((4 - length % 4) % 4));
}

// Memory handed from the thread that is done with it to those that fill
// it again.
class SpareMemory {
public:
    std::vector<uint8_t> Take() {
        const std::lock_guard<std::mutex> lock(lock_);
        if (spare_.empty()) return {};
        std::vector<uint8_t> taken = std::move(spare_.back());
        spare_.pop_back();
        return taken;
    }
    void Keep(std::vector<uint8_t> memory) {
        const std::lock_guard<std::mutex> lock(lock_);
        spare_.push_back(std::move(memory));
    }

private:
    std::mutex lock_;
    std::vector<std::vector<uint8_t>> spare_;
};

// The groups' bytes made by jobs threads, in runs of neighbours, and
// written by this one in order.
void WriteGeneratedAhead(const Document& document, ByteSink& sink, bool& lengthsAgree,
                         unsigned jobs) {
    const std::vector<GroupRun> runs = GroupRuns(document, kRunBytes, kMadeAheadWindow);
    struct Made {
        std::vector<uint8_t> bytes;
        bool lengthsAgree = true;
    };
    std::vector<Made> made(runs.size());
    // Memory of runs written, for runs to come: fresh memory would cost a
    // page fault a page on the makers and its release a pass on the writer.
    SpareMemory spare;
    auto writeRun = [&](size_t run, ByteSink& into, bool& agree) {
        for (size_t group = runs[run].first; group < runs[run].end; ++group) {
            WriteGroup(document, document.generated[group], into, agree);
        }
    };
    OrderedItems items;
    items.count = runs.size();
    items.bytes = [&](size_t run) { return runs[run].bytes; };
    items.make = [&](size_t run) {
        MemorySink memory(spare.Take(), runs[run].bytes);
        writeRun(run, memory, made[run].lengthsAgree);
        made[run].bytes = std::move(memory.Bytes());
    };
    items.take = [&](size_t run, bool madeAhead) {
        if (!madeAhead) {
            writeRun(run, sink, lengthsAgree);
            return;
        }
        sink.Write(made[run].bytes.data(), made[run].bytes.size());
        if (!made[run].lengthsAgree) lengthsAgree = false;
        spare.Keep(std::move(made[run].bytes));
    };
    RunInOrder(jobs - 1, kMadeAheadWindow, items);
}

void WriteBufferBytes(const Document& document, ByteSink& sink, bool& lengthsAgree, unsigned jobs) {
    if (!document.compressedViews.empty()) {
        for (const std::vector<uint8_t>& block : document.compressedBlocks) {
            sink.Write(block.data(), block.size());
        }
        return;
    }
    if (jobs > 1) {
        WriteGeneratedAhead(document, sink, lengthsAgree, jobs);
        return;
    }
    for (const Document::Generated& group : document.generated) {
        WriteGroup(document, group, sink, lengthsAgree);
    }
}

// A part of the binary buffer that one thread makes and writes to its
// place: neighbouring groups of generated views, or compressed blocks,
// from first to end, at offset within the buffer.
struct PlacedRun {
    uint64_t offset;
    size_t first;
    size_t end;
};

// The generated groups in runs: a group of more than a run's bytes alone,
// so that no thread holds much more than its buffer's worth.
std::vector<PlacedRun> GroupPlaces(const Document& document) {
    std::vector<PlacedRun> places;
    uint64_t offset = 0;
    for (const GroupRun& run : GroupRuns(document, kRunBytes, kRunBytes)) {
        places.push_back({offset, run.first, run.end});
        offset += run.bytes;
    }
    return places;
}

// The compressed blocks, each padded already, in runs of neighbours.
std::vector<PlacedRun> BlockPlaces(const Document& document) {
    std::vector<PlacedRun> places;
    uint64_t offset = 0;
    uint64_t inRun = 0;
    for (size_t block = 0; block < document.compressedBlocks.size(); ++block) {
        if (inRun == 0) places.push_back({offset, block, block});
        places.back().end = block + 1;
        const uint64_t size = document.compressedBlocks[block].size();
        offset += size;
        inRun += size;
        if (inRun >= kRunBytes) inRun = 0;
    }
    return places;
}

// How much of what a thread makes it keeps before writing it out.
constexpr size_t kPlacedBuffer = size_t{1} << 20;

// Writes the binary buffer's bytes, from start in the file on, on up to
// threads threads: each takes the next run not taken, makes it into a
// buffer of its own, reused from run to run, and writes it where it
// belongs. Throws what a generator threw, or a Failure naming the file
// when a write failed.
void PlaceBufferBytes(const Document& document, int descriptor, uint64_t start,
                      const std::string& name, bool& lengthsAgree, unsigned threads) {
    const bool compressed = !document.compressedViews.empty();
    const std::vector<PlacedRun> runs = compressed ? BlockPlaces(document) : GroupPlaces(document);
    std::atomic<size_t> next{0};
    std::atomic<bool> agree{true};
    std::atomic<int> failedWrite{0};
    auto writeRun = [&](const PlacedRun& run, uint8_t* buffer) {
        PlacedSink sink(descriptor, start + run.offset, buffer, kPlacedBuffer);
        bool runAgrees = true;
        for (size_t item = run.first; item < run.end; ++item) {
            if (compressed) {
                const std::vector<uint8_t>& block = document.compressedBlocks[item];
                sink.Write(block.data(), block.size());
            } else {
                WriteGroup(document, document.generated[item], sink, runAgrees);
            }
        }
        if (!runAgrees) agree = false;
        if (!sink.Flush()) {
            int none = 0;
            failedWrite.compare_exchange_strong(none, sink.Error());
            next = runs.size();
        }
        StartWriteBack(descriptor, start + run.offset, sink.Written());
    };
    const size_t workers = std::min<size_t>(threads, runs.size());
    RunOnThreads(threads, workers, [&](size_t) {
        const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kPlacedBuffer]);
        try {
            for (size_t run = next++; run < runs.size(); run = next++) {
                writeRun(runs[run], buffer.get());
            }
        } catch (...) {
            // The other threads stop after the run they are making.
            next = runs.size();
            throw;
        }
    });
    if (failedWrite != 0) throw Failure(name, std::strerror(failedWrite));
    if (!agree) lengthsAgree = false;
}

// Whether the stream is a regular file, whose parts threads may write each
// in its place.
bool IsRegularFile(FILE* file) {
    struct stat status {};
    return fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
}

// Gives the file its whole size before its parts are written, so that a
// full disk is found before any work, and the file system places the
// blocks once rather than as each part comes; where it cannot (a file
// system without fallocate) the size alone is set.
void Preallocate(int descriptor, uint64_t size, const std::string& name) {
    const auto length = static_cast<off_t>(size);
    if (fallocate(descriptor, 0, 0, length) == 0) return;
    if ((errno == EOPNOTSUPP || errno == ENOSYS) && ftruncate(descriptor, length) == 0) return;
    throw Failure(name, std::strerror(errno));
}

// Writes the buffer's bytes into a sink.
using BufferBytes = std::function<void(ByteSink&)>;

// "buffers": the one that holds the bytes, embedded as a data URI when
// embed is given, and for a compressed document the fallback that holds
// none.
template <typename Out>
void Buffers(const Document& document, Pen<Out>& pen, bool& firstKey, const BufferBytes* embed) {
    Key(pen, firstKey, "buffers");
    pen.Ensure(2);
    pen.Copy("[{", 2);
    bool firstMember = true;
    Number(pen, firstMember, "byteLength", static_cast<long long>(document.bufferLength));
    if (embed != nullptr) {
        Key(pen, firstMember, "uri");
        constexpr char kDataUri[] = "\"data:application/octet-stream;base64,";
        pen.Ensure(sizeof(kDataUri));
        pen.Copy(kDataUri, sizeof(kDataUri) - 1);
        pen.Base64(document.bufferLength, *embed);
        pen.Ensure(1);
        pen.Char('"');
    }
    pen.Ensure(1);
    pen.Char('}');
    if (document.HasCompressedViews()) {
        pen.Ensure(2);
        pen.Copy(",{", 2);
        bool firstFallback = true;
        Number(pen, firstFallback, "byteLength", static_cast<long long>(document.fallbackLength));
        Key(pen, firstFallback, "extensions");
        constexpr char kFallback[] = "{\"EXT_meshopt_compression\":{\"fallback\":true}}}";
        pen.Ensure(sizeof(kFallback));
        pen.Copy(kFallback, sizeof(kFallback) - 1);
    }
    pen.Ensure(1);
    pen.Char(']');
}

// The top-level object, member by member, in the order glTF readers
// expect; big arrays are streamed item by item so they never exist as one
// JSON value. embed, when given, writes the buffer's bytes into a
// ByteSink, for the data URI of a .gltf.
template <typename Out>
void WriteJson(const Document& document, Out& out, const BufferBytes* embed) {
    std::vector<std::string> extras;
    for (const json& value : document.extras) extras.push_back(Dump(value, "a node's extras"));
    bool firstKey = true;
    // The members between the big arrays, each with a pen of its own: the
    // arrays make theirs.
    auto members = [&](auto&& write) {
        Pen<Out> pen(out);
        if (firstKey) {
            pen.Ensure(1);
            pen.Char('{');
        }
        write(pen);
        pen.Finish();
    };
    members([&](Pen<Out>& pen) {
        JsonMember(pen, firstKey, "asset",
                   {{"version", "2.0"}, {"generator", "morvane " MORVANE_VERSION}});
        const json used = ExtensionsUsed(document);
        if (!used.empty()) JsonMember(pen, firstKey, "extensionsUsed", used);
        const json required = ExtensionsRequired(document);
        if (!required.empty()) JsonMember(pen, firstKey, "extensionsRequired", required);
        if (!document.lights.empty()) {
            json lights = json::array();
            for (const Light& light : document.lights) lights.push_back(LightJson(light));
            JsonMember(pen, firstKey, "extensions",
                       {{"KHR_lights_punctual", {{"lights", std::move(lights)}}}});
        }
        Number(pen, firstKey, "scene", 0);
        JsonMember(pen, firstKey, "scenes",
                   json::array({{{"name", document.sceneName},
                                 {"nodes", document.roots},
                                 {"extras", document.sceneExtras}}}));
        if (!document.nodes.empty()) Key(pen, firstKey, "nodes");
    });
    if (!document.nodes.empty()) NodeText<Out>(document, extras, out).WriteAll();
    members([&](Pen<Out>& pen) {
        if (!document.meshes.empty()) Key(pen, firstKey, "meshes");
    });
    if (!document.meshes.empty()) ItemText<Out>(document, out).Meshes();
    members([&](Pen<Out>& pen) {
        if (!document.materials.empty()) {
            JsonMember(pen, firstKey, "materials", JsonArray(document.materials, MaterialJson));
        }
        if (!document.cameras.empty()) {
            JsonMember(pen, firstKey, "cameras", JsonArray(document.cameras, CameraJson));
        }
        if (!document.accessors.empty()) Key(pen, firstKey, "accessors");
    });
    if (!document.accessors.empty()) ItemText<Out>(document, out).Accessors();
    members([&](Pen<Out>& pen) {
        if (!document.views.empty()) Key(pen, firstKey, "bufferViews");
    });
    if (!document.views.empty()) ItemText<Out>(document, out).Views();
    members([&](Pen<Out>& pen) {
        if (document.bufferLength > 0) Buffers(document, pen, firstKey, embed);
        pen.Ensure(1);
        pen.Char('}');
    });
}

void WriteChunkHeader(FileSink& out, uint32_t length, const char type[4]) {
    uint8_t header[8];
    PutLittleEndian32(header, length);
    std::memcpy(header + 4, type, 4);
    out.Write(header, sizeof(header));
}

constexpr const char* kLengthMismatch =
    "internal error: a buffer view's length does not match its data";

// Binary glTF: a 12-byte header, the JSON chunk padded with blanks, the
// binary chunk padded with zeros. The lengths are known only once the
// JSON is written, so the headers are written twice. With several threads
// and a regular file, the buffer's parts are written each in its place
// once the JSON is out, the file given its size first.
uint64_t WriteBinary(const Document& document, FILE* file, const std::string& name, unsigned jobs) {
    FileSink out(file);
    const uint8_t placeholder[20] = {};
    out.Write(placeholder, sizeof(placeholder));
    TextOut text(out);
    WriteJson(document, text, nullptr);
    const uint64_t jsonLength = out.Written() - sizeof(placeholder);
    const std::string blanks((4 - jsonLength % 4) % 4, ' ');
    out.Write(blanks);
    const uint64_t jsonChunk = jsonLength + blanks.size();
    uint64_t total = 12 + 8 + jsonChunk;
    const bool placed = jobs > 1 && document.bufferLength > 0 && IsRegularFile(file);
    bool lengthsAgree = true;
    if (document.bufferLength > 0) {
        WriteChunkHeader(out, static_cast<uint32_t>(document.bufferLength), "BIN\0");
        total += 8 + document.bufferLength;
        if (!placed) WriteBufferBytes(document, out, lengthsAgree, jobs);
    }
    if (placed) {
        if (!out.Flush() || std::fflush(file) != 0) throw Failure(name, std::strerror(errno));
        Preallocate(fileno(file), total, name);
        PlaceBufferBytes(document, fileno(file), out.Written(), name, lengthsAgree, jobs);
    }
    if (!lengthsAgree) throw Failure(name, kLengthMismatch);
    if (!out.Flush() || std::fseek(file, 0, SEEK_SET) != 0) {
        throw Failure(name, std::strerror(errno));
    }
    FileSink header(file);
    uint8_t start[12];
    std::memcpy(start, "glTF", 4);
    PutLittleEndian32(start + 4, 2);
    PutLittleEndian32(start + 8, static_cast<uint32_t>(total));
    header.Write(start, sizeof(start));
    WriteChunkHeader(header, static_cast<uint32_t>(jsonChunk), "JSON");
    if (!header.Flush() || std::fseek(file, 0, SEEK_END) != 0) {
        throw Failure(name, std::strerror(errno));
    }
    return total;
}

uint64_t WriteText(const Document& document, FILE* file, const std::string& name, unsigned jobs) {
    FileSink out(file);
    bool lengthsAgree = true;
    const BufferBytes embed = [&](ByteSink& sink) {
        WriteBufferBytes(document, sink, lengthsAgree, jobs);
    };
    TextOut text(out);
    WriteJson(document, text, &embed);
    out.Write("\n");
    if (!lengthsAgree) throw Failure(name, kLengthMismatch);
    if (!out.Flush()) throw Failure(name, std::strerror(errno));
    return out.Written();
}

uint64_t JsonLength(const Document& document, bool embedBuffer, Count count) {
    LengthOut length(count == Count::kExact);
    // Counted, never called.
    const BufferBytes embed = [](ByteSink&) {};
    WriteJson(document, length, embedBuffer ? &embed : nullptr);
    return length.Length();
}

}  // namespace

uint64_t FileSize(const Document& document, Format format, Count count) {
    // And a newline.
    if (format == Format::kJson) return JsonLength(document, true, count) + 1;
    const uint64_t jsonChunk = (JsonLength(document, false, count) + 3) / 4 * 4;
    return 12 + 8 + jsonChunk + (document.bufferLength > 0 ? 8 + document.bufferLength : 0);
}

uint64_t WriteDocument(const Document& document, FILE* file, const std::string& name, Format format,
                       unsigned jobs) {
    try {
        return format == Format::kBinary ? WriteBinary(document, file, name, jobs)
                                         : WriteText(document, file, name, jobs);
    } catch (const NonFiniteNumber& e) {
        throw Failure(name, e.what());
    }
}

}  // namespace gltf
