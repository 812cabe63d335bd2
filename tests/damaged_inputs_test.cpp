// Damaged and hostile GDSII streams of the kinds that have crashed, hung or
// silently corrupted other readers, each with the result this reader gives:
// Parse's result, what the structure table holds, and how the extents and
// the output walk come out.

#include <gtest/gtest.h>
#include <morvane/config_cfg.h>
#include <morvane/gds_globals.h>
#include <morvane/gdsparse.h>
#include <morvane/process_cfg.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture.h"
#include "gds_builder.h"
#include "test_structure.h"

namespace {

using gds::GdsBuilder;
using gds::Point;
using gds::Rectangle;

// A structure that logs the order in which the walk writes it and then
// sets its output mark, as a front-end that writes each structure once.
class WalkedStructure : public TestStructure {
public:
    WalkedStructure(const char* name, std::vector<std::string>* written)
        : TestStructure(name), written_(written) {}

    void WriteObject(FILE*, GDSObjects*, char*, float, float, long*, ProcessLayer*) override {
        written_->push_back(GetName());
        IsOutput = true;
    }

private:
    std::vector<std::string>* written_;
};

// What the reader is given besides the stream: the default scene (or one
// read from a file) and a process description with layer 1 drawn.
struct ReaderInputs {
    explicit ReaderInputs(const std::string& configFile)
        : config(configFile.empty() ? std::make_unique<GDSConfig>()
                                    : std::make_unique<GDSConfig>(configFile.c_str())) {
        char name[] = "M1";
        ProcessLayer drawn{nullptr, name, 1, -1, 0.0f, 10.0f, 1, 1.0f, 0.0f, 0.0f, 0.0f, 1};
        process.AddLayer(&drawn);
    }
    std::unique_ptr<GDSConfig> config;
    GDSProcess process;
};

class Reader : private ReaderInputs, public GDSParse {
public:
    explicit Reader(const std::string& configFile = "")
        : ReaderInputs(configFile), GDSParse(config.get(), &process) {}

    void BeginOutput() override {}
    void EndOutput() override {}
    GDSObject* CreateObject(char* name) override { return new WalkedStructure(name, &written_); }

    // Parse's result for bytes: true when the parse failed.
    bool Read(const std::string& bytes) {
        gds::ScopedStream in(bytes);
        return Parse(in);
    }

    GDSObjects* Table() { return Objects; }
    int Count() { return Objects->GetCount(); }
    TestStructure* At(int index) { return static_cast<TestStructure*>(Objects->GetObjectRef(index)); }
    TestStructure* Named(const char* name) {
        return static_cast<TestStructure*>(Objects->GetObjectRef(name));
    }
    BoundingBox Extent(const char* name) { return *Named(name)->GetBoundary(Objects->GetObjectList()); }

    // The structures in the order a recursive output walk writes them.
    std::vector<std::string> Walk(const char* top = nullptr) {
        written_.clear();
        SetOutputOptions(false, false, false, true);
        Output(nullptr, top);
        return written_;
    }

    using GDSParse::CurrentSName;
    using GDSParse::Units;

private:
    std::vector<std::string> written_;
};

class ScopedVerbosity {
public:
    explicit ScopedVerbosity(int level) : saved_(verbose_output) { verbose_output = level; }
    ~ScopedVerbosity() { verbose_output = saved_; }

private:
    int saved_;
};

// A library (units 0.001) with one structure TOP holding what body writes.
std::string InTop(const std::function<void(GdsBuilder&)>& body) {
    GdsBuilder gds;
    gds.Library().BeginStructure("TOP");
    body(gds);
    return gds.EndStructure().EndLib().Bytes();
}

void DrawnRectangle(GdsBuilder& gds) { gds.Boundary(1, 0, Rectangle(0, 0, 10000, 5000)); }

void ExpectTheRectangle(TestStructure* structure, size_t index = 0) {
    ASSERT_NE(structure, nullptr);
    ASSERT_GT(structure->Polygons.size(), index);
    GDSPolygon* polygon = structure->Polygons[index];
    ASSERT_EQ(polygon->GetPoints(), 5u);
    EXPECT_FLOAT_EQ(polygon->GetXCoords(2), 10.0f);
    EXPECT_FLOAT_EQ(polygon->GetYCoords(2), 5.0f);
    EXPECT_FLOAT_EQ(polygon->GetXCoords(5), 0.0f);
}

std::string Int16Data(std::initializer_list<int16_t> values) {
    std::string data;
    for (int16_t v : values) data += gds::EncodeInt16(v);
    return data;
}

// --- Record framing ---------------------------------------------------------

// A length field below 4 cannot even cover its own header: the record is
// taken as a bare header, its handler finds no data, and the next record
// starts right after those four bytes.
TEST(RecordLength, BelowFourIsABareHeaderAndTheNextRecordFollowsIt) {
    for (uint16_t length : {0, 1, 2, 3}) {
        SCOPED_TRACE(length);
        Reader reader;
        const std::string bytes = InTop([&](GdsBuilder& gds) {
            gds.RawRecord(length, gds::kLayer, gds::kInt16);
            gds.RawRecord(length, gds::kXY, gds::kInt32);
            DrawnRectangle(gds);
        });
        EXPECT_FALSE(reader.Read(bytes));
        ASSERT_EQ(reader.Count(), 1);
        EXPECT_EQ(reader.At(0)->Polygons.size(), 1u);
        ExpectTheRectangle(reader.At(0));
    }
}

// Odd lengths: the byte that holds no whole field is skipped, and the
// records after it are read in step.
TEST(RecordLength, OddLengthsSkipTheByteThatHoldsNoWholeField) {
    Reader reader;
    GdsBuilder gds;
    gds.Library();
    gds.RawRecord(4 + 23, gds::kBgnStr, gds::kInt16, std::string(23, '\x01'));
    gds.UnpaddedString(gds::kStrName, "TOP");  // length 7: no pad byte
    gds.NoData(gds::kBoundary);
    gds.RawRecord(4 + 3, gds::kLayer, gds::kInt16, Int16Data({1}) + "\x7f");
    gds.RawRecord(4 + 5, gds::kDatatype, gds::kInt16, Int16Data({0, 9}) + "\x7f");
    gds.XY(Rectangle(0, 0, 10000, 5000)).NoData(gds::kEndEl);
    gds.RawRecord(4 + 7, gds::kPropAttr, gds::kInt16, Int16Data({1, 2, 3}) + "\x7f");
    gds.EndStructure().EndLib();
    EXPECT_FALSE(reader.Read(gds.Bytes()));
    ASSERT_EQ(reader.Count(), 1);
    EXPECT_STREQ(reader.At(0)->GetName(), "TOP");
    ExpectTheRectangle(reader.At(0));
}

// From 0x8000 up the length is an unsigned count: a boundary of 4096
// points (32 772 bytes) and a 40 000-byte property value are read whole.
TEST(RecordLength, From0x8000UpIsAnUnsignedCount) {
    std::vector<Point> many;
    for (int32_t i = 0; i < 4095; ++i) many.push_back({i * 1000, (i % 2) * 1000});
    many.push_back(many.front());
    Reader reader;
    const std::string bytes = InTop([&](GdsBuilder& gds) {
        gds.Boundary(1, 0, many);
        gds.String(gds::kPropValue, std::string(40000, 'v'));
        DrawnRectangle(gds);
    });
    EXPECT_FALSE(reader.Read(bytes));
    TestStructure* top = reader.At(0);
    ASSERT_EQ(top->Polygons.size(), 2u);
    ASSERT_EQ(top->Polygons[0]->GetPoints(), 4096u);
    EXPECT_FLOAT_EQ(top->Polygons[0]->GetXCoords(4094), 4094.0f);
    ExpectTheRectangle(top, 1);
}

// A length that runs past the end of the stream: the parse succeeds with
// everything before the record. The cut XY keeps its declared vertex count;
// the points the stream held are as written, the rest decode as zeros.
TEST(RecordLength, PastTheEndOfTheStreamKeepsWhatWasRead) {
    Reader reader;
    GdsBuilder gds;
    gds.Library().BeginStructure("TOP");
    DrawnRectangle(gds);
    gds.NoData(gds::kBoundary).Int16s(gds::kLayer, {1}).Int16s(gds::kDatatype, {0});
    gds.RawRecord(0xFFFF, gds::kXY, gds::kInt32, gds::EncodePoints({{7000, 8000}, {9000, 1000}}));
    EXPECT_FALSE(reader.Read(gds.Bytes()));
    TestStructure* top = reader.At(0);
    ASSERT_EQ(top->Polygons.size(), 2u);
    ExpectTheRectangle(top);
    GDSPolygon* cut = top->Polygons[1];
    EXPECT_EQ(cut->GetPoints(), (0xFFFFu - 4) / 8);
    EXPECT_FLOAT_EQ(cut->GetXCoords(0), 7.0f);
    EXPECT_FLOAT_EQ(cut->GetYCoords(1), 1.0f);
    EXPECT_EQ(cut->GetXCoords(2), 0.0f);
}

// --- Streams cut short, padded or followed by junk ------------------------------

// The end of the stream anywhere (inside a header, inside data) ends the
// parse successfully: every structure whose STRNAME record was whole is in
// the table, and a name cut short may add the one it was reading.
TEST(TruncatedStream, EveryCutKeepsTheStructuresReadBeforeIt) {
    GdsBuilder gds;
    gds.Library();
    gds.BeginStructure("CELL").Boundary(1, 0, Rectangle(0, 0, 10, 10)).EndStructure();
    gds.BeginStructure("TOP").SRef("CELL", 5, 5).Text(1, 0, 1, 1, "label").EndStructure();
    gds.EndLib();
    const std::string whole = gds.Bytes();
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::string prefix = whole.substr(0, cut);
        const auto complete = static_cast<int>(gds::StructureNames(prefix).size());
        Reader reader;
        EXPECT_FALSE(reader.Read(prefix));
        EXPECT_GE(reader.Count(), complete);
        EXPECT_LE(reader.Count(), complete + 1);
        reader.Walk();
    }
}

TEST(TruncatedStream, CutInsideAHeaderKeepsEveryElementBeforeIt) {
    for (size_t headerBytes : {1, 2, 3}) {
        SCOPED_TRACE(headerBytes);
        GdsBuilder gds;
        gds.Library().BeginStructure("TOP");
        DrawnRectangle(gds);
        gds.Append(std::string("\x00\x04\x07\x00", headerBytes));
        Reader reader;
        EXPECT_FALSE(reader.Read(gds.Bytes()));
        ASSERT_EQ(reader.Count(), 1);
        ExpectTheRectangle(reader.At(0));
    }
}

// A name cut short inside its data names the structure with what was read.
TEST(TruncatedStream, CutInsideAStructureNameKeepsThePartRead) {
    GdsBuilder gds;
    gds.Library().BgnStr().RawRecord(4 + 8, gds::kStrName, gds::kAscii, "LONG");
    Reader reader;
    EXPECT_FALSE(reader.Read(gds.Bytes()));
    ASSERT_EQ(reader.Count(), 1);
    EXPECT_STREQ(reader.At(0)->GetName(), "LONG");
}

// Nothing after ENDLIB is read: tape-block zeros, bytes of 0xFF, a record
// of an unknown type, half a header.
TEST(AfterEndLib, PaddingAndJunkAreNeverRead) {
    const std::vector<std::string> tails = {std::string(2048, '\0'), std::string(100, '\xff'),
                                            GdsBuilder().NoData(200).Bytes(), std::string("\x00", 1)};
    for (const std::string& tail : tails) {
        Reader reader;
        EXPECT_FALSE(reader.Read(InTop(DrawnRectangle) + tail));
        ASSERT_EQ(reader.Count(), 1);
        ExpectTheRectangle(reader.At(0));
    }
}

// Without ENDLIB, zero padding reads as empty HEADER records: harmless.
TEST(WithoutEndLib, ZeroPaddingReadsAsEmptyHeaders) {
    GdsBuilder gds;
    gds.Library().BeginStructure("TOP");
    DrawnRectangle(gds);
    gds.EndStructure().Append(std::string(2048, '\0'));
    Reader reader;
    EXPECT_FALSE(reader.Read(gds.Bytes()));
    ASSERT_EQ(reader.Count(), 1);
    ExpectTheRectangle(reader.At(0));
}

// --- Fields missing or short inside a record ----------------------------------

// UNITS without payload gives the units factor 0: every coordinate after it
// is 0, and the units report divides by it without harm.
TEST(ShortFields, UnitsWithoutPayloadMakesEveryCoordinateZero) {
    GdsBuilder gds;
    gds.Header().BgnLib().LibName("LIB").NoData(gds::kUnits).BeginStructure("TOP");
    DrawnRectangle(gds);
    gds.EndStructure().EndLib();
    Reader reader;
    ScopedVerbosity notices(1);
    const Captured out = CaptureOutput([&] { EXPECT_FALSE(reader.Read(gds.Bytes())); });
    EXPECT_NE(out.out.find("DB units/user units = inf\n"), std::string::npos);
    EXPECT_EQ(reader.Units, 0.0f);
    GDSPolygon* polygon = reader.At(0)->Polygons.at(0);
    EXPECT_EQ(polygon->GetXCoords(2), 0.0f);
    EXPECT_EQ(polygon->GetYCoords(2), 0.0f);
}

// UNITS with only its first real: the factor is set, the size in metres 0.
TEST(ShortFields, UnitsWithOneRealSetsTheFactor) {
    GdsBuilder gds;
    gds.Header().BgnLib().LibName("LIB").Reals(gds::kUnits, {0.001}).BeginStructure("TOP");
    DrawnRectangle(gds);
    gds.EndStructure().EndLib();
    Reader reader;
    EXPECT_FALSE(reader.Read(gds.Bytes()));
    EXPECT_FLOAT_EQ(reader.Units, 0.001f);
    ExpectTheRectangle(reader.At(0));
}

// COLROW with one value: the columns are set, the missing rows are 0.
TEST(ShortFields, ColRowWithOneValueLeavesRowsZero) {
    const std::string bytes = InTop([](GdsBuilder& gds) {
        gds.NoData(gds::kARef).String(gds::kSName, "TOP").Int16s(gds::kColRow, {3});
        gds.XY({{0, 0}, {3000, 0}, {0, 2000}}).NoData(gds::kEndEl);
    });
    Reader reader;
    EXPECT_FALSE(reader.Read(bytes));
    ARefRecord* ref = reader.At(0)->FirstARef;
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->Columns, 3);
    EXPECT_EQ(ref->Rows, 0);
}

// XY records with fewer points than the element needs. Boundaries and paths
// are kept with the points they have (a boundary's closing slot repeats its
// first point, or is (0, 0) with none); a reference takes (0, 0) for each
// point it lacks.
TEST(ShortFields, BoundaryWithFewPointsKeepsThem) {
    const std::vector<Point> outline = Rectangle(3000, 4000, 5000, 6000);
    for (size_t count : {0, 1, 2}) {
        SCOPED_TRACE(count);
        const std::vector<Point> points(outline.begin(), outline.begin() + count);
        Reader reader;
        EXPECT_FALSE(reader.Read(InTop([&](GdsBuilder& gds) { gds.Boundary(1, 0, points); })));
        GDSPolygon* polygon = reader.At(0)->Polygons.at(0);
        ASSERT_EQ(polygon->GetPoints(), count);
        EXPECT_FLOAT_EQ(polygon->GetXCoords(static_cast<unsigned>(count)), count > 0 ? 3.0f : 0.0f);
        reader.Extent("TOP");
        reader.Walk();
    }
}

TEST(ShortFields, PathWithNoneOrOnePointKeepsIt) {
    for (size_t count : {0, 1}) {
        SCOPED_TRACE(count);
        const std::vector<Point> points(count, Point{2000, 3000});
        Reader reader;
        EXPECT_FALSE(reader.Read(InTop([&](GdsBuilder& gds) { gds.Path(1, 0, 100, points); })));
        GDSPath* path = reader.At(0)->Paths.at(0);
        ASSERT_EQ(path->GetPoints(), count);
        if (count == 1) {
            EXPECT_FLOAT_EQ(path->GetYCoords(0), 3.0f);
        }
        const BoundingBox extent = reader.Extent("TOP");
        if (count == 1) {
            EXPECT_FLOAT_EQ(extent.XMin, 2.0f);
        }
    }
}

TEST(ShortFields, SRefWithoutPointsSitsAtTheOrigin) {
    const std::string bytes = InTop([](GdsBuilder& gds) {
        gds.NoData(gds::kSRef).String(gds::kSName, "CELL").XY({}).NoData(gds::kEndEl);
    });
    Reader reader;
    EXPECT_FALSE(reader.Read(bytes));
    SRefRecord* ref = reader.At(0)->FirstSRef;
    ASSERT_NE(ref, nullptr);
    EXPECT_STREQ(ref->Name, "CELL");
    EXPECT_EQ(ref->X, 0.0f);
    EXPECT_EQ(ref->Y, 0.0f);
}

TEST(ShortFields, ARefWithOneOrTwoPointsTakesTheOriginForTheRest) {
    const std::vector<Point> given = {{1000, 2000}, {3000, 4000}};
    for (size_t count : {1, 2}) {
        SCOPED_TRACE(count);
        const std::vector<Point> points(given.begin(), given.begin() + count);
        const std::string bytes = InTop([&](GdsBuilder& gds) {
            gds.NoData(gds::kARef).String(gds::kSName, "CELL").Int16s(gds::kColRow, {2, 2});
            gds.XY(points).NoData(gds::kEndEl);
        });
        Reader reader;
        EXPECT_FALSE(reader.Read(bytes));
        ARefRecord* ref = reader.At(0)->FirstARef;
        ASSERT_NE(ref, nullptr);
        EXPECT_FLOAT_EQ(ref->X1, 1.0f);
        EXPECT_FLOAT_EQ(ref->Y1, 2.0f);
        EXPECT_FLOAT_EQ(ref->X2, count == 2 ? 3.0f : 0.0f);
        EXPECT_EQ(ref->X3, 0.0f);
        EXPECT_EQ(ref->Y3, 0.0f);
    }
}

// --- Units that make no sense ---------------------------------------------------

// Zero or negative units scale the drawing by that factor; an overflowing
// user unit (the largest GDSII real does not fit a float) and a scale of
// NaN give infinite or NaN coordinates. In every case the parse succeeds,
// and the extents and the walk handle the values.
TEST(Units, ZeroNegativeAndNonFiniteScaleTheDrawingAsGiven) {
    struct Case {
        const char* what;
        std::string units;   // UNITS record data
        std::string scale;   // scene configuration, or empty for the default
        float expectedX;     // x of the rectangle's corner (10000, 5000)
    };
    const std::string largest("\x7f\xff\xff\xff\xff\xff\xff\xff", 8);
    const std::string nanScale = WriteTempFile("nan_scale.txt", "GlobalStart\nScale: nan\nGlobalEnd\n");
    const std::vector<Case> cases = {
        {"zero", gds::EncodeReal(0.0) + gds::EncodeReal(1e-9), "", 0.0f},
        {"negative", gds::EncodeReal(-0.001) + gds::EncodeReal(1e-9), "", -10.0f},
        {"overflowing", largest + gds::EncodeReal(1e-9), "", INFINITY},
        {"nan scale", gds::EncodeReal(0.001) + gds::EncodeReal(1e-9), nanScale, NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GdsBuilder gds;
        gds.Header().BgnLib().LibName("LIB").Record(gds::kUnits, gds::kReal8, c.units);
        gds.BeginStructure("CELL");
        DrawnRectangle(gds);
        gds.Path(1, 0, 10, {{0, 0}, {10000, 0}}).EndStructure();
        gds.BeginStructure("TOP").SRef("CELL", 1000, 1000).EndStructure().EndLib();
        Reader reader(c.scale);
        EXPECT_FALSE(reader.Read(gds.Bytes()));
        ASSERT_EQ(reader.Count(), 2);
        const float x = reader.At(0)->Polygons.at(0)->GetXCoords(2);
        if (std::isnan(c.expectedX)) {
            EXPECT_TRUE(std::isnan(x));
        } else {
            EXPECT_FLOAT_EQ(x, c.expectedX);
        }
        reader.Extent("TOP");
        EXPECT_EQ(reader.Walk(), (std::vector<std::string>{"CELL"}));
    }
}

// --- Array references -----------------------------------------------------------

// COLROW values are stored as given, never expanded: neither 0 x 0 nor
// 32 767 x 32 767 nor negative counts cost anything, and the array's extent
// comes from its three points alone.
TEST(ArrayReference, ExtremeCountsAreStoredNotExpanded) {
    const std::vector<std::pair<int16_t, int16_t>> counts = {
        {0, 0}, {32767, 32767}, {-1, -5}, {1, 32767}};
    for (const auto& [columns, rows] : counts) {
        SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows));
        GdsBuilder gds;
        gds.Library().BeginStructure("CELL").Boundary(1, 0, Rectangle(0, 0, 1000, 1000));
        gds.EndStructure().BeginStructure("TOP");
        gds.ARef("CELL", columns, rows, {0, 0}, {30000, 0}, {0, 20000}).EndStructure().EndLib();
        Reader reader;
        EXPECT_FALSE(reader.Read(gds.Bytes()));
        ARefRecord* ref = reader.Named("TOP")->FirstARef;
        ASSERT_NE(ref, nullptr);
        EXPECT_EQ(ref->Columns, columns);
        EXPECT_EQ(ref->Rows, rows);
        const BoundingBox extent = reader.Extent("TOP");
        EXPECT_FLOAT_EQ(extent.XMax, 31.0f);
        EXPECT_FLOAT_EQ(extent.YMax, 21.0f);
        EXPECT_EQ(reader.Walk("TOP"), (std::vector<std::string>{"CELL", "TOP"}));
    }
}

// Coinciding and skewed lattice points are taken as read: the array reaches
// from its first point to the second in X and to the third in Y.
TEST(ArrayReference, CoincidingAndSkewedLatticePointsAreTakenAsRead) {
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
        Reader reader;
        EXPECT_FALSE(reader.Read(gds.Bytes()));
        const BoundingBox extent = reader.Extent("TOP");
        EXPECT_FLOAT_EQ(extent.XMin, c.extent.XMin);
        EXPECT_FLOAT_EQ(extent.XMax, c.extent.XMax);
        EXPECT_FLOAT_EQ(extent.YMin, c.extent.YMin);
        EXPECT_FLOAT_EQ(extent.YMax, c.extent.YMax);
    }
}

// --- Names ----------------------------------------------------------------------

// A name ends at its first NUL, however many follow, and a name without any
// (odd length, no pad byte) ends with its record.
TEST(Names, TrailingNulsOrNoneEndTheName) {
    GdsBuilder gds;
    gds.Library();
    gds.BgnStr().UnpaddedString(gds::kStrName, std::string("CELL\0\0\0\0\0\0", 10));
    gds.Boundary(1, 0, Rectangle(0, 0, 1000, 1000)).EndStructure();
    gds.BgnStr().UnpaddedString(gds::kStrName, "ODD").EndStructure();
    gds.BeginStructure("TOP");
    gds.NoData(gds::kSRef).UnpaddedString(gds::kSName, std::string("CELL\0\0\0\0", 8));
    gds.XY({{0, 0}}).NoData(gds::kEndEl);
    gds.NoData(gds::kSRef).UnpaddedString(gds::kSName, "ODD").XY({{0, 0}}).NoData(gds::kEndEl);
    gds.NoData(gds::kText).Int16s(gds::kLayer, {1}).XY({{0, 0}});
    gds.UnpaddedString(gds::kString, std::string("abc\0\0\0", 6)).NoData(gds::kEndEl);
    gds.NoData(gds::kText).Int16s(gds::kLayer, {1}).XY({{0, 0}});
    gds.UnpaddedString(gds::kString, "xyz").NoData(gds::kEndEl);
    gds.EndStructure().EndLib();
    Reader reader;
    EXPECT_FALSE(reader.Read(gds.Bytes()));
    ASSERT_EQ(reader.Count(), 3);
    EXPECT_STREQ(reader.At(0)->GetName(), "CELL");
    EXPECT_STREQ(reader.At(1)->GetName(), "ODD");
    TestStructure* top = reader.Named("TOP");
    EXPECT_EQ(top->GetSRef(reader.Table(), 0), reader.At(0));
    EXPECT_EQ(top->GetSRef(reader.Table(), 1), reader.At(1));
    ASSERT_EQ(top->Texts.size(), 2u);
    EXPECT_STREQ(top->Texts[0]->GetString(), "abc");
    EXPECT_STREQ(top->Texts[1]->GetString(), "xyz");
    EXPECT_EQ(reader.Walk("TOP"), (std::vector<std::string>{"CELL", "ODD", "TOP"}));
}

// STRNAME without data creates no structure: the elements after it go to
// the structure before. STRNAME of NULs only is the empty name, a structure
// like any other. SNAME without data leaves the previous name in force.
TEST(Names, EmptyStructureNames) {
    GdsBuilder gds;
    gds.Library().BeginStructure("FIRST").EndStructure();
    gds.BgnStr().NoData(gds::kStrName);
    DrawnRectangle(gds);
    gds.EndStructure();
    gds.BgnStr().UnpaddedString(gds::kStrName, std::string("\0\0", 2));
    gds.SRef("FIRST", 0, 0);
    gds.NoData(gds::kSRef).NoData(gds::kSName).XY({{1000, 0}}).NoData(gds::kEndEl);
    gds.EndStructure().EndLib();
    Reader reader;
    EXPECT_FALSE(reader.Read(gds.Bytes()));
    ASSERT_EQ(reader.Count(), 2);
    ExpectTheRectangle(reader.Named("FIRST"));
    TestStructure* unnamed = reader.At(1);
    EXPECT_STREQ(unnamed->GetName(), "");
    EXPECT_EQ(reader.Named(""), unnamed);
    ASSERT_EQ(unnamed->SRefCount, 2);
    EXPECT_STREQ(unnamed->FirstSRef->Next->Name, "FIRST");
    EXPECT_EQ(reader.Walk(""), (std::vector<std::string>{"FIRST", ""}));
}

// Names that sanitise to the same name are two structures under one name:
// lookups and references find the first, the second is reached by position.
TEST(Names, NamesThatSanitiseAlikeResolveToTheFirst) {
    GdsBuilder gds;
    gds.Library();
    gds.BeginStructure("a-b").Boundary(1, 0, Rectangle(0, 0, 1000, 1000)).EndStructure();
    gds.BeginStructure("a b").Boundary(1, 0, Rectangle(0, 0, 9000, 9000)).EndStructure();
    gds.BeginStructure("TOP").SRef("a.b", 0, 0).EndStructure().EndLib();
    Reader reader;
    EXPECT_FALSE(reader.Read(gds.Bytes()));
    ASSERT_EQ(reader.Count(), 3);
    EXPECT_STREQ(reader.At(0)->GetName(), "a_b");
    EXPECT_STREQ(reader.At(1)->GetName(), "a_b");
    EXPECT_EQ(reader.Named("a_b"), reader.At(0));
    EXPECT_EQ(reader.Named("TOP")->GetSRef(reader.Table(), 0), reader.At(0));
    EXPECT_FLOAT_EQ(reader.Extent("TOP").XMax, 1.0f);
    EXPECT_TRUE(reader.Walk("a-b").empty());
}

// --- References -----------------------------------------------------------------

// A reference to a structure the stream lacks resolves to nothing: it adds
// nothing to the extent and the walk does not stop at it.
TEST(References, ToAMissingStructureContributeNothing) {
    GdsBuilder gds;
    gds.Library().BeginStructure("CELL").Boundary(1, 0, Rectangle(0, 0, 1000, 1000));
    gds.EndStructure().BeginStructure("TOP").SRef("CELL", 2000, 0).SRef("NOWHERE", 50000, 0);
    gds.ARef("GONE", 2, 2, {0, 0}, {90000, 0}, {0, 90000}).EndStructure().EndLib();
    Reader reader;
    EXPECT_FALSE(reader.Read(gds.Bytes()));
    EXPECT_EQ(reader.Named("TOP")->GetSRef(reader.Table(), 1), nullptr);
    const BoundingBox extent = reader.Extent("TOP");
    EXPECT_FLOAT_EQ(extent.XMin, 2.0f);
    EXPECT_FLOAT_EQ(extent.XMax, 3.0f);
    EXPECT_EQ(reader.Walk("TOP"), (std::vector<std::string>{"CELL", "TOP"}));
}

// A structure referencing itself is measured and written once.
TEST(References, SelfReferenceIsMeasuredAndWrittenOnce) {
    GdsBuilder gds;
    gds.Library().BeginStructure("SELF").Boundary(1, 0, Rectangle(0, 0, 1000, 1000));
    gds.SRef("SELF", 5000, 5000).ARef("SELF", 2, 2, {0, 0}, {9000, 0}, {0, 9000});
    gds.EndStructure().EndLib();
    Reader reader;
    EXPECT_FALSE(reader.Read(gds.Bytes()));
    const BoundingBox extent = reader.Extent("SELF");
    EXPECT_FLOAT_EQ(extent.XMax, 1.0f);
    EXPECT_EQ(reader.Walk(), (std::vector<std::string>{"SELF"}));
}

// Cycles through two and through three structures: the walk writes each
// structure of the cycle once, and the measure of each ends; the reference
// that closes the cycle adds nothing to the extent.
TEST(References, CyclesEndWithEachStructureOnce) {
    const std::vector<std::vector<std::string>> cycles = {{"A", "B"}, {"A", "B", "C"}};
    for (const auto& names : cycles) {
        SCOPED_TRACE(names.size());
        GdsBuilder gds;
        gds.Library();
        for (size_t i = 0; i < names.size(); ++i) {
            gds.BeginStructure(names[i]).Boundary(1, 0, Rectangle(0, 0, 1000, 1000));
            gds.SRef(names[(i + 1) % names.size()], 10000, 0).EndStructure();
        }
        gds.EndLib();
        Reader reader;
        EXPECT_FALSE(reader.Read(gds.Bytes()));
        const BoundingBox extent = reader.Extent("A");
        EXPECT_FLOAT_EQ(extent.XMax, 1.0f + 10.0f * static_cast<float>(names.size() - 1));
        std::vector<std::string> expected(names.rbegin(), names.rend() - 1);
        expected.push_back("A");
        EXPECT_EQ(reader.Walk("A"), expected);
    }
}

// A chain of 100 000 nested structures: parsed, measured and walked without
// the call stack growing with the depth.
TEST(References, ChainOfAHundredThousandStructures) {
    const int depth = 100000;
    GdsBuilder gds;
    gds.Library();
    for (int level = 0; level < depth; ++level) {
        gds.BeginStructure("C" + std::to_string(level));
        if (level + 1 < depth) {
            gds.SRef("C" + std::to_string(level + 1), 1000, 0);
        } else {
            gds.Boundary(1, 0, Rectangle(0, 0, 1000, 1000));
        }
        gds.EndStructure();
    }
    gds.EndLib();
    Reader reader;
    EXPECT_FALSE(reader.Read(gds.Bytes()));
    ASSERT_EQ(reader.Count(), depth);
    const BoundingBox extent = reader.Extent("C0");
    EXPECT_FLOAT_EQ(extent.XMin, static_cast<float>(depth - 1));
    EXPECT_FLOAT_EQ(extent.XMax, static_cast<float>(depth));
    const std::vector<std::string> written = reader.Walk();
    ASSERT_EQ(written.size(), static_cast<size_t>(depth));
    EXPECT_EQ(written.front(), "C" + std::to_string(depth - 1));
    EXPECT_EQ(written.back(), "C0");
}

// --- Record types ---------------------------------------------------------------

// Record types the reader does not use (the five GDSII never defined for
// this purpose, 20, 21, 24, 29, 30, among them) are reported once each at
// verbosity 1 and skipped; the parse goes on.
TEST(RecordTypes, UnsupportedOnesAreReportedOnceAndSkipped) {
    struct Case {
        uint8_t type;
        const char* name;
    };
    const std::vector<Case> cases = {{20, "TEXTNODE"}, {21, "NODE"},    {24, "SPACING"},
                                     {29, "UINTEGER"}, {30, "USTRING"}, {38, "ELFLAGS"},
                                     {47, "PLEX"},     {53, "RESERVED"}, {60, "BORDER"},
                                     {69, "CONTACT"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = InTop([&](GdsBuilder& gds) {
            gds.Record(c.type, gds::kInt16, Int16Data({1}));
            DrawnRectangle(gds);
            gds.Record(c.type, gds::kInt16, Int16Data({2}));
        });
        Reader reader;
        ScopedVerbosity notices(1);
        const Captured out = CaptureOutput([&] { EXPECT_FALSE(reader.Read(bytes)); });
        const std::string notice = std::string("Unsupported GDS2 record type: ") + c.name + "\n";
        const size_t first = out.out.find(notice);
        EXPECT_NE(first, std::string::npos);
        EXPECT_EQ(out.out.find(notice, first + 1), std::string::npos);
        EXPECT_TRUE(out.err.empty());
        ExpectTheRectangle(reader.At(0));
    }
}

// A type byte above 69 is no GDSII record: the parse fails there, with the
// level-1 line naming the type and the position after its header, and
// keeps everything read before it.
TEST(RecordTypes, TypeBytesAbove69FailTheParse) {
    for (uint8_t type : {70, 100, 255}) {
        SCOPED_TRACE(type);
        GdsBuilder gds;
        gds.Library().BeginStructure("TOP");
        DrawnRectangle(gds);
        const size_t position = gds.Size() + 4;
        gds.NoData(type).EndStructure().BeginStructure("LATER").EndStructure().EndLib();
        Reader reader;
        ScopedVerbosity notices(1);
        const Captured out = CaptureOutput([&] { EXPECT_TRUE(reader.Read(gds.Bytes())); });
        const std::string line = "Unknown record type (" + std::to_string(type) + ") at position " +
                                 std::to_string(position) + ".\nSummary:";
        EXPECT_NE(out.out.find(line), std::string::npos) << out.out;
        EXPECT_TRUE(out.err.empty());
        ASSERT_EQ(reader.Count(), 1);
        ExpectTheRectangle(reader.At(0));
        EXPECT_EQ(reader.Walk(), (std::vector<std::string>{"TOP"}));
    }
}

// --- Forward progress -----------------------------------------------------------

// Record types whose empty record changes nothing a later boundary needs.
std::vector<uint8_t> HarmlessWhenEmpty() {
    std::vector<uint8_t> types;
    for (uint8_t type = 0; type < 70; ++type) {
        const bool harmful = type == gds::kEndLib || type == gds::kString ||
                             type == gds::kUnits || type == gds::kXY;
        if (!harmful) types.push_back(type);
    }
    return types;
}

// 10 000 records whose length field is 0: each costs its four header bytes
// and the loop goes on, so the boundary after them is read.
TEST(ForwardProgress, TenThousandZeroLengthRecords) {
    const std::vector<uint8_t> types = HarmlessWhenEmpty();
    const std::string bytes = InTop([&](GdsBuilder& gds) {
        for (int i = 0; i < 10000; ++i) gds.RawRecord(0, types[i % types.size()], gds::kNoData);
        DrawnRectangle(gds);
    });
    Reader reader;
    EXPECT_FALSE(reader.Read(bytes));
    ASSERT_EQ(reader.Count(), 1);
    EXPECT_EQ(reader.At(0)->Polygons.size(), 1u);
    ExpectTheRectangle(reader.At(0));
}

// 10 000 records one byte short of a whole number of values, of every type
// read value by value until its data ends: no loop runs past the record,
// and the boundary after them is read in step.
TEST(ForwardProgress, TenThousandRecordsOneByteShort) {
    struct Shape {
        uint8_t type;
        size_t valueSize;
    };
    const std::vector<Shape> shapes = {
        {gds::kBgnLib, 2},   {gds::kBgnStr, 2},      {gds::kGenerations, 2}, {gds::kElFlags, 2},
        {gds::kElKey, 2},    {gds::kLinkType, 2},    {gds::kLinkKeys, 4},    {gds::kNodeType, 2},
        {gds::kPropAttr, 2}, {gds::kPlex, 4},        {gds::kTapeNum, 2},     {gds::kTapeCode, 2},
        {gds::kStrClass, 2}, {gds::kFormat, 2},      {gds::kLibDirSize, 2},  {gds::kLibSecur, 2},
        {gds::kXY, 8},       {gds::kStypTable, 2},   {gds::kColRow, 2},      {gds::kHeader, 2}};
    const std::string bytes = InTop([&](GdsBuilder& gds) {
        for (int i = 0; i < 10000; ++i) {
            const Shape& shape = shapes[i % shapes.size()];
            const size_t values = 1 + i % 3;
            gds.Record(shape.type, gds::kInt16, std::string(values * shape.valueSize - 1, '\x01'));
        }
        DrawnRectangle(gds);
    });
    Reader reader;
    EXPECT_FALSE(reader.Read(bytes));
    ASSERT_EQ(reader.Count(), 1);
    ASSERT_FALSE(reader.At(0)->Polygons.empty());
    ExpectTheRectangle(reader.At(0), reader.At(0)->Polygons.size() - 1);
}

}  // namespace
