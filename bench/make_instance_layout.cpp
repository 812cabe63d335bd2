// Writes layouts that place many copies of a small cell, for the scene
// writer's benchmark (run_scene_bench.sh):
//
//   make_instance_layout SHAPE COPIES OUTPUT.gds
//
// SHAPE is one of
//   array   one array reference of side x side copies (side = sqrt(COPIES));
//   nested  side rows, each a structure of side single references;
//   flat    COPIES single references in the top structure itself.
// The cell holds a few boundaries and paths on three layers (1, 2 and 3,
// datatype 0). The same arguments always give the same bytes.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gds_builder.h"

namespace {

using gds::GdsBuilder;
using gds::Rectangle;

constexpr int32_t kPitch = 2000;

void WriteCell(GdsBuilder& gds) {
    gds.BeginStructure("CELL")
        .Boundary(1, 0, Rectangle(100, 100, 1900, 900))
        .Boundary(1, 0, Rectangle(100, 1100, 1900, 1900))
        .Boundary(2, 0, {{0, 0}, {600, 0}, {600, 300}, {300, 300}, {300, 600}, {0, 600}, {0, 0}})
        .Path(2, 0, 200, {{1000, 0}, {1000, 2000}})
        .Path(3, 0, 150, {{0, 1000}, {1000, 1000}, {1000, 1500}, {2000, 1500}}, {1, {}, {}})
        .EndStructure();
}

void WriteArray(GdsBuilder& gds, int side) {
    gds.BeginStructure("TOP")
        .ARef("CELL", static_cast<int16_t>(side), static_cast<int16_t>(side), {0, 0},
              {side * kPitch, 0}, {0, side * kPitch})
        .EndStructure();
}

void WriteNested(GdsBuilder& gds, int side) {
    gds.BeginStructure("ROW");
    for (int i = 0; i < side; ++i) gds.SRef("CELL", i * kPitch, 0);
    gds.EndStructure().BeginStructure("TOP");
    for (int j = 0; j < side; ++j) gds.SRef("ROW", 0, j * kPitch);
    gds.EndStructure();
}

void WriteFlat(GdsBuilder& gds, long copies, int side) {
    gds.BeginStructure("TOP");
    for (long k = 0; k < copies; ++k) {
        gds.SRef("CELL", static_cast<int32_t>(k % side) * kPitch,
                 static_cast<int32_t>(k / side) * kPitch);
    }
    gds.EndStructure();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_instance_layout array|nested|flat COPIES OUTPUT.gds\n");
        return 2;
    }
    const std::string shape = argv[1];
    const long copies = std::atol(argv[2]);
    const int side = static_cast<int>(std::lround(std::sqrt(static_cast<double>(copies))));
    if (copies <= 0 || side > 32767) {
        std::fprintf(stderr, "make_instance_layout: COPIES must be from 1 to 32767^2\n");
        return 2;
    }
    GdsBuilder gds;
    gds.Library("INSTANCES", 0.001, 1e-9);
    WriteCell(gds);
    if (shape == "array") {
        WriteArray(gds, side);
    } else if (shape == "nested") {
        WriteNested(gds, side);
    } else if (shape == "flat") {
        WriteFlat(gds, copies, side);
    } else {
        std::fprintf(stderr, "make_instance_layout: unknown shape %s\n", shape.c_str());
        return 2;
    }
    gds.EndLib();
    FILE* out = std::fopen(argv[3], "wb");
    const bool written =
        out != nullptr && std::fwrite(gds.Bytes().data(), 1, gds.Size(), out) == gds.Size();
    if (out == nullptr || std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "make_instance_layout: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
