// Writes example.gds, the small layout the README converts: an inverter
// cell on a CMOS-like stack (diffusion 1, poly 2, contact 3, metal1 8,
// via1 9, metal2 10, labels 63), placed as it is, turned and reflected,
// turned half round, and as an array in a top cell.
//
//   make_example OUTPUT.gds
//
// Database unit 1 nm, user unit 1 um. The same program always writes the
// same bytes. The records are written with the test suite's GDSII builder.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "gds_builder.h"

namespace {

using gds::GdsBuilder;
using gds::PathStyle;
using gds::Point;
using gds::Rectangle;
using gds::Transform;

enum Layer : int16_t {
    kDiffusion = 1,
    kPoly = 2,
    kContact = 3,
    kMetal1 = 8,
    kVia1 = 9,
    kMetal2 = 10,
    kLabel = 63
};

// GDSII presentation bits: horizontal justification in bits 0-1 (left,
// centre, right), vertical in bits 2-3 (top, middle, bottom).
constexpr uint16_t kCentreMiddle = 1 | (1 << 2);
constexpr uint16_t kLeftBottom = 0 | (2 << 2);
constexpr uint16_t kReflected = 0x8000;

// Path types: flush, round, extended by half the width, custom extensions.
PathStyle Ends(int16_t type) { return {type, {}, {}}; }

// An array's lattice points as GDSII stores them: the origin, and the
// origin moved by all the columns' pitch and by all the rows' pitch.
void Array(GdsBuilder& gds, const std::string& name, int16_t columns, int16_t rows, Point origin,
           Point columnPitch, Point rowPitch, const Transform& transform = {}) {
    gds.ARef(name, columns, rows, origin,
             {origin.x + columns * columnPitch.x, origin.y + columns * columnPitch.y},
             {origin.x + rows * rowPitch.x, origin.y + rows * rowPitch.y}, transform);
}

void Label(GdsBuilder& gds, const std::string& text, Point at, uint16_t presentation,
           const Transform& transform = {}) {
    gds.Text(kLabel, 0, at.x, at.y, text, presentation, transform);
}

// A 100 nm contact, arrayed over the diffusions.
void WriteContact(GdsBuilder& gds) {
    gds.BeginStructure("CONT").Boundary(kContact, 0, Rectangle(0, 0, 100, 100)).EndStructure();
}

// An inverter, 1 um wide and 2 um tall.
void WriteInverter(GdsBuilder& gds) {
    gds.BeginStructure("INV");
    // n and p diffusion.
    gds.Boundary(kDiffusion, 0, Rectangle(150, 200, 850, 600));
    gds.Boundary(kDiffusion, 0, Rectangle(150, 1100, 850, 1700));
    // The gate (flush ends) and its L-shaped, concave input pad.
    gds.Path(kPoly, 0, 100, {{500, 100}, {500, 1800}}, Ends(0));
    gds.Boundary(
        kPoly, 0,
        {{250, 800}, {550, 800}, {550, 950}, {400, 950}, {400, 1050}, {250, 1050}, {250, 800}});
    // Source and drain contacts: one row on the n side, two on the p side.
    Array(gds, "CONT", 2, 1, {200, 350}, {400, 0}, {0, 200});
    Array(gds, "CONT", 2, 2, {200, 1200}, {400, 0}, {0, 250});
    // Metal1: the two rails (ends extended by half the width), the output
    // strap (round ends) and a ring around the input: one outline with a
    // hole, drawn as GDSII does, with a cut from the outer edge to the hole.
    gds.Path(kMetal1, 0, 200, {{0, 100}, {1000, 100}}, Ends(2));
    gds.Path(kMetal1, 0, 200, {{0, 1900}, {1000, 1900}}, Ends(2));
    gds.Path(kMetal1, 0, 150, {{650, 400}, {750, 400}, {750, 1400}, {650, 1400}}, Ends(1));
    gds.Boundary(kMetal1, 0,
                 {{100, 700},
                  {480, 700},
                  {480, 1100},
                  {100, 1100},
                  {100, 900},
                  {180, 900},
                  {180, 1020},
                  {400, 1020},
                  {400, 780},
                  {180, 780},
                  {180, 900},
                  {100, 900},
                  {100, 700}});
    // Via1 on the supply rail, and the metal2 output with its own end
    // extensions.
    gds.Box(kVia1, 0, Rectangle(650, 1850, 750, 1950));
    gds.Path(kMetal2, 0, 120, {{700, 1900}, {700, 1500}, {900, 1500}}, {4, 50, 120});
    Label(gds, "A", {325, 925}, kCentreMiddle);
    Label(gds, "Y", {750, 900}, kCentreMiddle);
    Label(gds, "VDD", {500, 1900}, kCentreMiddle);
    Label(gds, "VSS", {500, 100}, kCentreMiddle);
    gds.EndStructure();
}

// The top cell: the inverter as it is, turned by 90 degrees and reflected,
// turned by 180 degrees, and a 4 x 2 array of it, joined by metal2 buses.
void WriteTop(GdsBuilder& gds) {
    gds.BeginStructure("DEMO");
    gds.SRef("INV", 0, 0);
    gds.SRef("INV", 3500, 0, {kReflected, {}, 90.0});
    gds.SRef("INV", 7500, 2000, {{}, {}, 180.0});
    Array(gds, "INV", 4, 2, {0, 3000}, {1200, 0}, {0, 2200});
    gds.Path(kMetal2, 0, 200, {{-200, 2600}, {7700, 2600}}, Ends(0));
    gds.Path(kMetal2, 0, 200, {{5000, 3000}, {5000, 7600}, {7500, 7600}}, Ends(1));
    Label(gds, "DEMO", {0, 7800}, kLeftBottom, {{}, 2.0, {}});
    Label(gds, "bus", {7700, 2600}, kCentreMiddle, {{}, {}, 90.0});
    gds.EndStructure();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_example OUTPUT.gds\n");
        return 2;
    }
    GdsBuilder gds;
    gds.Library("EXAMPLE", 0.001, 1e-9);
    WriteContact(gds);
    WriteInverter(gds);
    WriteTop(gds);
    gds.EndLib();
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "make_example: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    const bool written = std::fwrite(gds.Bytes().data(), 1, gds.Size(), out) == gds.Size();
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "make_example: %s: cannot write\n", argv[1]);
        return 1;
    }
    return 0;
}
