// Numbers that would not fit a scene: each case ends in a scene that any
// glTF reader takes, every number finite (scene_check.h), or in one line
// naming the file and the value at fault, and no scene.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "gds_builder.h"
#include "scene_check.h"
#include "scene_run.h"
#include "test_names.h"

namespace {

using gds::GdsBuilder;
using gds::Rectangle;
using gds::Transform;

// Feeds the converter layouts, process files, stack files and scene settings with extreme numbers
// and checks how the run ends. A table row pairs a setUp, which alters otherwise ordinary options,
// with an error function that builds the expected message from them. The test body fills in the
// defaults, calls setUp, converts, and then asks for the message, in that order because the
// message quotes paths that setUp may have replaced. An empty message calls for a valid scene;
// otherwise the last error line must match exactly and no scene may exist.
const int32_t kFar = 2147483647;  // 2^31 - 1, the farthest a coordinate reaches

// The callback fills TOP, while CELL is a square of 100 database units on 1/0 that it may
// reference. With the default units, 100 * 0.001 makes the square 0.1 user units wide, the figure
// behind the scene sizes quoted in the Scale cases.
GdsBuilder CellIn(const std::function<void(GdsBuilder&)>& top, double userUnit = 0.001,
                  double metres = 1e-9) {
    GdsBuilder gds;
    gds.Library("LIB", userUnit, metres);
    gds.BeginStructure("CELL").Boundary(1, 0, Rectangle(0, 0, 100, 100)).EndStructure();
    gds.BeginStructure("TOP");
    top(gds);
    gds.EndStructure().EndLib();
    return gds;
}

// CELL in MID by an array of 2 x 2 magnified inner times, MID in TOP by an
// array magnified outer times.
GdsBuilder NestedArrays(double outer, double inner) {
    GdsBuilder gds;
    gds.Library();
    gds.BeginStructure("CELL").Boundary(1, 0, Rectangle(0, 0, 100, 100)).EndStructure();
    gds.BeginStructure("MID");
    gds.ARef("CELL", 2, 2, {0, 0}, {400, 0}, {0, 400}, Transform{0, inner, {}});
    gds.EndStructure().BeginStructure("TOP");
    gds.ARef("MID", 2, 2, {0, 0}, {4000, 0}, {0, 4000}, Transform{0, outer, {}});
    gds.EndStructure().EndLib();
    return gds;
}

std::string Process(const std::string& height, const std::string& thickness) {
    return WriteTempFile("numbers-process.txt", "LayerStart: Metal\nLayer: 1\nHeight: " + height +
                                                    "\nThickness: " + thickness +
                                                    "\nShow: 1\nLayerEnd\n");
}

std::string ScaleConfig(const std::string& scale) {
    return WriteTempFile("numbers-scene.txt", "GlobalStart\nScale: " + scale + "\nGlobalEnd\n");
}

struct Case {
    const char* name;
    // Runs inside the test body, after the defaults are set, so it may overwrite a path or clear
    // one. Temporary files are written here and not while the table is being built.
    std::function<void(ConvertOptions&)> setUp;
    // The error line after "morvane: ", with FILE for the file it names;
    // empty: a valid scene is written.
    std::function<std::string(const ConvertOptions&)> error;
    // A line the run prints besides (a warning, the reader's error), empty
    // for none.
    const char* warning = "";
};

std::string ValidScene(const ConvertOptions&) { return ""; }

// The reader names the line; the tool's line the file.
std::string InvalidProcess(const ConvertOptions& o) {
    return o.process + ": not a valid process description (see the messages above)";
}

// The rows fall on both sides of the limits. A float ends near 3.4e38, a magnification must stay
// within 1e-12 to 1e+12 once multiplied through the references above it, and a scene may span at
// most 1e+18 output units.
const Case kCases[] = {
    {"process height nan", [](ConvertOptions& o) { o.process = Process("nan", "2"); },
     InvalidProcess, "Error: Height value on line 3 of process file is not a finite number.\n"},
    {"process thickness inf", [](ConvertOptions& o) { o.process = Process("0", "inf"); },
     InvalidProcess, "Error: Thickness value on line 4 of process file is not a finite number.\n"},
    {"process thickness 1e39", [](ConvertOptions& o) { o.process = Process("5", "1e39"); },
     InvalidProcess, "Error: Thickness value on line 4 of process file is not a finite number.\n"},
    {"process height and thickness that sum beyond a float",
     [](ConvertOptions& o) { o.process = Process("3e38", "3e38"); },
     [](const ConvertOptions& o) {
         // Each value fits a float by itself, but the top face would lie at 3e38 + 3e38 = 6e38,
         // past the float limit of about 3.4e38. Checking the two fields separately would let this
         // through.
         return o.process +
                ": layer \"Metal\" has Height: 3e+38 and Thickness: 3e+38; both, and their sum, "
                "must be finite numbers";
     }},
    {"stack file with a height beyond a float",
     [](ConvertOptions& o) {
         // The test body has already set a process file; clearing it leaves the stack file as the
         // source of the layers. The height of 1e36 micrometres is 1e39 database units of 1 nm,
         // beyond a float, hence the "inf" in the message.
         o.process.clear();
         o.stack = WriteTempFile("far.lyd25", "z(input(1, 0), zstart: 0, height: 1e36)\n");
     },
     [](const ConvertOptions& o) {
         return o.stack +
                ": layer \"1/0\" has Height: 0 and Thickness: inf; both, and their sum, must "
                "be finite numbers";
     }},
    {"database unit of 1e-45 m for a stack of ordinary heights",
     [](ConvertOptions& o) {
         o.process.clear();
         o.stack = WriteTempFile("thin.lyd25", "z(input(1, 0), zstart: 0.1, height: 0.5)\n");
         // The heights are ordinary and the unit is what breaks them: 0.5 micrometres is 5e-7 m,
         // and divided by 1e-45 m that is 5e38 database units. The message therefore blames the
         // layout's UNITS record and not the stack file.
         o.layout = CellIn([](GdsBuilder& g) { g.SRef("CELL", 0, 0); }, 0.001, 1e-45)
                        .WriteTemp("tiny-unit-stack.gds");
     },
     [](const ConvertOptions& o) {
         return o.layout +
                ": its UNITS record gives a database unit of 1e-45 m, which makes the layers "
                "more database units thick than a scene holds (pass a process description with "
                "-p)";
     }},
    {"database unit of 7e-60 m for a made process description",
     [](ConvertOptions& o) {
         o.process.clear();
         // Turns off the bundled stacks, so that the layer heights come from a description made
         // for the layout and the tiny unit is met on that path too.
         o.pdk = "none";
         o.layout = CellIn([](GdsBuilder& g) { g.SRef("CELL", 0, 0); }, 0.001, 7e-60)
                        .WriteTemp("tiny-unit.gds");
     },
     [](const ConvertOptions& o) {
         return o.layout +
                ": its UNITS record gives a database unit of 7e-60 m, which makes the layers "
                "more database units thick than a scene holds (pass a process description with "
                "-p)";
     }},
    {"arrays magnified 1e20 inside 1e20",
     [](ConvertOptions& o) { o.layout = NestedArrays(1e20, 1e20).WriteTemp("huge-mag.gds"); },
     [](const ConvertOptions& o) {
         // The outer reference alone is already out of range at 1e20, so the message names MID in
         // TOP and the product with the inner array is not reached.
         return o.layout +
                ": the reference to \"MID\" in \"TOP\" magnifies it 1e+20 times, with the "
                "references above it; a scene holds magnifications from 1e-12 to 1e+12";
     }},
    {"arrays magnified 1e6 inside 1e7",
     [](ConvertOptions& o) { o.layout = NestedArrays(1e7, 1e6).WriteTemp("big-mag.gds"); },
     [](const ConvertOptions& o) {
         // The outer 1e7 is within range by itself; the inner 1e6 brings the product to 1e13, so
         // the fault is reported at CELL in MID. The later case with 1e5 and 1e6 gives 1e11 and
         // passes.
         return o.layout +
                ": the reference to \"CELL\" in \"MID\" magnifies it 1e+13 times, with the "
                "references above it; a scene holds magnifications from 1e-12 to 1e+12";
     }},
    {"array magnified 1e-37",
     [](ConvertOptions& o) {
         o.layout = CellIn([](GdsBuilder& g) {
                        g.ARef("CELL", 3, 3, {0, 0}, {300, 0}, {0, 300}, Transform{0, 1e-37, {}});
                    }).WriteTemp("tiny-mag.gds");
     },
     [](const ConvertOptions& o) {
         return o.layout +
                ": the reference to \"CELL\" in \"TOP\" magnifies it 1e-37 times, with the "
                "references above it; a scene holds magnifications from 1e-12 to 1e+12";
     }},
    {"arrays magnified 1e-25 inside 1e-25",
     [](ConvertOptions& o) { o.layout = NestedArrays(1e-25, 1e-25).WriteTemp("tiny-mags.gds"); },
     [](const ConvertOptions& o) {
         return o.layout +
                ": the reference to \"MID\" in \"TOP\" magnifies it 1e-25 times, with the "
                "references above it; a scene holds magnifications from 1e-12 to 1e+12";
     }},
    {"arrays magnified 1e-5 inside 1e-5",
     [](ConvertOptions& o) { o.layout = NestedArrays(1e-5, 1e-5).WriteTemp("small-mags.gds"); },
     ValidScene},
    {"arrays magnified 1e5 inside 1e6",
     [](ConvertOptions& o) { o.layout = NestedArrays(1e5, 1e6).WriteTemp("large-mags.gds"); },
     ValidScene},
    {"reference magnified beyond a float",
     [](ConvertOptions& o) {
         o.layout = CellIn([](GdsBuilder& g) {
                        // The second, plain reference keeps something to draw after the first is
                        // left out, so the run can still end in a valid scene with a warning.
                        g.SRef("CELL", 0, 0, Transform{0, 1e39, {}}).SRef("CELL", 500, 0);
                    }).WriteTemp("float-mag.gds");
     },
     ValidScene,
     "warning: 1 references with a magnification, angle or position out of range are left "
     "out"},
    {"Scale 3.4e38", [](ConvertOptions& o) { o.config = ScaleConfig("3.4e38"); },
     [](const ConvertOptions& o) {
         // The square is 0.1 user units wide, and 0.1 * 3.4e38 gives the 3.4e+37 in the message.
         // The scale itself still fits a float; the size of the scene is what is refused.
         return o.config +
                ": Scale: 3.4e+38 makes the scene 3.4e+37 output units across, more than the "
                "1e+18 a scene holds";
     }},
    {"corners at 2^31 with Scale 1e15",
     [](ConvertOptions& o) {
         o.config = ScaleConfig("1e15");
         o.layout = CellIn([](GdsBuilder& g) {
                        g.Boundary(1, 0, Rectangle(-kFar, -kFar, kFar, kFar));
                    }).WriteTemp("far-corners.gds");
     },
     [](const ConvertOptions& o) {
         // The corners are 2 * 2147483647 = 4294967294 database units apart, a difference that no
         // longer fits 32 signed bits. Times 0.001 and 1e15 that is about 4.29e+21. Without the
         // scale the same layout is accepted.
         return o.config +
                ": Scale: 1e+15 makes the scene 4.29e+21 output units across, more than the "
                "1e+18 a scene holds";
     }},
    {"corners at 2^31",
     [](ConvertOptions& o) {
         o.layout = CellIn([](GdsBuilder& g) {
                        g.Boundary(1, 0, Rectangle(-kFar, -kFar, kFar, kFar));
                    }).WriteTemp("far-corners-unscaled.gds");
     },
     ValidScene},
    {"Scale 1e-6", [](ConvertOptions& o) { o.config = ScaleConfig("1e-6"); }, ValidScene},
    {"Scale 0", [](ConvertOptions& o) { o.config = ScaleConfig("0"); },
     [](const ConvertOptions& o) { return o.config + ": Scale: 0 is not a positive number"; }},
    {"Scale negative", [](ConvertOptions& o) { o.config = ScaleConfig("-2"); },
     [](const ConvertOptions& o) { return o.config + ": Scale: -2 is not a positive number"; }},
    {"Scale nan", [](ConvertOptions& o) { o.config = ScaleConfig("nan"); },
     [](const ConvertOptions& o) {
         return o.config + ": not a valid scene configuration (see the messages above)";
     },
     "Error: Scale value on line 2 of config file is not a finite number.\n"},
};

class SceneNumbers : public ::testing::TestWithParam<Case> {};

TEST_P(SceneNumbers, EndInAValidSceneOrOneLineNamingTheValue) {
    const Case& c = GetParam();
    ConvertOptions options;
    options.layout = CellIn([](GdsBuilder& g) { g.SRef("CELL", 0, 0); }).WriteTemp("cell.gds");
    options.process = TestProcessFile();
    const std::string folder = ScratchPath("numbers");
    // The assertion also fails when the folder already exists, so a scene found in it later can
    // only come from this run.
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    options.output = folder + "/scene.gltf";
    c.setUp(options);

    const SceneRun run = RunConvert(options);
    const std::string error = c.error(options);
    if (error.empty()) {
        ASSERT_EQ(run.status, 0) << run.printed.err;
        EXPECT_EQ(scene_check::SceneProblems(options.output), std::vector<std::string>{});
    } else {
        EXPECT_NE(run.status, 0);
        // The tool's line comes last, after the library's notices.
        const std::string& err = run.printed.err;
        // The search starts before the final newline and so finds the one that ends the previous
        // line. With a single line there is none, and the comparison starts at 0.
        const size_t lineStart = err.rfind('\n', err.size() - 2);
        EXPECT_EQ(err.substr(lineStart == std::string::npos ? 0 : lineStart + 1),
                  "morvane: " + error + "\n");
        struct stat status {};
        EXPECT_NE(stat(options.output.c_str(), &status), 0) << "a scene was written";
    }
    // Checked for successful and failing runs alike, since a warning can come with a valid scene
    // and a reader's error with a failure.
    if (c.warning[0] != '\0') {
        EXPECT_NE(run.printed.err.find(c.warning), std::string::npos) << run.printed.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SceneNumbers, ::testing::ValuesIn(kCases), NamedCase());

}  // namespace
