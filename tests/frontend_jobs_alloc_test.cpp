// A structure whose planning runs out of memory, on whichever thread plans
// it: the run fails as it does on one thread, naming that structure, and
// leaves no scene. The memory is refused by a global allocator that fails
// every request of one size while armed: the size of the outlines of the
// one slab that holds that many shapes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "gds_builder.h"
#include "mesh/geometry.h"
#include "scene_run.h"

namespace {

// The shapes of the slab that cannot be planned, and the bytes its
// outlines ask for at once. Every other slab holds fewer than half as
// many, so no scratch has grown past them beforehand.
constexpr int kFailingShapes = 5003;
constexpr std::size_t kRefusedSize = kFailingShapes * sizeof(std::vector<geometry::Outline>);
std::atomic<bool> refusing{false};

void* AllocateOrNull(std::size_t size) noexcept {
    if (refusing && size == kRefusedSize) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

void* Allocate(std::size_t size) {
    void* memory = AllocateOrNull(size);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}

}  // namespace

#include "replaced_new.h"

namespace {

using gds::GdsBuilder;
using gds::Rectangle;

// Boxes in rows, none touching another.
void Boxes(GdsBuilder& gds, int count, int32_t y0) {
    for (int box = 0; box < count; ++box) {
        const int32_t x = 30 * (box % 100);
        const int32_t y = y0 + 30 * (box / 100);
        gds.Boundary(1, 0, Rectangle(x, y, x + 20, y + 20));
    }
}

// HUGE holds a tenth of the shapes, fewer than a thread's share at 8
// threads, so that it is planned beside the others rather than spread
// over the threads.
std::string LayoutWithAHugeStructure() {
    GdsBuilder gds;
    gds.Library("LIB", 0.001, 1e-9);
    gds.BeginStructure("HUGE");
    Boxes(gds, kFailingShapes, 0);
    gds.EndStructure();
    constexpr int kOthers = 30;
    for (int cell = 0; cell < kOthers; ++cell) {
        gds.BeginStructure("CELL" + std::to_string(cell));
        Boxes(gds, 1500, 0);
        gds.EndStructure();
    }
    gds.BeginStructure("TOP");
    gds.SRef("HUGE", 0, -100000);
    for (int cell = 0; cell < kOthers; ++cell) {
        gds.SRef("CELL" + std::to_string(cell), 0, 5000 * cell);
    }
    gds.EndStructure().EndLib();
    return gds.WriteTemp("huge.gds");
}

bool Exists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

TEST(PlanningOnThreads, RunningOutOfMemoryIsToldAsOnOneThread) {
    const std::string layout = LayoutWithAHugeStructure();
    for (const unsigned jobs : {1u, 2u, 8u}) {
        ConvertOptions options;
        options.layout = layout;
        options.process = TestProcessFile();
        options.output = ScratchPath("huge.glb");
        options.jobs = jobs;
        refusing = true;
        const SceneRun run = RunConvert(options);
        refusing = false;
        EXPECT_EQ(run.status, 1) << jobs << " threads";
        EXPECT_EQ(run.printed.err, "morvane: " + options.output +
                                       ": out of memory while building the mesh of HUGE\n")
            << jobs << " threads";
        EXPECT_FALSE(Exists(options.output)) << jobs << " threads";
    }
}

}  // namespace
