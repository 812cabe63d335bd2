// Writes layouts that place many copies of a small cell, for the scene
// writer's benchmark (run_scene_bench.sh):
//
//   make_instance_layout SHAPE COPIES OUTPUT.gds [PER_STRUCTURE]
//
// SHAPE is one of
//   array    one array reference of side x side copies (side = sqrt(COPIES));
//   nested   side rows, each a structure of side single references;
//   flat     COPIES single references in the top structure itself;
//   cells    COPIES single references, in rows turned and mirrored by turns,
//            to 500 distinct small cells of about twenty shapes each;
//   shapes   COPIES distinct shapes (rectangles, staircase outlines, paths)
//            in structures of PER_STRUCTURE (default a thousand), each
//            structure placed once;
//   polygons COPIES distinct all-angle, concave polygons of 500 to 4000
//            corners each, in the top structure;
//   deep     levels of 2 x 2 arrays, each level turned or mirrored and
//            holding a shape of its own, down to the cell: about COPIES
//            copies of the cell.
// The cell of array, nested, flat and deep holds a few boundaries and paths
// on three layers (1, 2 and 3, datatype 0). The same arguments always give the same bytes.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gds_builder.h"
#include "seeded_random.h"

namespace {

using gds::GdsBuilder;
using gds::Point;
using gds::Rectangle;
using gds::Transform;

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

using Random = SeededRandom;
// One seed for every run, so each kind is the same layout every run.
constexpr uint64_t kSeed = 20240601;

std::vector<Point> Staircase(Random& random, int32_t x, int32_t y) {
    const int32_t w = random.Between(200, 900);
    const int32_t h = random.Between(200, 900);
    const int32_t step = random.Between(50, 150);
    return {
        {x, y},     {x + w, y}, {x + w, y + step}, {x + w - step, y + step}, {x + w - step, y + h},
        {x, y + h}, {x, y}};
}

// A small distinct shape at (x, y): a rectangle, a staircase outline or a
// path, on layers 1 to 3.
void WriteShape(GdsBuilder& gds, Random& random, int32_t x, int32_t y) {
    const auto layer = static_cast<int16_t>(random.Between(1, 3));
    const int kind = random.Between(0, 3);
    if (kind < 2) {
        gds.Boundary(layer, 0,
                     Rectangle(x, y, x + random.Between(20, 900), y + random.Between(20, 900)));
    } else if (kind == 2) {
        gds.Boundary(layer, 0, Staircase(random, x, y));
    } else {
        const int32_t bend = random.Between(100, 900);
        gds.Path(layer, 0, 2 * random.Between(10, 60),
                 {{x, y}, {x + bend, y}, {x + bend, y + 500}});
    }
}

void WriteCells(GdsBuilder& gds, long copies) {
    constexpr int kCells = 500;
    constexpr int32_t kCellWidth = 4000;
    Random random(kSeed);
    for (int cell = 0; cell < kCells; ++cell) {
        gds.BeginStructure("CELL" + std::to_string(cell));
        for (int i = random.Between(10, 30); i > 0; --i) {
            WriteShape(gds, random, random.Between(0, kCellWidth - 1000), random.Between(0, 2000));
        }
        gds.EndStructure();
    }
    gds.BeginStructure("TOP");
    const long perRow = 1000;
    for (long k = 0; k < copies; ++k) {
        const long row = k / perRow;
        // Every other row turned over, as standard-cell rows are.
        const Transform flip = row % 2 == 0 ? Transform{} : Transform{0x8000, {}, 180.0};
        gds.SRef("CELL" + std::to_string(random.Between(0, kCells - 1)),
                 static_cast<int32_t>(k % perRow) * kCellWidth,
                 static_cast<int32_t>(row) * 2500 + (row % 2 == 0 ? 0 : 2500), flip);
    }
    gds.EndStructure();
}

void WriteShapes(GdsBuilder& gds, long copies, long perStructure) {
    Random random(kSeed);
    const long structures = (copies + perStructure - 1) / perStructure;
    for (long s = 0; s < structures; ++s) {
        gds.BeginStructure("TILE" + std::to_string(s));
        for (long i = s * perStructure; i < std::min(copies, (s + 1) * perStructure); ++i) {
            WriteShape(gds, random, static_cast<int32_t>(i % perStructure) * 1000,
                       random.Between(0, 1000));
        }
        gds.EndStructure();
    }
    gds.BeginStructure("TOP");
    for (long s = 0; s < structures; ++s)
        gds.SRef("TILE" + std::to_string(s), 0, static_cast<int32_t>(s) * 2000);
    gds.EndStructure();
}

// Corners on a circle at increasing angles with jittered radii: simple,
// concave and all-angle.
void WritePolygons(GdsBuilder& gds, long copies) {
    const double pi = std::acos(-1.0);
    Random random(kSeed);
    gds.BeginStructure("TOP");
    for (long k = 0; k < copies; ++k) {
        const int corners = random.Between(500, 4000);
        const double cx = static_cast<double>(k % 100) * 20000.0;
        const double cy = static_cast<double>(k / 100) * 20000.0;
        std::vector<Point> points;
        for (int i = 0; i < corners; ++i) {
            const double angle = (i + 0.5 * random.Between(0, 1000) / 1000.0) * 2.0 * pi / corners;
            const double r = 5000.0 + random.Between(0, 4000);
            points.push_back({static_cast<int32_t>(std::lround(cx + r * std::cos(angle))),
                              static_cast<int32_t>(std::lround(cy + r * std::sin(angle)))});
        }
        points.push_back(points.front());
        gds.Boundary(static_cast<int16_t>(1 + k % 3), 0, points);
    }
    gds.EndStructure();
}

void WriteDeep(GdsBuilder& gds, long copies) {
    int levels = 0;
    for (long placed = 1; placed < copies; placed *= 4) ++levels;
    int32_t size = kPitch;
    std::string inner = "CELL";
    for (int level = 1; level <= levels; ++level) {
        const std::string name = "LEVEL" + std::to_string(level);
        const Transform turn = level % 3 == 0   ? Transform{0x8000, {}, {}}
                               : level % 3 == 1 ? Transform{0, {}, 90.0}
                                                : Transform{};
        gds.BeginStructure(name)
            .Boundary(1, 0, Rectangle(0, 0, 2 * size + size / 2, size / 4))
            .ARef(inner, 2, 2, {size, size}, {3 * size, size}, {size, 3 * size}, turn)
            .EndStructure();
        inner = name;
        size = 3 * size;
    }
    gds.BeginStructure("TOP").SRef(inner, 0, 0).EndStructure();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr,
                     "usage: make_instance_layout array|nested|flat|cells|shapes|polygons|deep "
                     "COPIES OUTPUT.gds [PER_STRUCTURE]\n");
        return 2;
    }
    const std::string shape = argv[1];
    const long copies = std::atol(argv[2]);
    const int side = static_cast<int>(std::lround(std::sqrt(static_cast<double>(copies))));
    if (copies <= 0 || side > 32767) {
        std::fprintf(stderr, "make_instance_layout: COPIES must be from 1 to 32767^2\n");
        return 2;
    }
    // Shapes side by side at a pitch of 1000 units stay within 32-bit
    // coordinates up to two million a structure.
    const long perStructure = argc == 5 ? std::atol(argv[4]) : 1000;
    if (perStructure <= 0 || perStructure > 2000000) {
        std::fprintf(stderr, "make_instance_layout: PER_STRUCTURE must be from 1 to 2000000\n");
        return 2;
    }
    GdsBuilder gds;
    gds.Library("INSTANCES", 0.001, 1e-9);
    const bool usesCell =
        shape == "array" || shape == "nested" || shape == "flat" || shape == "deep";
    if (usesCell) WriteCell(gds);
    if (shape == "array") {
        WriteArray(gds, side);
    } else if (shape == "nested") {
        WriteNested(gds, side);
    } else if (shape == "flat") {
        WriteFlat(gds, copies, side);
    } else if (shape == "cells") {
        WriteCells(gds, copies);
    } else if (shape == "shapes") {
        WriteShapes(gds, copies, perStructure);
    } else if (shape == "polygons") {
        WritePolygons(gds, copies);
    } else if (shape == "deep") {
        WriteDeep(gds, copies);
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
