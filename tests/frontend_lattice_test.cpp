// Instance translations stepped through chains of lattices and lists of
// offsets must match the copies composed one by one: each copy of each
// level composed through the chain with Compose, then seen from the node
// that carries the first copy's rotation, reflection and magnification.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "layout/placement.h"

namespace {

// Steps are vectors rather than pitches, so a lattice may be skewed: {30, 10} by column and {-5,
// 40} by row need not be at right angles. Either count may be zero, which gives a lattice of no
// copies.
ArrayLattice Lattice(Placement origin, std::array<double, 2> columnStep, int columns,
                     std::array<double, 2> rowStep, int rows) {
    ArrayLattice lattice;
    lattice.origin = origin;
    lattice.columnStep = columnStep;
    lattice.rowStep = rowStep;
    lattice.columns = columns;
    lattice.rows = rows;
    return lattice;
}

// Left at their defaults, the last three arguments describe a plain move to (x, y). With x and y
// zero, only the turn, mirror and magnification remain.
Placement At(double x, double y, double angle = 0.0, double mag = 1.0, bool reflected = false) {
    Placement placement;
    placement.x = x;
    placement.y = y;
    placement.angle = angle;
    placement.mag = mag;
    placement.reflected = reflected;
    return placement;
}

// The copies of one level, one by one: a lattice's columns before rows, a
// list's in order, each its shape moved to the offset, seen through the
// level's frame.
std::vector<Placement> LevelCopies(const CopyLevel& level) {
    std::vector<Placement> copies;
    if (level.IsList()) {
        const ListedCopies& listed = *level.listed;
        Offsets offsets = listed.offsets;
        const SRefRecord* record = listed.records;
        for (size_t i = 0; record != nullptr && i < listed.count; ++i, record = record->Next) {
            offsets.push_back(record);
        }
        const Placement& s = listed.shape;
        for (const SRefRecord* offset : offsets) {
            copies.push_back(
                Compose(level.Frame(), At(offset->X, offset->Y, s.angle, s.mag, s.reflected)));
        }
        return copies;
    }
    for (int row = 0; row < level.lattice.rows; ++row) {
        for (int column = 0; column < level.lattice.columns; ++column) {
            copies.push_back(level.lattice.Copy(column, row));
        }
    }
    return copies;
}

// Every copy composed through the chain, outermost level first, the
// innermost level's copies fastest.
std::vector<Placement> ComposedCopies(const std::vector<CopyLevel>& chain) {
    // One default placement to start from, so that the outermost level has something to be
    // composed into; an empty chain would give that single copy.
    std::vector<Placement> copies{Placement{}};
    for (const CopyLevel& level : chain) {
        std::vector<Placement> next;
        for (const Placement& outer : copies) {
            // Counts multiply from level to level: the 2 x 3 array of 4 x 1 arrays gives 6 outer
            // copies, then 24. A level without copies leaves next empty, and so the whole result.
            for (const Placement& inner : LevelCopies(level)) next.push_back(Compose(outer, inner));
        }
        copies = std::move(next);
    }
    return copies;
}

// Where a copy lands inside a node placed like shared, whose translation
// is ignored: the inverse of shared's turn, mirror and magnification.
std::array<double, 2> SeenFrom(const Placement& shared, const Placement& copy) {
    // A mirror combined with a turn undoes itself, so a reflected placement keeps its angle in the
    // inverse while an unreflected one negates it. With a magnification of 2 the inverse scales by
    // 0.5; a magnification of zero has no inverse.
    const Placement inverse = At(0.0, 0.0, shared.reflected ? shared.angle : -shared.angle,
                                 1.0 / shared.mag, shared.reflected);
    return inverse.Apply(copy.x, copy.y);
}

struct ChainCase {
    const char* name;
    std::vector<CopyLevel> chain;
};

// Offsets as single references give them: scattered, not on a lattice,
// in no order.
using Points = std::vector<std::array<float, 2>>;
const Points kScattered = {{0, 0}, {17, -3}, {-250, 40}, {5, 5}, {1e5f, 2.5f}, {-0.5f, 900}};
const Points kFar = {{3.0e6f, -1.0e6f}, {3.0e6f + 12, -1.0e6f}, {-2.0e6f, 4.5e6f}};

CopyLevel L(const ArrayLattice& lattice) { return CopyLevel::Of(lattice); }

// Single reference records at the points, linked as the reader links them,
// with one more record after the points' that a list must not take; kept
// for the whole run, as levels point to them.
const std::vector<SRefRecord>& Records(const Points& points) {
    static std::deque<std::vector<SRefRecord>> kept;
    std::vector<SRefRecord>& records = kept.emplace_back(points.size() + 1);
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].X = i < points.size() ? points[i][0] : 1e30f;
        records[i].Y = i < points.size() ? points[i][1] : -1e30f;
        records[i].Next = i + 1 < records.size() ? &records[i + 1] : nullptr;
    }
    return records;
}

// A list level of the records listed one by one, as references of
// several kinds in turn give them.
CopyLevel List(const Placement& shape, const Points& points) {
    static std::deque<ListedCopies> kept;
    ListedCopies& listed = kept.emplace_back();
    listed.shape = shape;
    const std::vector<SRefRecord>& records = Records(points);
    for (size_t i = 0; i < points.size(); ++i) listed.offsets.push_back(&records[i]);
    return CopyLevel::List(listed);
}

// A list read from the records one after the other.
CopyLevel RecordList(const Placement& shape, const Points& points) {
    static std::deque<ListedCopies> lists;
    ListedCopies& listed = lists.emplace_back();
    listed.shape = shape;
    listed.records = Records(points).data();
    listed.count = points.size();
    return CopyLevel::List(listed);
}

// Levels stand outermost first. The table is built during static initialization, so the offsets it
// uses must be defined above it in this same source. Each case needs at least one copy, as the
// test reads the first. The long row has 60000 copies and spans about 2.5 million units, enough
// for a rounding error added at each step to build up.
const ChainCase kChains[] = {
    {"plain 3 x 2", {L(Lattice(At(10, 20), {5, 0}, 3, {0, 7}, 2))}},
    {"turned, mirrored, magnified, skewed",
     {L(Lattice(At(-40, 15, 90, 2, true), {30, 10}, 4, {-5, 40}, 3))}},
    {"all-angle, shrunk", {L(Lattice(At(1.5, -2.25, 30, 0.5), {12.5, 3}, 5, {-1, 9}, 4))}},
    {"nested: mirrored array of turned arrays",
     {L(Lattice(At(0, 2000, 180, 1, true), {500, 0}, 2, {0, 300}, 3)),
      L(Lattice(At(5, 0, 90, 3), {0, 60}, 4, {25, 0}, 1))}},
    {"three levels of all-angle arrays",
     {L(Lattice(At(100, 100, 45, 1.5), {1000, 0}, 3, {0, 1000}, 2)),
      L(Lattice(At(-7, 3, 270, 1, true), {40, 40}, 2, {-40, 40}, 2)),
      L(Lattice(At(1, 1, 12.5, 0.25), {3, 0}, 5, {0, 3}, 3))}},
    {"a long row far from the origin",
     {L(Lattice(At(1.0e7, -3.0e6, 90), {1234.5678, 0.125}, 2000, {0, 987.654321}, 30))}},
    {"a list, turned, mirrored, magnified", {List(At(0, 0, 90, 2, true), kScattered)}},
    {"a list seen through a folded single copy",
     {List(At(0, 0, 30, 0.5), kScattered).PlacedIn(At(40, -7, 270, 3, true))}},
    {"a list in a turned array",
     {L(Lattice(At(0, 2000, 180, 1, true), {500, 0}, 2, {0, 300}, 3)),
      List(At(0, 0, 270, 1.5), kScattered)}},
    {"an array in a list in a list",
     {List(At(0, 0, 45, 1, true), kFar), List(At(0, 0, 90, 0.25), kScattered),
      L(Lattice(At(1, 1, 12.5, 2), {3, 0}, 5, {0, 3}, 2))}},
    {"a list of records in a turned array",
     {L(Lattice(At(0, 2000, 180, 1, true), {500, 0}, 2, {0, 300}, 3)),
      RecordList(At(0, 0, 270, 1.5), kScattered)}},
    {"an array in a list of records in a list of records",
     {RecordList(At(0, 0, 45, 1, true), kFar), RecordList(At(0, 0, 90, 0.25), kScattered),
      L(Lattice(At(1, 1, 12.5, 2), {3, 0}, 5, {0, 3}, 2))}},
    {"a list folded into a magnified array's single copy, in a list",
     {List(At(0, 0, 180), kScattered),
      List(At(0, 0, 0, 1, true), kFar).PlacedIn(At(-3, 8, 90, 4))}},
};

// Compares by index, so the order of visiting is checked along with the values. A fatal failure
// leaves only this function; the caller goes on to its next case.
void ExpectSameTranslations(const std::vector<std::array<double, 2>>& stepped,
                            const std::vector<std::array<double, 2>>& composed,
                            const std::string& what) {
    ASSERT_EQ(stepped.size(), composed.size()) << what;
    for (size_t i = 0; i < stepped.size(); ++i) {
        for (int axis = 0; axis < 2; ++axis) {
            // What a float can tell apart at that size.
            const double tolerance =
                4.0 * FLT_EPSILON * std::max(1.0, std::fabs(composed[i][axis]));
            // The tolerance is relative above 1 and fixed below it: about 4.8 at ten million,
            // about 4.8e-7 near the origin.
            ASSERT_NEAR(stepped[i][axis], composed[i][axis], tolerance)
                << what << ", copy " << i << ", axis " << axis;
        }
    }
}

// The pointers lead into the caller's vector, which must outlive them and must not be resized
// meanwhile.
std::vector<const CopyLevel*> Pointers(const std::vector<CopyLevel>& chain) {
    std::vector<const CopyLevel*> pointers;
    for (const CopyLevel& level : chain) pointers.push_back(&level);
    return pointers;
}

TEST(ChainCopies, TranslationsMatchCopiesComposedOneByOne) {
    for (const ChainCase& c : kChains) {
        const std::vector<Placement> copies = ComposedCopies(c.chain);
        std::vector<std::array<double, 2>> plain;
        std::vector<std::array<double, 2>> seen;
        for (const Placement& copy : copies) {
            plain.push_back({copy.x, copy.y});
            // The first copy serves as the shared node. Only its linear part is undone, so its
            // translation stays in the expected values.
            seen.push_back(SeenFrom(copies.front(), copy));
        }
        const std::vector<const CopyLevel*> chain = Pointers(c.chain);
        for (const bool framed : {false, true}) {
            // The default frame leaves translations as composed; the other one undoes the first
            // copy's turn, mirror and magnification, matching SeenFrom.
            const Linear frame = framed ? Linear::InverseOf(copies.front()) : Linear{};
            const ChainCopies lattice(chain, frame);
            EXPECT_EQ(lattice.Count(), copies.size()) << c.name;
            std::vector<std::array<double, 2>> stepped;
            lattice.ForEach([&](double x, double y) { stepped.push_back({x, y}); });
            ExpectSameTranslations(stepped, framed ? seen : plain,
                                   std::string(c.name) + (framed ? ", framed" : ", plain"));
        }
    }
}

TEST(ChainCopies, ALatticeWithoutCopiesPlacesNothing) {
    // The empty lattice is innermost, below 6 x 6 = 36 outer combinations, and has 2 rows but no
    // columns. None of those combinations may cause a visit.
    const std::vector<CopyLevel> chain = {List(At(0, 0), kScattered),
                                          L(Lattice(At(0, 0), {1, 0}, 3, {0, 1}, 2)),
                                          L(Lattice(At(0, 0), {1, 0}, 0, {0, 1}, 2))};
    const ChainCopies lattice(Pointers(chain), Linear{});
    EXPECT_EQ(lattice.Count(), 0u);
    int visits = 0;
    lattice.ForEach([&](double, double) { ++visits; });
    EXPECT_EQ(visits, 0);
}

TEST(ChainCopies, LinearPartsMatchPlacementsAndUndoThem) {
    // All sit at the origin, because Linear carries no translation and could not match Apply
    // otherwise.
    const Placement cases[] = {At(0, 0, 90), At(0, 0, 30, 2.5), At(0, 0, 270, 0.5, true),
                               At(0, 0, -137.25, 7, true)};
    for (const Placement& placement : cases) {
        const Linear forward = Linear::Of(placement);
        const Linear back = Linear::InverseOf(placement);
        for (const std::array<double, 2>& v :
             {std::array<double, 2>{3, -4}, std::array<double, 2>{-0.5, 11}}) {
            const std::array<double, 2> expected = placement.Apply(v[0], v[1]);
            const std::array<double, 2> mapped = forward.Apply(v);
            EXPECT_NEAR(mapped[0], expected[0], 1e-12);
            EXPECT_NEAR(mapped[1], expected[1], 1e-12);
            // After applies its argument first, so this maps forward and then back, and must
            // return the vector it was given. The fixed tolerance suits these inputs, whose images
            // stay below 100.
            const std::array<double, 2> undone = back.After(forward).Apply(v);
            EXPECT_NEAR(undone[0], v[0], 1e-12);
            EXPECT_NEAR(undone[1], v[1], 1e-12);
        }
    }
}

}  // namespace
