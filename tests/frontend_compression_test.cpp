// Compressed scenes (--compress): every view decoded with meshoptimizer's
// own decoder gives back the plain scene's data (normals within their
// quantisation), the extensions are declared as the file needs them, and
// the file is smaller.

#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "gds_builder.h"
#include "gltf_reader.h"
#include "scene_run.h"

namespace {

using gds::GdsBuilder;
using gds::Rectangle;
using gltf_read::json;

// A layout with what the buffer holds: merged and concave outlines, a
// diagonal path (walls whose normals are not along the axes), texts, an
// array of arrays (instance translations), a turned and magnified array
// (rotation and scale per copy factored out).
GdsBuilder Layout() {
    GdsBuilder gds;
    gds.Library("LIB", 0.001, 1e-9);
    gds.BeginStructure("CELL")
        .Boundary(1, 0, Rectangle(0, 0, 400, 300))
        .Boundary(1, 0, Rectangle(300, 200, 700, 600))
        .Path(2, 0, 50, {{0, 0}, {500, 350}, {900, 350}})
        .EndStructure();
    gds.BeginStructure("ROW").ARef("CELL", 7, 1, {0, 0}, {7000, 0}, {0, 700}).EndStructure();
    gds.BeginStructure("TOP")
        .ARef("ROW", 1, 5, {0, 0}, {7000, 0}, {0, 3500})
        .ARef("CELL", 3, 2, {20000, 0}, {23000, 0}, {20000, 2000}, {0, 1.5, 30.0})
        .Boundary(2, 0, Rectangle(-1000, -1000, 0, 0))
        .EndStructure()
        .EndLib();
    return gds;
}

// The scene with every compressed view decoded into its place in the
// fallback buffer, which then stands as the scene's only buffer.
gltf_read::Scene Decoded(const gltf_read::Scene& compressed) {
    gltf_read::Scene scene;
    scene.document = compressed.document;
    const json& buffers = compressed.document["buffers"];
    EXPECT_EQ(buffers.size(), 2u);
    EXPECT_EQ(buffers[1]["extensions"]["EXT_meshopt_compression"]["fallback"], true);
    EXPECT_FALSE(buffers[1].contains("uri"));
    scene.buffer.assign(buffers[1]["byteLength"].get<size_t>(), 0);
    for (json& view : scene.document["bufferViews"]) {
        EXPECT_EQ(view["buffer"], 1);
        const json& packed = view["extensions"]["EXT_meshopt_compression"];
        const uint8_t* source = compressed.buffer.data() + packed["byteOffset"].get<size_t>();
        const size_t length = packed["byteLength"];
        const size_t count = packed["count"];
        const size_t stride = packed["byteStride"];
        uint8_t* target = scene.buffer.data() + view.value("byteOffset", size_t{0});
        EXPECT_EQ(view["byteLength"].get<size_t>(), count * stride);
        int status = -1;
        if (packed["mode"] == "TRIANGLES") {
            status = meshopt_decodeIndexBuffer(target, count, stride, source, length);
        } else {
            EXPECT_EQ(packed["mode"], "ATTRIBUTES");
            status = meshopt_decodeVertexBuffer(target, count, stride, source, length);
        }
        EXPECT_EQ(status, 0) << view.dump();
        view["buffer"] = 0;
        view.erase("extensions");
    }
    return scene;
}

// Triangles of an index list, each turned to start at its smallest index:
// the index codec may rotate a triangle's corners, never its winding.
std::vector<std::array<double, 3>> Triangles(const std::vector<double>& indices) {
    std::vector<std::array<double, 3>> triangles;
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        std::array<double, 3> corners{indices[t], indices[t + 1], indices[t + 2]};
        std::rotate(corners.begin(), std::min_element(corners.begin(), corners.end()),
                    corners.end());
        triangles.push_back(corners);
    }
    return triangles;
}

class CompressedScene : public testing::TestWithParam<const char*> {};

TEST_P(CompressedScene, DecodesToThePlainScenesData) {
    ConvertOptions options;
    options.layout = Layout().WriteTemp("compressed.gds");
    options.process = TestProcessFile();
    options.output = ScratchPath(std::string("plain") + GetParam());
    ASSERT_EQ(RunConvert(options).status, 0);
    const gltf_read::Scene plain = gltf_read::Load(options.output);
    const std::string plainPath = options.output;
    options.compress = true;
    options.output = ScratchPath(std::string("compressed") + GetParam());
    const SceneRun run = RunConvert(options);
    ASSERT_EQ(run.status, 0) << run.printed.err;
    const gltf_read::Scene compressed = gltf_read::Load(options.output);

    const json& document = compressed.document;
    for (const char* extension : {"EXT_meshopt_compression", "KHR_mesh_quantization"}) {
        EXPECT_NE(std::find(document["extensionsRequired"].begin(),
                            document["extensionsRequired"].end(), extension),
                  document["extensionsRequired"].end())
            << extension;
        EXPECT_NE(std::find(document["extensionsUsed"].begin(), document["extensionsUsed"].end(),
                            extension),
                  document["extensionsUsed"].end())
            << extension;
    }
    EXPECT_LT(ReadFile(options.output).size(), ReadFile(plainPath).size());
    EXPECT_EQ(document["nodes"], plain.document["nodes"]);

    const gltf_read::Scene decoded = Decoded(compressed);
    std::vector<bool> normal(plain.document["accessors"].size(), false);
    std::vector<bool> index(normal.size(), false);
    for (const json& mesh : plain.document["meshes"]) {
        for (const json& primitive : mesh["primitives"]) {
            normal[primitive["attributes"]["NORMAL"].get<size_t>()] = true;
            index[primitive["indices"].get<size_t>()] = true;
        }
    }
    ASSERT_EQ(decoded.document["accessors"].size(), normal.size());
    for (size_t a = 0; a < normal.size(); ++a) {
        SCOPED_TRACE("accessor " + std::to_string(a));
        const auto expected = gltf_read::AccessorValues(plain, static_cast<int>(a));
        const auto got = gltf_read::AccessorValues(decoded, static_cast<int>(a));
        ASSERT_EQ(got.size(), expected.size());
        if (index[a]) {
            EXPECT_EQ(Triangles(got), Triangles(expected));
        } else if (normal[a]) {
            const json& accessor = decoded.document["accessors"][a];
            EXPECT_EQ(accessor["componentType"], 5120);
            EXPECT_EQ(accessor["normalized"], true);
            for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 0.5 / 127);
        } else {
            EXPECT_EQ(got, expected);  // positions and instance transforms: lossless
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, CompressedScene, testing::Values(".glb", ".gltf"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param + 1);
                         });

}  // namespace
