// Names in the scene: every structure is written under the name the stream
// gives it, as valid UTF-8, with its own shapes and copies, and -t takes
// that name; texts keep their strings; names in messages cannot act on a
// terminal.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gds_builder.h"
#include "gltf_reader.h"
#include "layout_scene.h"
#include "scene/scene_names.h"
#include "scene_run.h"

namespace {

using gds::GdsBuilder;
using gds::Rectangle;
using gltf_read::json;

// Where the top is left empty the tool picks it, as the test of repeated names relies on when it
// expects "A (2)".
Converted Convert(const GdsBuilder& gds, const std::string& top = "") {
    ConvertOptions options;
    options.top = top;
    return RunLayout(gds, options, "names.glb");
}

std::string TopOf(const Converted& c) {
    return c.scene.document["scenes"][0]["extras"]["topStructure"].get<std::string>();
}

// The x extent of a mesh's positions, from their accessors' bounds.
std::pair<double, double> MeshXRange(const gltf_read::Scene& scene, int mesh) {
    // Starting from the inverted range (infinity, -infinity) lets the first primitive set both
    // ends. A mesh without primitives would return that inverted range, which equals no expected
    // extent.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const json& primitive : scene.document["meshes"][mesh]["primitives"]) {
        const json& positions =
            scene.document["accessors"][primitive["attributes"]["POSITION"].get<int>()];
        low = std::min(low, positions["min"][0].get<double>());
        high = std::max(high, positions["max"][0].get<double>());
    }
    return {low, high};
}

// The layout points (x, y) where a mesh is drawn, sorted.
std::vector<std::array<double, 2>> MeshPoints(const gltf_read::Scene& scene, int mesh) {
    std::vector<std::array<double, 2>> points;
    for (const gltf_read::Matrix& placement : gltf_read::MeshPlacements(scene, mesh)) {
        // Matrices are stored by columns, so elements 12 and 14 are the x and z of the
        // translation. Layout y runs along negative z in the scene, hence the sign: a z of -50
        // gives y = 50. Rounding takes off floating-point error and is harmless only because the
        // tests place things at whole numbers.
        points.push_back({std::round(placement.m[12]), std::round(-placement.m[14])});
    }
    // Sorted by x and then y, so the expected lists do not depend on the order of the scene's
    // nodes.
    std::sort(points.begin(), points.end());
    return points;
}

// ---------------------------------------------------------------------------
// Structures whose names collide once cleaned

struct CollidingNames {
    const char* what;
    std::vector<std::string> names;
};

class SceneNames : public ::testing::TestWithParam<CollidingNames> {};

// Structure i is a box i + 1 wide, placed by TOP once at (100 i, 0) and as
// a 2 x 1 array at (100 i, 50) with a pitch of 20.
TEST_P(SceneNames, EveryStructureKeepsItsShapesAndCopiesUnderItsStreamName) {
    const std::vector<std::string>& names = GetParam().names;
    GdsBuilder gds = Layout();
    for (size_t i = 0; i < names.size(); ++i) {
        // The width tells the structures apart: if two names were merged or their shapes
        // exchanged, the mesh found under a name would have the wrong extent. With three names the
        // widths are 1, 2 and 3.
        const auto width = static_cast<int32_t>(i + 1);
        gds.BeginStructure(names[i]).Boundary(1, 0, Rectangle(0, 0, width, 1)).EndStructure();
    }
    gds.BeginStructure("TOP");
    for (size_t i = 0; i < names.size(); ++i) {
        const auto x = static_cast<int32_t>(100 * i);
        // The array's last two points are its origin displaced by the full count of columns and of
        // rows, as in a GDSII AREF. Two columns over 40 give a pitch of 20, so the copies stand at
        // x and x + 20, both at y = 50.
        gds.SRef(names[i], x, 0).ARef(names[i], 2, 1, {x, 50}, {x + 40, 50}, {x, 60});
    }
    gds.EndStructure().EndLib();
    const Converted c = Convert(gds);
    ASSERT_EQ(c.run.status, 0) << c.run.printed.err;
    // Nothing but the one line on the arrays' copies that viewers without
    // instancing miss: one of each array.
    const std::string& err = c.run.printed.err;
    // The line feeds are counted, so any further warning, for instance about renamed structures,
    // fails the test. Each array has two copies, of which one is missed, so the number in the line
    // equals the number of names.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(" misses " + std::to_string(names.size()) + " copies of arrays"),
              std::string::npos)
        << err;

    std::set<std::string> meshNames;
    for (const json& mesh : c.scene.document["meshes"]) meshNames.insert(mesh["name"]);
    // A set drops duplicates, so equal sizes mean that no two meshes share a name.
    EXPECT_EQ(meshNames.size(), c.scene.document["meshes"].size());
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string name = Utf8Text(names[i]);
        SCOPED_TRACE(name);
        const int mesh = gltf_read::MeshNamed(c.scene, name);
        ASSERT_GE(mesh, 0);
        EXPECT_EQ(MeshXRange(c.scene, mesh), std::make_pair(0.0, static_cast<double>(i + 1)));
        const double x = 100.0 * static_cast<double>(i);
        // The first point comes from the single reference and the other two from the array. For
        // the second structure, i = 1, they are (100, 0), (100, 50) and (120, 50).
        EXPECT_EQ(MeshPoints(c.scene, mesh),
                  (std::vector<std::array<double, 2>>{{x, 0}, {x, 50}, {x + 20, 50}}));
        size_t nodes = 0;
        // Each comparison adds 0 or 1, and a node without a name counts as having an empty one. At
        // least two nodes must carry the name, as the structure is placed by a reference and by an
        // array.
        for (const json& node : c.scene.document["nodes"]) nodes += node.value("name", "") == name;
        EXPECT_GE(nodes, 2u);
    }
}

// The names in a group become alike if characters outside letters, digits and underscores are
// replaced by an underscore. The bytes FF FE t FF and E2 82 t FF would both become __t_, which is
// itself the third name of that group. CaseOnly instead catches a comparison that ignores case,
// and CleanedFormFirst has the plain form come before the name that would turn into it.
const CollidingNames kCollidingNames[] = {
    {"DollarUnderscoreHyphen", {"CELL$1", "CELL_1", "CELL-1"}},
    {"DotSlashSpace", {"a.b", "a/b", "a b", "a_b"}},
    {"NonAsciiBytes", {"\xC3\xA9t\xC3\xA9", "\xFF\xFEt\xFF", "__t_", "\xE2\x82t\xFF"}},
    {"CaseOnly", {"Cell", "CELL", "cell"}},
    {"CleanedFormFirst", {"gl_pad1_371_2", "gl_pad1_371$2"}},
    {"QuotesAndBackslash", {"\"q\"", "'q'", "\\q\\", "_q_"}},
};

INSTANTIATE_TEST_SUITE_P(Collide, SceneNames, ::testing::ValuesIn(kCollidingNames),
                         [](const auto& info) { return std::string(info.param.what); });

// A structure whose name an earlier one has too (a stream that repeats a
// name) is numbered, and told.
TEST(SceneNamesRepeated, ALaterStructureOfTheSameNameIsNumbered) {
    GdsBuilder gds = Layout();
    gds.BeginStructure("A").Boundary(1, 0, Rectangle(0, 0, 1, 1)).EndStructure();
    // The reference to A inside the second A must reach the first one, not the structure that
    // holds it, which would be a cycle. The second is therefore the one that nothing places, and
    // so the top. The widths 1 and 7 show which mesh got which name.
    gds.BeginStructure("A").Boundary(1, 0, Rectangle(0, 0, 7, 1)).SRef("A", 10, 0).EndStructure();
    gds.EndLib();
    const Converted c = Convert(gds);
    ASSERT_EQ(c.run.status, 0) << c.run.printed.err;
    EXPECT_EQ(TopOf(c), "A (2)");
    EXPECT_EQ(MeshXRange(c.scene, gltf_read::MeshNamed(c.scene, "A (2)")),
              std::make_pair(0.0, 7.0));
    EXPECT_EQ(MeshPoints(c.scene, gltf_read::MeshNamed(c.scene, "A")),
              (std::vector<std::array<double, 2>>{{10, 0}}));
    EXPECT_NE(c.run.printed.err.find("the scene numbers them, as in \"A (2)\""), std::string::npos)
        << c.run.printed.err;
}

// A byte that is not UTF-8 is written as the escape another name may hold
// literally: the later structure is numbered.
TEST(SceneNamesRepeated, AByteAndItsWrittenEscapeAreTwoNames) {
    GdsBuilder gds = Layout();
    // This name is five characters, with a backslash, an x and two f's as text. The next one is
    // two bytes, x and 0xFF, whose escaped form is that same text. Both are placed under TOP, and
    // the widths 1 and 2 show that the references did not get mixed up.
    gds.BeginStructure("x\\xff").Boundary(1, 0, Rectangle(0, 0, 1, 1)).EndStructure();
    gds.BeginStructure("x\xFF").Boundary(1, 0, Rectangle(0, 0, 2, 1)).EndStructure();
    gds.BeginStructure("TOP").SRef("x\\xff", 0, 0).SRef("x\xFF", 10, 0).EndStructure().EndLib();
    const Converted c = Convert(gds);
    ASSERT_EQ(c.run.status, 0) << c.run.printed.err;
    EXPECT_EQ(MeshXRange(c.scene, gltf_read::MeshNamed(c.scene, "x\\xff")),
              std::make_pair(0.0, 1.0));
    EXPECT_EQ(MeshXRange(c.scene, gltf_read::MeshNamed(c.scene, "x\\xff (2)")),
              std::make_pair(0.0, 2.0));
}

// ---------------------------------------------------------------------------
// -t

struct TopName {
    const char* what;
    std::string structure;  // as the stream writes it
    std::string given;      // to -t
};

class SceneTopName : public ::testing::TestWithParam<TopName> {};

TEST_P(SceneTopName, TakesTheStreamsName) {
    const TopName& c = GetParam();
    GdsBuilder gds = Layout();
    gds.BeginStructure(c.structure).Boundary(1, 0, Rectangle(0, 0, 3, 3)).EndStructure();
    // Nothing places OTHER either, and it is both larger and later in the stream. A tool that
    // ignored the name given and chose by size or by order could thus end up with the wrong
    // structure.
    gds.BeginStructure("OTHER").Boundary(1, 0, Rectangle(0, 0, 5, 5)).EndStructure().EndLib();
    const Converted converted = Convert(gds, c.given);
    ASSERT_EQ(converted.run.status, 0) << converted.run.printed.err;
    EXPECT_EQ(TopOf(converted), Utf8Text(c.structure));
    EXPECT_EQ(converted.scene.document["scenes"][0]["name"], Utf8Text(c.structure));
}

// The last two cases reach one structure in two ways: by its raw byte, and by the escape that the
// scene shows, so that a name copied out of the scene works too.
const TopName kTopNames[] = {
    {"Dollar", "gl_pad1_371$2", "gl_pad1_371$2"},
    {"Space", "my cell", "my cell"},
    {"Quotes", "\"it's\"", "\"it's\""},
    {"Utf8", "z\xC3\xA9ro", "z\xC3\xA9ro"},
    {"InvalidByte", "cell\xFF", "cell\xFF"},
    {"InvalidByteAsTheSceneShowsIt", "cell\xFF", "cell\\xff"},
};

INSTANTIATE_TEST_SUITE_P(Names, SceneTopName, ::testing::ValuesIn(kTopNames),
                         [](const auto& info) { return std::string(info.param.what); });

// A -t that names no structure: the message lists the stream's names, any
// control character in them or in the name given escaped for the terminal.
struct MissingTop {
    // The expected text begins with the quoted name that was asked for and goes on to the stream's
    // names, so one search covers the escaping of both.
    const char* what;
    std::string structure;
    std::string given;
    std::string told;
};

class SceneTopNameMissing : public ::testing::TestWithParam<MissingTop> {};

TEST_P(SceneTopNameMissing, IsRefusedWithTheStreamsNames) {
    const MissingTop& c = GetParam();
    GdsBuilder gds = Layout();
    gds.BeginStructure(c.structure).Boundary(1, 0, Rectangle(0, 0, 3, 3)).EndStructure().EndLib();
    const Converted converted = Convert(gds, c.given);
    EXPECT_EQ(converted.run.status, 1);
    const std::string& err = converted.run.printed.err;
    // Looks for a raw escape or bell byte anywhere in the output, not just in the line expected.
    // The two-byte control C2 9B is covered by the expected text, which has it as \xc2\x9b.
    EXPECT_EQ(err.find_first_of("\x1b\x07"), std::string::npos) << err;
    EXPECT_NE(err.find("has no structure named " + c.told), std::string::npos) << err;
}

// In the first case the name given differs from the stream's only in having an underscore for the
// dollar sign. It must be refused rather than matched loosely, and the message shows the true
// spelling.
const MissingTop kMissingTops[] = {
    {"TheCleanedName", "gl_pad1_371$2", "gl_pad1_371_2",
     "\"gl_pad1_371_2\"; its 1 structures include \"gl_pad1_371$2\""},
    {"ControlCharacters", "red\x1b[31m\xC2\x9B", "NOPE\x07",
     "\"NOPE\\x07\"; its 1 structures include \"red\\e[31m\\xc2\\x9b\""},
};

INSTANTIATE_TEST_SUITE_P(Names, SceneTopNameMissing, ::testing::ValuesIn(kMissingTops),
                         [](const auto& info) { return std::string(info.param.what); });

// ---------------------------------------------------------------------------
// Texts

TEST(SceneNamesTexts, TextsKeepTheirStringsAsUtf8) {
    // The third string ends in two bytes that cannot stand as UTF-8: FF occurs in no sequence, and
    // C3 begins one that is cut off. They are expected as \xff\xc3, while the quotes, the
    // backslash and the tab stay as they are.
    const std::vector<std::string> strings = {"VDD", "I\xC2\xB5m \"q\" 'a' \\b", "bad\xFF\xC3",
                                              "tab\tend"};
    GdsBuilder gds = Layout();
    gds.BeginStructure("TOP").Boundary(1, 0, Rectangle(0, 0, 10, 10));
    for (size_t i = 0; i < strings.size(); ++i) {
        gds.Text(63, 0, static_cast<int32_t>(i), 0, strings[i]);
    }
    gds.EndStructure().EndLib();
    const Converted c = Convert(gds);
    ASSERT_EQ(c.run.status, 0) << c.run.printed.err;
    std::vector<std::string> named;
    std::vector<std::string> texts;
    for (const json& node : c.scene.document["nodes"]) {
        // Text nodes are recognised by the text entry in their extras, as the scene also has nodes
        // for structures. They are gathered in the scene's order, which must be that of the
        // stream.
        if (!node.contains("extras") || !node["extras"].contains("text")) continue;
        named.push_back(node["name"]);
        texts.push_back(node["extras"]["text"]);
    }
    const std::vector<std::string> expected = {"VDD", "I\xC2\xB5m \"q\" 'a' \\b", "bad\\xff\\xc3",
                                               "tab\tend"};
    EXPECT_EQ(named, expected);
    EXPECT_EQ(texts, expected);
}

// ---------------------------------------------------------------------------
// The texts themselves

struct NameText {
    const char* what;
    std::string bytes;
    std::string utf8;
};

class NameTexts : public ::testing::TestWithParam<NameText> {};

TEST_P(NameTexts, KeepUtf8AndEscapeEveryOtherByte) {
    const NameText& c = GetParam();
    EXPECT_EQ(Utf8Text(c.bytes), c.utf8);
    // Ties the two functions together: a string counts as UTF-8 exactly when converting it changes
    // nothing. The next check makes sure that the converted form is valid whatever the input was.
    EXPECT_EQ(IsUtf8(c.bytes), c.utf8 == c.bytes);
    EXPECT_TRUE(IsUtf8(Utf8Text(c.bytes)));
}

// Overlong holds two faulty encodings of the slash, in two and in three bytes, and all five bytes
// are escaped. F4 90 80 80 would be U+110000, one past the last code point, U+10FFFF. Control
// characters stay raw here because they are valid UTF-8: this is text for the scene, and escaping
// for the terminal is a separate step.
const NameText kNameTexts[] = {
    {"Ascii", "CELL$1 a.b/c-d", "CELL$1 a.b/c-d"},
    {"TwoBytes", "\xC3\xA9", "\xC3\xA9"},
    {"ThreeBytes", "\xE2\x82\xAC", "\xE2\x82\xAC"},
    {"FourBytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    {"Latin1Byte", "caf\xE9", "caf\\xe9"},
    {"LoneContinuation", "\x80x", "\\x80x"},
    {"CutSequence", "\xE2\x82", "\\xe2\\x82"},
    {"Overlong", "\xC0\xAF\xE0\x80\xAF", "\\xc0\\xaf\\xe0\\x80\\xaf"},
    {"Surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
    {"BeyondUnicode", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    {"ControlsAreUtf8", "a\x1b\x7f\xC2\x9B", "a\x1b\x7f\xC2\x9B"},
};

INSTANTIATE_TEST_SUITE_P(Bytes, NameTexts, ::testing::ValuesIn(kNameTexts),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
