/*
 * Exercises the polygon, path and text elements directly, each built on the stack without a
 * parser. The vertex tests fill an element with values computed from the slot index, write past
 * its end, then read everything back, so a store that lands in the wrong slot shows up. The other
 * tests cover constructor values, angles, rotation and ownership: an element only borrows its
 * layer, while a text keeps its own copy of its string.
 */
#include <gtest/gtest.h>
#include <morvane/gdspath.h>
#include <morvane/gdspolygon.h>
#include <morvane/gdstext.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Vertex i of an element filled by FillSlots.
float MarkX(unsigned int i) { return 10.0f * static_cast<float>(i) + 1.0f; }
// Slot 3 holds (31, -32). The differing signs expose swapped coordinates, and even slot 8191 gives
// whole numbers a float holds exactly, so comparing with EXPECT_EQ is sound.
float MarkY(unsigned int i) { return -10.0f * static_cast<float>(i) - 2.0f; }

template <typename Element>
void FillSlots(Element& element, unsigned int slots) {
    for (unsigned int i = 0; i < slots; ++i) element.AddPoint(i, MarkX(i), MarkY(i));
}

template <typename Element>
void ExpectSlots(Element& element, unsigned int slots) {
    for (unsigned int i = 0; i < slots; ++i) {
        EXPECT_EQ(element.GetXCoords(i), MarkX(i)) << "slot " << i;
        EXPECT_EQ(element.GetYCoords(i), MarkY(i)) << "slot " << i;
    }
}

// Indices past the last slot must be dropped without touching memory; the
// sanitizer build catches a stray store.
std::vector<unsigned int> IndicesPast(unsigned int slots) {
    // UINT_MAX catches a bounds check that adds one to the index and wraps to 0, or that compares
    // it as a signed -1.
    return {slots, slots + 1, slots + 100, UINT_MAX};
}

class VertexSlots : public ::testing::TestWithParam<unsigned int> {};

TEST_P(VertexSlots, PolygonTakesEveryVertexAndTheClosingSlotAndIgnoresTheRest) {
    const unsigned int points = GetParam();
    GDSPolygon polygon(1.0f, 2.0f, points, nullptr);
    // A polygon has one slot more than its points, for the closing vertex, so with 0 points slot 0
    // is still writable. GetPoints leaves that slot out.
    FillSlots(polygon, points + 1);
    for (unsigned int index : IndicesPast(points + 1)) polygon.AddPoint(index, 999.0f, 999.0f);
    ExpectSlots(polygon, points + 1);
    EXPECT_EQ(polygon.GetPoints(), points);
}

TEST_P(VertexSlots, PathTakesExactlyItsVerticesAndIgnoresTheRest) {
    const unsigned int points = GetParam();
    GDSPath path(0, 1.0f, 2.0f, points, 3.0f, 0.0f, 0.0f, nullptr);
    FillSlots(path, points);
    // A path has no closing slot, so the index equal to its point count is already dropped; with 0
    // points nothing is stored at all.
    for (unsigned int index : IndicesPast(points)) path.AddPoint(index, 999.0f, 999.0f);
    ExpectSlots(path, points);
    EXPECT_EQ(path.GetPoints(), points);
}

INSTANTIATE_TEST_SUITE_P(Counts, VertexSlots, ::testing::Values(0u, 1u, 5u, 8191u),
                         [](const auto& info) { return "Points" + std::to_string(info.param); });

TEST(PolygonAngles, StartAtZeroAndAreKeptApartFromThePoints) {
    GDSPolygon polygon(0.0f, 1.0f, 3, nullptr);
    for (unsigned int i = 0; i <= 3; ++i) EXPECT_EQ(polygon.GetAngleCoords(i), 0.0f);
    polygon.SetAngleCoords(2, 45.0f);
    // Written after the angle of the same slot, to show that storing a point does not reset it.
    polygon.AddPoint(2, 7.0f, 8.0f);
    EXPECT_EQ(polygon.GetAngleCoords(2), 45.0f);
    EXPECT_EQ(polygon.GetXCoords(2), 7.0f);
    EXPECT_EQ(polygon.GetYCoords(2), 8.0f);
    EXPECT_EQ(polygon.GetAngleCoords(1), 0.0f);
}

TEST(ElementFields, ComeBackAsConstructedAndTheLayerOutlivesTheElement) {
    auto layer = std::make_unique<ProcessLayer>();
    layer->Layer = 7;
    {
        GDSPolygon polygon(1.5f, 2.5f, 4, layer.get());
        EXPECT_EQ(polygon.GetHeight(), 1.5f);
        EXPECT_EQ(polygon.GetThickness(), 2.5f);
        EXPECT_EQ(polygon.GetLayer(), layer.get());

        GDSPath path(4, 3.0f, 4.0f, 2, 5.0f, 6.0f, 7.0f, layer.get());
        EXPECT_EQ(path.GetType(), 4);
        EXPECT_EQ(path.GetHeight(), 3.0f);
        EXPECT_EQ(path.GetThickness(), 4.0f);
        EXPECT_EQ(path.GetWidth(), 5.0f);
        EXPECT_EQ(path.GetBgnExtn(), 6.0f);
        EXPECT_EQ(path.GetEndExtn(), 7.0f);
        EXPECT_EQ(path.GetLayer(), layer.get());

        GDSText text(1.0f, 2.0f, 3.0f, true, 0.5f, 2, 1, layer.get());
        EXPECT_EQ(text.GetX(), 1.0f);
        EXPECT_EQ(text.GetY(), 2.0f);
        EXPECT_EQ(text.GetZ(), 3.0f);
        EXPECT_TRUE(text.GetFlipped());
        EXPECT_EQ(text.GetMag(), 0.5f);
        EXPECT_EQ(text.GetVJust(), 2);
        EXPECT_EQ(text.GetHJust(), 1);
        EXPECT_EQ(text.GetLayer(), layer.get());
        EXPECT_EQ(text.GetString(), nullptr);
        EXPECT_EQ(text.GetRY(), 0.0f);
    }
    // The three elements are destroyed by now. Had one deleted the layer, this read would touch
    // freed memory and the unique_ptr would free it again.
    EXPECT_EQ(layer->Layer, 7);
}

TEST(TextRotation, GetRYReturnsTheMiddleOfTheTriple) {
    GDSText text(0.0f, 0.0f, 0.0f, false, 1.0f, 0, 0, nullptr);
    text.SetRotation(10.0f, -90.0f, 30.0f);
    EXPECT_EQ(text.GetRY(), -90.0f);
}

TEST(TextString, KeepsItsOwnCopyOfTheLastStringSet) {
    GDSText text(0.0f, 0.0f, 0.0f, false, 1.0f, 0, 0, nullptr);
    char buffer[] = "first";
    text.SetString(buffer);
    EXPECT_NE(text.GetString(), buffer);
    // Fits exactly: both words have five letters plus the terminator.
    std::strcpy(buffer, "other");
    EXPECT_STREQ(text.GetString(), "first");

    text.SetString("second string");
    EXPECT_STREQ(text.GetString(), "second string");

    text.SetString("");
    EXPECT_STREQ(text.GetString(), "");
}

TEST(TextString, CanBeSetFromItsOwnCopy) {
    GDSText text(0.0f, 0.0f, 0.0f, false, 1.0f, 0, 0, nullptr);
    text.SetString("again");
    // The argument points into the string being replaced, so SetString has to copy it before
    // releasing the old one.
    text.SetString(text.GetString());
    EXPECT_STREQ(text.GetString(), "again");
}

}  // namespace
