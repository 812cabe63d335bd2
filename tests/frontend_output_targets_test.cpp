// Where the scene and the process description can go besides a plain file:
// a character device or a FIFO is written directly and stays what it is; a
// symbolic link is followed, the file it names replaced beside itself and
// the link kept; a device that cannot take the bytes (a full disk) fails
// the run with one line.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "base/output_file.h"
#include "gds_builder.h"
#include "scene_run.h"

namespace {

using gds::GdsBuilder;
using gds::Rectangle;

// Converts one small layout again and again while the output path names something other than a
// plain file, then checks both the bytes that arrived and what kind of thing the path still is.
// Most tests loop over two variants, such as sending the scene or the process description to the
// target. The kind is read without following links, so a target replaced by a regular file is
// noticed. The last test skips the tool and drives the output file class directly.
ConvertOptions CellLayout() {
    GdsBuilder gds;
    gds.Library().BeginStructure("TOP").Boundary(1, 0, Rectangle(0, 0, 100, 100));
    gds.EndStructure().EndLib();
    ConvertOptions options;
    options.layout = gds.WriteTemp("targets.gds");
    options.process = TestProcessFile();
    return options;
}

// Uses lstat, not stat, so a symbolic link is reported as a link and not as the file it names. A
// result of 0 means the path could not be examined, which the tests read as nothing being there.
mode_t KindOf(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & S_IFMT;
}

// The tests ask for the same name in each pass of a loop and then create links inside, which fails
// if the link exists, so they count on ScratchPath giving an unused path each time.
std::string NewFolder(const std::string& name) {
    const std::string folder = ScratchPath(name);
    mkdir(folder.c_str(), 0755);
    return folder;
}

// On one thread or several: a device that is no regular file is written in
// order, whichever the threads.
TEST(OutputTargets, CharacterDeviceIsWrittenAndStaysADevice) {
    for (const bool process : {false, true}) {
        ConvertOptions options = CellLayout();
        options.jobs = process ? 1 : 4;
        const std::string folder = NewFolder("device");
        options.output = process ? folder + "/scene.glb" : "/dev/null";
        if (process) options.writeProcess = "/dev/null";
        const SceneRun run = RunConvert(options);
        EXPECT_EQ(run.status, 0) << run.printed.err;
        EXPECT_EQ(KindOf("/dev/null"), S_IFCHR);
        EXPECT_EQ(KindOf(folder + "/scene.glb"), process ? S_IFREG : 0);
    }
}

// A FIFO cannot seek: the scene is made in a temporary file, its parts in
// their places there when several threads write them, and handed over whole.
TEST(OutputTargets, FifoHandsTheWholeSceneToItsReader) {
    for (const char* name : {"scene.glb", "scene.gltf", "threads.glb"}) {
        ConvertOptions options = CellLayout();
        options.jobs = std::string(name) == "threads.glb" ? 4 : 1;
        options.output = NewFolder("fifo") + "/" + name;
        ASSERT_EQ(mkfifo(options.output.c_str(), 0644), 0);
        std::string received;
        std::thread reader([&] {
            FILE* fifo = std::fopen(options.output.c_str(), "rb");
            if (fifo == nullptr) return;
            char buffer[4096];
            size_t read = 0;
            while ((read = std::fread(buffer, 1, sizeof(buffer), fifo)) > 0) {
                received.append(buffer, read);
            }
            std::fclose(fifo);
        });
        const SceneRun run = RunConvert(options);
        // Should the run have failed before opening the FIFO, the reader
        // still waits for a writer: one that writes nothing lets it go.
        const int release = open(options.output.c_str(), O_WRONLY | O_NONBLOCK);
        if (release >= 0) close(release);
        reader.join();
        EXPECT_EQ(run.status, 0) << run.printed.err;
        EXPECT_EQ(KindOf(options.output), S_IFIFO);
        const std::string written = ScratchPath(name);
        ConvertOptions again = options;
        again.output = written;
        ASSERT_EQ(RunConvert(again).status, 0);
        EXPECT_EQ(received, ReadFile(written)) << name;
    }
}

TEST(OutputTargets, SymbolicLinkIsFollowedAndKept) {
    for (const bool dangling : {false, true}) {
        ConvertOptions options = CellLayout();
        const std::string elsewhere = NewFolder("elsewhere");
        const std::string named = elsewhere + "/real.glb";
        // In the dangling pass the link's target does not exist yet, and the run has to create it.
        if (!dangling) std::ofstream(named) << "an earlier scene";
        const std::string here = NewFolder("here");
        options.output = here + "/link.glb";
        options.writeProcess = here + "/process-link.txt";
        ASSERT_EQ(symlink(named.c_str(), options.output.c_str()), 0);
        // A relative link is resolved from the folder that holds it, not from the working
        // directory. This one climbs out of "here" and into its neighbour, which needs both
        // folders to share a parent. Its target p.txt does not exist in either pass.
        const std::string relative =
            "../" + elsewhere.substr(elsewhere.find_last_of('/') + 1) + "/p.txt";
        ASSERT_EQ(symlink(relative.c_str(), options.writeProcess.c_str()), 0);
        const SceneRun run = RunConvert(options);
        EXPECT_EQ(run.status, 0) << run.printed.err;
        EXPECT_EQ(KindOf(options.output), S_IFLNK);
        EXPECT_EQ(KindOf(options.writeProcess), S_IFLNK);
        EXPECT_EQ(KindOf(named), S_IFREG);
        // A binary glTF file starts with these four bytes, so the earlier text has been replaced.
        EXPECT_EQ(ReadFile(named).substr(0, 4), "glTF");
        EXPECT_EQ(ReadFile(elsewhere + "/p.txt").rfind("# Process description", 0), 0u);
    }
}

TEST(OutputTargets, FullDeviceFailsTheRun) {
    // On Linux this device refuses each write with "no space left"; systems without it skip the
    // test.
    if (KindOf("/dev/full") != S_IFCHR) GTEST_SKIP() << "no /dev/full here";
    for (const bool process : {false, true}) {
        ConvertOptions options = CellLayout();
        const std::string folder = NewFolder("full");
        options.output = process ? folder + "/scene.glb" : "/dev/full";
        if (process) options.writeProcess = "/dev/full";
        const SceneRun run = RunConvert(options);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.printed.err.find("morvane: /dev/full: No space left on device\n"),
                  std::string::npos)
            << run.printed.err;
        // In the second pass the scene's own path is writable, yet a process description that
        // fails must keep the scene from appearing.
        EXPECT_EQ(KindOf(folder + "/scene.glb"), 0) << "the scene was written after all";
    }
}

// Starting the disk's write-back between writes leaves the stream where it
// was: the file holds every byte, in order, written before and after.
TEST(OutputTargets, WriteBackStartedBetweenWritesKeepsEveryByte) {
    const std::string path = NewFolder("write-back") + "/scene.bin";
    OutputFile out(path);
    out.Open();
    std::string expected;
    for (const char fill : {'a', 'b', 'c'}) {
        // The pieces are 100097, 100098 and 100099 bytes long, each of its own letter, so a lost,
        // repeated or swapped piece changes the contents.
        const std::string piece(100000 + static_cast<size_t>(fill), fill);
        ASSERT_EQ(std::fwrite(piece.data(), 1, piece.size(), out.File()), piece.size());
        StartWriteBack(out.File());
        expected += piece;
    }
    out.Commit();
    std::ifstream written(path, std::ios::binary);
    const std::string contents((std::istreambuf_iterator<char>(written)),
                               std::istreambuf_iterator<char>());
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not 300294
    // characters.
    EXPECT_TRUE(contents == expected) << contents.size() << " bytes instead of " << expected.size();
}

}  // namespace
