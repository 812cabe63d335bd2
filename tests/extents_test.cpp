/*
 * Checks how the bounding boxes of layout structures and of a whole table are computed, cached and
 * traced. A test fills a table with structures, adds shapes and references by name, then asks for
 * a box; names are resolved at that moment through the list handed to GetBoundary. Measuring a
 * structure first measures what it refers to, then joins those boxes, shifted by the reference
 * points, with its own shapes. The result is kept in the structure, so contents have to be
 * complete before the first measurement. The expected values also pin down the leftovers: zeros
 * for no drawable contents, inverted start values for references that yield nothing.
 */
#include <gtest/gtest.h>
#include <morvane/gds_globals.h>
#include <morvane/gdsobjects.h>

#include <functional>
#include <string>
#include <vector>

#include "capture.h"
#include "test_structure.h"

namespace {

// A structure's box starts inverted, minimum high and maximum low, so that an ordinary first point
// replaces both bounds. A result still holding these values means that the structure had contents
// but no point reached the box.
constexpr float kStartMin = 1000000.0f;
constexpr float kStartMax = -1000000.0f;

// Both X bounds come before both Y bounds, unlike the corner order of AddRectangle: a rectangle
// given as 1, 2, 3, 4 is expected as {1, 3, 2, 4}.
struct Extent {
    float XMin, XMax, YMin, YMax;
};

// Compares floats exactly, which works because the tests use coordinates that a float holds
// without rounding. On a null box the ASSERT leaves this helper but not the calling test.
void ExpectExtent(const BoundingBox* box, Extent expected) {
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->XMin, expected.XMin);
    EXPECT_EQ(box->XMax, expected.XMax);
    EXPECT_EQ(box->YMin, expected.YMin);
    EXPECT_EQ(box->YMax, expected.YMax);
}

// Adds a reference with neutral transform arguments, 0 and 1.0; the transformed_single case passes
// 1 and 3.0 in their place.
void AddSRef(GDSObject* parent, const char* name, float x, float y) {
    parent->AddSRef(name, x, y, 0, 1.0f);
}

class Extents : public ::testing::Test {
protected:
    // Trace resets the level itself, but an exception thrown by its body would skip that;
    // resetting here too keeps the trace from leaking into later tests.
    void TearDown() override { verbose_output = 0; }

    // What body prints with the extent trace switched on.
    static std::string Trace(const std::function<void()>& body) {
        verbose_output = 2;
        std::string out = CaptureOutput(body).out;
        verbose_output = 0;
        return out;
    }

    // Passes the head of the table's list, so a referenced name is looked up among all the
    // structures in the table.
    BoundingBox* Measure(GDSObject* structure) {
        return structure->GetBoundary(table.GetObjectList());
    }

    // GoogleTest builds a new fixture for each test, so boxes cached by one test cannot reach
    // another.
    GDSObjects table;
};

TEST_F(Extents, PolygonGivesItsBoxAndTheTraceLine) {
    TestStructure* cell = AddStructure(table, "CELL");
    AddRectangle(cell, 0.0f, 0.0f, 10.0f, 5.0f);
    BoundingBox* box = nullptr;
    EXPECT_EQ(Trace([&] { box = Measure(cell); }),
              "CELL\tXMax=10.00\tXMin=0.00\tYMax: 5.00\tYMin: 0.00\n");
    ExpectExtent(box, {0.0f, 10.0f, 0.0f, 5.0f});
    // The returned pointer refers to the structure's own member, so the caller must not free it or
    // use it after the structure is gone.
    EXPECT_EQ(box, &cell->Bounds);
    EXPECT_EQ(cell->GetWidth(), 10.0f);
    EXPECT_EQ(cell->GetHeight(), 5.0f);
}

TEST_F(Extents, PathCountsItsCentreLineOnly) {
    TestStructure* cell = AddStructure(table, "CELL");
    cell->AddPath(2, 0.0f, 1.0f, 2, 25.0f, 7.0f, 9.0f, nullptr);
    cell->GetCurrentPath()->AddPoint(0, 0.0f, 0.0f);
    cell->GetCurrentPath()->AddPoint(1, 100.0f, 0.0f);
    // The two points alone make the box, 0 to 100 by 0 to 0; none of the numbers given to AddPath
    // widens it.
    ExpectExtent(Measure(cell), {0.0f, 100.0f, 0.0f, 0.0f});
    EXPECT_EQ(cell->GetHeight(), 0.0f);
}

TEST_F(Extents, NoDrawableContentsGiveTheOrigin) {
    TestStructure* empty = AddStructure(table, "EMPTY");
    TestStructure* texts = AddStructure(table, "TEXTS");
    texts->AddText(500.0f, 600.0f, 1.0f, false, 1.0f, 0, 0, nullptr);
    // With nothing drawable the box collapses to zeros instead of keeping the start values, and
    // the text at (500, 600) leaves no mark.
    ExpectExtent(Measure(empty), {0.0f, 0.0f, 0.0f, 0.0f});
    ExpectExtent(Measure(texts), {0.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(texts->GetWidth(), 0.0f);
}

TEST_F(Extents, PointsBeyondTheStartValuesDoNotMoveTheOppositeBound) {
    TestStructure* far = AddStructure(table, "FAR");
    AddRectangle(far, 2000000.0f, -3000000.0f, 3000000.0f, -2000000.0f);
    // XMin stays at 1000000 because 2000000 is not below it, and YMax stays at -1000000 because
    // -2000000 is not above it. The other two bounds move to the rectangle's.
    ExpectExtent(Measure(far), {kStartMin, 3000000.0f, -3000000.0f, kStartMax});
}

// The what string becomes the suffix of the test's name, so it has to be unique and made of
// letters, digits and underscores. The refer function receives PARENT before it is measured.
struct ReferenceCase {
    const char* what;
    std::function<void(GDSObject* parent)> refer;
    Extent expected;
};

// Extents already derives from testing::Test, so the parameter is mixed in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ReferenceExtent : public Extents, public ::testing::WithParamInterface<ReferenceCase> {};

// CHILD spans (0,0)-(10,5) and CENTRED (-5,-5)-(5,5); PARENT has nothing but
// the case's references.
TEST_P(ReferenceExtent, MovesTheReferencedExtentByThePointsOnly) {
    AddRectangle(AddStructure(table, "CHILD"), 0.0f, 0.0f, 10.0f, 5.0f);
    AddRectangle(AddStructure(table, "CENTRED"), -5.0f, -5.0f, 5.0f, 5.0f);
    TestStructure* parent = AddStructure(table, "PARENT");
    GetParam().refer(parent);
    const Extent& e = GetParam().expected;
    ExpectExtent(Measure(parent), e);
    // Width and height are plain differences even for an inverted box, so the unresolved cases
    // expect -2000000 here.
    EXPECT_EQ(parent->GetWidth(), e.XMax - e.XMin);
    EXPECT_EQ(parent->GetHeight(), e.YMax - e.YMin);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReferenceExtent,
    ::testing::Values(
        ReferenceCase{"single",
                      [](GDSObject* p) { AddSRef(p, "CHILD", 100.0f, 50.0f); },
                      {100.0f, 110.0f, 50.0f, 55.0f}},
        ReferenceCase{"single_centred",
                      [](GDSObject* p) { AddSRef(p, "CENTRED", 100.0f, 0.0f); },
                      {95.0f, 105.0f, -5.0f, 5.0f}},
        ReferenceCase{"transformed_single",
                      [](GDSObject* p) {
                          // Flag, factor and rotation change nothing: the expected box equals that
                          // of the untransformed case, 0 to 10 moved by 100 and 0 to 5 moved by
                          // 50.
                          p->AddSRef("CHILD", 100.0f, 50.0f, 1, 3.0f);
                          p->SetSRefRotation(0.0f, -90.0f, 0.0f);
                      },
                      {100.0f, 110.0f, 50.0f, 55.0f}},
        ReferenceCase{"array_to_second_and_third_point",
                      [](GDSObject* p) {
                          // CHILD is placed at the three given points: (30, 0) takes XMax to 30 +
                          // 10 = 40 and (0, 20) takes YMax to 20 + 5 = 25. The 3 and 4 do not
                          // enter the result.
                          p->AddARef("CHILD", 0.0f, 0.0f, 30.0f, 0.0f, 0.0f, 20.0f, 3, 4, 0, 1.0f);
                      },
                      {0.0f, 40.0f, 0.0f, 25.0f}},
        ReferenceCase{"transformed_array",
                      [](GDSObject* p) {
                          p->AddARef("CHILD", 0.0f, 0.0f, 30.0f, 0.0f, 0.0f, 20.0f, 3, 4, 1, 2.0f);
                          p->SetARefRotation(0.0f, 45.0f, 0.0f);
                      },
                      {0.0f, 40.0f, 0.0f, 25.0f}},
        ReferenceCase{"both_kinds",
                      [](GDSObject* p) {
                          // CENTRED moved by -100 spans -105 to -95 and -5 to 5; joined with the
                          // array's 0 to 40 and 0 to 25 this gives -105 to 40 and -5 to 25.
                          AddSRef(p, "CENTRED", -100.0f, 0.0f);
                          p->AddARef("CHILD", 0.0f, 0.0f, 30.0f, 0.0f, 0.0f, 20.0f, 3, 4, 0, 1.0f);
                      },
                      {-105.0f, 40.0f, -5.0f, 25.0f}},
        ReferenceCase{"self",
                      [](GDSObject* p) { AddSRef(p, "PARENT", 5.0f, 5.0f); },
                      {kStartMin, kStartMax, kStartMin, kStartMax}},
        ReferenceCase{"unresolved",
                      [](GDSObject* p) {
                          // Missing names are passed over without an error, yet the references
                          // count as contents, so the start values remain instead of zeros.
                          AddSRef(p, "MISSING", 5.0f, 5.0f);
                          p->AddARef("MISSING", 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1, 1, 0, 1.0f);
                      },
                      {kStartMin, kStartMax, kStartMin, kStartMax}},
        ReferenceCase{"unresolved_beside_a_polygon",
                      [](GDSObject* p) {
                          AddRectangle(p, 1.0f, 2.0f, 3.0f, 4.0f);
                          AddSRef(p, "MISSING", 5.0f, 5.0f);
                      },
                      {1.0f, 3.0f, 2.0f, 4.0f}}),
    [](const ::testing::TestParamInfo<ReferenceCase>& info) { return info.param.what; });

TEST_F(Extents, SelfReferenceIsSkippedByNameEvenWhenTheNameRepeats) {
    TestStructure* first = AddStructure(table, "A");
    AddRectangle(AddStructure(table, "A"), 0.0f, 0.0f, 1.0f, 1.0f);
    AddSRef(first, "A", 0.0f, 0.0f);
    // The second A has a box of 0 to 1, but it is not taken in place of the first, so no point
    // reaches the result.
    ExpectExtent(Measure(first), {kStartMin, kStartMax, kStartMin, kStartMax});
    EXPECT_EQ(first->GetWidth(), -2000000.0f);
}

TEST_F(Extents, WithoutAListReferencesCountAsContentsOnly) {
    AddRectangle(AddStructure(table, "CHILD"), 0.0f, 0.0f, 10.0f, 5.0f);
    TestStructure* parent = AddStructure(table, "PARENT");
    AddSRef(parent, "CHILD", 100.0f, 50.0f);
    // A null list leaves no place to look up CHILD, though the table holds it; the reference still
    // prevents the fallback to zeros.
    ExpectExtent(parent->GetBoundary(nullptr), {kStartMin, kStartMax, kStartMin, kStartMax});
}

TEST_F(Extents, NamesAreSearchedFromTheGivenNode) {
    AddStructure(table, "EARLY");
    AddRectangle(AddStructure(table, "X"), 0.0f, 0.0f, 1.0f, 1.0f);
    AddRectangle(AddStructure(table, "X"), 0.0f, 0.0f, 5.0f, 5.0f);
    // The list keeps the order of insertion: EARLY, the small X, the large X. The second and third
    // nodes therefore hold the two structures named X.
    ObjectList* second = table.GetObjectList()->Next;
    ObjectList* third = second->Next;

    // A separate parent is needed for each starting node, because a structure measured once would
    // return its cached box whatever list it is given next.
    TestStructure from_start("P1");
    AddSRef(&from_start, "X", 0.0f, 0.0f);
    ExpectExtent(from_start.GetBoundary(table.GetObjectList()), {0.0f, 1.0f, 0.0f, 1.0f});

    TestStructure from_third("P2");
    AddSRef(&from_third, "X", 0.0f, 0.0f);
    ExpectExtent(from_third.GetBoundary(third), {0.0f, 5.0f, 0.0f, 5.0f});

    // EARLY sits before the second node, and the search does not go back to it.
    TestStructure past_it("P3");
    AddSRef(&past_it, "EARLY", 0.0f, 0.0f);
    ExpectExtent(past_it.GetBoundary(second), {kStartMin, kStartMax, kStartMin, kStartMax});
}

TEST_F(Extents, NodesLinkedByHandResolveToo) {
    TestStructure child("CHILD");
    AddRectangle(&child, 0.0f, 0.0f, 10.0f, 5.0f);
    TestStructure other("OTHER");
    // The node for CHILD is built first because the head links to its address. The nodes and
    // structures are locals, so they have to outlive the GetBoundary call.
    ObjectList second{nullptr, nullptr, &child, 0, nullptr};
    ObjectList first{&second, nullptr, &other, 0, nullptr};
    TestStructure parent("PARENT");
    AddSRef(&parent, "CHILD", 100.0f, 50.0f);
    ExpectExtent(parent.GetBoundary(&first), {100.0f, 110.0f, 50.0f, 55.0f});
}

TEST_F(Extents, AreComputedOnceAndNeverAgain) {
    TestStructure* cell = AddStructure(table, "CELL");
    AddRectangle(cell, 0.0f, 0.0f, 10.0f, 5.0f);
    BoundingBox* box = Measure(cell);
    // Measured afresh, this rectangle would widen the box to -50 to 50. The cached box stays as it
    // was, and the empty trace shows that a line is printed on computing, not on asking.
    AddRectangle(cell, -50.0f, -50.0f, 50.0f, 50.0f);
    BoundingBox* again = nullptr;
    EXPECT_EQ(Trace([&] { again = Measure(cell); }), "");
    EXPECT_EQ(again, box);
    ExpectExtent(again, {0.0f, 10.0f, 0.0f, 5.0f});
    EXPECT_EQ(cell->GetWidth(), 10.0f);
}

TEST_F(Extents, SharedStructureIsMeasuredOnce) {
    TestStructure* top = AddStructure(table, "TOP");
    TestStructure* left = AddStructure(table, "LEFT");
    TestStructure* right = AddStructure(table, "RIGHT");
    AddRectangle(AddStructure(table, "LEAF"), 0.0f, 0.0f, 1.0f, 1.0f);
    AddSRef(top, "LEFT", -10.0f, 0.0f);
    AddSRef(top, "RIGHT", 10.0f, 0.0f);
    AddSRef(left, "LEAF", 0.0f, 0.0f);
    AddSRef(right, "LEAF", 0.0f, 0.0f);
    // RIGHT now refers to LEAF four times, at heights 0, 0, 1 and 2, so its YMax is 2 + 1 = 3.
    // LEAF still has a single trace line, printed before those of its users.
    for (int i = 0; i < 3; ++i) AddSRef(right, "LEAF", 0.0f, static_cast<float>(i));
    const std::string trace = Trace([&] { Measure(top); });
    EXPECT_EQ(trace,
              "LEAF\tXMax=1.00\tXMin=0.00\tYMax: 1.00\tYMin: 0.00\n"
              "LEFT\tXMax=1.00\tXMin=0.00\tYMax: 1.00\tYMin: 0.00\n"
              "RIGHT\tXMax=1.00\tXMin=0.00\tYMax: 3.00\tYMin: 0.00\n"
              "TOP\tXMax=11.00\tXMin=-10.00\tYMax: 3.00\tYMin: 0.00\n");
}

// A -> B -> A: the reference that closes the cycle contributes nothing, so
// the result depends on where the cycle is entered.
class Cycle : public Extents {
protected:
    // The base fixture's table is constructed before this body runs, so it can be filled here.
    Cycle() {
        a = AddStructure(table, "A");
        b = AddStructure(table, "B");
        AddRectangle(a, 0.0f, 0.0f, 10.0f, 5.0f);
        AddRectangle(b, 0.0f, 0.0f, 1.0f, 1.0f);
        AddSRef(a, "B", 100.0f, 0.0f);
        AddSRef(b, "A", 50.0f, 0.0f);
    }
    TestStructure* a;
    TestStructure* b;
};

TEST_F(Cycle, EnteredAtTheFirstEnds) {
    // B is measured while A is still open, so its reference back to A adds nothing and B stays at
    // 0 to 1. Moved by 100 it takes A's XMax to 101.
    ExpectExtent(Measure(a), {0.0f, 101.0f, 0.0f, 5.0f});
    ExpectExtent(&b->Bounds, {0.0f, 1.0f, 0.0f, 1.0f});
}

TEST_F(Cycle, EnteredFromTheTableEndsAtTheLast) {
    std::string trace = Trace([&] {
        // The table starts at B, so this time A is the one cut short, at 0 to 10. B then takes it
        // in moved by 50, which gives XMax 60.
        ExpectExtent(table.GetBoundary(), {0.0f, 60.0f, 0.0f, 5.0f});
    });
    EXPECT_EQ(trace,
              "A\tXMax=10.00\tXMin=0.00\tYMax: 5.00\tYMin: 0.00\n"
              "B\tXMax=60.00\tXMin=0.00\tYMax: 5.00\tYMin: 0.00\n");
}

TEST_F(Cycle, OfThreeEnds) {
    TestStructure* c = AddStructure(table, "C");
    AddRectangle(c, 0.0f, 0.0f, 2.0f, 2.0f);
    // C's 0 to 2 box at (0, 10), (4, 10) and (0, 14) gives B an extent of 0 to 6 by 0 to 16. A
    // refers to B at 100, hence 106 and 16.
    b->AddARef("C", 0.0f, 10.0f, 4.0f, 10.0f, 0.0f, 14.0f, 2, 2, 0, 1.0f);
    c->AddARef("A", 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1, 1, 0, 1.0f);
    ExpectExtent(Measure(a), {0.0f, 106.0f, 0.0f, 16.0f});
    ExpectExtent(&c->Bounds, {0.0f, 2.0f, 0.0f, 2.0f});
}

TEST_F(Extents, ReferenceClosingACycleStillCountsAsContents) {
    TestStructure* a = AddStructure(table, "A");
    TestStructure* b = AddStructure(table, "B");
    AddSRef(a, "B", 0.0f, 0.0f);
    AddSRef(b, "A", 0.0f, 0.0f);
    ExpectExtent(Measure(a), {kStartMin, kStartMax, kStartMin, kStartMax});
    ExpectExtent(&b->Bounds, {kStartMin, kStartMax, kStartMin, kStartMax});
}

TEST_F(Extents, DeepChainIsMeasuredWithoutExhaustingTheStack) {
    // Deep enough that spending a call frame per level could overflow the stack. All the
    // coordinates stay below 2^24, where floats hold integers exactly.
    constexpr int kDepth = 100000;
    std::vector<TestStructure*> chain;
    for (int i = 0; i < kDepth; ++i) {
        chain.push_back(AddStructure(table, ("S" + std::to_string(i)).c_str()));
    }
    for (int i = 0; i + 1 < kDepth; ++i) {
        AddSRef(chain[i], ("S" + std::to_string(i + 1)).c_str(), 1.0f, 0.0f);
    }
    AddRectangle(chain.back(), 0.0f, 0.0f, 1.0f, 1.0f);
    // Chain member i lies kDepth - 1 - i units to the right of the leaf.
    ExpectExtent(Measure(chain.front()), {kDepth - 1.0f, kDepth * 1.0f, 0.0f, 1.0f});
    // Member 50000 lies 100000 - 1 - 50000 = 49999 units right of the leaf, and its box is one
    // unit wide.
    ExpectExtent(&chain[kDepth / 2]->Bounds, {kDepth / 2 - 1.0f, kDepth / 2 * 1.0f, 0.0f, 1.0f});
    ExpectExtent(table.GetBoundary(), {0.0f, kDepth * 1.0f, 0.0f, 1.0f});
}

TEST_F(Extents, TableOfTwoUnrelatedStructuresReportsTheLastFirst) {
    AddRectangle(AddStructure(table, "A"), 0.0f, 0.0f, 1.0f, 1.0f);
    AddRectangle(AddStructure(table, "B"), 2.0f, 2.0f, 3.0f, 3.0f);
    // No reference links the two, so this order comes from the table's own walk, which begins at
    // its last structure.
    EXPECT_EQ(Trace([&] { table.GetBoundary(); }),
              "B\tXMax=3.00\tXMin=2.00\tYMax: 3.00\tYMin: 2.00\n"
              "A\tXMax=1.00\tXMin=0.00\tYMax: 1.00\tYMin: 0.00\n");
}

TEST_F(Extents, TableUnionIsEnteredFromItsLastStructure) {
    TestStructure* a = AddStructure(table, "A");
    TestStructure* b = AddStructure(table, "B");
    AddRectangle(AddStructure(table, "C"), 0.0f, 0.0f, 2.0f, 2.0f);
    // An entry without a structure ends the list, so the union has to step over a null object
    // before it reaches C.
    table.AddObject("NONE", nullptr);
    AddRectangle(a, 0.0f, 0.0f, 1.0f, 1.0f);
    AddSRef(a, "C", 10.0f, 0.0f);
    AddSRef(b, "A", 0.0f, 100.0f);

    BoundingBox* box = nullptr;
    EXPECT_EQ(Trace([&] { box = table.GetBoundary(); }),
              ReadFile(MORVANE_TEST_DATA_DIR "/extent_trace_order.txt"));
    // A spans 0 to 12 by 0 to 2, with C moved by 10. B repeats that 100 higher, which gives YMax
    // 102.
    ExpectExtent(box, {0.0f, 12.0f, 0.0f, 102.0f});

    BoundingBox* again = nullptr;
    // The union is cached like a structure's box: the second call prints nothing and returns the
    // same pointer.
    EXPECT_EQ(Trace([&] { again = table.GetBoundary(); }), "");
    EXPECT_EQ(again, box);
    ExpectExtent(again, {0.0f, 12.0f, 0.0f, 102.0f});
}

TEST_F(Extents, TextsOnlyStructurePullsTheUnionToTheOrigin) {
    AddRectangle(AddStructure(table, "FAR"), 100.0f, 100.0f, 110.0f, 120.0f);
    AddStructure(table, "LABELS")->AddText(200.0f, 200.0f, 0.0f, false, 1.0f, 0, 0, nullptr);
    // The zero box of LABELS joins the union as a point at the origin, pulling both minima from
    // 100 to 0.
    ExpectExtent(table.GetBoundary(), {0.0f, 110.0f, 0.0f, 120.0f});
}

TEST_F(Extents, EmptyTableUnionKeepsItsStartValues) {
    // The table's own start values are ten times those of a structure, and an empty table returns
    // them without falling back to zeros.
    ExpectExtent(table.GetBoundary(), {10000000.0f, -10000000.0f, 10000000.0f, -10000000.0f});
}

}  // namespace
