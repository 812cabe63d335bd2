// XY readers: elements built from coordinates, layer lookup and its notices,
// the drawable test, the width rule, references, arrays, texts, and the
// element attributes carried or reset between elements.

#include <gtest/gtest.h>

#include "gds_builder.h"
#include "parse_harness.h"

namespace {

using gds::GdsBuilder;

// Parses elements with coordinates and checks the polygons, paths, references and texts that end
// up on their structure. Run wraps a test's records in a library with one structure and parses
// them; A then returns that structure, so it has meaning only after Run. The process holds layer 1
// for datatype 0, and layer 2 with datatype -1, which matches any datatype. Tests that need other
// layers, no process or a clean set of warnings build their own parser. With units of 0.001, a
// coordinate of 1000 becomes 1.0, and layer heights and thicknesses are scaled the same way.
class XYTest : public ::testing::Test {
protected:
    // The last two numbers are height and thickness before scaling, so elements on layer 1 report
    // 0.1 and 0.05, and those on layer 2 report 0.2 and 0.03.
    XYTest() { process_.Layer(1, 0, 100.0f, 50.0f).Layer(2, -1, 200.0f, 30.0f); }

    // A library with units of 0.001 and one structure A holding body.
    ParseRun Run(const GdsBuilder& body, int verbosity = 0) {
        // The stream stops after the body, with no ENDSTR or ENDLIB, which the parser accepts as a
        // normal end. UNITS comes first because coordinates are converted as they are read.
        GdsBuilder gds;
        gds.Library("LIB", 0.001, 1e-9).BeginStructure("A").Append(body.Bytes());
        return ParseStream(parser_, gds.Bytes(), verbosity);
    }
    RecordingObject* A() { return parser_.Structure(0); }

    // Configuration and process are declared before the parser, which receives pointers to both,
    // so they are constructed earlier and destroyed later than it.
    std::unique_ptr<GDSConfig> config_ = std::make_unique<GDSConfig>();
    TestProcess process_;
    RecordingParser parser_{config_.get(), process_.get()};
};

// Common start of the missing-layer notices. Shapes and texts end theirs differently, so tests
// append the numbers and the closing line themselves.
constexpr const char* kLayerNotice =
    "Notice: Layer found in gds2 file that is not defined in the process configuration. ";

TEST_F(XYTest, BoundaryBecomesPolygonWithClosingSlot) {
    GdsBuilder body;
    body.Boundary(1, 0, {{0, 0}, {10000, 0}, {10000, 5000}, {0, 5000}, {0, 0}});
    Run(body);
    ASSERT_EQ(A()->polygons().size(), 1u);
    GDSPolygon* polygon = A()->polygons()[0];
    EXPECT_EQ(polygon->GetPoints(), 5u);
    const float xs[] = {0, 10, 10, 0, 0, 0};
    const float ys[] = {0, 0, 5, 5, 0, 0};
    // The loop runs to index 5 although the polygon reports five points: one extra slot after the
    // last point repeats the first. The count leaves that slot out.
    for (unsigned i = 0; i <= 5; ++i) {
        EXPECT_FLOAT_EQ(polygon->GetXCoords(i), xs[i]) << i;
        EXPECT_FLOAT_EQ(polygon->GetYCoords(i), ys[i]) << i;
    }
    EXPECT_FLOAT_EQ(polygon->GetHeight(), 0.1f);
    EXPECT_FLOAT_EQ(polygon->GetThickness(), 0.05f);
    EXPECT_EQ(polygon->GetLayer(), process_.get()->GetLayer(1, 0));
}

// The extra slot is filled whether or not the outline closes itself. Three points are stored as
// three, and index 3 holds 1.0 and 2.0 again, so code drawing edges may read one index past the
// count.
TEST_F(XYTest, ClosingSlotRepeatsTheFirstPointEvenWhenTheOutlineIsOpen) {
    GdsBuilder body;
    body.Boundary(1, 0, {{1000, 2000}, {3000, 2000}, {3000, 4000}});
    Run(body);
    GDSPolygon* polygon = A()->polygons().at(0);
    EXPECT_EQ(polygon->GetPoints(), 3u);
    EXPECT_FLOAT_EQ(polygon->GetXCoords(3), 1.0f);
    EXPECT_FLOAT_EQ(polygon->GetYCoords(3), 2.0f);
}

// An XY record without coordinates still creates a polygon. There is no first point to copy, so
// the closing slot at index 0 must be set to zero and not left undefined.
TEST_F(XYTest, BoundaryWithoutPointsGetsAZeroClosingSlot) {
    GdsBuilder body;
    body.NoData(gds::kBoundary).Int16s(gds::kLayer, {1}).Int16s(gds::kDatatype, {0}).XY({});
    Run(body);
    GDSPolygon* polygon = A()->polygons().at(0);
    EXPECT_EQ(polygon->GetPoints(), 0u);
    EXPECT_FLOAT_EQ(polygon->GetXCoords(0), 0.0f);
    EXPECT_FLOAT_EQ(polygon->GetYCoords(0), 0.0f);
}

// A box's 5 is not a DATATYPE record, so the lookup uses datatype -1 and finds layer 2. The corner
// at index 2 is 2000 * 0.001 = 2.0.
TEST_F(XYTest, BoxIsReadLikeABoundaryOnAnAllDatatypesLayer) {
    GdsBuilder body;
    body.Box(2, 5, gds::Rectangle(0, 0, 2000, 1000));
    Run(body);
    ASSERT_EQ(A()->polygons().size(), 1u);
    EXPECT_EQ(A()->polygons()[0]->GetPoints(), 5u);
    EXPECT_FLOAT_EQ(A()->polygons()[0]->GetXCoords(2), 2.0f);
    EXPECT_FLOAT_EQ(A()->polygons()[0]->GetHeight(), 0.2f);
    EXPECT_EQ(parser_.BoxCount, 1);
}

// The flag is kept per pair of layer and datatype and is shared by boundaries and paths, so the
// path on 7/3 prints nothing, while 7/4 is a new pair with its own notice.
TEST_F(XYTest, MissingLayerIsReportedOncePerPair) {
    GdsBuilder body;
    body.Boundary(7, 3, gds::Rectangle(0, 0, 1, 1))
        .Boundary(7, 3, gds::Rectangle(0, 0, 1, 1))
        .Path(7, 3, 10, {{0, 0}, {1, 1}})
        .Boundary(7, 4, gds::Rectangle(0, 0, 1, 1));
    const std::string out = Run(body, 1).out;
    const std::string notice73 =
        std::string(kLayerNotice) + "Layer is 7, datatype 3.\n\tIgnoring this layer.\n";
    const std::string notice74 =
        std::string(kLayerNotice) + "Layer is 7, datatype 4.\n\tIgnoring this layer.\n";
    // The substring covers both notices in full, starting at the first. At verbosity 1 no trace
    // comes between them, so they must stand directly one after the other.
    EXPECT_EQ(out.substr(out.find("Notice"), notice73.size() + notice74.size()),
              notice73 + notice74);
    EXPECT_EQ(out.find(notice73, out.find(notice73) + 1), std::string::npos);
    EXPECT_TRUE(A()->polygons().empty());
    EXPECT_TRUE(A()->paths().empty());
    EXPECT_TRUE(parser_.LayerWarned[7][3]);
    EXPECT_TRUE(parser_.LayerWarned[7][4]);
    // Ignored elements still count: three boundaries and one path, though neither list holds
    // anything.
    EXPECT_EQ(parser_.BoundaryCount, 3);
    EXPECT_EQ(parser_.PathCount, 1);
}

// Pairs with a negative number, or with one too large for the warning table, cannot be remembered.
// Their notice is therefore printed for each element, and the lookup must not index the table with
// them.
TEST_F(XYTest, MissingLayerNoticeRepeatsForNumbersOutsideTheTable) {
    const struct {
        int16_t layer;
        int16_t datatype;
    } cases[] = {{3, -1}, {-1, 3}, {300, 2}, {5, 300}, {-5, -7}, {32767, 255}};
    for (const auto& c : cases) {
        RecordingParser parser(config_.get(), process_.get());
        GdsBuilder gds;
        gds.Library().BeginStructure("A");
        // Writes the same element twice, so that a second notice can be told from a single one.
        for (int i = 0; i < 2; ++i) {
            gds.NoData(gds::kBoundary)
                .Int16s(gds::kLayer, {c.layer})
                .Int16s(gds::kDatatype, {c.datatype})
                .XY(gds::Rectangle(0, 0, 1, 1))
                .NoData(gds::kEndEl);
        }
        const std::string out = ParseStream(parser, gds.Bytes(), 1).out;
        const std::string notice = std::string(kLayerNotice) + "Layer is " +
                                   std::to_string(c.layer) + ", datatype " +
                                   std::to_string(c.datatype) + ".\n\tIgnoring this layer.\n";
        const size_t first = out.find(notice);
        ASSERT_NE(first, std::string::npos) << out;
        EXPECT_NE(out.find(notice, first + 1), std::string::npos) << c.layer << "/" << c.datatype;
        // No flag may be set at all. One set here would mean that an unusable pair was recorded in
        // the place of some other pair, whose own notice would then be lost.
        for (const auto& row : parser.LayerWarned) {
            for (bool flag : row) ASSERT_FALSE(flag);
        }
    }
}

// The notice shows datatype -1, since a box sets none. That pair falls outside the warning table,
// so both boxes report it, back to back.
TEST_F(XYTest, BoxOnMissingLayerIsReportedEveryTime) {
    GdsBuilder body;
    body.Box(9, 0, gds::Rectangle(0, 0, 1, 1)).Box(9, 0, gds::Rectangle(0, 0, 1, 1));
    const std::string out = Run(body, 1).out;
    const std::string notice =
        std::string(kLayerNotice) + "Layer is 9, datatype -1.\n\tIgnoring this layer.\n";
    EXPECT_NE(out.find(notice + notice), std::string::npos) << out;
}

// Without a process, boundaries and paths are left out with no notice at any verbosity tried here.
// Texts are left out too, but with a notice that appears at verbosity 2 and is repeated for each
// text. References need no layer and are stored as usual.
TEST_F(XYTest, WithoutProcessShapesAreDroppedSilentlyAndTextsNoticed) {
    RecordingParser parser(config_.get());
    GdsBuilder gds;
    gds.Library()
        .BeginStructure("A")
        .Boundary(1, 0, gds::Rectangle(0, 0, 1, 1))
        .Path(1, 0, 10, {{0, 0}, {1, 0}})
        .Text(1, 0, 0, 0, "a")
        .Text(1, 0, 0, 0, "b")
        .SRef("B", 0, 0);
    const std::string out1 = ParseStream(parser, gds.Bytes(), 1).out;
    EXPECT_EQ(out1.find("Notice"), std::string::npos);
    // A second parser, so that the run at verbosity 2 starts without any state from the first.
    RecordingParser traced(config_.get());
    const std::string out2 = ParseStream(traced, gds.Bytes(), 2).out;
    const std::string notice =
        std::string(kLayerNotice) + "Layer is 1, datatype -1.\n\tIgnoring this string.\n";
    const size_t first = out2.find(notice);
    ASSERT_NE(first, std::string::npos) << out2;
    EXPECT_NE(out2.find(notice, first + 1), std::string::npos);
    RecordingObject* a = traced.Structure(0);
    EXPECT_TRUE(a->polygons().empty());
    EXPECT_TRUE(a->paths().empty());
    EXPECT_TRUE(a->texts().empty());
    EXPECT_EQ(a->srefCount(), 1);
    EXPECT_EQ(traced.StringCount, 2);
}

TEST_F(XYTest, ShapesOnFlatOrHiddenLayersAreTracedNotCreated) {
    TestProcess process;
    // Layer 1 is defined with thickness 0; layer 2 has a thickness but is hidden by the final 0.
    // Either is enough to keep a shape from being created.
    process.Layer(1, 0, 10.0f, 0.0f).Layer(2, 0, 10.0f, 5.0f, 0);
    RecordingParser parser(config_.get(), process.get());
    GdsBuilder gds;
    gds.Library()
        .BeginStructure("A")
        .Boundary(1, 0, gds::Rectangle(0, 0, 1000, 1000))
        .Path(2, 0, 10, {{0, 0}, {1000, 0}});
    const std::string out = ParseStream(parser, gds.Bytes(), 2).out;
    // The points are still read and traced, and no notice is printed because the layers do exist.
    // The path is 10 wide, so its width is not what keeps it out.
    EXPECT_NE(out.find("XY (0.000,0.000) (1.000,0.000) (1.000,1.000)"), std::string::npos);
    EXPECT_NE(out.find("XY (0.000,0.000) (1.000,0.000) \n"), std::string::npos);
    EXPECT_EQ(out.find("Notice"), std::string::npos);
    EXPECT_TRUE(parser.Structure(0)->polygons().empty());
    EXPECT_TRUE(parser.Structure(0)->paths().empty());
}

// Elements read before any STRNAME have no structure to go to. They must be read, traced and
// counted without touching a current object, and the parse still succeeds.
TEST_F(XYTest, ElementsBeforeTheFirstStructureAreCountedNotStored) {
    GdsBuilder gds;
    gds.Library()
        .Boundary(1, 0, gds::Rectangle(0, 0, 1000, 1000))
        .SRef("B", 1000, 0)
        .ARef("B", 1, 1, {0, 0}, {1000, 0}, {0, 1000})
        .Text(2, 0, 0, 0, "x");
    const ParseRun run = ParseStream(parser_, gds.Bytes(), 2);
    EXPECT_FALSE(run.failed);
    EXPECT_NE(run.out.find("SREF SNAME (\"B\")\nXY (1.000,0.000)\n"), std::string::npos);
    EXPECT_NE(run.out.find("XY (0.000,0.000) (1.000,0.000) (0.000,1.000)\n"), std::string::npos);
    EXPECT_EQ(parser_.StructureCount(), 0);
    EXPECT_EQ(parser_.BoundaryCount, 1);
    EXPECT_EQ(parser_.ReferenceCount(), 1);
    EXPECT_EQ(parser_.ArrayCount, 1);
    EXPECT_EQ(parser_.StringCount, 1);
}

// A path is created when its halved width is not zero. Widths 1 and -1 halve to 0 and are dropped
// like 0 itself; 2 gives 1 and then 0.001; 250 gives 125 and then 0.125. The negative -10 gives
// -5.0, which is not scaled by the units.
TEST_F(XYTest, PathWidthRule) {
    const struct {
        int32_t width;
        bool created;
        float half;
    } cases[] = {{1, false, 0},     {-1, false, 0},     {0, false, 0},
                 {2, true, 0.001f}, {-10, true, -5.0f}, {250, true, 0.125f}};
    for (const auto& c : cases) {
        RecordingParser parser(config_.get(), process_.get());
        GdsBuilder gds;
        gds.Library("LIB", 0.001, 1e-9)
            .BeginStructure("A")
            .Path(1, 0, c.width, {{0, 0}, {4000, 0}});
        const std::string out = ParseStream(parser, gds.Bytes(), 2).out;
        const auto& paths = parser.Structure(0)->paths();
        ASSERT_EQ(paths.size(), c.created ? 1u : 0u) << c.width;
        if (c.created) {
            EXPECT_FLOAT_EQ(paths[0]->GetWidth(), c.half);
        } else {
            // For a dropped path the XY line is empty, unlike a path on a hidden layer, whose
            // points are still traced.
            EXPECT_NE(out.find("XY \nENDEL"), std::string::npos) << out;
        }
    }
}

// Beside the half width cut to whole units, a path keeps its WIDTH record as
// it came; a path one unit wide, which has no half width, is kept apart
// with its points, and Paths still holds none.
TEST_F(XYTest, PathsKeepTheirRecordsWidthAndNarrowOnesAreKeptApart) {
    const struct {
        int32_t width;
        bool listed;
        bool narrow;
    } cases[] = {{1, false, true},  {-1, false, true},  {0, false, false}, {3, true, false},
                 {-3, true, false}, {1001, true, false}, {2, true, false}};
    // Width 3 halves to 1 and 1001 to 500, so the half width alone cannot give back the original
    // number; the stored record width can, with its sign. Width 0 goes in neither list.
    for (const auto& c : cases) {
        RecordingParser parser(config_.get(), process_.get());
        GdsBuilder gds;
        gds.Library("LIB", 0.001, 1e-9)
            .BeginStructure("A")
            .Path(1, 0, c.width, {{0, 0}, {4000, 0}}, {int16_t{2}, std::nullopt, std::nullopt});
        ParseStream(parser, gds.Bytes(), 0);
        const RecordingObject* a = parser.Structure(0);
        ASSERT_EQ(a->paths().size(), c.listed ? 1u : 0u) << c.width;
        ASSERT_EQ(a->narrowPaths().size(), c.narrow ? 1u : 0u) << c.width;
        // Takes the path from whichever list holds it. For width 0 both are empty, the pointer is
        // null, and the row ends after the size checks.
        GDSPath* path = c.listed ? a->paths()[0] : c.narrow ? a->narrowPaths()[0] : nullptr;
        if (path == nullptr) continue;
        EXPECT_EQ(path->GetGdsWidth(), c.width);
        EXPECT_EQ(path->GetType(), 2) << c.width;
        ASSERT_EQ(path->GetPoints(), 2u) << c.width;
        EXPECT_FLOAT_EQ(path->GetXCoords(1), 4.0f) << c.width;
        if (c.narrow) {
            // A narrow path reports a width of zero, so code that needs its real width has to read
            // the record's width.
            EXPECT_EQ(path->GetWidth(), 0.0f);
        }
    }
}

// Width 100 is halved to 50 and becomes 0.05, while the extensions are scaled in full and keep
// their sign, 30 giving 0.03 and -40 giving -0.04. Datatype 4 finds layer 2 through its match for
// any datatype.
TEST_F(XYTest, PathCarriesTypeExtensionsAndPoints) {
    GdsBuilder body;
    body.Path(2, 4, 100, {{0, 0}, {1000, 0}, {1000, 3000}},
              {int16_t{4}, int32_t{30}, int32_t{-40}});
    Run(body);
    ASSERT_EQ(A()->paths().size(), 1u);
    GDSPath* path = A()->paths()[0];
    EXPECT_EQ(path->GetType(), 4);
    EXPECT_EQ(path->GetPoints(), 3u);
    EXPECT_FLOAT_EQ(path->GetWidth(), 0.05f);
    EXPECT_FLOAT_EQ(path->GetBgnExtn(), 0.03f);
    EXPECT_FLOAT_EQ(path->GetEndExtn(), -0.04f);
    EXPECT_FLOAT_EQ(path->GetHeight(), 0.2f);
    EXPECT_FLOAT_EQ(path->GetThickness(), 0.03f);
    EXPECT_FLOAT_EQ(path->GetXCoords(2), 1.0f);
    EXPECT_FLOAT_EQ(path->GetYCoords(2), 3.0f);
}

// The stream's angle is stored negated in RY, 90 becoming -90, with RX and RZ at 0. The third
// reference has no transform records and must come out with the defaults, not with the reflection
// and magnification of the second.
TEST_F(XYTest, SingleReferencesCarryAngleReflectionAndMagnification) {
    GdsBuilder body;
    body.SRef("B", 1000, -2000, {std::nullopt, std::nullopt, 90.0})
        .SRef("B", 0, 0, {0x8000, 3.0, std::nullopt})
        .SRef("B", 0, 0);
    Run(body);
    SRefRecord* r = A()->firstSRef();
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->Name, "B");
    EXPECT_FLOAT_EQ(r->X, 1.0f);
    EXPECT_FLOAT_EQ(r->Y, -2.0f);
    EXPECT_EQ(r->Flipped, 0);
    EXPECT_FLOAT_EQ(r->Mag, 1.0f);
    EXPECT_FLOAT_EQ(r->RX, 0.0f);
    EXPECT_FLOAT_EQ(r->RY, -90.0f);
    EXPECT_FLOAT_EQ(r->RZ, 0.0f);
    r = r->Next;
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->Flipped, 0);
    EXPECT_FLOAT_EQ(r->Mag, 3.0f);
    EXPECT_FLOAT_EQ(r->RY, 0.0f);
    r = r->Next;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Flipped, 0);  // STRANS does not carry over
    EXPECT_FLOAT_EQ(r->Mag, 1.0f);
}

// The records have no room for STRANS's absolute bits: the structure lists
// the references that set them, by their place among those of their kind.
TEST_F(XYTest, ReferencesWithAbsoluteBitsAreListedWithTheirStrans) {
    GdsBuilder body;
    body.SRef("B", 0, 0, {0x0004, 2.0, std::nullopt})
        .SRef("B", 0, 0, {0x8000, std::nullopt, std::nullopt})
        .SRef("B", 0, 0)
        .SRef("B", 0, 0, {0x8002, std::nullopt, 90.0})
        .ARef("B", 2, 1, {0, 0}, {20, 0}, {0, 10}, {0x0002, std::nullopt, 45.0})
        .ARef("B", 2, 1, {0, 0}, {20, 0}, {0, 10})
        .ARef("B", 2, 1, {0, 0}, {20, 0}, {0, 10}, {0x0006, 3.0, std::nullopt});
    Run(body);
    // Position counts single references from 0, including those not listed: the second and third
    // are passed over and the fourth is listed as 3. Reflection alone, 0x8000, does not earn an
    // entry, but it is kept in Bits when an absolute bit is set too, as in 0x8002.
    const std::vector<AbsoluteTransform>& singles = A()->absoluteSRefs();
    ASSERT_EQ(singles.size(), 2u);
    EXPECT_EQ(singles[0].Position, 0);
    EXPECT_EQ(singles[0].Bits, 0x0004);
    EXPECT_EQ(singles[1].Position, 3);
    EXPECT_EQ(singles[1].Bits, 0x8002);
    // Arrays are numbered apart from single references, so the first array is at position 0
    // although four references come before it.
    const std::vector<AbsoluteTransform>& arrays = A()->absoluteARefs();
    ASSERT_EQ(arrays.size(), 2u);
    EXPECT_EQ(arrays[0].Position, 0);
    EXPECT_EQ(arrays[0].Bits, 0x0002);
    EXPECT_EQ(arrays[1].Position, 2);
    EXPECT_EQ(arrays[1].Bits, 0x0006);
}

// The three points must keep their order, since the second and third carry the column and row
// extent in GDSII. Swapping columns with rows or one point with another would still parse but
// would place the copies wrongly.
TEST_F(XYTest, ArrayReferencePassesPointsColumnsAndRows) {
    GdsBuilder body;
    body.ARef("B", 3, 2, {1000, 2000}, {4000, 2000}, {1000, 6000}, {0x8000, 2.0, 180.0});
    const std::string out = Run(body, 2).out;
    EXPECT_NE(out.find("XY (1.000,2.000) (4.000,2.000) (1.000,6.000)\nENDEL"), std::string::npos);
    ARefRecord* r = A()->firstARef();
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->Name, "B");
    EXPECT_EQ(r->Columns, 3);
    EXPECT_EQ(r->Rows, 2);
    const float expected[] = {1, 2, 4, 2, 1, 6};
    const float actual[] = {r->X1, r->Y1, r->X2, r->Y2, r->X3, r->Y3};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(actual[i], expected[i]) << i;
    EXPECT_NE(r->Flipped, 0);
    EXPECT_FLOAT_EQ(r->Mag, 2.0f);
    EXPECT_FLOAT_EQ(r->RY, -180.0f);
    EXPECT_EQ(parser_.ArrayCount, 1);
}

TEST_F(XYTest, TextsCarryPresentationAngleReflectionAndOwnStrings) {
    GdsBuilder body;
    body.Text(2, 0, 1000, 2000, "first", 9, {0x8000, 1.5, 30.0}).Text(2, 0, 0, 0, "second");
    Run(body);
    ASSERT_EQ(A()->texts().size(), 2u);
    GDSText* text = A()->texts()[0];
    EXPECT_STREQ(text->GetString(), "first");
    EXPECT_FLOAT_EQ(text->GetX(), 1.0f);
    EXPECT_FLOAT_EQ(text->GetY(), 2.0f);
    EXPECT_FLOAT_EQ(text->GetZ(), 0.2f);
    EXPECT_EQ(text->GetVJust(), 2);
    EXPECT_EQ(text->GetHJust(), 1);
    EXPECT_TRUE(text->GetFlipped());
    EXPECT_FLOAT_EQ(text->GetMag(), 1.5f);
    EXPECT_FLOAT_EQ(text->GetRY(), -30.0f);
    EXPECT_EQ(text->GetLayer(), process_.get()->GetLayer(2, -1));
    text = A()->texts()[1];
    EXPECT_STREQ(text->GetString(), "second");
    EXPECT_EQ(text->GetVJust(), 0);
    EXPECT_EQ(text->GetHJust(), 0);
    EXPECT_FALSE(text->GetFlipped());
    EXPECT_FLOAT_EQ(text->GetRY(), 0.0f);
}

// Texts are created on flat and on hidden layers alike, but on a hidden one the string is never
// attached. Code that walks the texts has to expect a null string.
TEST_F(XYTest, TextsIgnoreTheDrawableTestButHiddenOnesGetNoString) {
    TestProcess process;
    process.Layer(1, -1, 10.0f, 0.0f).Layer(2, -1, 10.0f, 5.0f, 0);
    RecordingParser parser(config_.get(), process.get());
    GdsBuilder gds;
    gds.Library().BeginStructure("A").Text(1, 0, 0, 0, "flat").Text(2, 0, 0, 0, "hidden");
    ParseStream(parser, gds.Bytes(), 0);
    const auto& texts = parser.Structure(0)->texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_STREQ(texts[0]->GetString(), "flat");
    EXPECT_EQ(texts[1]->GetString(), nullptr);
}

// In a GDSII text the STRING follows the XY that creates the text. When the missing layer prevents
// that, the string that comes next must not be given to the last text made, which here would turn
// kept into ignored.
TEST_F(XYTest, StringOfAnIgnoredTextChangesNoEarlierText) {
    GdsBuilder body;
    body.Text(2, 0, 0, 0, "kept").Text(9, 0, 0, 0, "ignored");
    Run(body);
    ASSERT_EQ(A()->texts().size(), 1u);
    EXPECT_STREQ(A()->texts()[0]->GetString(), "kept");
}

// Sets width, path type and extensions on a reference, which has no use for them, to show that the
// reset after XY does not depend on the kind of element.
TEST_F(XYTest, ElementAttributesResetAfterEveryXYButCarriedOnesStay) {
    GdsBuilder body;
    body.NoData(gds::kSRef)
        .String(gds::kSName, "B")
        .Bits(gds::kSTrans, 0x8000)
        .Reals(gds::kMag, {2.0})
        .Reals(gds::kAngle, {45.0})
        .Int16s(gds::kDatatype, {4})
        .Int16s(gds::kLayer, {9})
        .Int16s(gds::kTextType, {5})
        .Int16s(gds::kColRow, {4, 6})
        .Int16s(gds::kPathType, {2})
        .Int32s(gds::kWidth, {100})
        .Int32s(gds::kBgnExtn, {1})
        .Int32s(gds::kEndExtn, {1})
        .Bits(gds::kPresentation, 5)
        .XY({{0, 0}})
        .NoData(gds::kEndEl);
    Run(body);
    // These go back to their initial values, so magnification returns to 1 and datatype to -1
    // instead of 0.
    EXPECT_FLOAT_EQ(parser_.CurrentWidth, 0.0f);
    EXPECT_EQ(parser_.CurrentPathType, 0);
    EXPECT_FLOAT_EQ(parser_.CurrentAngle, 0.0f);
    EXPECT_FLOAT_EQ(parser_.CurrentMag, 1.0f);
    EXPECT_EQ(parser_.CurrentDatatype, -1);
    EXPECT_EQ(parser_.CurrentSTrans, 0);
    EXPECT_EQ(parser_.CurrentPresentation, 0);
    EXPECT_FLOAT_EQ(parser_.CurrentBgnExtn, 0.0f);
    EXPECT_FLOAT_EQ(parser_.CurrentEndExtn, 0.0f);
    // These stay until their own record comes again. An element that leaves out LAYER or SNAME
    // therefore takes the last one read.
    EXPECT_EQ(parser_.CurrentLayer, 9);
    EXPECT_EQ(parser_.CurrentTextType, 5);
    EXPECT_EQ(parser_.CurrentColumns, 4);
    EXPECT_EQ(parser_.CurrentRows, 6);
    EXPECT_STREQ(parser_.CurrentSName, "B");
}

// The reset must also happen on the path that leaves an element out. Without it the boundary would
// keep datatype 9, a pair already reported, and the notice checked below would not appear.
TEST_F(XYTest, AttributesResetAlsoWhenTheElementIsSkipped) {
    GdsBuilder body;
    body.NoData(gds::kPath)
        .Int16s(gds::kLayer, {9})
        .Int16s(gds::kDatatype, {9})
        .Int32s(gds::kWidth, {100})
        .Reals(gds::kMag, {3.0})
        .XY({{0, 0}, {1, 1}})
        .NoData(gds::kEndEl)
        // Same layer, no DATATYPE: the reset datatype makes this a new pair.
        .NoData(gds::kBoundary)
        .XY(gds::Rectangle(0, 0, 1, 1))
        .NoData(gds::kEndEl);
    const std::string out = Run(body, 1).out;
    EXPECT_NE(out.find("Layer is 9, datatype -1."), std::string::npos);
    EXPECT_FLOAT_EQ(parser_.CurrentWidth, 0.0f);
    EXPECT_FLOAT_EQ(parser_.CurrentMag, 1.0f);
}

// The second reference has no SNAME and takes B from the first, because the name is not part of
// the reset after XY.
TEST_F(XYTest, ReferencesWithoutTheirOwnSnameUseTheLastOne) {
    GdsBuilder body;
    body.SRef("B", 0, 0).NoData(gds::kSRef).XY({{5, 5}}).NoData(gds::kEndEl);
    Run(body);
    ASSERT_EQ(A()->srefCount(), 2);
    EXPECT_STREQ(A()->firstSRef()->Next->Name, "B");
}

// Each name is the whole of its SNAME, whatever the lengths of the names
// read before it, odd lengths and bytes other than letters and digits
// included.
TEST_F(XYTest, ReferenceNamesAreExactWhateverCameBefore) {
    // Long and short names alternate, so a name written over a longer one would show leftover
    // characters if its end were not set. The single-letter name needs a pad byte, which must not
    // become part of the text.
    const std::vector<std::string> names = {"LONG_CELL_NAME", "S", "MID.CELL", "LONG_CELL_NAME_2",
                                            "AB"};
    GdsBuilder body;
    for (const std::string& name : names) body.SRef(name, 0, 0);
    Run(body);
    std::vector<std::string> stored;
    for (SRefRecord* ref = A()->firstSRef(); ref != nullptr; ref = ref->Next) {
        // Copies the text into a std::string, so the comparison below checks contents and order
        // and not pointers.
        stored.push_back(ref->Name);
    }
    EXPECT_EQ(stored, names);
    EXPECT_STREQ(parser_.CurrentSName, "AB");
}

// References come in runs to one name, which the reader need not copy
// again; a run must still end exactly where the bytes differ: at a shorter
// name that is a prefix, a longer one that extends it, a name that only
// would equal the last one once cleaned, the same name with and without its pad
// byte, or an array after single references.
TEST_F(XYTest, RunsOfOneReferenceNameEndWhereTheBytesDiffer) {
    struct Reference {
        std::string name;
        bool padded;
        bool array;
    };
    // Padding changes the bytes for odd lengths only: CEL takes four bytes with its pad and three
    // without, yet must read as the same name. A-B and A_B clean to the same text and must stay
    // apart here. CELL also recurs after other names, both as a reference and as an array.
    const std::vector<Reference> references = {
        {"CELL", true, false}, {"CELL", true, false},   {"CEL", false, false},
        {"CEL", true, false},  {"CEL", false, false},   {"CELL", true, true},
        {"CELLS", true, true}, {"CELLS", false, false}, {"A-B", true, false},
        {"A_B", true, false},  {"A-B", true, false},    {"A_B", false, true},
        {"CELL", true, false}, {"CELL", true, true},
    };
    GdsBuilder body;
    for (const Reference& reference : references) {
        body.NoData(reference.array ? gds::kARef : gds::kSRef);
        if (reference.padded) {
            body.String(gds::kSName, reference.name);
        } else {
            body.UnpaddedString(gds::kSName, reference.name);
        }
        if (reference.array) {
            // An array needs its columns and rows and three points, where a single reference has
            // one point.
            body.Int16s(gds::kColRow, {2, 2}).XY({{0, 0}, {20, 0}, {0, 20}});
        } else {
            body.XY({{0, 0}});
        }
        body.NoData(gds::kEndEl);
    }
    Run(body);
    std::vector<std::string> expectedSRefs;
    std::vector<std::string> expectedARefs;
    // The structure keeps single references and arrays in separate chains, so the expected names
    // are split the same way, each list in stream order.
    for (const Reference& reference : references) {
        (reference.array ? expectedARefs : expectedSRefs).push_back(reference.name);
    }
    std::vector<std::string> srefs;
    for (SRefRecord* ref = A()->firstSRef(); ref != nullptr; ref = ref->Next)
        srefs.push_back(ref->Name);
    std::vector<std::string> arefs;
    for (ARefRecord* ref = A()->firstARef(); ref != nullptr; ref = ref->Next)
        arefs.push_back(ref->Name);
    EXPECT_EQ(srefs, expectedSRefs);
    EXPECT_EQ(arefs, expectedARefs);
    // Both kinds share one current name. The last element is an array, and its CELL is what
    // remains.
    EXPECT_STREQ(parser_.CurrentSName, "CELL");
}

}  // namespace
