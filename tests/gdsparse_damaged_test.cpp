// Damaged and unusual streams: records shorter or longer than their handler
// reads, odd lengths, missing opening records, truncation anywhere. The
// parse keeps in step with the record framing and keeps what it read well.

#include <gtest/gtest.h>

#include "gds_builder.h"
#include "parse_harness.h"

namespace {

using gds::GdsBuilder;

// Holds one parser and the descriptions it works from, new for each test. Tests that loop over
// cases build a parser of their own per case, so that a layer or structure left by one case cannot
// satisfy the checks of the next.
class DamagedTest : public ::testing::Test {
protected:
    DamagedTest() { process_.Layer(1, -1); }

    ParseRun Run(const GdsBuilder& gds, int verbosity = 0) {
        return ParseStream(parser_, gds.Bytes(), verbosity);
    }
    // Structure A of a library with units 1 holding body, then a LAYER 42
    // record that shows whether the stream is still in step.
    ParseRun RunInStructure(const GdsBuilder& body, int verbosity = 0) {
        // The stream ends right after the LAYER record, with no ENDSTR or ENDLIB, so nothing later
        // overwrites CurrentLayer. Units of 1 let the tests compare coordinates with the integers
        // they wrote.
        GdsBuilder gds;
        gds.Library("LIB", 1.0, 1e-9).BeginStructure("A").Append(body.Bytes());
        gds.Int16s(gds::kLayer, {42});
        return ParseStream(parser_, gds.Bytes(), verbosity);
    }
    // The first structure of the stream, whatever its name; some tests call it TOP or leave the
    // name empty.
    RecordingObject* A() { return parser_.Structure(0); }

    // Declaration order matters: parser_ is built from pointers to the two members above it, so
    // they must be constructed before it and, as destruction runs in reverse, outlive it.
    std::unique_ptr<GDSConfig> config_ = std::make_unique<GDSConfig>();
    TestProcess process_;
    RecordingParser parser_{config_.get(), process_.get()};
};

TEST_F(DamagedTest, ListRecordsWithAnOddByteStopAndStayInStep) {
    // Each list ends in fewer bytes than one more value needs. The whole values before them are
    // kept and the rest is dropped: LINKKEYS gets 4 + 3 bytes and lists just the 5, while PLEX
    // gets 2 bytes of a four-byte value and lists nothing.
    const struct {
        uint8_t type;
        std::string data;
        const char* trace;
    } cases[] = {
        {gds::kBgnLib, gds::EncodeInt16(1) + "x", "BGNLIB\n"},
        {gds::kBgnStr, gds::EncodeInt16(1) + gds::EncodeInt16(2) + "x", "BGNSTR\n"},
        {gds::kElFlags, gds::EncodeInt16(1) + "x", "ELFLAGS (1 )\n"},
        {gds::kGenerations, gds::EncodeInt16(3) + "x", "GENERATIONS\n\t3 \n"},
        {gds::kLinkKeys, gds::EncodeInt32(5) + "xyz", "LINKKEYS (5 )\n"},
        {gds::kPlex, "xy", "PLEX ()\n"},
    };
    for (const auto& c : cases) {
        RecordingParser parser(config_.get());
        GdsBuilder gds;
        gds.Record(c.type, gds::kInt16, c.data).Int16s(gds::kLayer, {42});
        const ParseRun run = ParseStream(parser, gds.Bytes(), 2);
        EXPECT_FALSE(run.failed);
        // The LAYER line must follow the trace directly, so a value made up from the leftover
        // bytes, or a stray record read out of them, would break the match.
        EXPECT_NE(run.out.find(std::string(c.trace) + "LAYER (42)\n"), std::string::npos)
            << run.out;
        EXPECT_EQ(parser.CurrentLayer, 42);
    }
}

TEST_F(DamagedTest, LengthBelowFourIsABareHeader) {
    // A record's length counts its own four header bytes, so 0 to 3 cannot be true lengths. Taking
    // 4 away from them unchecked would give a negative or, unsigned, a huge data size and swallow
    // the LAYER record.
    for (uint16_t length : {0, 1, 2, 3}) {
        RecordingParser parser(config_.get());
        GdsBuilder gds;
        gds.RawRecord(length, gds::kBgnLib, gds::kInt16).Int16s(gds::kLayer, {42});
        const ParseRun run = ParseStream(parser, gds.Bytes(), 2);
        EXPECT_FALSE(run.failed) << length;
        EXPECT_EQ(parser.CurrentLayer, 42) << length;
        EXPECT_EQ(parser.RecordLength, 0);
    }
}

TEST_F(DamagedTest, FieldsMissingFromShortRecordsAreZero) {
    GdsBuilder body;
    body.Int16s(gds::kLayer, {5})
        .Record(gds::kLayer, gds::kInt16, "")         // no value: 0
        .Record(gds::kDatatype, gds::kInt16, "\x01")  // half a value: 0
        .Record(gds::kMag, gds::kReal8, gds::EncodeReal(2.0).substr(0, 4))
        .Record(gds::kColRow, gds::kInt16, gds::EncodeInt16(3));
    RunInStructure(body);
    // The single byte 0x01 is the high half of a value; padded with a zero byte it would give 256,
    // so 0 shows that half a value is discarded.
    EXPECT_EQ(parser_.CurrentDatatype, 0);
    // The four bytes kept of 2.0 are 41 20 00 00, which already hold its exponent and leading
    // digits. Zero therefore means that the cut value was dropped, not filled up with zero bytes.
    EXPECT_FLOAT_EQ(parser_.CurrentMag, 0.0f);
    // COLROW holds its first value whole, so the columns are kept and just the missing rows become
    // zero.
    EXPECT_EQ(parser_.CurrentColumns, 3);
    EXPECT_EQ(parser_.CurrentRows, 0);
    EXPECT_EQ(parser_.CurrentLayer, 42);
}

TEST_F(DamagedTest, DataLeftUnreadByAHandlerIsSkipped) {
    // Every record here carries more than its handler takes, including ENDEL and BORDER, which
    // should have no data at all. A surplus left in the stream would be read as the next record's
    // header.
    GdsBuilder body;
    body.Record(gds::kLayer, gds::kInt16, gds::EncodeInt16(1) + gds::EncodeInt16(99))
        .Record(gds::kEndEl, gds::kNoData, "junk")
        .Record(gds::kBoxType, gds::kInt16, gds::EncodeInt16(1) + gds::EncodeInt16(2))
        .Record(gds::kBorder, gds::kNoData, "xyzw")
        .Record(gds::kHeader, gds::kInt16, gds::EncodeInt16(600) + "abcd")
        .Record(gds::kWidth, gds::kInt32, gds::EncodeInt32(10) + "ab");
    const ParseRun run = RunInStructure(body);
    EXPECT_FALSE(run.failed);
    EXPECT_EQ(parser_.CurrentLayer, 42);
}

TEST_F(DamagedTest, SurplusXYDataIsSkipped) {
    GdsBuilder body;
    // A boundary with four bytes past its last whole point.
    body.NoData(gds::kBoundary)
        .Int16s(gds::kLayer, {1})
        .Record(gds::kXY, gds::kInt32, gds::EncodePoints(gds::Rectangle(0, 0, 4, 4)) + "tail")
        .NoData(gds::kEndEl)
        // A reference and a text with more points than they take.
        .NoData(gds::kSRef)
        .String(gds::kSName, "B")
        .XY({{7, 8}, {100, 100}, {200, 200}})
        .NoData(gds::kEndEl)
        .NoData(gds::kText)
        .Int16s(gds::kLayer, {1})
        .XY({{3, 4}, {5, 6}})
        .String(gds::kString, "t")
        .NoData(gds::kEndEl)
        .NoData(gds::kARef)
        .String(gds::kSName, "B")
        .XY({{1, 1}, {2, 1}, {1, 2}, {9, 9}, {9, 9}})
        .NoData(gds::kEndEl)
        // A path whose length is not a multiple of eight.
        .NoData(gds::kPath)
        .Int16s(gds::kLayer, {1})
        .Int32s(gds::kWidth, {2})
        .Record(gds::kXY, gds::kInt32, gds::EncodePoints({{0, 0}, {10, 0}}) + "abc")
        .NoData(gds::kEndEl);
    const ParseRun run = RunInStructure(body);
    EXPECT_FALSE(run.failed);
    ASSERT_EQ(A()->polygons().size(), 1u);
    // The data is 5 * 8 + 4 = 44 bytes, which makes five whole points; the remaining four bytes
    // must not become the x of a sixth.
    EXPECT_EQ(A()->polygons()[0]->GetPoints(), 5u);
    ASSERT_EQ(A()->srefCount(), 1);
    // The position comes from the first point, (7,8), and the two later ones do not overwrite it.
    EXPECT_FLOAT_EQ(A()->firstSRef()->X, 7.0f);
    ASSERT_EQ(A()->texts().size(), 1u);
    EXPECT_STREQ(A()->texts()[0]->GetString(), "t");
    ASSERT_EQ(A()->arefCount(), 1);
    // The third point, (1,2), gives Y3; had the surplus points replaced it, this would be 9.
    EXPECT_FLOAT_EQ(A()->firstARef()->Y3, 2.0f);
    ASSERT_EQ(A()->paths().size(), 1u);
    // 16 bytes of points and three more: the count is rounded down to two.
    EXPECT_EQ(A()->paths()[0]->GetPoints(), 2u);
    EXPECT_EQ(parser_.CurrentLayer, 42);
}

TEST_F(DamagedTest, ShortXYOfAReferenceGivesZeroForMissingCoordinates) {
    GdsBuilder body;
    body.NoData(gds::kSRef)
        .String(gds::kSName, "B")
        .Record(gds::kXY, gds::kInt32, gds::EncodeInt32(5))
        .NoData(gds::kEndEl);
    RunInStructure(body);
    ASSERT_EQ(A()->srefCount(), 1);
    EXPECT_FLOAT_EQ(A()->firstSRef()->X, 5.0f);
    // The record ends after x. Reading on for y would take the four bytes of the ENDEL header,
    // giving a wrong position and putting the stream out of step, which the check of CurrentLayer
    // would show.
    EXPECT_FLOAT_EQ(A()->firstSRef()->Y, 0.0f);
    EXPECT_EQ(parser_.CurrentLayer, 42);
}

TEST_F(DamagedTest, XYBeforeAnyElementIsDropped) {
    GdsBuilder body;
    body.XY(gds::Rectangle(0, 0, 1, 1)).NoData(gds::kEndEl);
    const ParseRun run = RunInStructure(body, 2);
    // With no element open, the trace has the record's name but no coordinates, and ENDEL follows
    // at once.
    EXPECT_NE(run.out.find("STRNAME (\"A\")\nXY ENDEL\n\nLAYER (42)\n"), std::string::npos)
        << run.out;
    EXPECT_TRUE(A()->polygons().empty());
    EXPECT_EQ(parser_.BoundaryCount + parser_.BoxCount + parser_.PathCount, 0);
    EXPECT_EQ(parser_.ReferenceCount() + parser_.ArrayCount + parser_.StringCount, 0);
}

TEST_F(DamagedTest, ReferenceBeforeAnySnameIsCountedButNotStored) {
    GdsBuilder body;
    // The two nameless references must come before the named one, since the test needs them read
    // while no SNAME has been seen yet.
    body.NoData(gds::kSRef)
        .XY({{1, 1}})
        .NoData(gds::kEndEl)
        .NoData(gds::kARef)
        .Int16s(gds::kColRow, {1, 1})
        .XY({{0, 0}, {1, 0}, {0, 1}})
        .NoData(gds::kEndEl)
        .SRef("B", 2, 2);
    const ParseRun run = RunInStructure(body, 2);
    EXPECT_FALSE(run.failed);
    EXPECT_NE(run.out.find("SREF XY (1.000,1.000)\n"), std::string::npos) << run.out;
    // The nameless SREF and the one to B are both counted, while the array goes into ArrayCount
    // alone. The counters can therefore exceed the number of references a structure stores.
    EXPECT_EQ(parser_.ReferenceCount(), 2);
    EXPECT_EQ(parser_.ArrayCount, 1);
    ASSERT_EQ(A()->srefCount(), 1);
    EXPECT_STREQ(A()->firstSRef()->Name, "B");
    EXPECT_EQ(A()->arefCount(), 0);
}

TEST_F(DamagedTest, OddLengthStringsEndWithTheirRecord) {
    // gdsMill writes SNAME and other names without their pad byte.
    GdsBuilder gds;
    // Without pad bytes each odd name shifts the following records to an odd offset, so the parser
    // has to go by the record length and may not round it up to even.
    gds.Header()
        .UnpaddedString(gds::kLibName, "ODD")
        .BgnStr()
        .UnpaddedString(gds::kStrName, "TOP")
        .NoData(gds::kSRef)
        .UnpaddedString(gds::kSName, "SUB")
        .XY({{1, 2}})
        .NoData(gds::kEndEl)
        .NoData(gds::kText)
        .Int16s(gds::kLayer, {1})
        .XY({{0, 0}})
        .UnpaddedString(gds::kString, "abc")
        .NoData(gds::kEndEl)
        .EndStructure()
        .EndLib();
    const ParseRun run = Run(gds);
    EXPECT_FALSE(run.failed);
    EXPECT_STREQ(parser_.LibName, "ODD");
    ASSERT_EQ(parser_.StructureCount(), 1);
    EXPECT_STREQ(A()->GetName(), "TOP");
    ASSERT_EQ(A()->srefCount(), 1);
    EXPECT_STREQ(A()->firstSRef()->Name, "SUB");
    EXPECT_FLOAT_EQ(A()->firstSRef()->Y, 0.0f);  // no UNITS: factor 0
    ASSERT_EQ(A()->texts().size(), 1u);
    EXPECT_STREQ(A()->texts()[0]->GetString(), "abc");
}

TEST_F(DamagedTest, LongestNamesAreKeptWhole) {
    // 65531 characters and the four header bytes make 65535, the largest length a 16-bit field can
    // state.
    const std::string name(65531, 'n');  // record length 65535, odd
    GdsBuilder gds;
    gds.UnpaddedString(gds::kLibName, name)
        .BgnStr()
        .UnpaddedString(gds::kStrName, name)
        .NoData(gds::kSRef)
        .UnpaddedString(gds::kSName, std::string(65530, '-') + "x")
        .XY({{0, 0}})
        .NoData(gds::kEndEl)
        .EndLib();
    EXPECT_FALSE(Run(gds).failed);
    EXPECT_EQ(std::string(parser_.LibName), name);
    ASSERT_EQ(parser_.StructureCount(), 1);
    EXPECT_EQ(std::string(A()->GetName()), name);
    // The name differs from a run of dashes in its last character alone, so losing or overwriting
    // the end shows up here.
    EXPECT_EQ(std::string(A()->firstSRef()->Name), std::string(65530, '-') + "x");
}

TEST_F(DamagedTest, EmptyStructureNameCreatesNothingPaddedEmptyNameCreatesOne) {
    GdsBuilder gds;
    gds.BgnStr()
        .NoData(gds::kStrName)
        .BgnStr()
        .Record(gds::kStrName, gds::kAscii, std::string(2, '\0'));
    Run(gds);
    // The first STRNAME has no data and adds no structure. The second holds two zero bytes, a name
    // that is present but empty, and adds one.
    ASSERT_EQ(parser_.StructureCount(), 1);
    EXPECT_STREQ(A()->GetName(), "");
}

TEST_F(DamagedTest, ValidRecordTypesWithoutSupportDoNotEndTheParse) {
    const struct {
        uint8_t type;
        const char* name;
    } cases[] = {{gds::kTextNode, "TEXTNODE"},
                 {gds::kNode, "NODE"},
                 {gds::kSpacing, "SPACING"},
                 {gds::kUInteger, "UINTEGER"},
                 {gds::kUString, "USTRING"}};
    for (const auto& c : cases) {
        RecordingParser parser(config_.get(), process_.get());
        GdsBuilder gds;
        gds.Library("LIB", 1.0, 1e-9)
            .BeginStructure("A")
            .Record(c.type, gds::kInt16, gds::EncodeInt16(7) + "x")
            .Record(c.type, gds::kAscii, "text")
            .BeginStructure("B")
            .EndLib();
        const ParseRun run = ParseStream(parser, gds.Bytes(), 2);
        EXPECT_FALSE(run.failed) << c.name;
        // Two records of the type are written, one of them with an odd length, but the notice is
        // expected once, ahead of the first. Both still leave their name in the trace before
        // BGNSTR.
        const std::string notice = std::string("Unsupported GDS2 record type: ") + c.name + "\n";
        EXPECT_NE(run.out.find(notice + c.name + "\n" + c.name + "\nBGNSTR"), std::string::npos)
            << run.out;
        EXPECT_EQ(parser.StructureCount(), 2) << c.name;
    }
}

TEST_F(DamagedTest, NodeElementsOpenNoElementSoTheirXYIsDropped) {
    for (uint8_t type : {gds::kNode, gds::kTextNode}) {
        RecordingParser parser(config_.get(), process_.get());
        GdsBuilder gds;
        gds.Library("LIB", 1.0, 1e-9)
            .BeginStructure("A")
            .Boundary(1, 0, gds::Rectangle(0, 0, 4, 4))
            .NoData(type)
            .Int16s(gds::kLayer, {1})
            .Int16s(gds::kNodeType, {0})
            .XY({{0, 0}, {1, 1}, {2, 2}})
            .NoData(gds::kEndEl)
            .EndStructure()
            .EndLib();
        const ParseRun run = ParseStream(parser, gds.Bytes(), 0);
        EXPECT_FALSE(run.failed);
        // The boundary was finished before the node began, so a parser that still held it as the
        // current element would store the node's points as a second polygon.
        EXPECT_EQ(parser.Structure(0)->polygons().size(), 1u);
        EXPECT_EQ(parser.BoundaryCount, 1);
        EXPECT_EQ(parser.CurrentElement, NoElement);
    }
}

// A stream cut inside an XY record keeps the points it held whole and
// makes none up (no vertices at the origin).
TEST_F(DamagedTest, StreamCutShortInsideXYKeepsOnlyTheWholePoints) {
    struct Case {
        const char* element;
        bool path;
    };
    for (const Case& c : {Case{"boundary", false}, Case{"path", true}}) {
        SCOPED_TRACE(c.element);
        GdsBuilder gds;
        gds.Library("LIB", 1.0, 1e-9).BeginStructure("A");
        if (c.path) {
            gds.NoData(gds::kPath).Int16s(gds::kLayer, {1}).Int32s(gds::kWidth, {2});
        } else {
            gds.NoData(gds::kBoundary).Int16s(gds::kLayer, {1});
        }
        // XY has to be the last record written, because the cut below counts back over its 32 data
        // bytes, four points of two four-byte coordinates. The header still announces all 32, so
        // the parser cannot rely on the stated length. The 14 bytes kept are 8 + 4 + 2.
        gds.XY({{1, 2}, {3, 4}, {5, 6}, {7, 8}});
        // Keep the first point, the x of the second and half of its y.
        const std::string cut = gds.Bytes().substr(0, gds.Size() - 32 + 14);
        RecordingParser parser(config_.get(), process_.get());
        const ParseRun run = ParseStream(parser, cut, 0);
        // Running out of data in the middle of a record counts as the end of the stream, not as a
        // failed parse.
        EXPECT_FALSE(run.failed);
        ASSERT_NE(parser.Structure(0), nullptr);
        if (c.path) {
            ASSERT_EQ(parser.Structure(0)->paths().size(), 1u);
            GDSPath* path = parser.Structure(0)->paths()[0];
            EXPECT_EQ(path->GetPoints(), 1u);
            EXPECT_FLOAT_EQ(path->GetXCoords(0), 1.0f);
            EXPECT_FLOAT_EQ(path->GetYCoords(0), 2.0f);
        } else {
            ASSERT_EQ(parser.Structure(0)->polygons().size(), 1u);
            GDSPolygon* polygon = parser.Structure(0)->polygons()[0];
            // The closing slot is not part of this count, which is why index 1 can be read below
            // although there is one point.
            EXPECT_EQ(polygon->GetPoints(), 1u);
            EXPECT_FLOAT_EQ(polygon->GetXCoords(0), 1.0f);
            EXPECT_FLOAT_EQ(polygon->GetYCoords(0), 2.0f);
            // The closing slot repeats the first point.
            EXPECT_FLOAT_EQ(polygon->GetXCoords(1), 1.0f);
            EXPECT_FLOAT_EQ(polygon->GetYCoords(1), 2.0f);
        }
    }
}

TEST_F(DamagedTest, EveryTruncationOfALibraryParsesWhatItHolds) {
    GdsBuilder gds;
    // The library mixes element types, optional path and text fields, properties and both kinds of
    // reference, so that the cuts fall inside many different handlers.
    gds.Library("LIB", 0.001, 1e-9)
        .BeginStructure("SUB")
        .Boundary(1, 0, gds::Rectangle(0, 0, 10, 5))
        .Path(1, 0, 20, {{0, 0}, {5, 5}}, {int16_t{4}, int32_t{1}, int32_t{2}})
        .Text(1, 0, 3, 3, "abc", 5, {0x8000, 2.0, 90.0})
        .Int16s(gds::kPropAttr, {1})
        .String(gds::kPropValue, "p")
        .EndStructure()
        .BeginStructure("TOP")
        .SRef("SUB", 1, 1, {0, 1.0, 45.0})
        .ARef("SUB", 2, 2, {0, 0}, {20, 0}, {0, 20})
        .EndStructure()
        .EndLib();
    const std::string full = gds.Bytes();
    // Sizes run from the empty stream to one byte short of the whole, so cuts fall within headers
    // and data as well as between records. None may fail the parse or print an error.
    for (size_t size = 0; size < full.size(); ++size) {
        RecordingParser parser(config_.get(), process_.get());
        const ParseRun run = ParseStream(parser, full.substr(0, size), 0);
        EXPECT_FALSE(run.failed) << size;
        EXPECT_EQ(run.err, "") << size;
        EXPECT_LE(parser.StructureCount(), 2) << size;
    }
}

}  // namespace
