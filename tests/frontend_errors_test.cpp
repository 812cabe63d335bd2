// Every way a run of the morvane tool can fail: a non-zero status, one
// line on standard error that names the file and the problem (after the
// library's own messages, for the text files), and no scene left behind —
// neither a partial one nor an earlier one destroyed.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gds_builder.h"
#include "scene_run.h"
#include "test_names.h"

namespace {

using gds::GdsBuilder;
using gds::Rectangle;

// Written to the target before each run of the table and compared byte for byte afterwards, so a
// failing run that truncates, replaces or deletes the target shows up.
const char kEarlierScene[] = "an earlier scene, to be kept";

// The smallest valid layout the cases start from: one square on layer 1, datatype 0, in CELL,
// placed once by TOP. The table quotes figures that depend on this shape, its 2 structures by name
// and its 2 copies, so another structure or reference here changes those expected messages.
GdsBuilder CellInTop() {
    GdsBuilder gds;
    gds.Library("LIB", 0.001, 1e-9);
    gds.BeginStructure("CELL").Boundary(1, 0, Rectangle(0, 0, 100, 100)).EndStructure();
    gds.BeginStructure("TOP").SRef("CELL", 0, 0).EndStructure().EndLib();
    return gds;
}

// Trailing line feeds go first, or the last line would come out empty. Text with a single line has
// no line feed left, so the search gives npos, npos + 1 wraps to 0 and the whole text is returned;
// empty text gives an empty string.
std::string LastLine(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    return trimmed.substr(trimmed.find_last_of('\n') + 1);
}

// Names in the folder that contain ".partial-", taken as the mark of a scene only half written. A
// folder that cannot be opened gives an empty list rather than a failure, which the cases with a
// missing output folder rely on.
std::vector<std::string> PartialFilesIn(const std::string& folder) {
    std::vector<std::string> partial;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            // Copied at once, since the next readdir may reuse the storage behind the entry.
            const std::string name = entry->d_name;
            if (name.find(".partial-") != std::string::npos) partial.push_back(name);
        }
        closedir(dir);
    }
    return partial;
}

// Everything before the last slash; a path without a slash comes back whole.
std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

// The stream is a temporary, destroyed at the end of the statement, so the text is flushed and the
// file closed before the tool runs.
void WriteFileAt(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Each case gets a fresh output folder with an earlier scene at the target,
// and starts from a valid run that it then breaks.
struct Case {
    const char* name;
    // Run inside the test, after the valid options are filled in. Scratch paths and damaged files
    // are therefore made for the running test, not while the table is being built.
    std::function<void(ConvertOptions&)> damage;
    // The file the error line must name (empty: the layout), and what it says.
    std::function<std::string(const ConvertOptions&)> namedFile;
    // Only the start of the message: the tool's line may go on after it, so a row can stop before
    // details that it does not want to pin down.
    const char* problem;
};

// These four are evaluated after the damage, so they give the path the case put in place, not the
// valid one it started from.
std::string Layout(const ConvertOptions& o) { return o.layout; }
std::string Config(const ConvertOptions& o) { return o.config; }
std::string Process(const ConvertOptions& o) { return o.process; }
std::string Output(const ConvertOptions& o) { return o.output; }

std::string StreamFile(const std::string& name, const GdsBuilder& gds) {
    return gds.WriteTemp(name);
}

// Each row should break one thing and leave the rest valid, because only the last line of standard
// error is compared and a second defect could be the one reported.
const Case kCases[] = {
    {"missing layout", [](ConvertOptions& o) { o.layout = ScratchPath("absent.gds"); }, Layout,
     "no such file"},
    {"directory as layout", [](ConvertOptions& o) { o.layout = ScratchFolder(); }, Layout,
     "is a directory, not a file"},
    {"record type the format does not have",
     [](ConvertOptions& o) {
         GdsBuilder gds;
         gds.Library().BeginStructure("TOP").RawRecord(4, 70, 0).EndStructure().EndLib();
         o.layout = StreamFile("bad-type.gds", gds);
     },
     Layout, "not a readable GDSII stream: reading failed at byte 102, in structure \"TOP\""},
    {"record type the format does not have, between structures",
     [](ConvertOptions& o) {
         // The same bad record as above, but behind the ENDSTR that closes TOP. That record takes
         // four bytes, hence byte 106 instead of 102, and no structure is left to name.
         GdsBuilder gds;
         gds.Library().BeginStructure("TOP").EndStructure().RawRecord(4, 70, 0).EndLib();
         o.layout = StreamFile("bad-type-outside.gds", gds);
     },
     Layout, "not a readable GDSII stream: reading failed at byte 106, outside any structure"},
    {"stream cut short",
     [](ConvertOptions& o) {
         // ENDLIB is a bare four-byte record at the end of the stream, so dropping ten bytes
         // removes it and part of what precedes it.
         const std::string whole = CellInTop().Bytes();
         o.layout = WriteTempFile("cut.gds", whole.substr(0, whole.size() - 10));
     },
     Layout, "the stream ends before its ENDLIB record"},
    {"stream cut short before its unit, with a stack in micrometres",
     [](ConvertOptions& o) {
         o.process.clear();
         o.pdk = "sky130";
         // HEADER takes 6 bytes and BGNLIB 28, so 30 bytes end inside BGNLIB, before UNITS. With
         // no database unit to scale the stack by, the run must still report the early end of the
         // stream.
         o.layout = WriteTempFile("cut-head.gds", CellInTop().Bytes().substr(0, 30));
     },
     Layout, "the stream ends before its ENDLIB record"},
    {"library without structures",
     [](ConvertOptions& o) {
         GdsBuilder gds;
         gds.Library().EndLib();
         o.layout = StreamFile("empty.gds", gds);
     },
     Layout, "the stream holds no structure"},
    {"database unit of zero",
     [](ConvertOptions& o) {
         GdsBuilder gds;
         gds.Header().BgnLib().LibName("LIB").Units(0.0, 0.0);
         // A structure with a shape is present so that the run cannot fail for want of structures
         // instead.
         gds.BeginStructure("TOP").Boundary(1, 0, Rectangle(0, 0, 1, 1)).EndStructure().EndLib();
         o.layout = StreamFile("zero-units.gds", gds);
     },
     Layout, "the UNITS record gives no usable size of a database unit"},
    {"invalid scene configuration",
     [](ConvertOptions& o) { o.config = WriteTempFile("bad-scene.txt", "PositionEnd\n"); }, Config,
     "not a valid scene configuration (see the messages above)"},
    {"directory as configuration", [](ConvertOptions& o) { o.config = ScratchFolder(); }, Config,
     "is a directory, not a file"},
    {"invalid process description",
     [](ConvertOptions& o) { o.process = WriteTempFile("bad-process.txt", "LayerEnd\n"); }, Process,
     "not a valid process description (see the messages above)"},
    {"configuration names a missing process description",
     [](ConvertOptions& o) {
         // The process given directly is cleared so that the one named by the configuration is
         // used. Its relative name is expected to resolve against the configuration's folder, not
         // the working directory.
         o.process.clear();
         o.config = WriteTempFile("names-missing.txt",
                                  "GlobalStart\nProcessFile: no-such-process.txt\nGlobalEnd\n");
     },
     [](const ConvertOptions& o) { return FolderOf(o.config) + "/no-such-process.txt"; },
     "process description no such file"},
    {"top structure not in the file", [](ConvertOptions& o) { o.top = "MISSING"; }, Layout,
     "has no structure named \"MISSING\"; its 2 structures include \"CELL\", \"TOP\""},
    {"references in a cycle",
     [](ConvertOptions& o) {
         GdsBuilder gds;
         gds.Library();
         gds.BeginStructure("A").Boundary(1, 0, Rectangle(0, 0, 1, 1)).SRef("B", 0, 0);
         gds.EndStructure().BeginStructure("B").SRef("A", 5, 0).EndStructure();
         // TOP leads into the cycle without being part of it, and the expected chain starts at A,
         // leaving TOP out.
         gds.BeginStructure("TOP").SRef("A", 0, 0).EndStructure().EndLib();
         o.layout = StreamFile("cycle.gds", gds);
     },
     Layout, "its references form a cycle, which GDSII forbids: A -> B -> A"},
    {"structure that references itself",
     [](ConvertOptions& o) {
         GdsBuilder gds;
         gds.Library().BeginStructure("SELF").Boundary(1, 0, Rectangle(0, 0, 1, 1));
         gds.SRef("SELF", 5, 0).EndStructure().EndLib();
         o.layout = StreamFile("self.gds", gds);
     },
     Layout, "its references form a cycle, which GDSII forbids: SELF -> SELF"},
    {"array of 32767 x 32767 copies",
     [](ConvertOptions& o) {
         GdsBuilder gds;
         gds.Library().BeginStructure("CELL").Boundary(1, 0, Rectangle(0, 0, 1, 1));
         gds.EndStructure().BeginStructure("TOP");
         // 32767 is the largest count a signed 16-bit field holds. 32767 x 32767 is 1073676289
         // copies; at 12 bytes each that makes 12884115468, whose first digits the expected
         // message quotes.
         gds.ARef("CELL", 32767, 32767, {0, 0}, {32767 * 10, 0}, {0, 32767 * 10});
         gds.EndStructure().EndLib();
         o.layout = StreamFile("huge-array.gds", gds);
     },
     // Twelve bytes of translation per copy: far beyond what a .glb holds,
     // found before any node is made.
     Output, "the scene would take at least 128841"},
    {"array whose triangles exceed the budget",
     [](ConvertOptions& o) {
         GdsBuilder gds;
         gds.Library().BeginStructure("CELL").Boundary(1, 0, Rectangle(0, 0, 1, 1));
         gds.EndStructure().BeginStructure("TOP");
         gds.ARef("CELL", 1000, 1000, {0, 0}, {10000, 0}, {0, 10000});
         gds.EndStructure().EndLib();
         o.layout = StreamFile("big-array.gds", gds);
         // One below what the array needs: a box has 12 triangles, two for each of its six faces,
         // and 1000 x 1000 copies draw 12000000.
         o.budget.maxTriangles = 11999999;
     },
     Output,
     "the scene would draw 12000000 triangles, more than the limit of 11999999 (raise it with "
     "--max-triangles)"},
    {"more copies than the limit given", [](ConvertOptions& o) { o.maxInstances = 1; }, Layout,
     "the hierarchy under \"TOP\" places 2 copies of structures, more than the limit of 1 "},
    {"output folder missing",
     [](ConvertOptions& o) { o.output = ScratchPath("no-such-folder") + "/scene.glb"; }, Output,
     "cannot write there: folder"},
    {"output is a directory",
     [](ConvertOptions& o) {
         // The folder's name ends in .glb so that the check on the name's ending cannot be what
         // stops the run.
         o.output = FolderOf(o.output) + "/folder.glb";
         mkdir(o.output.c_str(), 0755);
     },
     Output, "is a directory"},
    {"output of an unknown format",
     [](ConvertOptions& o) { o.output = FolderOf(o.output) + "/scene.obj"; }, Output,
     "the scene's name must end in .glb (binary glTF), .gltf (JSON) or .html (the viewer page)"},
    {"viewer page asked for under another name",
     [](ConvertOptions& o) {
         o.html = true;
         o.output = FolderOf(o.output) + "/scene.glb";
     },
     Output, "with --html the page's name must end in .html"},
    {"process description to save in a missing folder",
     [](ConvertOptions& o) { o.writeProcess = ScratchPath("no-such-folder") + "/process.txt"; },
     [](const ConvertOptions& o) { return o.writeProcess; }, "cannot write there: folder"},
};

class SceneErrors : public ::testing::TestWithParam<Case> {};

// Sets up a run that would succeed, lets the case break it, then checks the status, the start of
// the last error line, the earlier scene and the absence of partial files.
TEST_P(SceneErrors, OneLineNamingTheFileAndNoScene) {
    const Case& c = GetParam();
    ConvertOptions options;
    options.layout = CellInTop().WriteTemp("good.gds");
    options.process = TestProcessFile();
    const std::string folder = ScratchPath("out");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    options.output = folder + "/scene.glb";
    // Must come before the damage, which may point options.output somewhere else.
    WriteFileAt(options.output, kEarlierScene);
    c.damage(options);

    const SceneRun run = RunConvert(options);
    EXPECT_NE(run.status, 0);
    const std::string expected = "morvane: " + c.namedFile(options) + ": " + c.problem;
    EXPECT_EQ(LastLine(run.printed.err).substr(0, expected.size()), expected) << run.printed.err;
    // Read through the folder, not options.output, since several cases move the output elsewhere
    // and the earlier scene must survive there too.
    EXPECT_EQ(ReadFile(folder + "/scene.glb"), kEarlierScene);
    EXPECT_TRUE(PartialFilesIn(folder).empty());
    // Looks beside the output as the case left it; this is the same folder again unless the case
    // moved it.
    EXPECT_TRUE(PartialFilesIn(FolderOf(options.output)).empty());
}

INSTANTIATE_TEST_SUITE_P(Inputs, SceneErrors, ::testing::ValuesIn(kCases), NamedCase());

// The table looks at the last line only; here the whole of standard error is compared, which fixes
// the order of the two messages and rules out anything further.
TEST(SceneErrorsText, LibraryMessagesComeBeforeTheToolsLine) {
    ConvertOptions options;
    options.layout = CellInTop().WriteTemp("good.gds");
    options.process = WriteTempFile("orphan-end.txt", "LayerEnd\n");
    options.output = ScratchPath("scene.glb");
    const SceneRun run = RunConvert(options);
    EXPECT_EQ(run.printed.err,
              "Invalid process file. There should be equal numbers of LayerStart and LayerEnd "
              "elements! (0 and 1 found respectively)\n"
              "morvane: " +
                  options.process + ": not a valid process description (see the messages above)\n");
}

TEST(SceneErrorsText, UnreadableLayout) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root: permissions do not stop reading";
    ConvertOptions options;
    options.layout = CellInTop().WriteTemp("unreadable.gds");
    // Asserted, because with the mode unchanged the layout would be readable and the run would
    // have no reason to fail.
    ASSERT_EQ(chmod(options.layout.c_str(), 0), 0);
    options.process = TestProcessFile();
    options.output = ScratchPath("scene.glb");
    const SceneRun run = RunConvert(options);
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.printed.err,
              "morvane: " + options.layout + ": cannot be read: Permission denied\n");
}

// A folder nobody may write to. As root, permissions do not stop writing:
// the immutable attribute does, where the file system has it.
class ReadOnlyFolder {
public:
    ReadOnlyFolder() : path_(ScratchPath("read-only")) {
        mkdir(path_.c_str(), 0755);
        if (geteuid() != 0) {
            made_ = chmod(path_.c_str(), 0555) == 0;
        } else {
            // The command's exit status tells whether the attribute was set; it is non-zero where
            // chattr is missing or the file system refuses.
            made_ = std::system(("chattr +i '" + path_ + "' 2>/dev/null").c_str()) == 0;
        }
    }
    // Undoes whichever protection the constructor chose, so that the folder can be changed and
    // removed again. It runs on a skipped test as well.
    ~ReadOnlyFolder() {
        if (geteuid() == 0) {
            std::system(("chattr -i '" + path_ + "' 2>/dev/null").c_str());
        } else {
            chmod(path_.c_str(), 0755);
        }
    }
    // False when the protection could not be applied; a test must then skip, since writing into
    // the folder might succeed.
    bool Made() const { return made_; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    bool made_ = false;
};

TEST(SceneErrorsText, ReadOnlyOutputFolder) {
    ReadOnlyFolder folder;
    if (!folder.Made()) {
        GTEST_SKIP() << "cannot make a read-only folder here (root, and no chattr +i on this "
                        "file system)";
    }
    ConvertOptions options;
    options.layout = CellInTop().WriteTemp("good.gds");
    options.process = TestProcessFile();
    options.output = folder.Path() + "/scene.glb";
    const SceneRun run = RunConvert(options);
    EXPECT_NE(run.status, 0);
    // "morvane: " is 9 characters long, so the search from index 9 passes the tool's own colon and
    // finds the one that ends the path. What is cut out is the tool's name and the file it blames.
    EXPECT_EQ(run.printed.err.substr(0, run.printed.err.find(':', 9)),
              "morvane: " + options.output);
    EXPECT_NE(run.printed.err.find("cannot write there"), std::string::npos) << run.printed.err;
    // The folder stays readable under either protection, so an empty list here does mean that no
    // partial file was left.
    EXPECT_TRUE(PartialFilesIn(folder.Path()).empty());
}

}  // namespace
