// The files a run reads and writes: an output that is, or leads through
// links to, one of the run's inputs or its other output is refused before
// anything is written; a run that fails writes neither output; and text
// inputs that are no files of a sane size are refused at once, each in one
// line that names the file.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/text_file.h"
#include "gds_builder.h"
#include "scene_run.h"

namespace {

using gds::GdsBuilder;
using gds::Rectangle;

// A folder holding every input a run can read, each with its own bytes.
struct RunFolder {
    // No trailing slash: the paths below are made as folder + "/name", and the tests snapshot this
    // folder's whole contents before and after a run.
    std::string folder;
    // process is handed to the run directly, while named is reached only through the ProcessFile
    // line in config. Both hold the same bytes in separate files, so a case can aim at one without
    // touching the other.
    std::string layout, process, config, named, stack, properties;
};

RunFolder MakeRunFolder() {
    RunFolder run;
    run.folder = ScratchPath("run");
    // The result is not checked: if the folder exists already, mkdir changes nothing and the
    // output streams below truncate the files of these names.
    mkdir(run.folder.c_str(), 0755);
    GdsBuilder gds;
    gds.Library().BeginStructure("TOP").Boundary(1, 0, Rectangle(0, 0, 100, 100));
    gds.EndStructure().EndLib();
    run.layout = run.folder + "/v.gds";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file, so the bytes are on hand before any run opens it. The files below are written the same
    // way.
    std::ofstream(run.layout, std::ios::binary) << gds.Bytes();
    run.process = run.folder + "/process.txt";
    std::ofstream(run.process) << ReadFile(TestProcessFile());
    run.named = run.folder + "/named.txt";
    std::ofstream(run.named) << ReadFile(TestProcessFile());
    run.config = run.folder + "/scene.txt";
    // The name has no folder in it. The case that saves over the named description expects it to
    // mean the named.txt beside this file.
    std::ofstream(run.config) << "GlobalStart\nProcessFile: named.txt\nGlobalEnd\n";
    run.stack = run.folder + "/script.lyd25";
    std::ofstream(run.stack) << "z(input(1, 0), zstart: 0.0.um, height: 0.5.um)\n";
    run.properties = run.folder + "/layers.lyp";
    std::ofstream(run.properties) << "<?xml version=\"1.0\"?>\n<layer-properties>\n"
                                     "<properties><source>1/0@1</source></properties>\n"
                                     "</layer-properties>\n";
    return run;
}

// A run of the folder's layout with its process description, writing
// scene in the folder.
ConvertOptions RunIn(const RunFolder& folder, const std::string& scene) {
    // Only these three options are set. The cases add a configuration, stack, layer properties or
    // description to save, and clear process where another source has to supply the layers.
    ConvertOptions options;
    options.layout = folder.layout;
    options.process = folder.process;
    options.output = folder.folder + "/" + scene;
    return options;
}

// Keyed by file name, so the order readdir returns does not matter, and comparing two snapshots
// shows files added, removed or changed. A folder that cannot be opened gives an empty map.
std::map<std::string, std::string> ContentsOf(const std::string& folder) {
    std::map<std::string, std::string> contents;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") contents[name] = ReadFile(folder + "/" + name);
        }
        closedir(dir);
    }
    return contents;
}

// The target is stored as written and resolved from the link's own folder, so "v.gds" in a link at
// folder/link.glb leads to folder/v.gds. ASSERT_EQ needs a function returning void, and a failure
// leaves only this helper, not the test that called it.
void Link(const std::string& target, const std::string& link) {
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
}

struct ClashCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    // Points the run's outputs (and inputs) at the files of the folder.
    std::function<void(const RunFolder&, ConvertOptions&)> aim;
    // The whole line on standard error, "morvane: " and the line feed left out.
    std::function<std::string(const RunFolder&, const ConvertOptions&)> line;
};

// inputName is given only when the output's path is spelled differently from the input's. With it
// the line reads: OUT: the scene would overwrite the layout "IN", which this run reads; name
// another file. Without it the quoted part drops out, since the line already starts with that
// path.
std::string WouldOverwrite(const std::string& output, const char* what, const char* input,
                           const std::string& inputName = "") {
    return output + ": " + what + " would overwrite " + input +
           (inputName.empty() ? "" : " \"" + inputName + "\"") +
           ", which this run reads; name another file";
}

// The lambdas capture nothing and receive the folder and options as arguments, because each test
// makes its folder only when it runs. line is called after aim, so it sees the paths aim has set.
const ClashCase kClashes[] = {
    {"ProcessSavedOverTheLayout",
     [](const RunFolder& f, ConvertOptions& o) { o.writeProcess = f.layout; },
     [](const RunFolder&, const ConvertOptions& o) {
         return WouldOverwrite(o.writeProcess, "the process description to save", "the layout");
     }},
    {"ProcessSavedOverTheStackScript",
     [](const RunFolder& f, ConvertOptions& o) {
         // RunIn has set a process description; it is cleared so that the stack script takes its
         // place as the run's source of layers.
         o.process.clear();
         o.stack = f.stack;
         o.writeProcess = f.stack;
     },
     [](const RunFolder&, const ConvertOptions& o) {
         return WouldOverwrite(o.writeProcess, "the process description to save", "the stack");
     }},
    {"ProcessSavedOverTheLayerProperties",
     [](const RunFolder& f, ConvertOptions& o) {
         o.layerProperties = f.properties;
         o.writeProcess = f.properties;
     },
     [](const RunFolder&, const ConvertOptions& o) {
         return WouldOverwrite(o.writeProcess, "the process description to save",
                               "the layer properties file");
     }},
    {"ProcessSavedOverTheProcessRead",
     [](const RunFolder& f, ConvertOptions& o) { o.writeProcess = f.process; },
     [](const RunFolder&, const ConvertOptions& o) {
         return WouldOverwrite(o.writeProcess, "the process description to save",
                               "the process description");
     }},
    {"ProcessSavedOverTheOneTheConfigurationNames",
     [](const RunFolder& f, ConvertOptions& o) {
         // With process cleared, the description comes from the configuration's ProcessFile line,
         // so the clash can be found only after the configuration has been read.
         o.process.clear();
         o.config = f.config;
         o.writeProcess = f.named;
     },
     [](const RunFolder&, const ConvertOptions& o) {
         return WouldOverwrite(o.writeProcess, "the process description to save",
                               "the process description");
     }},
    {"ProcessSavedOverTheConfiguration",
     [](const RunFolder& f, ConvertOptions& o) {
         // process stays set here: the file at stake is the configuration itself, not the
         // description it names.
         o.config = f.config;
         o.writeProcess = f.config;
     },
     [](const RunFolder&, const ConvertOptions& o) {
         return WouldOverwrite(o.writeProcess, "the process description to save",
                               "the scene configuration");
     }},
    {"SceneOverTheLayout", [](const RunFolder& f, ConvertOptions& o) { o.output = f.layout; },
     [](const RunFolder&, const ConvertOptions& o) {
         return WouldOverwrite(o.output, "the scene", "the layout");
     }},
    {"SceneThroughALinkToTheLayout",
     [](const RunFolder& f, ConvertOptions& o) {
         o.output = f.folder + "/link.glb";
         Link("v.gds", o.output);
     },
     [](const RunFolder& f, const ConvertOptions& o) {
         // The line starts with the link's path as given, so the layout's own path is quoted to
         // show which file it leads to.
         return WouldOverwrite(o.output, "the scene", "the layout", f.layout);
     }},
    {"SceneThroughAHardLinkToTheLayout",
     [](const RunFolder& f, ConvertOptions& o) {
         o.output = f.folder + "/hard.glb";
         // A hard link is a second name for the same file, with nothing to resolve: comparing
         // resolved paths would find two different files, so only the file's identity gives the
         // clash away.
         ASSERT_EQ(link(f.layout.c_str(), o.output.c_str()), 0);
     },
     [](const RunFolder& f, const ConvertOptions& o) {
         return WouldOverwrite(o.output, "the scene", "the layout", f.layout);
     }},
    {"SceneThroughAnotherPathToTheLayout",
     [](const RunFolder& f, ConvertOptions& o) {
         const std::string inner = f.folder + "/inner";
         // The folder has to exist, or the system could not resolve inner/.. and the path would
         // lead nowhere.
         mkdir(inner.c_str(), 0755);
         o.output = inner + "/../v.gds";
     },
     [](const RunFolder& f, const ConvertOptions& o) {
         return WouldOverwrite(o.output, "the scene", "the layout", f.layout);
     }},
    {"ProcessSavedOverTheSceneNotYetWritten",
     [](const RunFolder& f, ConvertOptions& o) {
         // Neither output exists yet, so there is no file whose identity could be compared; the
         // clash has to be found from the paths.
         o.output = f.folder + "/out.glb";
         o.writeProcess = f.folder + "/out.glb";
     },
     [](const RunFolder&, const ConvertOptions& o) {
         return o.writeProcess +
                ": the process description to save and the scene would be one file; name "
                "another for one of them";
     }},
    {"ProcessSavedThroughADanglingLinkToTheScene",
     [](const RunFolder& f, ConvertOptions& o) {
         o.output = f.folder + "/out.glb";
         o.writeProcess = f.folder + "/process-link.txt";
         // out.glb does not exist, so the link dangles. Opening it for writing would create
         // out.glb, the scene's own file, which is why a link must be followed even when its
         // target is missing.
         Link("out.glb", o.writeProcess);
     },
     [](const RunFolder&, const ConvertOptions& o) {
         return o.writeProcess +
                ": the process description to save and the scene would be one file; name "
                "another for one of them";
     }},
};

class OutputClash : public ::testing::TestWithParam<ClashCase> {};

TEST_P(OutputClash, IsRefusedAndEveryFileStaysAsItWas) {
    const ClashCase& c = GetParam();
    const RunFolder folder = MakeRunFolder();
    ConvertOptions options = RunIn(folder, "scene.glb");
    // Runs before the snapshot because some cases make links or a folder here, which would
    // otherwise count as changes made by the run.
    c.aim(folder, options);
    const auto before = ContentsOf(folder.folder);

    const SceneRun run = RunConvert(options);
    EXPECT_EQ(run.status, 1);
    // The whole of standard error is compared, so a second message or a warning ahead of the
    // refusal fails the test too.
    EXPECT_EQ(run.printed.err, "morvane: " + c.line(folder, options) + "\n");
    EXPECT_EQ(ContentsOf(folder.folder), before);
}

// The prefix registers these as Outputs/OutputClash, which keeps them apart from the plain TEST
// below that uses the same suite name.
INSTANTIATE_TEST_SUITE_P(Outputs, OutputClash, ::testing::ValuesIn(kClashes),
                         [](const ::testing::TestParamInfo<ClashCase>& info) {
                             return std::string(info.param.name);
                         });

// Files apart, the same outputs are written: the checks refuse only what
// is one file.
TEST(OutputClash, OutputsBesideTheirInputsAreWritten) {
    const RunFolder folder = MakeRunFolder();
    ConvertOptions options = RunIn(folder, "v.glb");
    options.writeProcess = folder.folder + "/v-process.txt";
    const SceneRun run = RunConvert(options);
    EXPECT_EQ(run.status, 0) << run.printed.err;
    // Binary glTF begins with these four bytes, so this tells a real scene from an empty or
    // partial file.
    EXPECT_EQ(ReadFile(options.output).substr(0, 4), "glTF");
    // rfind with position 0 can match only at the very start, so a result of 0 means the file
    // begins with this text.
    EXPECT_EQ(ReadFile(options.writeProcess).rfind("# Process description used by morvane", 0), 0u);
}

struct FailedRunCase {
    const char* name;
    std::function<void(ConvertOptions&)> damage;
    const char* problem;  // after the scene's name
};

// Each damage starts from an output named scene.glb. The first swaps the last four characters,
// giving scene.obj; the last keeps .glb while asking for a page. The budget's problem text stops
// before the byte count, which depends on the scene.
const FailedRunCase kFailedRuns[] = {
    {"SceneOfAnUnknownFormat",
     [](ConvertOptions& o) { o.output = o.output.substr(0, o.output.size() - 4) + ".obj"; },
     ": the scene's name must end in .glb (binary glTF), .gltf (JSON) or .html (the viewer "
     "page)"},
    {"SceneOverItsByteBudget", [](ConvertOptions& o) { o.budget.maxBytes = 1; },
     ": the scene would take at least "},
    {"PageUnderAnotherName", [](ConvertOptions& o) { o.html = true; },
     ": with --html the page's name must end in .html"},
};

class FailedRun : public ::testing::TestWithParam<FailedRunCase> {};

// The process description to save is written last, with the scene: an
// earlier one stays, and a new one is not made.
TEST_P(FailedRun, SavesNoProcessDescription) {
    const FailedRunCase& c = GetParam();
    for (const bool earlier : {true, false}) {
        const RunFolder folder = MakeRunFolder();
        ConvertOptions options = RunIn(folder, "scene.glb");
        options.writeProcess = folder.folder + "/saved.txt";
        // Written before the snapshot, so the comparison at the end covers both passes: the
        // earlier text must survive unchanged, and without it no saved.txt may appear.
        if (earlier) std::ofstream(options.writeProcess) << "an earlier description";
        c.damage(options);
        const auto before = ContentsOf(folder.folder);

        const SceneRun run = RunConvert(options);
        EXPECT_EQ(run.status, 1);
        const std::string expected = "morvane: " + options.output + c.problem;
        // Only the start is compared, since a message may go on after the listed text. substr
        // shortens its count when the output is shorter, so an empty message fails the comparison
        // instead of throwing.
        EXPECT_EQ(run.printed.err.substr(0, expected.size()), expected) << run.printed.err;
        EXPECT_EQ(ContentsOf(folder.folder), before) << (earlier ? "earlier file" : "no file");
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, FailedRun, ::testing::ValuesIn(kFailedRuns),
                         [](const ::testing::TestParamInfo<FailedRunCase>& info) {
                             return std::string(info.param.name);
                         });

// A regular file larger than any text input, without writing its bytes.
std::string SparseFile(const std::string& name, off_t size) {
    // The stream creates an empty file and truncate then extends it. The added range reads as
    // zeros, and on file systems with sparse files it takes up almost no disk space.
    const std::string path = ScratchPath(name);
    std::ofstream(path) << "";
    EXPECT_EQ(truncate(path.c_str(), size), 0);
    return path;
}

// Nothing ever opens the other end, so a plain open for reading would block forever. The run has
// to look at the file's type before opening it, or the test hangs.
std::string Fifo(const std::string& name) {
    const std::string path = ScratchPath(name);
    EXPECT_EQ(mkfifo(path.c_str(), 0644), 0);
    return path;
}

// One byte past the bound, the smallest size that must be refused; FileAtTheBoundIsRead covers the
// bound itself.
const off_t kOverBound = static_cast<off_t>(kLargestTextFile) + 1;

struct BoundCase {
    const char* name;
    std::function<void(ConvertOptions&)> aim;
    // Asked after aim, because some paths are made only there. It returns the path that the error
    // line must start with.
    std::function<std::string(const ConvertOptions&)> file;
    const char* problem;
};

const char kTooLarge[] = "holds more than 64 MB, more than any text file the tool reads";
const char kReadTwice[] = "is not a regular file, which it must be: it is read twice";

// Stack and layer properties given as /dev/zero are expected to fail on size: a device reports no
// useful length, so the limit has to hold on the bytes actually read. Process descriptions and
// configurations must be regular files, so the same device is refused for its type.
const BoundCase kBounds[] = {
    {"StackFromAnEndlessDevice",
     [](ConvertOptions& o) {
         o.process.clear();
         o.stack = "/dev/zero";
     },
     [](const ConvertOptions& o) { return o.stack; }, kTooLarge},
    {"LayerPropertiesFromAnEndlessDevice",
     [](ConvertOptions& o) { o.layerProperties = "/dev/zero"; },
     [](const ConvertOptions& o) { return o.layerProperties; }, kTooLarge},
    {"StackTooLarge",
     [](ConvertOptions& o) {
         o.process.clear();
         o.stack = SparseFile("huge.lyd25", kOverBound);
     },
     [](const ConvertOptions& o) { return o.stack; }, kTooLarge},
    {"ProcessFromAnEndlessDevice", [](ConvertOptions& o) { o.process = "/dev/zero"; },
     [](const ConvertOptions& o) { return o.process; },
     "process description is not a regular file, which it must be: it is read twice"},
    {"ProcessFromAFifo", [](ConvertOptions& o) { o.process = Fifo("process-fifo"); },
     [](const ConvertOptions& o) { return o.process; },
     "process description is not a regular file, which it must be: it is read twice"},
    {"ProcessTooLarge",
     [](ConvertOptions& o) { o.process = SparseFile("huge-process.txt", kOverBound); },
     [](const ConvertOptions& o) { return o.process; },
     "process description holds more than 64 MB, more than any text file the tool reads"},
    {"ConfigurationFromAnEndlessDevice", [](ConvertOptions& o) { o.config = "/dev/zero"; },
     [](const ConvertOptions& o) { return o.config; }, kReadTwice},
    {"ConfigurationTooLarge",
     [](ConvertOptions& o) { o.config = SparseFile("huge-scene.txt", kOverBound); },
     [](const ConvertOptions& o) { return o.config; }, kTooLarge},
};

class TextInputBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(TextInputBound, IsRefusedInOneLine) {
    const BoundCase& c = GetParam();
    const RunFolder folder = MakeRunFolder();
    ConvertOptions options = RunIn(folder, "scene.glb");
    c.aim(options);
    const SceneRun run = RunConvert(options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.printed.err, "morvane: " + c.file(options) + ": " + c.problem + "\n");
    // A refused run must leave no scene bytes behind.
    EXPECT_EQ(ReadFile(options.output), "");
}

INSTANTIATE_TEST_SUITE_P(Inputs, TextInputBound, ::testing::ValuesIn(kBounds),
                         [](const ::testing::TestParamInfo<BoundCase>& info) {
                             return std::string(info.param.name);
                         });

// At the bound exactly, a file is still read whole.
TEST(TextInputBound, FileAtTheBoundIsRead) {
    const std::string path = SparseFile("at-bound.txt", static_cast<off_t>(kLargestTextFile));
    // The bound is inclusive. Checking the length is enough to show that nothing was cut off, as
    // the file holds only zeros.
    EXPECT_EQ(ReadText(path).size(), kLargestTextFile);
}

}  // namespace
