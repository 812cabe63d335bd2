#include "gltf/gltf_writer.h"

#include <cerrno>
#include <cmath>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/failure.h"
#include "base/output_file.h"
#include "base/work_threads.h"

namespace gltf {
namespace {

using nlohmann::json;

// ---------------------------------------------------------------------------
// Sinks

// Writes to a file through a buffer of its own, so that the many small
// pieces of the nodes' text cost a copy each rather than a library call.
// Without a file it only counts, for sizing a document before writing it,
// taking the nodes' floats as count says.
class FileSink final : public ByteSink {
public:
    explicit FileSink(FILE* file) : file_(file), buffer_(new char[kBuffer]) {}
    explicit FileSink(gltf::Count count) : file_(nullptr), count_(count) {}
    void Write(const void* data, size_t size) override {
        if (size <= kBuffer - used_ && !CountsOnly()) {
            std::memcpy(buffer_.get() + used_, data, size);
            used_ += size;
            written_ += size;
        } else {
            WriteAround(data, size);
        }
    }
    void Write(const std::string& text) { Write(text.data(), text.size()); }
    // Where size bytes (at most a buffer's worth) may be put directly, to
    // be handed back with Done and where they end; for writing only.
    char* Room(size_t size) {
        if (kBuffer - used_ < size) Flush();
        return buffer_.get() + used_;
    }
    void Done(const char* end) {
        const auto now = static_cast<size_t>(end - buffer_.get());
        written_ += now - used_;
        used_ = now;
    }
    bool CountsOnly() const { return file_ == nullptr; }
    gltf::Count FloatCount() const { return count_; }
    // Bytes counted without being generated.
    void Counted(uint64_t size) { written_ += size; }
    uint64_t Written() const { return written_; }
    // Writes out what the buffer holds; false when any write failed.
    bool Flush() {
        Put(buffer_.get(), used_);
        used_ = 0;
        return !failed_;
    }

private:
    // What does not fit the buffer: counted only, or written after what
    // the buffer holds, straight to the file when it is large.
    void WriteAround(const void* data, size_t size) {
        written_ += size;
        if (CountsOnly()) return;
        Flush();
        if (size >= kBuffer) {
            Put(data, size);
            return;
        }
        std::memcpy(buffer_.get(), data, size);
        used_ = size;
    }
    void Put(const void* data, size_t size) {
        if (size > 0 && std::fwrite(data, 1, size, file_) != size) failed_ = true;
        unsynced_ += size;
        if (unsynced_ >= kWriteBackStep) {
            StartWriteBack(file_);
            unsynced_ = 0;
        }
    }

    static constexpr size_t kBuffer = size_t{1} << 20;
    // How much is written before the disk is asked to start on it.
    static constexpr size_t kWriteBackStep = size_t{32} << 20;
    FILE* file_;
    gltf::Count count_ = Count::kExact;
    std::unique_ptr<char[]> buffer_;
    size_t used_ = 0;
    uint64_t written_ = 0;
    size_t unsynced_ = 0;
    bool failed_ = false;
};

// Encodes what it receives as base64 into another sink.
class Base64Sink : public ByteSink {
public:
    explicit Base64Sink(FileSink& out) : out_(out) {}
    void Write(const void* data, size_t size) override {
        encoder_.Add(static_cast<const uint8_t*>(data), size, text_);
        if (text_.size() >= kChunk) Flush();
    }
    // Writes the last, partial group with its padding.
    void Finish() {
        encoder_.Finish(text_);
        Flush();
    }

private:
    void Flush() {
        out_.Write(text_);
        text_.clear();
    }

    static constexpr size_t kChunk = 1 << 16;
    FileSink& out_;
    Base64Encoder encoder_;
    std::string text_;
};

// Counts what a generator writes, so a wrong length cannot go unnoticed.
class CountingSink : public ByteSink {
public:
    explicit CountingSink(ByteSink& out) : out_(out) {}
    void Write(const void* data, size_t size) override {
        out_.Write(data, size);
        count_ += size;
    }
    uint64_t Count() const { return count_; }

private:
    ByteSink& out_;
    uint64_t count_ = 0;
};

// ---------------------------------------------------------------------------
// JSON pieces

void RequireAllFinite(const json& value, const char* where) {
    if (value.is_number_float()) {
        RequireFinite(value.get<double>(), where);
    } else if (value.is_structured()) {
        for (const json& item : value) RequireAllFinite(item, where);
    }
}

// The JSON text of a value, where names the member it is written to.
std::string Dump(const json& value, const char* where) {
    // The serialiser would write null for a number that is not finite.
    RequireAllFinite(value, where);
    // Text strings may hold any bytes: invalid UTF-8 is replaced, not fatal.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// ---------------------------------------------------------------------------
// Node text
//
// Nodes can number millions, so their text is never built as JSON values:
// NodeText describes it once, over an output that either writes it
// straight into the file's buffer or only measures it.

// The longest text std::to_chars gives a finite float in its shortest
// form: a sign, nine digits, a point and an exponent such as e-38.
constexpr uint64_t kLongestFloat = 15;

// Room enough for the text of any number below.
constexpr size_t kLongestNumber = 32;

// The longest text std::to_chars gives a finite double in its shortest
// form: a sign, seventeen digits, a point and an exponent such as e-308.
constexpr uint64_t kLongestShortestDouble = 24;

char* NumberText(char* at, float value);

// The shortest text that reads back as the same double; a float's value
// (a camera's place, worked out in floats) as the float's shortest text,
// which a reader of floats takes as the same.
char* ShortestText(char* at, double value) {
    const auto single = static_cast<float>(value);
    if (static_cast<double>(single) == value) return NumberText(at, single);
    return std::to_chars(at, at + kLongestNumber, value).ptr;
}

// The text of an integer, written at `at`; returns its end.
char* NumberText(char* at, long long value) {
    return std::to_chars(at, at + kLongestNumber, value).ptr;
}

// The length of an integer's text.
size_t DecimalLength(long long value) {
    const auto magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                     : static_cast<unsigned long long>(value);
    size_t length = value < 0 ? 2 : 1;
    // A long long has at most 19 digits, so the bound never passes 1e19.
    for (unsigned long long bound = 10; magnitude >= bound; bound *= 10) ++length;
    return length;
}

// The shortest text that reads back as the same float. Zeros, which most
// translations hold (the height, and a copy on an axis), skip the search.
char* NumberText(char* at, float value) {
    if (value == 0.0f) {
        if (std::signbit(value)) *at++ = '-';
        *at++ = '0';
        return at;
    }
    return std::to_chars(at, at + kLongestNumber, value).ptr;
}

// The longest text the JSON serialiser gives a finite double made from a
// float: a sign, seventeen digits, a point and an exponent such as e-45.
constexpr uint64_t kLongestDouble = 23;

// The serialiser's text of a float widened to a double, which the bounds
// of accessors have always been written as.
char* DoubleText(char* at, float value) {
    const std::string text = json(static_cast<double>(value)).dump();
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// Room for one piece of text: the most that any piece below takes.
constexpr size_t kRoom = 256;

// Writes the text straight into a FileSink's buffer: the node text is put
// into room asked for ahead (Room, then Done with where it ended), by a Pen.
class TextOut {
public:
    explicit TextOut(FileSink& sink) : sink_(sink) {}

    char* Room(size_t size) { return sink_.Room(size); }
    void Done(const char* end) { sink_.Done(end); }
    // Text of any length.
    void Text(const char* text, size_t size) { sink_.Write(text, size); }
    static char* Integer(char* at, long long value) { return NumberText(at, value); }
    // The shortest text that reads back as the same float.
    static char* Float(char* at, float value) { return NumberText(at, value); }
    static char* Double(char* at, float value) { return DoubleText(at, value); }
    // The shortest text that reads back as the same double.
    static char* Shortest(char* at, double value) { return ShortestText(at, value); }

private:
    FileSink& sink_;
};

// Measures the text: exactly, or with every float at kLongestFloat, which
// spares formatting it and is never less. Pieces are written into a
// scratch room and counted.
class LengthOut {
public:
    explicit LengthOut(Count count) : exact_(count == Count::kExact) {}
    char* Room(size_t) { return scratch_; }
    void Done(const char* end) { length_ += static_cast<uint64_t>(end - scratch_); }
    void Text(const char*, size_t size) { length_ += size; }
    // An integer's digits are counted, not written.
    static char* Integer(char* at, long long value) { return at + DecimalLength(value); }
    char* Float(char* at, float value) const {
        return exact_ ? NumberText(at, value) : at + kLongestFloat;
    }
    char* Double(char* at, float value) const {
        return exact_ ? DoubleText(at, value) : at + kLongestDouble;
    }
    char* Shortest(char* at, double value) const {
        return exact_ ? ShortestText(at, value) : at + kLongestShortestDouble;
    }
    uint64_t Length() const { return length_; }

private:
    bool exact_;
    uint64_t length_ = 0;
    char scratch_[kRoom];
};

// Writes node text into an output's room through a pointer of its own:
// kept in a local, the compiler holds it in a register, where a count in
// the output would be read back after every byte (a byte stored through a
// char pointer may alias anything).
template <typename Out>
class Pen {
public:
    explicit Pen(Out& out) : out_(out) { Renew(); }
    Pen(const Pen&) = delete;
    Pen& operator=(const Pen&) = delete;

    // Makes room for size bytes, at most kRoom.
    void Ensure(size_t size) {
        if (static_cast<size_t>(end_ - at_) < size) {
            out_.Done(at_);
            Renew();
        }
    }
    void Char(char c) { *at_++ = c; }
    void Copy(const char* text, size_t size) {
        std::memcpy(at_, text, size);
        at_ += size;
    }
    void Integer(long long value) { at_ = out_.Integer(at_, value); }
    void Float(float value) { at_ = out_.Float(at_, value); }
    void Double(float value) { at_ = out_.Double(at_, value); }
    void Shortest(double value) { at_ = out_.Shortest(at_, value); }
    // Text of any length, beside the room.
    void Text(const char* text, size_t size) {
        out_.Done(at_);
        out_.Text(text, size);
        Renew();
    }
    // Hands what was written back to the output.
    void Finish() { out_.Done(at_); }

private:
    void Renew() {
        at_ = out_.Room(kRoom);
        end_ = at_ + kRoom;
    }

    Out& out_;
    char* at_ = nullptr;
    char* end_ = nullptr;
};

// The bytes a JSON string holds as they are: printable ASCII but the quote
// and the backslash. Looked up, a name of many structures' nodes costs a
// load a byte.
struct PlainBytes {
    unsigned char plain[256];
    constexpr PlainBytes() : plain() {
        for (int byte = 0x20; byte < 0x7f; ++byte) plain[byte] = byte != '"' && byte != '\\';
    }
};
constexpr PlainBytes kPlainBytes;

// The room a key takes at most, with its quotes, colon and comma.
constexpr size_t kLongestKey = 32;

template <typename Out, size_t N>
void Key(Pen<Out>& pen, bool& firstKey, const char (&key)[N]) {
    static_assert(N + 3 <= kLongestKey, "a key longer than the room counts on");
    pen.Ensure(kLongestKey);
    if (!firstKey) pen.Char(',');
    firstKey = false;
    pen.Char('"');
    pen.Copy(key, N - 1);
    pen.Copy("\":", 2);
}

template <typename Out>
void Text(Pen<Out>& pen, const std::string& text) {
    pen.Text(text.data(), text.size());
}

template <typename Out, size_t N>
void Number(Pen<Out>& pen, bool& firstKey, const char (&key)[N], long long value) {
    Key(pen, firstKey, key);
    pen.Ensure(kLongestNumber);
    pen.Integer(value);
}

// A text of our own making, known to need no escaping.
template <typename Out, size_t N>
void PlainString(Pen<Out>& pen, bool& firstKey, const char (&key)[N], const char* value) {
    Key(pen, firstKey, key);
    const size_t size = std::strlen(value);
    pen.Ensure(size + 2);
    pen.Char('"');
    pen.Copy(value, size);
    pen.Char('"');
}

// Strings of the document's own: names of structures and texts are mostly
// plain, and JSON's own escaping takes the others. Nodes of one structure
// share its name, so the last one's text is kept.
class StringText {
public:
    // A name, NUL-terminated: its length is found only when it is not the
    // name written last, as most nodes' names are.
    template <typename Out>
    void Write(Pen<Out>& pen, const char* value) {
        if (value != name_) Describe(value, std::strlen(value));
        Put(pen);
    }
    template <typename Out>
    void Write(Pen<Out>& pen, const std::string& value) {
        if (value.data() != name_ || value.size() != size_) Describe(value.data(), value.size());
        Put(pen);
    }

private:
    // Names up to this long are copied into the room; longer ones beside it.
    static constexpr size_t kRoomForName = 128;

    template <typename Out>
    void Put(Pen<Out>& pen) const {
        if (!plain_) {
            pen.Text(escaped_.data(), escaped_.size());
        } else if (size_ <= kRoomForName) {
            pen.Ensure(size_ + 2);
            pen.Char('"');
            pen.Copy(name_, size_);
            pen.Char('"');
        } else {
            pen.Ensure(1);
            pen.Char('"');
            pen.Text(name_, size_);
            pen.Ensure(1);
            pen.Char('"');
        }
    }
    void Describe(const char* value, size_t size) {
        unsigned char plain = 1;
        for (size_t i = 0; i < size; ++i) {
            plain &= kPlainBytes.plain[static_cast<unsigned char>(value[i])];
        }
        name_ = value;
        size_ = size;
        plain_ = plain != 0;
        escaped_ = plain ? std::string() : Dump(json(std::string(value, size)), "a name");
    }

    const char* name_ = nullptr;
    size_t size_ = 0;
    bool plain_ = false;
    std::string escaped_;  // for a name that is not plain
};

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
            Key(pen, firstKey, "name");
            name_.Write(pen, node.name);
        }
        if (node.mesh >= 0) Number(pen, firstKey, "mesh", node.mesh);
        if (node.camera >= 0) Number(pen, firstKey, "camera", node.camera);
        if (node.hasTransform) {
            const NodeTransform& t = node.transform;
            if (t.translation != std::array<double, 3>{0.0, 0.0, 0.0}) {
                Numbers(pen, firstKey, "translation", t.translation, AsDouble);
            }
            if (t.rotation != std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}) {
                Numbers(pen, firstKey, "rotation", t.rotation, AsRotation);
            }
            if (t.scale != std::array<float, 3>{1.0f, 1.0f, 1.0f}) {
                Numbers(pen, firstKey, "scale", t.scale, AsFloat);
            }
        }
        if (node.firstChild >= 0) {
            Key(pen, firstKey, "children");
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
            Key(pen, firstKey, "extensions");
            Text(pen, Extensions(node));
        }
        if (node.extras >= 0) {
            Key(pen, firstKey, "extras");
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
    std::string Extensions(const Node& node) const {
        json extensions = json::object();
        if (node.light >= 0) extensions["KHR_lights_punctual"]["light"] = node.light;
        if (node.instancing >= 0) {
            const Instancing& instancing =
                document_.instancings[static_cast<size_t>(node.instancing)];
            json& attributes = extensions["EXT_mesh_gpu_instancing"]["attributes"];
            attributes["TRANSLATION"] = instancing.translation;
            if (instancing.rotation >= 0) attributes["ROTATION"] = instancing.rotation;
            if (instancing.scale >= 0) attributes["SCALE"] = instancing.scale;
        }
        return Dump(extensions, "a node's extensions");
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
            Key(pen, firstMember, "attributes");
            pen.Char('{');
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
            Key(pen, firstKey, "extensions");
            pen.Char('{');
            bool firstExtension = true;
            Key(pen, firstExtension, "EXT_meshopt_compression");
            pen.Char('{');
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

// Writes the top-level object member by member; big arrays are streamed
// element by element so they never exist as one JSON value.
class ObjectWriter {
public:
    explicit ObjectWriter(FileSink& out) : out_(out) {}

    void Member(const char* key, const json& value) {
        Key(key);
        out_.Write(Dump(value, key));
    }
    template <typename Items, typename ToText>
    void Array(const char* key, const Items& items, ToText&& toText) {
        if (items.empty()) return;
        Key(key);
        out_.Write("[");
        bool first = true;
        for (const auto& item : items) {
            if (!first) out_.Write(",");
            first = false;
            out_.Write(toText(item));
        }
        out_.Write("]");
    }
    template <typename Items, typename ToJson>
    void JsonArray(const char* key, const Items& items, ToJson&& toJson) {
        Array(key, items, [&](const auto& item) { return Dump(toJson(item), key); });
    }
    void Key(const char* key) {
        out_.Write(first_ ? "{\"" : ",\"");
        first_ = false;
        out_.Write(key);
        out_.Write("\":");
    }
    void Close() { out_.Write(first_ ? "{}" : "}"); }

private:
    FileSink& out_;
    bool first_ = true;
};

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

// Text written by write (given a TextOut or a LengthOut) into the file's
// buffer, or measured when the sink only counts.
template <typename Write>
void WriteThrough(FileSink& out, Write&& write) {
    if (out.CountsOnly()) {
        LengthOut length(out.FloatCount());
        write(length);
        out.Counted(length.Length());
    } else {
        TextOut text(out);
        write(text);
    }
}

void WriteJson(const Document& document, FileSink& out, bool embedBuffer, bool& lengthsAgree,
               unsigned jobs) {
    ObjectWriter top(out);
    top.Member("asset", {{"version", "2.0"}, {"generator", "morvane " MORVANE_VERSION}});
    const json used = ExtensionsUsed(document);
    if (!used.empty()) top.Member("extensionsUsed", used);
    const json required = ExtensionsRequired(document);
    if (!required.empty()) top.Member("extensionsRequired", required);
    if (!document.lights.empty()) {
        json lights = json::array();
        for (const Light& light : document.lights) lights.push_back(LightJson(light));
        top.Member("extensions", {{"KHR_lights_punctual", {{"lights", std::move(lights)}}}});
    }
    top.Member("scene", 0);
    top.Member("scenes", json::array({{{"name", document.sceneName},
                                       {"nodes", document.roots},
                                       {"extras", document.sceneExtras}}}));
    std::vector<std::string> extras;
    for (const json& value : document.extras) extras.push_back(Dump(value, "a node's extras"));
    if (!document.nodes.empty()) {
        top.Key("nodes");
        WriteThrough(out, [&](auto& text) { NodeText(document, extras, text).WriteAll(); });
    }
    if (!document.meshes.empty()) {
        top.Key("meshes");
        WriteThrough(out, [&](auto& text) { ItemText(document, text).Meshes(); });
    }
    top.JsonArray("materials", document.materials, MaterialJson);
    top.JsonArray("cameras", document.cameras, CameraJson);
    if (!document.accessors.empty()) {
        top.Key("accessors");
        WriteThrough(out, [&](auto& text) { ItemText(document, text).Accessors(); });
    }
    if (!document.views.empty()) {
        top.Key("bufferViews");
        WriteThrough(out, [&](auto& text) { ItemText(document, text).Views(); });
    }
    if (document.bufferLength > 0) {
        top.Key("buffers");
        out.Write("[{\"byteLength\":" + std::to_string(document.bufferLength));
        if (embedBuffer) {
            out.Write(",\"uri\":\"data:application/octet-stream;base64,");
            if (out.CountsOnly()) {
                out.Counted((document.bufferLength + 2) / 3 * 4);
            } else {
                Base64Sink base64(out);
                WriteBufferBytes(document, base64, lengthsAgree, jobs);
                base64.Finish();
            }
            out.Write("\"");
        }
        out.Write("}");
        if (document.HasCompressedViews()) {
            out.Write(",{\"byteLength\":" + std::to_string(document.fallbackLength) +
                      ",\"extensions\":{\"EXT_meshopt_compression\":{\"fallback\":true}}}");
        }
        out.Write("]");
    }
    top.Close();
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
// JSON is written, so the headers are written twice.
uint64_t WriteBinary(const Document& document, FILE* file, const std::string& name, unsigned jobs) {
    FileSink out(file);
    const uint8_t placeholder[20] = {};
    out.Write(placeholder, sizeof(placeholder));
    bool lengthsAgree = true;
    WriteJson(document, out, false, lengthsAgree, jobs);
    const uint64_t jsonLength = out.Written() - sizeof(placeholder);
    const std::string blanks((4 - jsonLength % 4) % 4, ' ');
    out.Write(blanks);
    const uint64_t jsonChunk = jsonLength + blanks.size();
    uint64_t total = 12 + 8 + jsonChunk;
    if (document.bufferLength > 0) {
        WriteChunkHeader(out, static_cast<uint32_t>(document.bufferLength), "BIN\0");
        WriteBufferBytes(document, out, lengthsAgree, jobs);
        total += 8 + document.bufferLength;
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
    WriteJson(document, out, true, lengthsAgree, jobs);
    out.Write("\n");
    if (!lengthsAgree) throw Failure(name, kLengthMismatch);
    if (!out.Flush()) throw Failure(name, std::strerror(errno));
    return out.Written();
}

uint64_t JsonLength(const Document& document, bool embedBuffer, Count count) {
    FileSink counter(count);
    bool lengthsAgree = true;
    WriteJson(document, counter, embedBuffer, lengthsAgree, 1);
    return counter.Written();
}

}  // namespace

uint64_t FileSize(const Document& document, Format format, Count count) {
    // And a newline.
    if (format == Format::kJson) return JsonLength(document, true, count) + 1;
    const uint64_t jsonChunk = (JsonLength(document, false, count) + 3) / 4 * 4;
    return 12 + 8 + jsonChunk + (document.bufferLength > 0 ? 8 + document.bufferLength : 0);
}

uint64_t WriteDocument(const Document& document, FILE* file, const std::string& name,
                       Format format, unsigned jobs) {
    try {
        return format == Format::kBinary ? WriteBinary(document, file, name, jobs)
                                         : WriteText(document, file, name, jobs);
    } catch (const NonFiniteNumber& e) {
        throw Failure(name, e.what());
    }
}

}  // namespace gltf
