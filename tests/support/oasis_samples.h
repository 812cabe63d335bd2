#ifndef MORVANE_TEST_OASIS_SAMPLES_H
#define MORVANE_TEST_OASIS_SAMPLES_H

// An OASIS file of every record a writer emits, for the reader's tests and
// the fuzz harness's seeds. Header only, over oasis_builder.h.

#include <string>

#include "oasis_builder.h"

namespace oasis {

// Info bytes of the element records.
constexpr unsigned char kX = 0x10, kY = 0x08, kRep = 0x04, kDatatype = 0x02, kLayer = 0x01;

// Cell "LEAF": every kind of shape record once, most with a repetition.
inline std::string LeafRecords() {
    Builder b;
    b.Unsigned(14).String("LEAF");
    // RECTANGLE: a square, then a rectangle whose height is modal.
    b.Unsigned(20).Byte(0x80 | 0x40 | kX | kY | kDatatype | kLayer).Unsigned(1).Unsigned(0).Unsigned(100).Signed(0).Signed(0);
    b.Unsigned(20).Byte(0x40 | 0x20 | kX | kRep).Unsigned(300).Unsigned(50).Signed(500).Unsigned(2).Unsigned(1).Unsigned(400);
    b.Unsigned(20).Byte(0x40 | kY | kRep).Unsigned(60).Signed(700).Unsigned(0);  // the last repetition again
    // POLYGON, each kind of point list.
    const int types[][2] = {{0, 4}, {1, 4}};
    for (const auto& t : types) {
        b.Unsigned(21).Byte(0x20 | kX | kY | kLayer).Unsigned(2).Unsigned(t[0]).Unsigned(t[1]);
        b.Signed(200).Signed(100).Signed(-100).Signed(100);
        b.Signed(t[0] == 0 ? 1000 : 2000).Signed(0);
    }
    b.Unsigned(21).Byte(0x20 | kX | kY).Unsigned(2).Unsigned(3).Unsigned(100 << 2 | 0).Unsigned(100 << 2 | 1).Unsigned(100 << 2 | 2);
    b.Signed(3000).Signed(0);
    b.Unsigned(21).Byte(0x20 | kX | kY).Unsigned(3).Unsigned(3).Unsigned(100 << 3 | 0).Unsigned(50 << 3 | 4).Unsigned(50 << 3 | 5);
    b.Signed(3500).Signed(0);
    b.Unsigned(21).Byte(0x20 | kX | kY).Unsigned(4).Unsigned(3).Unsigned(120 << 4 | 0 << 1).Unsigned((30 << 2) | 1).Signed(80).Unsigned((40 << 2) | 3).Signed(-10);
    b.Signed(4000).Signed(0);
    b.Unsigned(21).Byte(0x20 | kX | kY).Unsigned(5).Unsigned(3).Unsigned(100 << 4 | 0 << 1).Unsigned(50 << 4 | 1 << 1).Unsigned(30 << 4 | 2 << 1);
    b.Signed(4500).Signed(0);
    // The modal point list again, placed by an irregular row.
    b.Unsigned(21).Byte(kX | kRep).Signed(5000).Unsigned(4).Unsigned(1).Unsigned(300).Unsigned(450);
    // PATH: flush, half-width, and given extensions; the point list kept.
    b.Unsigned(22).Byte(0x80 | 0x40 | 0x20 | kX | kY | kLayer).Unsigned(3).Unsigned(20).Unsigned(1 << 2 | 1).Unsigned(0).Unsigned(3).Signed(400).Signed(300).Signed(200);
    b.Signed(0).Signed(2000);
    b.Unsigned(22).Byte(0x80 | kX).Unsigned(2 << 2 | 2).Signed(600);
    b.Unsigned(22).Byte(0x80 | kX).Unsigned(3 << 2 | 3).Signed(-10).Signed(35).Signed(1200);
    // TRAPEZOID of both kinds and each delta form.
    b.Unsigned(23).Byte(0x40 | 0x20 | kX | kY | kLayer).Unsigned(4).Unsigned(100).Unsigned(30).Signed(10).Signed(20).Signed(0).Signed(3000);
    b.Unsigned(23).Byte(0x80 | 0x40 | 0x20 | kX).Unsigned(30).Unsigned(100).Signed(-10).Signed(-20).Signed(200);
    b.Unsigned(24).Byte(0x40 | 0x20 | kX).Unsigned(100).Unsigned(30).Signed(10).Signed(400);
    b.Unsigned(25).Byte(kX | kRep).Signed(10).Signed(600).Unsigned(3).Unsigned(1).Unsigned(200);
    // CTRAPEZOID, every type, sized so that each type is well formed.
    for (int type = 0; type < 26; ++type) {
        const bool vertical = type >= 8 && type < 16;
        b.Unsigned(26).Byte(0x80 | 0x40 | 0x20 | kX | kY | kLayer).Unsigned(5).Unsigned(type).Unsigned(vertical ? 30 : 100).Unsigned(vertical ? 100 : 30).Signed(250 * type).Signed(4000);
    }
    // CIRCLE, repeated along a vector.
    b.Unsigned(27).Byte(0x20 | kX | kY | kRep | kLayer).Unsigned(6).Unsigned(40).Signed(0).Signed(5000).Unsigned(9).Unsigned(1).Unsigned((200 << 2) | 1).Signed(50);
    // TEXT by reference and by string, and a PROPERTY on it.
    b.Unsigned(19).Byte(0x40 | 0x20 | kX | kY | 0x02 | 0x01).Unsigned(0).Unsigned(7).Unsigned(0).Signed(100).Signed(100);
    b.Unsigned(28).Byte(0x10 | 0x04).String("NOTE").Unsigned(10).String("a note");
    b.Unsigned(19).Byte(0x40 | kX).String("free").Signed(300);
    b.Unsigned(29);
    return b.Bytes();
}

// Cell "TOP": placements of LEAF in every way, relative mode among them.
inline std::string TopRecords() {
    Builder b;
    b.Unsigned(13).Unsigned(0);  // CELL by number: TOP, named at the end
    // PLACEMENT by number, turned 90 and flipped; then by name.
    b.Unsigned(17).Byte(0x80 | 0x40 | 0x20 | 0x10 | 0x02 | 0x01).Unsigned(1).Signed(10000).Signed(0);
    b.Unsigned(17).Byte(0x80 | 0x20 | 0x10 | 0x04).String("LEAF").Signed(20000).Signed(0);
    // Magnified and turned by any angle.
    b.Unsigned(18).Byte(0x20 | 0x10 | 0x04 | 0x02).Ratio(3, 2).Whole(30).Signed(30000).Signed(0);
    // Every repetition type on the modal cell.
    b.Unsigned(15);
    b.Unsigned(17).Byte(0x20 | 0x10 | 0x08).Signed(0).Signed(20000).Unsigned(1).Unsigned(1).Unsigned(0).Unsigned(8000).Unsigned(9000);
    b.Unsigned(17).Byte(0x20 | 0x08).Signed(40000).Unsigned(2).Unsigned(1).Unsigned(8000);
    b.Unsigned(17).Byte(0x20 | 0x08).Signed(70000).Unsigned(3).Unsigned(0).Unsigned(9000);
    b.Unsigned(17).Byte(0x20 | 0x08).Signed(90000).Unsigned(4).Unsigned(1).Unsigned(8000).Unsigned(12000);
    b.Unsigned(17).Byte(0x20 | 0x08).Signed(120000).Unsigned(5).Unsigned(0).Unsigned(1000).Unsigned(9);
    b.Unsigned(17).Byte(0x20 | 0x08).Signed(140000).Unsigned(6).Unsigned(0).Unsigned(9000);
    b.Unsigned(17).Byte(0x20 | 0x08).Signed(160000).Unsigned(7).Unsigned(1).Unsigned(1000).Unsigned(9).Unsigned(10);
    b.Unsigned(17).Byte(0x20 | 0x08).Signed(180000).Unsigned(8).Unsigned(0).Unsigned(1).Unsigned((8000 << 2) | 1).Signed(2000).Unsigned((1000 << 2) | 3).Signed(9000);
    b.Unsigned(17).Byte(0x20 | 0x08).Signed(220000).Unsigned(9).Unsigned(1).Unsigned((9000 << 4) | (4 << 1));
    b.Unsigned(17).Byte(0x20 | 0x08).Signed(260000).Unsigned(10).Unsigned(1).Unsigned((8000 << 4) | (0 << 1)).Unsigned((7000 << 2) | 1).Signed(-9000);
    b.Unsigned(17).Byte(0x20 | 0x08).Signed(300000).Unsigned(11).Unsigned(0).Unsigned(1000).Unsigned((9 << 4) | (1 << 1));
    // Relative positions from here on.
    b.Unsigned(16);
    b.Unsigned(17).Byte(0x20 | 0x10).Signed(10000).Signed(-60000);
    b.Unsigned(17).Byte(0x20).Signed(10000);
    return b.Bytes();
}

// The names, after the cells that use them: a reader must look ahead.
inline std::string NameTables() {
    Builder b;
    b.Unsigned(4).String("TOP").Unsigned(0);
    b.Unsigned(4).String("LEAF").Unsigned(1);
    b.Unsigned(6).String("label").Unsigned(0);
    b.Unsigned(7).String("NOTE");
    b.Unsigned(11).String("metal").Unsigned(3).Unsigned(1).Unsigned(0);
    return b.Bytes();
}

inline std::string EveryRecord(bool cblock) {
    const std::string cells = LeafRecords() + TopRecords();
    return oasis::File((cblock ? oasis::CBlock(cells) : cells) + NameTables());
}

}  // namespace oasis

#endif
