// Vertices as the stream gives them: the reader keeps whole database units,
// in as few of them as give every vertex back, which GetGdsXCoords and
// GetGdsYCoords give back exactly however far they lie from the origin,
// while GetXCoords and GetYCoords give the very floats they always gave
// (the whole number times the reader's units). Changing a vertex, or an
// element made by hand, leaves the grid behind.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "gds_builder.h"
#include "parse_harness.h"

namespace {

using gds::GdsBuilder;

// Bit for bit: a float equal in value but of another sign of zero, or a
// different rounding, would change the scene's bytes.
void ExpectSameBits(float actual, float expected, const std::string& where) {
    uint32_t a = 0;
    uint32_t e = 0;
    std::memcpy(&a, &actual, sizeof a);
    std::memcpy(&e, &expected, sizeof e);
    EXPECT_EQ(a, e) << where << ": " << actual << " against " << expected;
}

struct FarPoint {
    const char* name;
    int32_t x;
    int32_t y;
};

void PrintTo(const FarPoint& point, std::ostream* out) { *out << point.name; }

// Beyond 2^24 a float no longer holds every whole number, so the float
// accessors lose what the exact ones keep.
const FarPoint kFarPoints[] = {
    {"Origin", 0, 0},
    {"NegativeSmall", -3, -7},
    {"PastFloatPrecision", (1 << 24) + 1, -((1 << 24) + 3)},
    {"PastTwoToTheTwentyTwo", (1 << 22) + 1, (1 << 23) - 1},
    {"Extremes", INT32_MAX, INT32_MIN},
    {"TwentyMillimetresAtOneNanometre", 20000001, 19999999},
};

class ExactCoords : public ::testing::TestWithParam<FarPoint> {
protected:
    ExactCoords() { process_.Layer(1, 0, 100.0f, 50.0f); }

    // One boundary and one path through the case's point, at 1 nm units of
    // 0.001 user units.
    void ParseAround(const FarPoint& p) {
        GdsBuilder gds;
        gds.Library("LIB", 0.001, 1e-9).BeginStructure("A");
        gds.Boundary(1, 0, {{p.x, p.y}, {1, 2}, {p.y, p.x}, {p.x, p.y}});
        gds.Path(1, 0, 10, {{p.y, p.x}, {p.x, p.y}});
        gds.EndStructure().EndLib();
        ParseStream(parser_, gds.Bytes(), 0);
        ASSERT_EQ(A()->polygons().size(), 1u);
        ASSERT_EQ(A()->paths().size(), 1u);
    }
    RecordingObject* A() { return parser_.Structure(0); }
    float Units() const { return parser_.Units; }

    std::unique_ptr<GDSConfig> config_ = std::make_unique<GDSConfig>();
    TestProcess process_;
    RecordingParser parser_{config_.get(), process_.get()};
};

TEST_P(ExactCoords, PolygonKeepsTheStreamsUnitsAndGivesTheSameFloats) {
    const FarPoint p = GetParam();
    ParseAround(p);
    GDSPolygon* polygon = A()->polygons()[0];
    ASSERT_TRUE(polygon->HasGdsCoords());
    const int32_t xs[] = {p.x, 1, p.y, p.x, p.x};
    const int32_t ys[] = {p.y, 2, p.x, p.y, p.y};
    for (unsigned i = 0; i <= polygon->GetPoints(); ++i) {  // the closing slot too
        const std::string where = "vertex " + std::to_string(i);
        EXPECT_EQ(polygon->GetGdsXCoords(i), xs[i]) << where;
        EXPECT_EQ(polygon->GetGdsYCoords(i), ys[i]) << where;
        ExpectSameBits(polygon->GetXCoords(i), static_cast<float>(xs[i]) * Units(), where);
        ExpectSameBits(polygon->GetYCoords(i), static_cast<float>(ys[i]) * Units(), where);
    }
}

TEST_P(ExactCoords, PathKeepsTheStreamsUnitsAndGivesTheSameFloats) {
    const FarPoint p = GetParam();
    ParseAround(p);
    GDSPath* path = A()->paths()[0];
    ASSERT_TRUE(path->HasGdsCoords());
    ASSERT_EQ(path->GetPoints(), 2u);
    const int32_t xs[] = {p.y, p.x};
    const int32_t ys[] = {p.x, p.y};
    for (unsigned i = 0; i < 2; ++i) {
        const std::string where = "vertex " + std::to_string(i);
        EXPECT_EQ(path->GetGdsXCoords(i), xs[i]) << where;
        EXPECT_EQ(path->GetGdsYCoords(i), ys[i]) << where;
        ExpectSameBits(path->GetXCoords(i), static_cast<float>(xs[i]) * Units(), where);
        ExpectSameBits(path->GetYCoords(i), static_cast<float>(ys[i]) * Units(), where);
    }
}

// A vertex changed by hand is no longer the stream's: every vertex then
// keeps its float as it was, the changed one takes the new value.
TEST_P(ExactCoords, ChangingAVertexKeepsTheOthersFloatsAndLeavesTheGrid) {
    const FarPoint p = GetParam();
    ParseAround(p);
    GDSPolygon* polygon = A()->polygons()[0];
    GDSPath* path = A()->paths()[0];
    std::vector<float> before;
    for (unsigned i = 0; i <= polygon->GetPoints(); ++i) before.push_back(polygon->GetXCoords(i));
    const float pathY = path->GetYCoords(0);

    polygon->AddPoint(1, 0.25f, -0.5f);
    path->AddPoint(1, 3.5f, 4.5f);

    EXPECT_FALSE(polygon->HasGdsCoords());
    EXPECT_FALSE(path->HasGdsCoords());
    EXPECT_EQ(polygon->GetGdsXCoords(0), 0);
    EXPECT_EQ(path->GetGdsYCoords(0), 0);
    for (unsigned i = 0; i <= polygon->GetPoints(); ++i) {
        if (i == 1) continue;
        ExpectSameBits(polygon->GetXCoords(i), before[i], "vertex " + std::to_string(i));
    }
    EXPECT_EQ(polygon->GetXCoords(1), 0.25f);
    EXPECT_EQ(polygon->GetYCoords(1), -0.5f);
    ExpectSameBits(path->GetYCoords(0), pathY, "path vertex 0");
    EXPECT_EQ(path->GetXCoords(1), 3.5f);
    EXPECT_EQ(path->GetYCoords(1), 4.5f);
}

INSTANTIATE_TEST_SUITE_P(Points, ExactCoords, ::testing::ValuesIn(kFarPoints),
                         [](const ::testing::TestParamInfo<FarPoint>& info) {
                             return std::string(info.param.name);
                         });

// Outlines the reader may hold in fewer vertices than it read (a closed
// outline without its repeated last vertex, a rectangle as two corners), and
// outlines it must not: every slot must still give the point read.
struct Outline {
    const char* name;
    std::vector<gds::Point> points;
};

void PrintTo(const Outline& outline, std::ostream* out) { *out << outline.name; }

const Outline kOutlines[] = {
    {"RectangleXFirst", {{0, 0}, {10, 0}, {10, 5}, {0, 5}, {0, 0}}},
    {"RectangleYFirst", {{3, -4}, {3, 8}, {-9, 8}, {-9, -4}, {3, -4}}},
    {"RectangleClockwiseFromTheFarCorner", {{10, 5}, {0, 5}, {0, 0}, {10, 0}, {10, 5}}},
    {"FlatRectangle", {{0, 7}, {20, 7}, {20, 7}, {0, 7}, {0, 7}}},
    {"RectangleFarFromTheOrigin",
     {{INT32_MIN, INT32_MIN},
      {INT32_MAX, INT32_MIN},
      {INT32_MAX, INT32_MAX},
      {INT32_MIN, INT32_MAX},
      {INT32_MIN, INT32_MIN}}},
    {"FivePointsOneCornerOff", {{0, 0}, {10, 0}, {10, 5}, {1, 5}, {0, 0}}},
    {"FivePointsSkewed", {{0, 0}, {10, 1}, {10, 5}, {0, 5}, {0, 0}}},
    {"FivePointsOpen", {{0, 0}, {10, 0}, {10, 5}, {0, 5}, {0, 1}}},
    {"ClosedTriangle", {{0, 0}, {10, 0}, {5, 8}, {0, 0}}},
    {"OpenTriangle", {{0, 0}, {10, 0}, {5, 8}}},
    {"ClosedStaircase", {{0, 0}, {4, 0}, {4, 2}, {2, 2}, {2, 4}, {0, 4}, {0, 0}}},
    {"TwoEqualPoints", {{6, -6}, {6, -6}}},
    {"OnePoint", {{-2, 9}}},
};

class ParsedOutlines : public ::testing::TestWithParam<Outline> {
protected:
    ParsedOutlines() { process_.Layer(1, 0, 100.0f, 50.0f); }

    std::unique_ptr<GDSConfig> config_ = std::make_unique<GDSConfig>();
    TestProcess process_;
    RecordingParser parser_{config_.get(), process_.get()};
};

TEST_P(ParsedOutlines, GiveBackEveryPointReadAndTheClosingSlot) {
    const std::vector<gds::Point>& points = GetParam().points;
    GdsBuilder gds;
    gds.Library("LIB", 0.001, 1e-9).BeginStructure("A").Boundary(1, 0, points);
    gds.EndStructure().EndLib();
    ParseStream(parser_, gds.Bytes(), 0);
    ASSERT_EQ(parser_.Structure(0)->polygons().size(), 1u);
    GDSPolygon* polygon = parser_.Structure(0)->polygons()[0];
    ASSERT_EQ(polygon->GetPoints(), points.size());
    for (unsigned i = 0; i <= points.size(); ++i) {
        const gds::Point& expected = points[i < points.size() ? i : 0];
        const std::string where = "vertex " + std::to_string(i);
        EXPECT_EQ(polygon->GetGdsXCoords(i), expected.x) << where;
        EXPECT_EQ(polygon->GetGdsYCoords(i), expected.y) << where;
        ExpectSameBits(polygon->GetXCoords(i), static_cast<float>(expected.x) * parser_.Units,
                       where);
        ExpectSameBits(polygon->GetYCoords(i), static_cast<float>(expected.y) * parser_.Units,
                       where);
    }
    // Leaving the grid keeps every float the polygon gave.
    std::vector<float> before;
    for (unsigned i = 0; i <= points.size(); ++i) before.push_back(polygon->GetYCoords(i));
    polygon->AddPoint(0, polygon->GetXCoords(0), polygon->GetYCoords(0));
    ASSERT_FALSE(polygon->HasGdsCoords());
    for (unsigned i = 0; i <= points.size(); ++i) {
        ExpectSameBits(polygon->GetYCoords(i), before[i],
                       "after AddPoint, vertex " + std::to_string(i));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ParsedOutlines, ::testing::ValuesIn(kOutlines),
                         [](const ::testing::TestParamInfo<Outline>& info) {
                             return std::string(info.param.name);
                         });

class ParsedAngles : public ::testing::Test {
protected:
    ParsedAngles() { process_.Layer(1, 0, 100.0f, 50.0f); }

    void Parse() {
        GdsBuilder gds;
        gds.Library("LIB", 0.001, 1e-9).BeginStructure("A");
        for (int i = 0; i < 3; ++i) gds.Boundary(1, 0, gds::Rectangle(i, 0, i + 10, 10));
        gds.EndStructure().EndLib();
        ParseStream(parser_, gds.Bytes(), 0);
        ASSERT_EQ(A()->polygons().size(), 3u);
    }
    RecordingObject* A() { return parser_.Structure(0); }

    std::unique_ptr<GDSConfig> config_ = std::make_unique<GDSConfig>();
    TestProcess process_;
    RecordingParser parser_{config_.get(), process_.get()};
};

TEST_F(ParsedAngles, AreKeptPerPolygonAndVertexAndSurviveAChangedVertex) {
    Parse();
    GDSPolygon* first = A()->polygons()[0];
    GDSPolygon* second = A()->polygons()[1];
    for (unsigned i = 0; i <= first->GetPoints(); ++i) EXPECT_EQ(first->GetAngleCoords(i), 0.0f);
    first->SetAngleCoords(2, 45.0f);
    first->SetAngleCoords(5, -30.0f);  // the closing slot
    second->SetAngleCoords(2, 90.0f);
    EXPECT_EQ(first->GetAngleCoords(2), 45.0f);
    EXPECT_EQ(first->GetAngleCoords(5), -30.0f);
    EXPECT_EQ(first->GetAngleCoords(1), 0.0f);
    EXPECT_EQ(second->GetAngleCoords(2), 90.0f);
    EXPECT_EQ(A()->polygons()[2]->GetAngleCoords(2), 0.0f);
    EXPECT_TRUE(first->HasGdsCoords());

    first->AddPoint(0, 1.0f, 1.0f);
    EXPECT_EQ(first->GetAngleCoords(2), 45.0f);
    EXPECT_EQ(first->GetAngleCoords(5), -30.0f);
    first->SetAngleCoords(3, 10.0f);
    EXPECT_EQ(first->GetAngleCoords(3), 10.0f);
}

// The angles go with their polygons: polygons parsed afresh, wherever their
// memory lies, start at 0 again.
TEST_F(ParsedAngles, GoWithTheirPolygons) {
    Parse();
    for (GDSPolygon* polygon : A()->polygons()) polygon->SetAngleCoords(1, 12.0f);
    Parse();
    for (GDSPolygon* polygon : A()->polygons()) EXPECT_EQ(polygon->GetAngleCoords(1), 0.0f);
}

TEST(HandMadeElements, HaveNoGridCoords) {
    GDSPolygon polygon(0.0f, 1.0f, 2, nullptr);
    polygon.AddPoint(0, 5.0f, 6.0f);
    GDSPath path(0, 0.0f, 1.0f, 2, 1.0f, 0.0f, 0.0f, nullptr);
    path.AddPoint(0, 5.0f, 6.0f);
    EXPECT_FALSE(polygon.HasGdsCoords());
    EXPECT_FALSE(path.HasGdsCoords());
    EXPECT_EQ(polygon.GetGdsXCoords(0), 0);
    EXPECT_EQ(path.GetGdsYCoords(0), 0);
    EXPECT_EQ(polygon.GetXCoords(0), 5.0f);
    EXPECT_EQ(path.GetYCoords(0), 6.0f);
}

}  // namespace
