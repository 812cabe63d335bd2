#ifndef MORVANE_TEST_LAYOUT_SCENE_H
#define MORVANE_TEST_LAYOUT_SCENE_H

// Layouts made in a test, converted in the test process, and their scenes
// read back. Header only, for the tests of the scene writer, which link its
// core.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "gds_builder.h"
#include "gltf_reader.h"
#include "scene_run.h"

// An empty library of 1 nm database units, each userUnit output units: with
// the default, the scene's coordinates are the layout's own integers.
inline gds::GdsBuilder Layout(double userUnit = 1.0) {
    gds::GdsBuilder gds;
    gds.Library("LIB", userUnit, 1e-9);
    return gds;
}

struct Converted {
    SceneRun run;
    gltf_read::Scene scene;
};

// Converts a made layout with options, under the tests' process
// description unless they name another, into a fresh scratch file named
// after output (whose extension picks the format). The scene is read back
// when the run succeeds; a run may fail. The layout's file has one name
// whatever the output, which scenes may name.
inline Converted RunLayout(const gds::GdsBuilder& gds, ConvertOptions options = {},
                           const std::string& output = "scene.glb") {
    options.layout = gds.WriteTemp("scene.gds");
    if (options.process.empty()) options.process = TestProcessFile();
    options.output = ScratchPath(output);
    Converted result;
    result.run = RunConvert(options);
    if (result.run.status == 0) result.scene = gltf_read::Load(options.output);
    return result;
}

// The same, for a conversion that must succeed.
inline Converted ConvertLayout(const gds::GdsBuilder& gds, ConvertOptions options = {},
                               const std::string& output = "scene.glb") {
    Converted result = RunLayout(gds, std::move(options), output);
    EXPECT_EQ(result.run.status, 0) << result.run.printed.err;
    return result;
}

#endif
