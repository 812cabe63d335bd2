#ifndef MORVANE_TEST_SCENE_RUN_H
#define MORVANE_TEST_SCENE_RUN_H

// Runs the morvane tool's conversion in the test process and collects what
// it printed. Header only, for the tests of the scene writer, which link
// its core.

#include <string>

#include "capture.h"
#include "tool/converter.h"

// The scratch folder of this test process (where WriteTempFile writes).
inline std::string ScratchFolder() {
    const std::string probe = WriteTempFile("folder-probe", "");
    return probe.substr(0, probe.find_last_of('/'));
}

// A fresh path in the scratch folder; nothing is created there.
inline std::string ScratchPath(const std::string& name) {
    static int serial = 0;
    return ScratchFolder() + "/" + std::to_string(++serial) + "-" + name;
}

struct SceneRun {
    int status = -1;
    Captured printed;
};

inline SceneRun RunConvert(const ConvertOptions& options) {
    SceneRun run;
    run.printed = CaptureOutput([&] { run.status = Convert(options); });
    return run;
}

// A process description for the tests: metal on layer 1 (height 5,
// thickness 2, a fourth transparent, metallic), poly on layer 2 (height 0,
// thickness 1, opaque red) and flat labels on layer 63 at height 9.
inline std::string TestProcessFile() {
    return WriteTempFile("test-process.txt",
                         "LayerStart: Metal\nLayer: 1\nHeight: 5\nThickness: 2\nRed: 0.2\n"
                         "Green: 0.4\nBlue: 0.6\nFilter: 0.25\nMetal: 1\nShow: 1\nLayerEnd\n"
                         "LayerStart: Poly\nLayer: 2\nHeight: 0\nThickness: 1\nRed: 1\n"
                         "Green: 0\nBlue: 0\nFilter: 0\nMetal: 0\nShow: 1\nLayerEnd\n"
                         "LayerStart: Label\nLayer: 63\nHeight: 9\nThickness: 0\nShow: 1\n"
                         "LayerEnd\n");
}

#endif
