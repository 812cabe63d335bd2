// Damaged and hostile GDSII streams of the kinds that have crashed, hung or
// silently corrupted other readers, each with the result this reader gives:
// Parse's result, what the structure table holds, and how the extents and
// the output walk come out. The rest of that catalogue is pinned next to
// the behaviour it belongs to: lengths below 4, odd lengths, short fields,
// cuts inside records, empty names and record types without support in
// gdsparse_damaged_test.cpp; bytes after ENDLIB and type bytes above 69 in
// gdsparse_records_test.cpp; self references, cycles and deep chains in
// output_driver_test.cpp and extents_test.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gds_builder.h"
#include "parse_harness.h"

namespace {

using gds::GdsBuilder;
using gds::Point;
using gds::Rectangle;

class DamagedInputs : public ::testing::Test {
protected:
    DamagedInputs() { process_.Layer(1, -1); }

    // Parse's result for bytes: true when the parse failed.
    bool Read(const std::string& bytes) { return ParseStream(parser_, bytes, 0).failed; }

    RecordingObject* Top() { return parser_.Structure("TOP"); }

    BoundingBox Extent(const char* name) {
        return *parser_.Structure(name)->GetBoundary(parser_.Objects->GetObjectList());
    }

    // The structures a recursive output walk from top writes, in order.
    std::vector<std::string> Walk(const char* top) {
        parser_.log.calls.clear();
        parser_.SetOutputOptions(false, false, false, true);
        parser_.Output(nullptr, top);
        std::vector<std::string> written;
        for (const std::string& call : parser_.log.calls) {
            if (call.rfind("Write ", 0) == 0) written.push_back(call.substr(6));
        }
        return written;
    }

    std::unique_ptr<GDSConfig> config_ = std::make_unique<GDSConfig>();
    TestProcess process_;
    RecordingParser parser_{config_.get(), process_.get()};
};

// A library (units 0.001) with one structure TOP holding what body writes.
std::string InTop(const std::function<void(GdsBuilder&)>& body) {
    GdsBuilder gds;
    gds.Library().BeginStructure("TOP");
    body(gds);
    return gds.EndStructure().EndLib().Bytes();
}

// A 10 x 5 rectangle on the drawn layer.
void DrawnRectangle(GdsBuilder& gds) { gds.Boundary(1, 0, Rectangle(0, 0, 10000, 5000)); }

void ExpectTheRectangle(RecordingObject* structure, size_t index = 0) {
    ASSERT_NE(structure, nullptr);
    ASSERT_GT(structure->polygons().size(), index);
    GDSPolygon* polygon = structure->polygons()[index];
    ASSERT_EQ(polygon->GetPoints(), 5u);
    EXPECT_FLOAT_EQ(polygon->GetXCoords(2), 10.0f);
    EXPECT_FLOAT_EQ(polygon->GetYCoords(2), 5.0f);
    EXPECT_FLOAT_EQ(polygon->GetXCoords(5), 0.0f);
}

// --- Record framing ---------------------------------------------------------

// From 0x8000 up the length is an unsigned count: a boundary of 4096
// points (32 772 bytes) and a 40 000-byte property value are read whole,
// and the records after them in step.
TEST_F(DamagedInputs, LengthsFrom0x8000UpAreUnsignedCounts) {
    std::vector<Point> many;
    for (int32_t i = 0; i < 4095; ++i) many.push_back({i * 1000, (i % 2) * 1000});
    many.push_back(many.front());
    const std::string bytes = InTop([&](GdsBuilder& gds) {
        gds.Boundary(1, 0, many);
        gds.String(gds::kPropValue, std::string(40000, 'v'));
        DrawnRectangle(gds);
    });
    EXPECT_FALSE(Read(bytes));
    ASSERT_EQ(Top()->polygons().size(), 2u);
    ASSERT_EQ(Top()->polygons()[0]->GetPoints(), 4096u);
    EXPECT_FLOAT_EQ(Top()->polygons()[0]->GetXCoords(4094), 4094.0f);
    ExpectTheRectangle(Top(), 1);
}

// --- Streams cut short or padded ------------------------------------------------

// The end of the stream inside a record header ends the parse successfully
// with every element read before it.
TEST_F(DamagedInputs, CutInsideAHeaderKeepsEveryElementBeforeIt) {
    for (size_t headerBytes : {1, 2, 3}) {
        SCOPED_TRACE(headerBytes);
        RecordingParser parser(config_.get(), process_.get());
        GdsBuilder gds;
        gds.Library().BeginStructure("TOP");
        DrawnRectangle(gds);
        gds.Append(std::string("\x00\x04\x07\x00", headerBytes));
        EXPECT_FALSE(ParseStream(parser, gds.Bytes(), 0).failed);
        ASSERT_EQ(parser.StructureCount(), 1);
        ExpectTheRectangle(parser.Structure(0));
    }
}

// A stream padded with zeros but without ENDLIB: the zeros read as empty
// HEADER records, which change nothing.
TEST_F(DamagedInputs, ZeroPaddingWithoutEndLibReadsAsEmptyHeaders) {
    GdsBuilder gds;
    gds.Library().BeginStructure("TOP");
    DrawnRectangle(gds);
    gds.EndStructure().Append(std::string(2048, '\0'));
    EXPECT_FALSE(Read(gds.Bytes()));
    ASSERT_EQ(parser_.StructureCount(), 1);
    ExpectTheRectangle(Top());
}

// --- Units ----------------------------------------------------------------------

// UNITS without payload gives the units factor 0: every coordinate after it
// is 0, and the units report divides by it without harm.
TEST_F(DamagedInputs, UnitsWithoutPayloadMakesEveryCoordinateZero) {
    GdsBuilder gds;
    gds.Header().BgnLib().LibName("LIB").NoData(gds::kUnits).BeginStructure("TOP");
    DrawnRectangle(gds);
    gds.EndStructure().EndLib();
    const ParseRun run = ParseStream(parser_, gds.Bytes(), 1);
    EXPECT_FALSE(run.failed);
    EXPECT_NE(run.out.find("DB units/user units = inf\n"), std::string::npos) << run.out;
    EXPECT_EQ(parser_.Units, 0.0f);
    GDSPolygon* polygon = Top()->polygons().at(0);
    EXPECT_EQ(polygon->GetXCoords(2), 0.0f);
    EXPECT_EQ(polygon->GetYCoords(2), 0.0f);
}

// UNITS with only its first real: the factor is set, the size in metres 0.
TEST_F(DamagedInputs, UnitsWithOneRealSetsTheFactor) {
    GdsBuilder gds;
    gds.Header().BgnLib().LibName("LIB").Reals(gds::kUnits, {0.001}).BeginStructure("TOP");
    DrawnRectangle(gds);
    gds.EndStructure().EndLib();
    const ParseRun run = ParseStream(parser_, gds.Bytes(), 1);
    EXPECT_FALSE(run.failed);
    EXPECT_NE(run.out.find("Size of DB units in metres = 0\n"), std::string::npos) << run.out;
    EXPECT_FLOAT_EQ(parser_.Units, 0.001f);
    ExpectTheRectangle(Top());
}

// Zero or negative units scale the drawing by that factor; an overflowing
// user unit (the largest GDSII real does not fit a float) and a scale of
// NaN give infinite or NaN coordinates. In every case the parse succeeds,
// and the extents and the walk take the values as they are.
TEST(DamagedUnits, ZeroNegativeAndNonFiniteScaleTheDrawingAsGiven) {
    struct Case {
        const char* what;
        std::string units;  // UNITS record data
        float scale;        // of the scene configuration
        float expectedX;    // x of the rectangle's corner (10000, 5000)
    };
    const std::string largest("\x7f\xff\xff\xff\xff\xff\xff\xff", 8);
    const std::string metres = gds::EncodeReal(1e-9);
    const std::vector<Case> cases = {
        {"zero", gds::EncodeReal(0.0) + metres, 1.0f, 0.0f},
        {"negative", gds::EncodeReal(-0.001) + metres, 1.0f, -10.0f},
        {"overflowing", largest + metres, 1.0f, INFINITY},
        // The configuration's reader refuses a Scale that is not finite and
        // keeps the default.
        {"nan scale", gds::EncodeReal(0.001) + metres, NAN, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GdsBuilder gds;
        gds.Header().BgnLib().LibName("LIB").Record(gds::kUnits, gds::kReal8, c.units);
        gds.BeginStructure("CELL");
        DrawnRectangle(gds);
        gds.Path(1, 0, 10, {{0, 0}, {10000, 0}}).EndStructure();
        gds.BeginStructure("TOP").SRef("CELL", 1000, 1000).EndStructure().EndLib();
        TestProcess process;
        process.Layer(1, -1);
        const std::unique_ptr<GDSConfig> config = ConfigWithScale(c.scale);
        RecordingParser parser(config.get(), process.get());
        EXPECT_FALSE(ParseStream(parser, gds.Bytes(), 0).failed);
        ASSERT_EQ(parser.StructureCount(), 2);
        const float x = parser.Structure("CELL")->polygons().at(0)->GetXCoords(2);
        if (std::isnan(c.expectedX)) {
            EXPECT_TRUE(std::isnan(x));
        } else {
            EXPECT_FLOAT_EQ(x, c.expectedX);
        }
        parser.Objects->GetBoundary();
        parser.SetOutputOptions(false, false, false, true);
        parser.Output(nullptr, "TOP");
        EXPECT_EQ(parser.log.calls.back(), "End");
        EXPECT_NE(std::find(parser.log.calls.begin(), parser.log.calls.end(), "Write CELL"),
                  parser.log.calls.end());
    }
}

// --- XY records with fewer points than the element needs -----------------------

// Boundaries and paths are kept with the points they have, and the
// boundary's closing slot repeats its first point.
TEST_F(DamagedInputs, BoundaryWithOneOrTwoPointsKeepsThem) {
    const std::vector<Point> outline = Rectangle(3000, 4000, 5000, 6000);
    for (size_t count : {1, 2}) {
        SCOPED_TRACE(count);
        RecordingParser parser(config_.get(), process_.get());
        const std::vector<Point> points(outline.begin(), outline.begin() + count);
        const std::string bytes = InTop([&](GdsBuilder& gds) { gds.Boundary(1, 0, points); });
        EXPECT_FALSE(ParseStream(parser, bytes, 0).failed);
        GDSPolygon* polygon = parser.Structure(0)->polygons().at(0);
        ASSERT_EQ(polygon->GetPoints(), count);
        EXPECT_FLOAT_EQ(polygon->GetXCoords(static_cast<unsigned>(count) - 1),
                        count == 1 ? 3.0f : 5.0f);
        EXPECT_FLOAT_EQ(polygon->GetXCoords(static_cast<unsigned>(count)), 3.0f);
        const BoundingBox extent =
            *parser.Structure(0)->GetBoundary(parser.Objects->GetObjectList());
        EXPECT_FLOAT_EQ(extent.XMin, 3.0f);
        EXPECT_FLOAT_EQ(extent.YMax, 4.0f);
    }
}

// A path without points is kept empty: it adds nothing to the extent, but
// counts as contents (the extent keeps its start values).
TEST_F(DamagedInputs, PathWithNoPointIsKeptEmpty) {
    EXPECT_FALSE(Read(InTop([](GdsBuilder& gds) { gds.Path(1, 0, 100, {}); })));
    ASSERT_EQ(Top()->paths().size(), 1u);
    EXPECT_EQ(Top()->paths()[0]->GetPoints(), 0u);
    const BoundingBox extent = Extent("TOP");
    EXPECT_EQ(extent.XMin, 1000000.0f);
    EXPECT_EQ(extent.XMax, -1000000.0f);
}

TEST_F(DamagedInputs, PathWithOnePointIsKept) {
    EXPECT_FALSE(Read(InTop([](GdsBuilder& gds) { gds.Path(1, 0, 100, {{2000, 3000}}); })));
    ASSERT_EQ(Top()->paths().size(), 1u);
    ASSERT_EQ(Top()->paths()[0]->GetPoints(), 1u);
    EXPECT_FLOAT_EQ(Top()->paths()[0]->GetYCoords(0), 3.0f);
    const BoundingBox extent = Extent("TOP");
    EXPECT_FLOAT_EQ(extent.XMin, 2.0f);
    EXPECT_FLOAT_EQ(extent.XMax, 2.0f);
}

// A reference takes (0, 0) for each point its XY record lacks.
TEST_F(DamagedInputs, SRefWithoutPointsSitsAtTheOrigin) {
    const std::string bytes = InTop([](GdsBuilder& gds) {
        gds.NoData(gds::kSRef).String(gds::kSName, "CELL").XY({}).NoData(gds::kEndEl);
    });
    EXPECT_FALSE(Read(bytes));
    ASSERT_EQ(Top()->srefCount(), 1);
    EXPECT_STREQ(Top()->firstSRef()->Name, "CELL");
    EXPECT_EQ(Top()->firstSRef()->X, 0.0f);
    EXPECT_EQ(Top()->firstSRef()->Y, 0.0f);
}

TEST_F(DamagedInputs, ARefWithOneOrTwoPointsTakesTheOriginForTheRest) {
    const std::vector<Point> given = {{1000, 2000}, {3000, 4000}};
    for (size_t count : {1, 2}) {
        SCOPED_TRACE(count);
        RecordingParser parser(config_.get(), process_.get());
        const std::vector<Point> points(given.begin(), given.begin() + count);
        const std::string bytes = InTop([&](GdsBuilder& gds) {
            gds.NoData(gds::kARef).String(gds::kSName, "CELL").Int16s(gds::kColRow, {2, 2});
            gds.XY(points).NoData(gds::kEndEl);
        });
        EXPECT_FALSE(ParseStream(parser, bytes, 0).failed);
        ARefRecord* ref = parser.Structure(0)->firstARef();
        ASSERT_NE(ref, nullptr);
        EXPECT_FLOAT_EQ(ref->X1, 1.0f);
        EXPECT_FLOAT_EQ(ref->Y1, 2.0f);
        EXPECT_FLOAT_EQ(ref->X2, count == 2 ? 3.0f : 0.0f);
        EXPECT_FLOAT_EQ(ref->Y2, count == 2 ? 4.0f : 0.0f);
        EXPECT_EQ(ref->X3, 0.0f);
        EXPECT_EQ(ref->Y3, 0.0f);
    }
}

// --- Array references -----------------------------------------------------------

// COLROW values are stored as given and never expanded: neither 0 x 0 nor
// 32 767 x 32 767 nor negative counts cost anything, and the array's extent
// comes from its three points alone.
TEST(DamagedArrays, ExtremeCountsAreStoredNotExpanded) {
    const std::vector<std::pair<int16_t, int16_t>> counts = {
        {0, 0}, {32767, 32767}, {-1, -5}, {1, 32767}};
    for (const auto& [columns, rows] : counts) {
        SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows));
        GdsBuilder gds;
        gds.Library().BeginStructure("CELL").Boundary(1, 0, Rectangle(0, 0, 1000, 1000));
        gds.EndStructure().BeginStructure("TOP");
        gds.ARef("CELL", columns, rows, {0, 0}, {30000, 0}, {0, 20000}).EndStructure().EndLib();
        TestProcess process;
        process.Layer(1, -1);
        GDSConfig config;
        RecordingParser parser(&config, process.get());
        EXPECT_FALSE(ParseStream(parser, gds.Bytes(), 0).failed);
        ARefRecord* ref = parser.Structure("TOP")->firstARef();
        ASSERT_NE(ref, nullptr);
        EXPECT_EQ(ref->Columns, columns);
        EXPECT_EQ(ref->Rows, rows);
        const BoundingBox extent =
            *parser.Structure("TOP")->GetBoundary(parser.Objects->GetObjectList());
        EXPECT_FLOAT_EQ(extent.XMax, 31.0f);
        EXPECT_FLOAT_EQ(extent.YMax, 21.0f);
        parser.SetOutputOptions(false, false, false, true);
        parser.Output(nullptr, "TOP");
        EXPECT_EQ(parser.log.calls, (std::vector<std::string>{"Create CELL", "Create TOP", "Begin",
                                                              "Write CELL", "Write TOP", "End"}));
    }
}

// Coinciding and skewed lattice points are taken as read: the array reaches
// from its first point to the second in X and to the third in Y.
TEST(DamagedArrays, CoincidingAndSkewedLatticePointsAreTakenAsRead) {
    struct Case {
        const char* what;
        Point origin, columnEnd, rowEnd;
        BoundingBox extent;
    };
    const std::vector<Case> cases = {
        {"coinciding", {5000, 5000}, {5000, 5000}, {5000, 5000}, {5.0f, 6.0f, 5.0f, 6.0f}},
        {"skewed", {0, 0}, {30000, 10000}, {5000, 20000}, {0.0f, 31.0f, 0.0f, 21.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GdsBuilder gds;
        gds.Library().BeginStructure("CELL").Boundary(1, 0, Rectangle(0, 0, 1000, 1000));
        gds.EndStructure().BeginStructure("TOP");
        gds.ARef("CELL", 3, 2, c.origin, c.columnEnd, c.rowEnd).EndStructure().EndLib();
        TestProcess process;
        process.Layer(1, -1);
        GDSConfig config;
        RecordingParser parser(&config, process.get());
        EXPECT_FALSE(ParseStream(parser, gds.Bytes(), 0).failed);
        const BoundingBox extent =
            *parser.Structure("TOP")->GetBoundary(parser.Objects->GetObjectList());
        EXPECT_FLOAT_EQ(extent.XMin, c.extent.XMin);
        EXPECT_FLOAT_EQ(extent.XMax, c.extent.XMax);
        EXPECT_FLOAT_EQ(extent.YMin, c.extent.YMin);
        EXPECT_FLOAT_EQ(extent.YMax, c.extent.YMax);
    }
}

// --- Names ----------------------------------------------------------------------

// A name, a referenced name or a text ends at its first NUL, however many
// follow it in the record.
TEST_F(DamagedInputs, SeveralTrailingNulsEndTheName) {
    GdsBuilder gds;
    gds.Library();
    gds.BgnStr().UnpaddedString(gds::kStrName, std::string("CELL\0\0\0\0\0\0", 10));
    gds.Boundary(1, 0, Rectangle(0, 0, 1000, 1000)).EndStructure();
    gds.BeginStructure("TOP");
    gds.NoData(gds::kSRef).UnpaddedString(gds::kSName, std::string("CELL\0\0\0\0", 8));
    gds.XY({{0, 0}}).NoData(gds::kEndEl);
    gds.NoData(gds::kText).Int16s(gds::kLayer, {1}).XY({{0, 0}});
    gds.UnpaddedString(gds::kString, std::string("abc\0\0\0", 6)).NoData(gds::kEndEl);
    gds.EndStructure().EndLib();
    EXPECT_FALSE(Read(gds.Bytes()));
    ASSERT_EQ(parser_.StructureCount(), 2);
    EXPECT_STREQ(parser_.Structure(0)->GetName(), "CELL");
    EXPECT_EQ(Top()->GetSRef(parser_.Objects, 0), parser_.Structure(0));
    ASSERT_EQ(Top()->texts().size(), 1u);
    EXPECT_STREQ(Top()->texts()[0]->GetString(), "abc");
    EXPECT_EQ(Walk("TOP"), (std::vector<std::string>{"CELL", "TOP"}));
}

// Names that are the same once cleaned are two structures all the same:
// the table tells them apart by a suffix, and a reference finds only the
// structure whose name it writes, byte for byte.
TEST_F(DamagedInputs, NamesThatSanitiseAlikeStayDistinct) {
    GdsBuilder gds;
    gds.Library();
    gds.BeginStructure("a-b").Boundary(1, 0, Rectangle(0, 0, 1000, 1000)).EndStructure();
    gds.BeginStructure("a b").Boundary(1, 0, Rectangle(0, 0, 9000, 9000)).EndStructure();
    gds.BeginStructure("TOP").SRef("a b", 0, 0).SRef("a.b", 0, 0).EndStructure().EndLib();
    EXPECT_FALSE(Read(gds.Bytes()));
    ASSERT_EQ(parser_.StructureCount(), 3);
    EXPECT_STREQ(parser_.Structure(0)->GetName(), "a_b");
    EXPECT_STREQ(parser_.Structure(1)->GetName(), "a_b_2");
    EXPECT_EQ(parser_.Structure("a_b_2"), parser_.Structure(1));
    EXPECT_EQ(parser_.Objects->GetObjectByStreamName("a b"), parser_.Structure(1));
    EXPECT_EQ(parser_.Objects->GetObjectByStreamName("a.b"), nullptr);
    EXPECT_EQ(Top()->GetSRef(parser_.Objects, 0), parser_.Structure(1));
    EXPECT_EQ(Top()->GetSRef(parser_.Objects, 1), nullptr);
    EXPECT_FLOAT_EQ(Extent("TOP").XMax, 9.0f);
    EXPECT_EQ(Walk("TOP"), (std::vector<std::string>{"a_b_2", "TOP"}));
    EXPECT_TRUE(Walk("a-b").empty());
}

// Structures whose names collide once cleaned, each a box of its own width,
// placed by TOP through single and array references to their names.
struct CollidingNames {
    const char* what;
    std::vector<std::string> names;
};

class CollidingNamesTest : public DamagedInputs,
                           public ::testing::WithParamInterface<CollidingNames> {};

TEST_P(CollidingNamesTest, EveryStructureKeepsItsShapesAndItsReferences) {
    const std::vector<std::string>& names = GetParam().names;
    GdsBuilder gds;
    gds.Library();
    for (size_t i = 0; i < names.size(); ++i) {
        const auto width = static_cast<int32_t>(1000 * (i + 1));
        gds.BeginStructure(names[i]).Boundary(1, 0, Rectangle(0, 0, width, 500)).EndStructure();
    }
    gds.BeginStructure("TOP");
    for (const std::string& name : names) gds.SRef(name, 0, 0);
    for (const std::string& name : names) gds.ARef(name, 2, 1, {0, 0}, {20000, 0}, {0, 1000});
    gds.EndStructure().EndLib();
    EXPECT_FALSE(Read(gds.Bytes()));
    ASSERT_EQ(parser_.StructureCount(), static_cast<int>(names.size()) + 1);

    std::vector<std::string> tableNames;
    for (size_t i = 0; i < names.size(); ++i) {
        RecordingObject* structure = parser_.Structure(static_cast<int>(i));
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(structure->GetStreamName(), names[i]);
        EXPECT_EQ(parser_.Objects->GetObjectByStreamName(names[i].c_str()), structure);
        EXPECT_EQ(parser_.Structure(structure->GetName()), structure);
        EXPECT_EQ(Top()->GetSRef(parser_.Objects, static_cast<int>(i)), structure);
        EXPECT_EQ(Top()->GetARef(parser_.Objects, static_cast<int>(i)), structure);
        ASSERT_EQ(structure->polygons().size(), 1u);
        EXPECT_FLOAT_EQ(Extent(structure->GetName()).XMax, static_cast<float>(i + 1));
        for (const char* c = structure->GetName(); *c != '\0'; ++c) {
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(*c)) || *c == '_') << *c;
        }
        tableNames.push_back(structure->GetName());
    }
    std::vector<std::string> unique = tableNames;
    std::sort(unique.begin(), unique.end());
    EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end());
    // The widest array reaches the second copy of the widest box.
    EXPECT_FLOAT_EQ(Extent("TOP").XMax, 20.0f + static_cast<float>(names.size()));
    std::vector<std::string> written = Walk("TOP");
    written.pop_back();
    std::sort(written.begin(), written.end());
    std::sort(tableNames.begin(), tableNames.end());
    EXPECT_EQ(written, tableNames);
}

const CollidingNames kCollidingNames[] = {
    {"DollarUnderscoreHyphen", {"CELL$1", "CELL_1", "CELL-1"}},
    {"DotSlashSpace", {"a.b", "a/b", "a b", "a_b"}},
    {"NonAsciiBytes", {"\xC3\xA9", "\xFF\xFE", "__", "\xE2\x82"}},
    {"CaseOnly", {"Cell", "CELL", "cell"}},
    {"CleanedFormFirst", {"CELL_1", "CELL$1"}},
    {"SuffixFormTaken", {"A$1", "A_1_2", "A_1", "A-1", "A_1_3"}},
    {"Quotes", {"\"q\"", "'q'", "_q_"}},
};

INSTANTIATE_TEST_SUITE_P(Names, CollidingNamesTest, ::testing::ValuesIn(kCollidingNames),
                         [](const auto& info) { return std::string(info.param.what); });

// --- References -----------------------------------------------------------------

// References to structures the stream lacks resolve to nothing: they add
// nothing to the extent and are not written.
TEST_F(DamagedInputs, ReferencesToMissingStructuresContributeNothing) {
    GdsBuilder gds;
    gds.Library().BeginStructure("CELL").Boundary(1, 0, Rectangle(0, 0, 1000, 1000));
    gds.EndStructure().BeginStructure("TOP").SRef("CELL", 2000, 0).SRef("NOWHERE", 50000, 0);
    gds.ARef("GONE", 2, 2, {0, 0}, {90000, 0}, {0, 90000}).EndStructure().EndLib();
    EXPECT_FALSE(Read(gds.Bytes()));
    EXPECT_EQ(Top()->GetSRef(parser_.Objects, 1), nullptr);
    EXPECT_EQ(Top()->GetARef(parser_.Objects, 0), nullptr);
    const BoundingBox extent = Extent("TOP");
    EXPECT_FLOAT_EQ(extent.XMin, 2.0f);
    EXPECT_FLOAT_EQ(extent.XMax, 3.0f);
    EXPECT_EQ(Walk("TOP"), (std::vector<std::string>{"CELL", "TOP"}));
}

// --- Forward progress -----------------------------------------------------------

// Record types whose empty record changes nothing a later boundary needs.
std::vector<uint8_t> HarmlessWhenEmpty() {
    std::vector<uint8_t> types;
    for (uint8_t type = 0; type < 70; ++type) {
        const bool harmful =
            type == gds::kEndLib || type == gds::kString || type == gds::kUnits || type == gds::kXY;
        if (!harmful) types.push_back(type);
    }
    return types;
}

// 10 000 records whose length field is 0, of every type that allows it:
// each costs its four header bytes and the loop goes on, so the boundary
// after them is read.
TEST_F(DamagedInputs, TenThousandZeroLengthRecordsAllMoveTheLoopOn) {
    const std::vector<uint8_t> types = HarmlessWhenEmpty();
    const std::string bytes = InTop([&](GdsBuilder& gds) {
        for (size_t i = 0; i < 10000; ++i) gds.RawRecord(0, types[i % types.size()], gds::kNoData);
        DrawnRectangle(gds);
    });
    EXPECT_FALSE(Read(bytes));
    ASSERT_EQ(parser_.StructureCount(), 1);
    EXPECT_EQ(Top()->polygons().size(), 1u);
    ExpectTheRectangle(Top());
}

// 10 000 records one byte short of a whole number of values, of every type
// read value by value until its data ends: no loop runs past its record,
// and the boundary after them is read in step.
TEST_F(DamagedInputs, TenThousandRecordsOneByteShortAllMoveTheLoopOn) {
    struct Shape {
        uint8_t type;
        size_t valueSize;
    };
    const std::vector<Shape> shapes = {
        {gds::kBgnLib, 2},   {gds::kBgnStr, 2},    {gds::kGenerations, 2}, {gds::kElFlags, 2},
        {gds::kElKey, 2},    {gds::kLinkType, 2},  {gds::kLinkKeys, 4},    {gds::kNodeType, 2},
        {gds::kPropAttr, 2}, {gds::kPlex, 4},      {gds::kTapeNum, 2},     {gds::kTapeCode, 2},
        {gds::kStrClass, 2}, {gds::kFormat, 2},    {gds::kLibDirSize, 2},  {gds::kLibSecur, 2},
        {gds::kXY, 8},       {gds::kStypTable, 2}, {gds::kColRow, 2},      {gds::kHeader, 2}};
    const std::string bytes = InTop([&](GdsBuilder& gds) {
        for (size_t i = 0; i < 10000; ++i) {
            const Shape& shape = shapes[i % shapes.size()];
            const size_t values = 1 + i % 3;
            gds.Record(shape.type, gds::kInt16, std::string(values * shape.valueSize - 1, '\x01'));
        }
        DrawnRectangle(gds);
    });
    EXPECT_FALSE(Read(bytes));
    ASSERT_EQ(parser_.StructureCount(), 1);
    EXPECT_EQ(Top()->polygons().size(), 1u);
    ExpectTheRectangle(Top());
}

}  // namespace
