// The size of a document found before writing it: counted exactly it is
// what the writer then writes, to the byte, in both formats; counted at
// most it is never less, and no more when every float of the nodes and
// every bound of the accessors has the longest text it can have.

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gltf/gltf_writer.h"
#include "scene_run.h"

namespace {

using gltf::Count;
using gltf::Format;

// Floats whose shortest text takes 15 characters, the most any float's does.
constexpr float kLongFloats[] = {-1.00385076e-17f, -1.00516085e-17f, -1.00974616e-17f,
                                 -1.01105625e-17f, -1.01564156e-17f, -1.01695164e-17f};

// Doubles whose shortest text is the longest a finite double has (24
// characters), as node translations are written.
constexpr double kLongDoubles[] = {-1.3436424411240122e-106, -4.7224524357611665e-204,
                                   -4.3276706790505334e-106};

// Floats whose text as the bound of an accessor (the float widened to a
// double) takes 23 characters, the most any float's does.
constexpr float kLongBounds[] = {-3.003777841e-28f, -1.395273444e-25f, -4.585979915e-32f,
                                  -2.292733278e-12f, -2.746922554e-15f, -2.946969713e-15f};

NodeTransform Transform(float a, float b, float c) {
    return {{a, b, c}, {0.0f, b, 0.0f, a}, {c, 1.0f, -c}};
}

// A node of each kind the writer writes: named plainly and not, placed,
// with children, with a mesh, shared extras, instancing and a camera; and a
// small buffer so that both formats carry one.
std::unique_ptr<gltf::Document> DocumentOf(const NodeTransform& transform,
                                           const std::array<float, 3>& low = {},
                                           const std::array<float, 3>& high = {}) {
    auto document = std::make_unique<gltf::Document>();
    const int view = document->AddGeneratedView(12, [](gltf::ByteSink& sink) {
        gltf::NumberWriter numbers(sink);
        numbers.Floats(std::array<float, 3>{1.0f, 2.0f, 3.0f});
    });
    const int positions =
        document->AddAccessor({view, gltf::kFloat, 1, "VEC3", true, low, high});
    document->AddMesh({"cell", {{positions, positions, 0}}});
    const int instancing = document->AddInstancing({positions, -1, -1});
    const int extras = document->AddExtras({{"structure", "CELL"}, {"copies", 2}});
    gltf::Node top;
    top.name = "TOP";
    const int root = document->AddNode(top, -1);
    for (const char* name : {"CELL", "a \"quoted\"\ttext", "caf\xc3\xa9"}) {
        gltf::Node child;
        child.name = name;
        child.hasTransform = true;
        child.transform = transform;
        child.mesh = 0;
        child.extras = extras;
        document->AddNode(child, root);
    }
    gltf::Node copies;
    copies.mesh = 0;
    copies.instancing = instancing;
    document->AddNode(copies, root);
    // Enough children that their numbers take two and three digits.
    for (int i = 0; i < 120; ++i) {
        gltf::Node plain;
        plain.name = "PLAIN";
        plain.mesh = 0;
        document->AddNode(plain, root);
    }
    document->AddCamera({0.8f, 0.01f, 100.0f});
    gltf::Node camera;
    camera.camera = 0;
    camera.hasTransform = true;
    camera.transform = transform;
    document->AddNode(camera, -1);
    document->Finish();
    return document;
}

uint64_t Written(const gltf::Document& document, Format format, uint64_t& fileBytes) {
    const std::string path = ScratchPath("document");
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "w+b"), std::fclose);
    EXPECT_TRUE(file);
    const uint64_t written = gltf::WriteDocument(document, file.get(), path, format);
    std::fseek(file.get(), 0, SEEK_END);
    fileBytes = static_cast<uint64_t>(std::ftell(file.get()));
    return written;
}

// The document as written in the JSON format, read back.
nlohmann::json WrittenJson(const gltf::Document& document) {
    const std::string path = ScratchPath("written");
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "w+b"), std::fclose);
    EXPECT_TRUE(file);
    std::string text(gltf::WriteDocument(document, file.get(), path, Format::kJson), '\0');
    std::rewind(file.get());
    EXPECT_EQ(std::fread(&text[0], 1, text.size(), file.get()), text.size());
    return nlohmann::json::parse(text);
}

// Keeps what a number writer hands on.
class CollectingSink : public gltf::ByteSink {
public:
    void Write(const void* data, size_t size) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        collected.insert(collected.end(), bytes, bytes + size);
    }
    std::vector<uint8_t> collected;
};

TEST(NumberWriter, LongRunsArriveInOrderAndEveryFloatOfThemIsChecked) {
    // After one word, so that runs longer than the writer's buffer go
    // partly through it and partly past it.
    std::vector<float> floats(40000);
    std::vector<uint32_t> words(floats.size());
    for (size_t i = 0; i < floats.size(); ++i) {
        floats[i] = static_cast<float>(i) * 0.5f;
        words[i] = 0x7f800000u + static_cast<uint32_t>(i);  // a non-finite float's bits
    }
    CollectingSink sink;
    {
        gltf::NumberWriter out(sink);
        out.Unsigned(7);
        out.Floats(floats.data(), floats.size());
        out.Unsigneds(words.data(), words.size());
    }
    ASSERT_EQ(sink.collected.size(), 4 * (1 + 2 * floats.size()));
    EXPECT_EQ(gltf::LittleEndian32(sink.collected.data()), 7u);
    size_t misplaced = 0;
    for (size_t i = 0; i < floats.size(); ++i) {
        misplaced += gltf::FloatAt(&sink.collected[4 * (1 + i)]) != floats[i];
        misplaced += gltf::LittleEndian32(&sink.collected[4 * (1 + floats.size() + i)]) != words[i];
    }
    EXPECT_EQ(misplaced, 0u);
    // In the part copied first, the part passed on directly, and the last.
    for (const size_t at : {size_t{0}, size_t{20000}, floats.size() - 1}) {
        for (const float bad : {std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN()}) {
            std::vector<float> damaged = floats;
            damaged[at] = bad;
            CollectingSink ignored;
            gltf::NumberWriter out(ignored);
            out.Unsigned(7);
            EXPECT_THROW(out.Floats(damaged.data(), damaged.size()), gltf::NonFiniteNumber) << at;
        }
    }
}

TEST(DocumentSize, ExactIsWhatIsWrittenAndAtMostNeverLess) {
    for (float value : kLongFloats) {
        char text[32];
        ASSERT_EQ(std::to_chars(text, text + sizeof(text), value).ptr - text, 15);
    }
    // Translations are written as doubles.
    for (double value : kLongDoubles) {
        char text[32];
        ASSERT_EQ(std::to_chars(text, text + sizeof(text), value).ptr - text, 24);
    }
    for (float value : kLongBounds) {
        ASSERT_EQ(nlohmann::json(static_cast<double>(value)).dump().size(), 23u) << value;
    }
    struct Case {
        const char* name;
        NodeTransform transform;
        std::array<float, 3> low;
        std::array<float, 3> high;
        bool longest;
    };
    const Case cases[] = {
        {"short numbers", Transform(1.0f, 0.5f, 20.0f), {0.0f, -1.0f, 2.5f}, {1.0f, 0.0f, 3.0f},
         false},
        {"long numbers", Transform(0.1f, 1234.5677f, 3.3333333e-7f), {0.1f, -1234.5677f, 1e-30f},
         {0.3f, 1234.5677f, 3.4e38f}, false},
        {"the longest numbers",
         {{kLongDoubles[0], kLongDoubles[1], kLongDoubles[2]},
          {kLongFloats[3], kLongFloats[4], kLongFloats[5], kLongFloats[0]},
          {kLongFloats[1], kLongFloats[2], kLongFloats[3]}},
         {kLongBounds[0], kLongBounds[1], kLongBounds[2]},
         {kLongBounds[3], kLongBounds[4], kLongBounds[5]},
         true},
    };
    for (const Case& c : cases) {
        for (Format format : {Format::kBinary, Format::kJson}) {
            SCOPED_TRACE(std::string(c.name) + (format == Format::kBinary ? " .glb" : " .gltf"));
            const auto document = DocumentOf(c.transform, c.low, c.high);
            const uint64_t exact = gltf::FileSize(*document, format, Count::kExact);
            const uint64_t atMost = gltf::FileSize(*document, format, Count::kAtMost);
            uint64_t fileBytes = 0;
            EXPECT_EQ(Written(*document, format, fileBytes), exact);
            EXPECT_EQ(fileBytes, exact);
            if (c.longest) {
                EXPECT_EQ(atMost, exact);
            } else {
                EXPECT_GT(atMost, exact);
            }
        }
    }
}

// Node names read back as they were, whatever their length (a name longer
// than the writer's room for one goes beside it) or characters, and when
// nodes share a name or take turns with another.
TEST(NodeNames, ReadBackAsGiven) {
    const std::string longPlain(300, 'n');
    const std::string longQuoted = std::string(200, 'q') + "\"\t\\" + std::string(100, 'q');
    const std::vector<const char*> names = {"CELL", "CELL", longPlain.c_str(), "CELL",
                                            longQuoted.c_str(), longQuoted.c_str(), "CELL"};
    gltf::Document document;
    gltf::Node top;
    top.name = "TOP";
    const int root = document.AddNode(top, -1);
    for (const char* name : names) {
        gltf::Node child;
        child.name = name;
        document.AddNode(child, root);
    }
    document.Finish();
    for (Count count : {Count::kExact, Count::kAtMost}) {
        EXPECT_EQ(gltf::FileSize(document, Format::kJson, count),
                  gltf::FileSize(document, Format::kJson, Count::kExact));
    }
    const nlohmann::json scene = WrittenJson(document);
    ASSERT_EQ(scene["nodes"].size(), names.size() + 1);
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(scene["nodes"][i + 1]["name"], names[i]) << "node " << i + 1;
    }
}

// Meshes, accessors and views read back as they were given, with only the
// members they have: a stride and a target where there is one, bounds where
// they are known (floats exactly, quantised positions as integers).
TEST(ItemText, MeshesAccessorsAndViewsReadBackAsGiven) {
    gltf::Document document;
    const std::vector<gltf::BufferView> views = {
        {0, 24, gltf::kArrayBuffer, 12}, {0, 12, gltf::kElementArrayBuffer, 0}, {0, 16, gltf::kNoTarget, 0}};
    const int first = document.AddGeneratedViews(views, [](gltf::ByteSink& sink) {
        gltf::NumberWriter numbers(sink);
        numbers.Floats(std::array<float, 6>{0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f});
        const uint32_t words[7] = {1, 2, 3, 4, 5, 6, 7};
        numbers.Unsigneds(words, 7);
    });
    const std::vector<gltf::Accessor> accessors = {
        {first, gltf::kFloat, 2, "VEC3", true, {-0.1f, 2.5f, -3e-5f}, {1234.5677f, 3.4e38f, 0.3f}},
        {first + 1, gltf::kUnsignedShort, 6, "SCALAR", false, {}, {}},
        {first + 2, gltf::kUnsignedShort, 2, "VEC3", true, {0.0f, 3.0f, 7.0f}, {65535.0f, 4.0f, 9.0f}}};
    for (const gltf::Accessor& accessor : accessors) document.AddAccessor(accessor);
    const std::vector<gltf::Mesh> meshes = {{"plain", {{0, 1, 0}, {2, 1, 1}}},
                                            {"a \"quoted\"\tname", {{2, 1, 0}}}};
    for (const gltf::Mesh& mesh : meshes) document.AddMesh(mesh);
    document.Finish();
    const nlohmann::json scene = WrittenJson(document);

    ASSERT_EQ(scene["bufferViews"].size(), views.size());
    for (size_t i = 0; i < views.size(); ++i) {
        SCOPED_TRACE("view " + std::to_string(i));
        const nlohmann::json& view = scene["bufferViews"][i];
        const gltf::BufferView& given = document.views[i];
        EXPECT_EQ(view["buffer"], 0);
        EXPECT_EQ(view["byteOffset"], given.offset);
        EXPECT_EQ(view["byteLength"], given.length);
        EXPECT_EQ(view.contains("byteStride"), given.stride > 0);
        EXPECT_EQ(view.value("byteStride", 0u), given.stride);
        EXPECT_EQ(view.contains("target"), given.target != gltf::kNoTarget);
        EXPECT_EQ(view.value("target", int{gltf::kNoTarget}), given.target);
    }
    ASSERT_EQ(scene["accessors"].size(), accessors.size());
    for (size_t i = 0; i < accessors.size(); ++i) {
        SCOPED_TRACE("accessor " + std::to_string(i));
        const nlohmann::json& accessor = scene["accessors"][i];
        const gltf::Accessor& given = accessors[i];
        EXPECT_EQ(accessor["bufferView"], given.view);
        EXPECT_EQ(accessor["componentType"], given.componentType);
        EXPECT_EQ(accessor["count"], given.count);
        EXPECT_EQ(accessor["type"], given.type);
        EXPECT_EQ(accessor.size(), given.bounded ? 6u : 4u);
        if (!given.bounded) continue;
        for (size_t axis = 0; axis < 3; ++axis) {
            const bool integers = given.componentType != gltf::kFloat;
            EXPECT_EQ(accessor["min"][axis].is_number_integer(), integers);
            EXPECT_EQ(accessor["max"][axis].is_number_integer(), integers);
            EXPECT_EQ(accessor["min"][axis].get<double>(), given.min[axis]);
            EXPECT_EQ(accessor["max"][axis].get<double>(), given.max[axis]);
        }
    }
    ASSERT_EQ(scene["meshes"].size(), meshes.size());
    for (size_t i = 0; i < meshes.size(); ++i) {
        SCOPED_TRACE("mesh " + std::to_string(i));
        const nlohmann::json& mesh = scene["meshes"][i];
        EXPECT_EQ(mesh["name"], meshes[i].name);
        ASSERT_EQ(mesh["primitives"].size(), meshes[i].primitives.size());
        for (size_t p = 0; p < meshes[i].primitives.size(); ++p) {
            const gltf::Primitive& given = meshes[i].primitives[p];
            const nlohmann::json expected = {{"attributes", {{"POSITION", given.position}}},
                                             {"indices", given.indices},
                                             {"material", given.material},
                                             {"mode", 4}};
            EXPECT_EQ(mesh["primitives"][p], expected) << "primitive " << p;
        }
    }
    uint64_t fileBytes = 0;
    EXPECT_EQ(Written(document, Format::kJson, fileBytes),
              gltf::FileSize(document, Format::kJson, Count::kExact));
    EXPECT_GT(gltf::FileSize(document, Format::kJson, Count::kAtMost), fileBytes);
}

}  // namespace
