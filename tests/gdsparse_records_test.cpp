// The record loop: the trace and effect of every record type, the records
// that are only reported, the units report, the summary and the results.

#include <gtest/gtest.h>

#include <cstring>

#include "gds_builder.h"
#include "parse_harness.h"

namespace {

using gds::GdsBuilder;

// Feeds hand-built GDSII record streams to a parser and checks the text it prints, the members it
// leaves set and where the input stream ends up. A test chains GdsBuilder calls into bytes, hands
// them to ParseStream with a verbosity, then reads the returned output, error text and failed flag
// or looks into the parser. Reported notices and current values live in the parser, so
// table-driven tests build a new parser for each row, while the fixture's parser serves one whole
// test. The constant below is the exact summary block of a parse that counted nothing, starting
// with the newline that separates it from the trace.
constexpr const char* kZeroSummary =
    "\nSummary:\n\tPaths:\t\t0\n\tBoundaries:\t0\n\tBoxes:\t\t0\n\tStrings:\t0\n"
    "\tStuctures:\t0\n\tArrays:\t\t0\n";

class RecordsTest : public ::testing::Test {
protected:
    // Goes through the fixture's own parser, so a second call in one test starts with the notices
    // already reported and the names already read by the first.
    ParseRun Run(const GdsBuilder& gds, int verbosity = 2) {
        return ParseStream(parser_, gds.Bytes(), verbosity);
    }
    // What the parse printed before its summary block.
    std::string Trace(const GdsBuilder& gds, int verbosity = 2) {
        // The cut is made at the last summary heading, and the newline in front of it goes with
        // the summary. At verbosity 0 there is no summary, rfind gives npos, and substr then
        // returns the whole output.
        const std::string out = Run(gds, verbosity).out;
        return out.substr(0, out.rfind("\nSummary:\n"));
    }

    // Declared before parser_, which takes its raw pointer on construction. Members are destroyed
    // in reverse order, so the configuration outlives the parser.
    std::unique_ptr<GDSConfig> config_ = std::make_unique<GDSConfig>();
    RecordingParser parser_{config_.get()};
};

// Checks one record at a time against its exact trace. Types with partial or no support print
// their notice in front of the trace line, so both parts stand in the expected text.
TEST_F(RecordsTest, EachRecordTracesItsNameAndValue) {
    // Two kinds of row need arithmetic. STRANS is printed as a signed 16-bit number, so 0x8000
    // shows as -32768. The extension rows set units of 0.5 first: the report then gives 1 / 0.5 =
    // 2 and 1e-9 / 0.5 = 2e-09, and an extension of -3 prints as -3 * 0.5 = -1.5.
    const struct {
        const char* what;
        GdsBuilder stream;
        const char* trace;
    } cases[] = {
        {"HEADER", GdsBuilder().Header(600), "HEADER\n\tVersion = 600\n"},
        {"BGNLIB", GdsBuilder().BgnLib(), "BGNLIB\n"},
        {"LIBNAME", GdsBuilder().LibName("my lib"), "LIBNAME  (\"my lib\")\n"},
        {"ENDLIB", GdsBuilder().EndLib(), "ENDLIB\n"},
        {"BGNSTR", GdsBuilder().BgnStr(), "BGNSTR\n"},
        {"STRNAME", GdsBuilder().StrName("TOP"), "STRNAME (\"TOP\")\n"},
        {"ENDSTR", GdsBuilder().EndStructure(), "ENDSTR\n"},
        {"BOUNDARY", GdsBuilder().NoData(gds::kBoundary), "BOUNDARY "},
        {"PATH", GdsBuilder().NoData(gds::kPath), "PATH "},
        {"SREF", GdsBuilder().NoData(gds::kSRef), "SREF "},
        {"AREF", GdsBuilder().NoData(gds::kARef), "AREF "},
        {"TEXT", GdsBuilder().NoData(gds::kText), "TEXT "},
        {"LAYER", GdsBuilder().Int16s(gds::kLayer, {5}), "LAYER (5)\n"},
        {"DATATYPE", GdsBuilder().Int16s(gds::kDatatype, {-3}), "DATATYPE (-3)\n"},
        {"ENDEL", GdsBuilder().NoData(gds::kEndEl), "ENDEL\n\n"},
        {"SNAME", GdsBuilder().String(gds::kSName, "a.b"), "SNAME (\"a.b\")\n"},
        {"COLROW", GdsBuilder().Int16s(gds::kColRow, {3, 7}), "COLROW (Columns = 3 Rows = 7)\n"},
        {"TEXTTYPE", GdsBuilder().Int16s(gds::kTextType, {4}),
         "Unsupported GDS2 record type: TEXTTYPE\nTEXTTYPE (4)\n"},
        {"PRESENTATION", GdsBuilder().Bits(gds::kPresentation, 9), "PRESENTATION (9)\n"},
        {"STRANS", GdsBuilder().Bits(gds::kSTrans, 0x8000),
         "Incomplete support for GDS2 record type: STRANS\nSTRANS (-32768)\n"},
        {"MAG", GdsBuilder().Reals(gds::kMag, {2.5}), "MAG (2.500000)\n"},
        {"ANGLE", GdsBuilder().Reals(gds::kAngle, {90}), "ANGLE (90.000000)\n"},
        {"PATHTYPE", GdsBuilder().Int16s(gds::kPathType, {2}),
         "Incomplete support for GDS2 record type: PATHTYPE\nPATHTYPE (2)\n"},
        {"BOX", GdsBuilder().NoData(gds::kBox), "Unsupported GDS2 record type: BOX\nBOX\n"},
        {"BGNEXTN", GdsBuilder().Units(0.5, 1e-9).Int32s(gds::kBgnExtn, {-3}),
         "UNITS\nDB units/user units = 2\nSize of DB units in metres = 1e-09\nSize of user units "
         "in m = 2e-09\n\nUnsupported GDS2 record type: BGNEXTN\nBGNEXTN (-1.500000)\n"},
        {"ENDEXTN", GdsBuilder().Units(0.5, 1e-9).Int32s(gds::kEndExtn, {4}),
         "UNITS\nDB units/user units = 2\nSize of DB units in metres = 1e-09\nSize of user units "
         "in m = 2e-09\n\nUnsupported GDS2 record type: ENDEXTN\nENDEXTN (2.000000)\n"},
    };
    for (const auto& c : cases) {
        // A shared parser would print a notice for the first record of a type and stay quiet for
        // later ones, making the expected text depend on the order of the rows.
        RecordingParser parser(config_.get());
        const std::string out = ParseStream(parser, c.stream.Bytes(), 2).out;
        EXPECT_EQ(out.substr(0, out.rfind("\nSummary:\n")), c.trace) << c.what;
    }
}

TEST_F(RecordsTest, AttributeRecordsSetTheirMembers) {
    // The stream has no XY record. Reading one resets width, magnification, angle and several
    // other members, so the values below could no longer be seen after the parse.
    GdsBuilder gds;
    gds.Units(0.001, 1e-9)
        .Int16s(gds::kLayer, {12})
        .Int16s(gds::kDatatype, {3})
        .Int16s(gds::kTextType, {6})
        .Bits(gds::kPresentation, 10)
        .Bits(gds::kSTrans, 0x8000)
        .Reals(gds::kMag, {2.5})
        .Reals(gds::kAngle, {-45})
        .Int16s(gds::kPathType, {4})
        .Int16s(gds::kColRow, {3, 7})
        .Int32s(gds::kWidth, {5})
        .Int32s(gds::kBgnExtn, {20})
        .Int32s(gds::kEndExtn, {-30})
        .NoData(gds::kBox);
    EXPECT_FALSE(Run(gds, 0).failed);
    EXPECT_EQ(parser_.CurrentLayer, 12);
    EXPECT_EQ(parser_.CurrentDatatype, 3);
    EXPECT_EQ(parser_.CurrentTextType, 6);
    EXPECT_EQ(parser_.CurrentPresentation, 10);
    // The member is a signed 16-bit value, so the bit pattern has to be cast before comparing; a
    // plain 0x8000 is the int 32768 and would not equal -32768.
    EXPECT_EQ(parser_.CurrentSTrans, static_cast<int16_t>(0x8000));
    EXPECT_FLOAT_EQ(parser_.CurrentMag, 2.5f);
    EXPECT_FLOAT_EQ(parser_.CurrentAngle, -45.0f);
    EXPECT_EQ(parser_.CurrentPathType, 4);
    EXPECT_EQ(parser_.CurrentColumns, 3);
    EXPECT_EQ(parser_.CurrentRows, 7);
    // The width is halved as a whole number before scaling: 5 / 2 gives 2, and 2 * 0.001 is 0.002.
    // The extensions below are scaled without halving, so 20 becomes 0.02 and -30 becomes -0.03.
    EXPECT_FLOAT_EQ(parser_.CurrentWidth, 0.002f);
    EXPECT_FLOAT_EQ(parser_.CurrentBgnExtn, 0.02f);
    EXPECT_FLOAT_EQ(parser_.CurrentEndExtn, -0.03f);
    // A BOX record on its own is enough to set the current element; no coordinates have been read
    // yet.
    EXPECT_EQ(parser_.CurrentElement, Box);
}

// Covers the order of the two steps and the sign rule. Halving drops the fraction towards zero, so
// 1 and -1 both end as 0. A positive half is multiplied by the units, 2000 giving 1000 and then
// 1.0, while a negative half stays in database units, -10 giving -5.0. The trace prints twice the
// stored value, which is why 5 shows as 0.004.
TEST_F(RecordsTest, WidthIsHalvedThenScaledOnlyWhenPositive) {
    const struct {
        int32_t width;
        float stored;
        const char* trace;
    } cases[] = {
        {5, 0.002f, "WIDTH (0.004)\n"},  {-10, -5.0f, "WIDTH (-10.000)\n"},
        {1, 0.0f, "WIDTH (0.000)\n"},    {-1, 0.0f, "WIDTH (0.000)\n"},
        {2000, 1.0f, "WIDTH (2.000)\n"},
    };
    for (const auto& c : cases) {
        RecordingParser parser(config_.get());
        GdsBuilder gds;
        gds.Units(0.001, 1e-9).Int32s(gds::kWidth, {c.width});
        const std::string out = ParseStream(parser, gds.Bytes(), 2).out;
        EXPECT_FLOAT_EQ(parser.CurrentWidth, c.stored) << c.width;
        // The two newlines are the end of the units report, so the match also requires the width
        // line to follow it directly.
        EXPECT_NE(out.find(std::string("\n\n") + c.trace), std::string::npos) << out;
    }
}

// The configured scale multiplies the factor before the report is worked out: 0.001 * 2 = 0.002,
// hence 1 / 0.002 = 500 and 1e-9 / 0.002 = 5e-07. At verbosity 1 the report is printed without the
// UNITS trace line that verbosity 2 adds.
TEST_F(RecordsTest, UnitsReportAndFactorFollowTheScale) {
    auto config = ConfigWithScale(2.0f);
    RecordingParser parser(config.get());
    GdsBuilder gds;
    gds.Units(0.001, 1e-9);
    const ParseRun run = ParseStream(parser, gds.Bytes(), 1);
    EXPECT_FLOAT_EQ(parser.Units, 0.002f);
    EXPECT_EQ(run.out, std::string("DB units/user units = 500\nSize of DB units in metres = 1e-09\n"
                                   "Size of user units in m = 5e-07\n\n") +
                           kZeroSummary);
}

// Coordinates are converted when their XY record is read, so a later UNITS record leaves stored
// references alone. The same 1000 becomes 1.0 under 0.001 and 10.0 under 0.01.
TEST_F(RecordsTest, SecondUnitsRecordScalesWhatFollowsIt) {
    GdsBuilder gds;
    gds.Units(0.001, 1e-9)
        .BeginStructure("A")
        .SRef("B", 1000, 2000)
        .Units(0.01, 1e-8)
        .SRef("B", 1000, 2000);
    Run(gds, 0);
    SRefRecord* first = parser_.Structure(0)->firstSRef();
    // Fatal checks, because the lines below follow both pointers.
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->Next, nullptr);
    EXPECT_FLOAT_EQ(first->X, 1.0f);
    EXPECT_FLOAT_EQ(first->Next->X, 10.0f);
    EXPECT_FLOAT_EQ(first->Next->Y, 20.0f);
}

// Counting does not depend on whether a shape is kept. The boundary on 9/9 has no layer in this
// process and still brings the boundary count to 2.
TEST_F(RecordsTest, SummaryCountsXYRecordsByKind) {
    TestProcess process;
    process.Layer(1, 0);
    RecordingParser parser(config_.get(), process.get());
    GdsBuilder gds;
    gds.Library()
        .BeginStructure("A")
        .Boundary(1, 0, gds::Rectangle(0, 0, 1, 1))
        .Boundary(9, 9, gds::Rectangle(0, 0, 1, 1))  // layer missing: still counted
        .Box(1, 0, gds::Rectangle(0, 0, 1, 1))
        .Path(1, 0, 10, {{0, 0}, {5, 0}})
        .Path(1, 0, 10, {{0, 0}, {5, 0}})
        .Path(1, 0, 10, {{0, 0}, {5, 0}})
        .SRef("B", 0, 0)
        .ARef("B", 1, 1, {0, 0}, {1, 0}, {0, 1})
        .ARef("B", 1, 1, {0, 0}, {1, 0}, {0, 1})
        .Text(1, 0, 0, 0, "t")
        .EndStructure()
        .EndLib();
    const std::string out = ParseStream(parser, gds.Bytes(), 1).out;
    const std::string summary = out.substr(out.rfind("\nSummary:\n"));
    // The Stuctures line counts single references, here the one SREF to B, and not the structures
    // begun. A parse that begins a structure without placing a reference shows 0 there.
    EXPECT_EQ(summary,
              "\nSummary:\n\tPaths:\t\t3\n\tBoundaries:\t2\n\tBoxes:\t\t1\n\tStrings:\t1\n"
              "\tStuctures:\t1\n\tArrays:\t\t2\n");
}

// The table cleans a structure's name; the structure keeps the stream's.
TEST_F(RecordsTest, StructureNamesAreSanitisedAndKeptAsWritten) {
    const struct {
        // Held as std::string because one row contains a zero byte; built from a bare literal, the
        // string would end at that byte and the bytes after it would never reach the stream.
        std::string raw;
        const char* kept;
        const char* written;
    } cases[] = {
        {"a-b c", "a_b_c", "a-b c"},
        {"$$$CONTEXT_INFO$$$", "___CONTEXT_INFO___", "$$$CONTEXT_INFO$$$"},
        {"Cell9", "Cell9", "Cell9"},
        {"\xC3\xA9t\x01", "__t_", "\xC3\xA9t\x01"},
        {std::string("ab\0cd", 5), "ab", "ab"},
    };
    // Bytes other than letters, digits and underscores come out as one underscore each in these
    // rows, so the two-byte letter in the fourth row gives two underscores and the control byte a
    // third. The last row writes five bytes, but the name ends at the zero byte and becomes ab.
    for (const auto& c : cases) {
        RecordingParser parser(config_.get());
        GdsBuilder gds;
        gds.BeginStructure(c.raw);
        ParseStream(parser, gds.Bytes(), 0);
        ASSERT_EQ(parser.StructureCount(), 1);
        EXPECT_STREQ(parser.Structure(0)->GetName(), c.kept);
        EXPECT_STREQ(parser.Structure(0)->GetStreamName(), c.written);
        // The structure must be found under both spellings: by its cleaned name through the parser
        // and by its stream name through the table.
        EXPECT_EQ(parser.Structure(c.kept), parser.Structure(0));
        EXPECT_EQ(parser.Objects->GetObjectByStreamName(c.written), parser.Structure(0));
        // The logged creation call carries the cleaned name, not the one from the stream.
        EXPECT_EQ(parser.log.calls.back(), std::string("Create ") + c.kept);
    }
}

// Cleaning applies to the table name of a structure alone. SNAME and LIBNAME keep their hyphens,
// so a reference's name has to be matched against stream names to find its target.
TEST_F(RecordsTest, ReferencedNamesAndLibraryNameAreKeptAsWritten) {
    GdsBuilder gds;
    gds.LibName("my-lib.DB").BeginStructure("A").SRef("sub-cell", 0, 0);
    Run(gds, 0);
    EXPECT_STREQ(parser_.LibName, "my-lib.DB");
    EXPECT_STREQ(parser_.CurrentSName, "sub-cell");
    EXPECT_STREQ(parser_.Structure(0)->firstSRef()->Name, "sub-cell");
}

TEST_F(RecordsTest, LaterLibraryNameReplacesTheFirst) {
    GdsBuilder gds;
    gds.LibName("FIRST").LibName("SECOND");
    Run(gds, 0);
    EXPECT_STREQ(parser_.LibName, "SECOND");
}

// An empty LIBNAME, SNAME or STRNAME leaves the earlier value in place and the parse goes on. The
// empty STRNAME creates no structure either, so the count stays 1 and A stays current. An empty
// STRING record behaves differently and ends the parse.
TEST_F(RecordsTest, NameRecordsWithoutTextChangeNothing) {
    GdsBuilder gds;
    gds.LibName("KEEP")
        .BeginStructure("A")
        .String(gds::kSName, "B")
        .NoData(gds::kLibName)
        .NoData(gds::kSName)
        .NoData(gds::kStrName)
        .Boundary(1, 0, gds::Rectangle(0, 0, 1, 1));
    const ParseRun run = Run(gds, 2);
    EXPECT_FALSE(run.failed);
    EXPECT_STREQ(parser_.LibName, "KEEP");
    EXPECT_STREQ(parser_.CurrentSName, "B");
    EXPECT_EQ(parser_.StructureCount(), 1);
    EXPECT_EQ(parser_.CurrentObject, parser_.Structure(0));
    // With no text, a name record traces its own name and a space, without quotes or a line end,
    // so the three run together on one line.
    EXPECT_NE(run.out.find("SNAME (\"B\")\nLIBNAME SNAME STRNAME \nBOUNDARY "), std::string::npos)
        << run.out;
}

// STRNAME is what switches structures. ENDSTR does not clear the current one and BGNSTR does not
// start a new one, so the reference to X, placed between BGNSTR and STRNAME, still goes to A.
TEST_F(RecordsTest, ElementsAfterEndstrGoToThePreviousStructure) {
    GdsBuilder gds;
    gds.BeginStructure("A").EndStructure().BgnStr().SRef("X", 0, 0).StrName("B").SRef("Y", 0, 0);
    Run(gds, 0);
    EXPECT_STREQ(parser_.Structure(0)->firstSRef()->Name, "X");
    EXPECT_STREQ(parser_.Structure(1)->firstSRef()->Name, "Y");
}

TEST_F(RecordsTest, SkippedRecordsAreReportedConsumedAndTraced) {
    using gds::Rec;
    const std::vector<int16_t> values = {1, -2};
    // The second value does not fit in 16 bits, so a reader taking these records as 16-bit values
    // would print something else.
    const std::vector<int32_t> longs = {5, -70000};
    const struct {
        Rec type;
        const char* name;
        // Selects both the data written and the trace expected for the row. A new record type
        // needs a letter here that matches how its data is printed, or a new case in the switch
        // below.
        char kind;  // S string, V values, L longs, I indented, O one value, Q quoted, N no data
    } cases[] = {
        {gds::kTextNode, "TEXTNODE", 'N'},
        {gds::kNode, "NODE", 'N'},
        {gds::kSpacing, "SPACING", 'N'},
        {gds::kUInteger, "UINTEGER", 'N'},
        {gds::kUString, "USTRING", 'N'},
        {gds::kRefLibs, "REFLIBS", 'S'},
        {gds::kFonts, "FONTS", 'S'},
        {gds::kGenerations, "GENERATIONS", 'I'},
        {gds::kAttrTable, "ATTRTABLE", 'S'},
        {gds::kStypTable, "STYPTABLE", 'Q'},
        {gds::kStrType, "STRTYPE", 'S'},
        {gds::kElFlags, "ELFLAGS", 'V'},
        {gds::kElKey, "ELKEY", 'V'},
        {gds::kLinkType, "LINKTYPE", 'V'},
        {gds::kLinkKeys, "LINKKEYS", 'L'},
        {gds::kNodeType, "NODETYPE", 'V'},
        {gds::kPropAttr, "PROPATTR", 'V'},
        {gds::kPropValue, "PROPVALUE", 'S'},
        {gds::kBoxType, "BOXTYPE", 'O'},
        {gds::kPlex, "PLEX", 'L'},
        {gds::kTapeNum, "TAPENUM", 'I'},
        {gds::kTapeCode, "TAPECODE", 'I'},
        {gds::kStrClass, "STRCLASS", 'V'},
        {gds::kReserved, "RESERVED", 'N'},
        {gds::kFormat, "FORMAT", 'V'},
        {gds::kMask, "MASK", 'S'},
        {gds::kEndMasks, "ENDMASKS", 'N'},
        {gds::kLibDirSize, "LIBDIRSIZE", 'V'},
        {gds::kSrfName, "SRFNAME", 'S'},
        {gds::kLibSecur, "LIBSECUR", 'V'},
        {gds::kBorder, "BORDER", 'N'},
        {gds::kSoftFence, "SOFTFENCE", 'N'},
        {gds::kHardFence, "HARDFENCE", 'N'},
        {gds::kSoftWire, "SOFTWIRE", 'N'},
        {gds::kHardWire, "HARDWIRE", 'N'},
        {gds::kPathPort, "PATHPORT", 'N'},
        {gds::kNodePort, "NODEPORT", 'N'},
        {gds::kUserConstraint, "USERCONSTRAINT", 'N'},
        {gds::kSpacerError, "SPACERERROR", 'N'},
        {gds::kContact, "CONTACT", 'N'},
    };
    for (const auto& c : cases) {
        GdsBuilder gds;
        // Every row begins with the notice, since the parser is new and has not reported the type
        // before.
        std::string trace = std::string("Unsupported GDS2 record type: ") + c.name + "\n";
        switch (c.kind) {
            case 'S':
                gds.String(c.type, "abc");
                trace += std::string(c.name) + " (\"abc\")\n";
                break;
            case 'V':
                gds.Int16s(c.type, values);
                trace += std::string(c.name) + " (1 -2 )\n";
                break;
            case 'L':
                gds.Int32s(c.type, longs);
                trace += std::string(c.name) + " (5 -70000 )\n";
                break;
            case 'I':
                gds.Int16s(c.type, values);
                trace += std::string(c.name) + "\n\t1 -2 \n";
                break;
            case 'O':
                gds.Int16s(c.type, {2, 99});  // a second value is skipped
                trace += std::string(c.name) + " (2)\n";
                break;
            case 'Q':
                // Two values are written, but the trace shows the first alone, in quotes.
                gds.Int16s(c.type, {2, 99});
                trace += std::string(c.name) + " (\"2\")\n";
                break;
            default:
                gds.Int16s(c.type, values);  // data in a record that has none is skipped
                trace += std::string(c.name) + "\n";
                break;
        }
        // This LAYER record shows that the skipped record was consumed exactly. If some of its
        // data stayed unread, the next header would be taken from the wrong bytes and neither the
        // trace nor the layer would match.
        gds.Int16s(gds::kLayer, {7});
        trace += "LAYER (7)\n";
        RecordingParser parser(config_.get());
        const ParseRun run = ParseStream(parser, gds.Bytes(), 2);
        EXPECT_FALSE(run.failed) << c.name;
        EXPECT_EQ(run.out.substr(0, run.out.rfind("\nSummary:\n")), trace) << c.name;
        EXPECT_EQ(parser.CurrentLayer, 7) << c.name;
        // The flags are indexed by record type number, and this one is what keeps a second notice
        // for the type from being printed.
        EXPECT_TRUE(parser.UnsupportedReported[c.type]) << c.name;
    }
}

// Records of the string kind print empty quotes when they carry no data, unlike LIBNAME, SNAME and
// STRNAME, which leave the quotes out.
TEST_F(RecordsTest, StringKindWithoutTextTracesEmptyQuotes) {
    GdsBuilder gds;
    gds.NoData(gds::kRefLibs);
    EXPECT_EQ(Trace(gds), "Unsupported GDS2 record type: REFLIBS\nREFLIBS (\"\")\n");
}

// The flag belongs to the type and not to the value: PROPATTR 2 prints nothing after PROPATTR 1.
// Notices come out at verbosity 1 without the trace, in the order the types first appear.
TEST_F(RecordsTest, EachUnsupportedTypeIsReportedOncePerParser) {
    GdsBuilder gds;
    gds.Int16s(gds::kPropAttr, {1})
        .String(gds::kPropValue, "x")
        .Int16s(gds::kPropAttr, {2})
        .NoData(gds::kBox)
        .NoData(gds::kBox)
        .Int16s(gds::kTextType, {0})
        .Int16s(gds::kTextType, {0});
    EXPECT_EQ(Trace(gds, 1),
              "Unsupported GDS2 record type: PROPATTR\nUnsupported GDS2 record type: PROPVALUE\n"
              "Unsupported GDS2 record type: BOX\nUnsupported GDS2 record type: TEXTTYPE\n");
    // Verbosity 0 silences everything, the summary included.
    EXPECT_EQ(ParseStream(parser_, gds.Bytes(), 0).out, "");
}

// A new structure does not bring the notices back, and neither does a different value: PATHTYPE 1
// and then 2 give one line between them.
TEST_F(RecordsTest, IncompleteSupportNoticesAppearOnce) {
    GdsBuilder gds;
    gds.BeginStructure("A")
        .SRef("B", 0, 0, {0x8000, {}, {}})
        .Int16s(gds::kPathType, {1})
        .BeginStructure("B")
        .SRef("C", 0, 0, {0x8000, {}, {}})
        .Int16s(gds::kPathType, {2});
    EXPECT_EQ(Trace(gds, 1),
              "Incomplete support for GDS2 record type: STRANS\n"
              "Incomplete support for GDS2 record type: PATHTYPE\n");
}

// The notice and the storing are independent. The second TEXTTYPE, which would print no notice,
// still replaces the 3 with 8.
TEST_F(RecordsTest, TexttypeIsReportedButStored) {
    GdsBuilder gds;
    gds.Int16s(gds::kTextType, {3}).Int16s(gds::kTextType, {8});
    Run(gds, 0);
    EXPECT_EQ(parser_.CurrentTextType, 8);
}

// Layer and datatype start at -1 because 0 is a valid number for both, and magnification starts at
// 1 so that an element without a MAG record keeps its size. The object table is null until a parse
// creates it.
TEST_F(RecordsTest, NewParserHoldsTheInitialValues) {
    RecordingParser parser(config_.get());
    EXPECT_EQ(parser.CurrentLayer, -1);
    EXPECT_EQ(parser.CurrentDatatype, -1);
    EXPECT_FLOAT_EQ(parser.CurrentMag, 1.0f);
    EXPECT_EQ(parser.Units, 0.0f);
    EXPECT_EQ(parser.CurrentElement, NoElement);
    EXPECT_EQ(parser.CurrentWidth, 0.0f);
    EXPECT_EQ(parser.CurrentAngle, 0.0f);
    EXPECT_EQ(parser.CurrentPathType + parser.CurrentTextType + parser.CurrentPresentation +
                  parser.CurrentSTrans + parser.CurrentRows + parser.CurrentColumns,
              0);
    EXPECT_EQ(parser.CurrentBgnExtn + parser.CurrentEndExtn, 0.0f);
    EXPECT_EQ(parser.RecordLength, 0);
    EXPECT_EQ(parser.BoundaryCount + parser.PathCount + parser.BoxCount + parser.StringCount +
                  parser.ReferenceCount() + parser.ArrayCount,
              0);
    EXPECT_EQ(parser.LibName, nullptr);
    EXPECT_EQ(parser.CurrentString, nullptr);
    EXPECT_EQ(parser.CurrentSName, nullptr);
    EXPECT_EQ(parser.TopStructureName, nullptr);
    EXPECT_EQ(parser.InputFile, nullptr);
    EXPECT_EQ(parser.OutputFile, nullptr);
    EXPECT_EQ(parser.Objects, nullptr);
    EXPECT_EQ(parser.CurrentObject, nullptr);
    EXPECT_FALSE(parser.SuppressStructures || parser.UseOutputStream ||
                 parser.RepeatStructures || parser.RecurseReferences);
    for (bool flag : parser.UnsupportedReported) EXPECT_FALSE(flag);
    for (const auto& row : parser.LayerWarned) {
        // ASSERT ends the test at the first set flag, so a badly initialised table gives one
        // failure and not one for each entry.
        for (bool flag : row) ASSERT_FALSE(flag);
    }
}

// The parser owns its structures and does not own the configuration. The counter lives outside the
// inner scope so that it can be read once the parser is gone, and the configuration must still be
// valid then. The STRING record also leaves a pending string behind at destruction.
TEST_F(RecordsTest, DestroyingTheParserDestroysEveryStructure) {
    int destroyed = 0;
    {
        RecordingParser parser(config_.get());
        parser.destroyCounter = &destroyed;
        GdsBuilder gds;
        gds.BeginStructure("A").BeginStructure("B").BeginStructure("C").String(gds::kString, "p");
        ParseStream(parser, gds.Bytes(), 0);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 3);
    EXPECT_TRUE(config_->IsValid());
}

// Reaching the end of the stream without ENDLIB is not a failure, even with no records at all.
// Other tests rely on this when their streams simply stop.
TEST_F(RecordsTest, EmptyStreamSucceedsWithEmptyTable) {
    const ParseRun run = Run(GdsBuilder(), 1);
    EXPECT_FALSE(run.failed);
    EXPECT_EQ(parser_.StructureCount(), 0);
    EXPECT_EQ(run.out, kZeroSummary);
    EXPECT_EQ(run.err, "");
}

// Parse returns true for failure. A null stream is refused before any output or table creation, so
// even verbosity 2 prints no summary.
TEST_F(RecordsTest, NullStreamFailsSilentlyWithoutTable) {
    Verbosity level(2);
    const Captured captured = CaptureOutput([&] { EXPECT_TRUE(parser_.Parse(nullptr)); });
    EXPECT_EQ(captured.out, "");
    EXPECT_EQ(parser_.Objects, nullptr);
}

TEST_F(RecordsTest, LibraryWithoutStructuresSetsNameAndUnits) {
    GdsBuilder gds;
    gds.Library("ONLY", 0.001, 1e-9).EndLib();
    EXPECT_FALSE(Run(gds, 0).failed);
    EXPECT_EQ(parser_.StructureCount(), 0);
    EXPECT_STREQ(parser_.LibName, "ONLY");
    EXPECT_FLOAT_EQ(parser_.Units, 0.001f);
}

TEST_F(RecordsTest, EndlibStopsReadingAndLeavesTheStreamAtItsEnd) {
    GdsBuilder gds;
    // The record of type 200 would fail the parse if it were read, so a successful result shows
    // that reading stopped at ENDLIB, before the zero padding.
    gds.Library().EndLib().Append(std::string(2048, '\0')).RawRecord(4, 200, 0);
    gds::ScopedStream stream(gds.Bytes());
    // Starts as true so that the check below passes only if Parse ran and reported success.
    bool failed = true;
    Verbosity level(0);
    CaptureOutput([&] { failed = parser_.Parse(stream); });
    EXPECT_FALSE(failed);
    EXPECT_EQ(std::ftell(stream), static_cast<long>(gds.Size()));
}

// The stream is read ahead in blocks, yet a caller finds it where the last
// record read ends: right after a failing record's header, even with a
// block's worth of bytes behind it, and at the end after a record cut short.
TEST_F(RecordsTest, StreamIsLeftRightAfterTheLastRecordRead) {
    struct Case {
        const char* what;
        GdsBuilder stream;
        size_t expected;
    };
    GdsBuilder failing;
    failing.Header().BeginStructure("A").RawRecord(4, 200, 0);
    // Taken before the boundaries are appended, so it marks the byte after the failing record's
    // four-byte header.
    const size_t afterFailing = failing.Size();
    for (int i = 0; i < 40000; ++i) failing.Boundary(1, 0, {{0, 0}, {1, 0}, {1, 1}, {0, 0}});
    GdsBuilder cut;
    // The record announces 20 bytes but only 6 follow its header, so the parser runs out of input
    // inside it and the expected position is the end of the stream.
    cut.Header().BeginStructure("A").RawRecord(20, 16, 3).Append(std::string(6, '\x01'));
    Case cases[] = {{"failing record", failing, afterFailing}, {"cut record", cut, cut.Size()}};
    for (Case& c : cases) {
        RecordingParser parser(config_.get());
        gds::ScopedStream stream(c.stream.Bytes());
        Verbosity level(0);
        CaptureOutput([&] { parser.Parse(stream); });
        EXPECT_EQ(std::ftell(stream), static_cast<long>(c.expected)) << c.what;
    }
}

TEST_F(RecordsTest, ParseStartsAtByteZeroWhateverThePosition) {
    GdsBuilder gds;
    gds.BeginStructure("A").EndLib();
    gds::ScopedStream stream(gds.Bytes());
    // Byte 10 lies beyond the first record's four-byte header. A parse starting there would take
    // data bytes for a header and would not see the stream as written.
    std::fseek(stream, 10, SEEK_SET);
    Verbosity level(0);
    CaptureOutput([&] { parser_.Parse(stream); });
    EXPECT_EQ(parser_.StructureCount(), 1);
}

TEST_F(RecordsTest, TypeAboveTheTableEndsTheParseWithItsPosition) {
    for (int type : {70, 71, 128, 255}) {
        RecordingParser parser(config_.get());
        GdsBuilder gds;
        gds.Header()
            .BeginStructure("KEPT")
            .RawRecord(4, static_cast<uint8_t>(type), 0)
            .BeginStructure("LOST");
        // The reported position is the one after the failing header: the bytes of the records
        // before it plus 4.
        const size_t position = GdsBuilder().Header().BeginStructure("KEPT").Size() + 4;
        const ParseRun run = ParseStream(parser, gds.Bytes(), 1);
        EXPECT_TRUE(run.failed);
        // The message ends with a full stop and no newline; the line break comes from the summary.
        // The summary still shows zeros although KEPT exists, since it counts elements and not
        // structures.
        EXPECT_EQ(run.out, "Unknown record type (" + std::to_string(type) + ") at position " +
                               std::to_string(position) + "." + kZeroSummary);
        EXPECT_EQ(run.err, "");
        ASSERT_EQ(parser.StructureCount(), 1);
        EXPECT_STREQ(parser.Structure(0)->GetName(), "KEPT");
    }
}

// At verbosity 0 the return value is the one sign that the parse failed.
TEST_F(RecordsTest, FailedParseIsSilentAtVerbosityZero) {
    GdsBuilder gds;
    gds.RawRecord(4, 99, 0);
    const ParseRun run = Run(gds, 0);
    EXPECT_TRUE(run.failed);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

// An empty STRING record fails the parse without a message of its own. The text before it has
// already been counted, so the summary shows one string, and the structure after it is not
// created.
TEST_F(RecordsTest, StringRecordWithoutTextEndsTheParseSilently) {
    GdsBuilder gds;
    gds.BeginStructure("A").Text(1, 0, 0, 0, "t").NoData(gds::kString).BeginStructure("LOST");
    const ParseRun run = Run(gds, 1);
    EXPECT_TRUE(run.failed);
    EXPECT_EQ(run.out,
              "Unsupported GDS2 record type: TEXTTYPE\n\nSummary:\n\tPaths:\t\t0\n\tBoundaries:\t0"
              "\n\tBoxes:\t\t0\n\tStrings:\t1\n\tStuctures:\t0\n\tArrays:\t\t0\n");
    EXPECT_EQ(parser_.StructureCount(), 1);
}

// With no TEXT element read, a string has nothing to attach to. It waits in CurrentString, where
// the next STRING replaces it, and the parse carries on.
TEST_F(RecordsTest, StringWithoutTextYetStaysPending) {
    GdsBuilder gds;
    gds.BeginStructure("A").String(gds::kString, "early").String(gds::kString, "later");
    EXPECT_EQ(Trace(gds), "BGNSTR\nSTRNAME (\"A\")\nSTRING \nSTRING \n");
    EXPECT_STREQ(parser_.CurrentString, "later");
    EXPECT_TRUE(parser_.Structure(0)->texts().empty());
}

}  // namespace
