// What the viewer page relies on: the layer table and the database unit
// in the scene's extras, each material naming its layer, and the page
// carrying the very bytes of the .glb.

#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gds_builder.h"
#include "gltf_reader.h"
#include "scene_run.h"

namespace {

using gds::GdsBuilder;
using gds::Rectangle;
using gltf_read::json;

// Metal and poly drawn, the flat label layer given but unused.
GdsBuilder TwoLayers(double userUnit) {
    GdsBuilder gds;
    gds.Library("LIB", userUnit, 1e-9);
    gds.BeginStructure("TOP")
        .Boundary(2, 0, Rectangle(0, 0, 10, 10))
        .Boundary(1, 0, Rectangle(0, 0, 4, 4))
        .EndStructure()
        .EndLib();
    return gds;
}

std::string Convert(const GdsBuilder& gds, const std::string& name, const std::string& process,
                    bool compress = false) {
    ConvertOptions options;
    options.compress = compress;
    options.layout = gds.WriteTemp("layers.gds");
    options.process = process;
    options.output = ScratchPath(name);
    const SceneRun run = RunConvert(options);
    EXPECT_EQ(run.status, 0) << run.printed.err;
    return options.output;
}

// The bytes of a whole gzip stream, inflated; empty when it is not one.
std::string Gunzip(const std::vector<uint8_t>& gzip) {
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return {};
    stream.next_in = const_cast<Bytef*>(gzip.data());
    stream.avail_in = static_cast<uInt>(gzip.size());
    std::string out;
    int status = Z_OK;
    while (status == Z_OK) {
        char piece[1 << 14];
        stream.next_out = reinterpret_cast<Bytef*>(piece);
        stream.avail_out = sizeof piece;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(piece, sizeof piece - stream.avail_out);
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END && stream.avail_in == 0 ? out : std::string();
}

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ViewerExtras, SceneListsTheProcessLayersAndMaterialsNameTheirs) {
    struct Case {
        double userUnit;
        double micrometresPerUnit;  // one database unit is 1 nm
        double heightScale;         // output units per database unit
    };
    for (const Case& c : {Case{1.0, 0.001, 1.0}, Case{0.001, 1.0, 0.001}}) {
        SCOPED_TRACE(c.userUnit);
        const gltf_read::Scene scene =
            gltf_read::Load(Convert(TwoLayers(c.userUnit), "layers.glb", TestProcessFile()));
        const json& extras = scene.document["scenes"][0]["extras"];
        // Exact but for the double's last digits: not the float of the user unit.
        EXPECT_NEAR(extras["micrometresPerUnit"].get<double>(), c.micrometresPerUnit,
                    c.micrometresPerUnit * 1e-12);
        const json& layers = extras["layers"];
        ASSERT_EQ(layers.size(), 3u);
        EXPECT_EQ(layers[0]["name"], "Metal");
        EXPECT_EQ(layers[0]["gdsLayer"], 1);
        // No Datatype line: every datatype of the layer.
        EXPECT_FALSE(layers[0].contains("gdsDatatype"));
        EXPECT_EQ(layers[0]["colour"], json::parse("[0.2, 0.4, 0.6]"));
        EXPECT_EQ(layers[0]["filter"], 0.25);
        EXPECT_NEAR(layers[0]["height"].get<double>(), 5 * c.heightScale, 1e-9);
        EXPECT_NEAR(layers[0]["thickness"].get<double>(), 2 * c.heightScale, 1e-9);
        EXPECT_EQ(layers[1]["name"], "Poly");
        EXPECT_EQ(layers[1]["gdsLayer"], 2);
        EXPECT_EQ(layers[2]["name"], "Label");
        EXPECT_EQ(layers[2]["thickness"], 0.0);
        for (const json& layer : layers) EXPECT_EQ(layer["shown"], true);

        // Each primitive's material points back at its layer in the table.
        const json& materials = scene.document["materials"];
        const json& primitives = scene.document["meshes"][0]["primitives"];
        ASSERT_EQ(primitives.size(), 2u);
        for (const json& primitive : primitives) {
            const json& material = materials[primitive["material"].get<size_t>()];
            const size_t layer = material["extras"]["layerIndex"];
            ASSERT_LT(layer, layers.size());
            EXPECT_EQ(layers[layer]["name"], material["name"]);
        }
    }
}

TEST(ViewerExtras, DatatypeAndShownFlagAreGiven) {
    const std::string process = WriteTempFile(
        "datatypes.txt",
        "LayerStart: Drawn\nLayer: 1\nDatatype: 3\nHeight: 0\nThickness: 1\nShow: 1\nLayerEnd\n"
        "LayerStart: Hidden\nLayer: 2\nHeight: 1\nThickness: 1\nShow: 0\nLayerEnd\n");
    GdsBuilder gds;
    gds.Library("LIB", 0.001, 1e-9);
    gds.BeginStructure("TOP").Boundary(1, 3, Rectangle(0, 0, 10, 10)).EndStructure().EndLib();
    const gltf_read::Scene scene = gltf_read::Load(Convert(gds, "datatypes.glb", process));
    const json& layers = scene.document["scenes"][0]["extras"]["layers"];
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0]["gdsDatatype"], 3);
    EXPECT_EQ(layers[0]["shown"], true);
    EXPECT_EQ(layers[1]["shown"], false);
}

// The page holds the scene that --compress writes, gzipped: what a .glb
// of the same run with --compress holds, byte for byte once inflated.
TEST(ViewerPage, CarriesTheCompressedSceneGzipped) {
    const GdsBuilder gds = TwoLayers(0.001);
    const std::string glb = Contents(Convert(gds, "same.glb", TestProcessFile(), true));
    const std::string page = Contents(Convert(gds, "same.html", TestProcessFile()));
    const std::string opening = "<script id=\"morvane-scene\" type=\"application/octet-stream\">";
    const size_t start = page.find(opening);
    ASSERT_NE(start, std::string::npos);
    const size_t from = start + opening.size();
    const size_t end = page.find("</script>", from);
    ASSERT_NE(end, std::string::npos);
    const std::vector<uint8_t> embedded = gltf_read::Base64Decode(page.substr(from, end - from));
    ASSERT_GE(embedded.size(), 2u);
    EXPECT_EQ(embedded[0], 0x1f);
    EXPECT_EQ(embedded[1], 0x8b);
    ASSERT_FALSE(glb.empty());
    EXPECT_EQ(Gunzip(embedded), glb);
    EXPECT_LT(embedded.size(), glb.size());
    // The viewer follows the scene, in the same file, and the page ends.
    EXPECT_NE(page.find("<script>", end), std::string::npos);
    EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

}  // namespace
