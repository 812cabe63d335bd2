// Writes a full-chip-sized layout for the full-chip benchmark
// (run_fullchip_bench.sh): standard-cell blocks, memory macros and arrays,
// about the shape of a small chip.
//
//   make_fullchip_layout SEED OUTPUT.gds [SIDE_UM]
//
// The chip's blocks cover SIDE_UM micrometres on a side (default 2600), the
// macros a column beside them: about 8 mm², in a nanometre database unit.
// Each of the four blocks holds rows of single references to a few hundred
// distinct standard cells (of random widths and shapes, flipped on every
// other row) and, in each row, an array of well taps; two memory macros are
// arrays of a bit cell. About 1.2 million placed copies at the default size
// (850 000 single, 340 000 in arrays). The same seed always gives the same
// bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gds_builder.h"
#include "seeded_random.h"

namespace {

using gds::GdsBuilder;
using gds::Rectangle;
using gds::Transform;

constexpr int kCells = 300;
constexpr int32_t kRowHeight = 2720;   // 2.72 µm
constexpr int32_t kSite = 460;         // cell widths are whole sites
constexpr int32_t kTapPitch = 40000;   // one well tap every 40 µm of a row
constexpr int32_t kBitWidth = 1200;
constexpr int32_t kBitHeight = 1580;

using Random = SeededRandom;

std::string CellName(int index) { return "SC_" + std::to_string(index); }

// A standard cell: wells and rails across its width, diffusion and poly
// inside, local metal and a via or two; touching and overlapping shapes,
// as real cells have.
int32_t WriteCell(GdsBuilder& gds, Random& random, int index) {
    const int32_t width = kSite * random.Between(2, 8);
    gds.BeginStructure(CellName(index))
        .Boundary(64, 20, Rectangle(0, 1360, width, kRowHeight))       // n-well
        .Boundary(68, 20, Rectangle(0, -240, width, 240))               // ground rail
        .Boundary(68, 20, Rectangle(0, kRowHeight - 240, width, kRowHeight + 240));  // power
    const int fingers = random.Between(1, width / kSite);
    for (int f = 0; f < fingers; ++f) {
        const int32_t x = 150 + f * (width - 300) / fingers;
        gds.Boundary(65, 20, Rectangle(x, 400, x + 300, 1100))          // n diffusion
            .Boundary(65, 20, Rectangle(x, 1600, x + 300, 2400))        // p diffusion
            .Path(66, 20, 150, {{x + 150, 250}, {x + 150, 2500}});      // poly gate
    }
    for (int m = random.Between(1, 4); m > 0; --m) {
        const int32_t x = random.Between(100, width - 400);
        const int32_t y = random.Between(300, kRowHeight - 900);
        gds.Boundary(67, 20, Rectangle(x, y, x + 170, y + random.Between(300, 600)))
            .Boundary(67, 20, Rectangle(x, y, x + random.Between(170, 300), y + 170))
            .Boundary(66, 44, Rectangle(x + 20, y + 20, x + 150, y + 150));
    }
    gds.EndStructure();
    return width;
}

// Rows across a block of the given size, each filled with random cells and
// holding an array of taps; odd rows flipped about x, as rows alternate.
void WriteBlock(GdsBuilder& gds, Random& random, const std::vector<int32_t>& widths,
                const std::string& name, int32_t side) {
    gds.BeginStructure(name);
    for (int32_t row = 0; (row + 1) * kRowHeight <= side; ++row) {
        const bool flipped = row % 2 == 1;
        const int32_t y = flipped ? (row + 1) * kRowHeight : row * kRowHeight;
        Transform transform;
        if (flipped) transform.strans = 0x8000;
        const auto taps = static_cast<int16_t>(side / kTapPitch);
        gds.ARef("TAP", taps, 1, {0, y}, {taps * kTapPitch, y}, {0, y + kRowHeight}, transform);
        for (int32_t x = 0;;) {
            const int cell = random.Between(0, kCells - 1);
            x += kSite;  // room for the tap at every pitch, and spacing
            if (x + widths[static_cast<size_t>(cell)] > side) break;
            gds.SRef(CellName(cell), x, y, transform);
            x += widths[static_cast<size_t>(cell)];
        }
    }
    gds.EndStructure();
}

void WriteMacro(GdsBuilder& gds, const std::string& name, int16_t columns, int16_t rows) {
    gds.BeginStructure(name)
        .ARef("BIT", columns, rows, {0, 0}, {columns * kBitWidth, 0}, {0, rows * kBitHeight})
        .Boundary(68, 20, Rectangle(-2000, -2000, columns * kBitWidth + 2000, 0))
        .EndStructure();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: make_fullchip_layout SEED OUTPUT.gds [SIDE_UM]\n");
        return 2;
    }
    Random random(std::strtoull(argv[1], nullptr, 10));
    const int32_t side = (argc == 4 ? std::atoi(argv[3]) : 2600) * 1000;
    if (side < 100000 || side > 20000000) {
        std::fprintf(stderr, "make_fullchip_layout: SIDE_UM must be 100 to 20000\n");
        return 2;
    }
    GdsBuilder gds;
    gds.Library("FULLCHIP", 0.001, 1e-9);
    std::vector<int32_t> widths;
    for (int i = 0; i < kCells; ++i) widths.push_back(WriteCell(gds, random, i));
    gds.BeginStructure("TAP")
        .Boundary(65, 44, Rectangle(0, 200, kSite, 600))
        .Boundary(68, 20, Rectangle(0, -240, kSite, 240))
        .EndStructure();
    gds.BeginStructure("BIT")
        .Boundary(65, 20, Rectangle(100, 100, 1100, 500))
        .Boundary(66, 20, Rectangle(0, 700, kBitWidth, 850))
        .Boundary(67, 20, Rectangle(500, 0, 700, kBitHeight))
        .EndStructure();
    const int32_t block = side / 2 - 50000;
    const int32_t macro = side / 5;
    const auto bitColumns = static_cast<int16_t>(macro / kBitWidth);
    const auto bitRows = static_cast<int16_t>(macro / kBitHeight);
    for (int b = 0; b < 4; ++b) WriteBlock(gds, random, widths, "BLOCK_" + std::to_string(b), block);
    WriteMacro(gds, "SRAM", bitColumns, bitRows);
    gds.BeginStructure("CHIP");
    for (int b = 0; b < 4; ++b) {
        gds.SRef("BLOCK_" + std::to_string(b), (b % 2) * (block + 100000), (b / 2) * (block + 100000));
    }
    gds.SRef("SRAM", side + 50000, 0).SRef("SRAM", side + 50000, macro + 50000);
    gds.EndStructure().EndLib();
    const std::string& bytes = gds.Bytes();
    FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "make_fullchip_layout: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
