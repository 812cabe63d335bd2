/*
 * Checks how GDSProcess turns a process description into a linked list of ProcessLayer records,
 * and what it prints while doing so. The tests write their text to a scratch file, run Parse with
 * both standard streams redirected, and then compare the captured messages, IsValid, LayerCount
 * and a textual dump of the list. Because messages are compared whole, a changed word, line number
 * or trailing line feed fails a test. Parsing twice into one object, the lookups, AddLayer and the
 * height extents are covered too, and the last test loads the example description from the source
 * tree. Parse accumulates state in its object, so tests use a new GDSProcess unless that
 * accumulation is the subject.
 */
#include <gtest/gtest.h>
#include <morvane/gds_globals.h>
#include <morvane/process_cfg.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "capture.h"
#include "test_names.h"
#include "verbosity.h"

namespace {

// Numbers the files so that two files written by one test stay apart: the first call yields
// process1.txt, the next process2.txt. The counter need not be unique across test processes, since
// each process writes into a scratch folder of its own.
std::string FreshFile(const std::string& text) {
    static int serial = 0;
    return WriteTempFile("process" + std::to_string(++serial) + ".txt", text);
}

// Parses text as a process description file at the given verbosity.
Captured ParseText(GDSProcess& process, const std::string& text, int verbosity = 1) {
    // The file is written before the redirection starts, so the capture holds the output of Parse
    // alone. The expectations also stay outside the captured body, because a failure reported in
    // there would land in the capture file instead of the test log.
    std::string path = FreshFile(text);
    // A named object, so it lives until the function returns and spans the whole capture. An
    // unnamed temporary would be destroyed at the end of this statement, before Parse runs.
    Verbosity level(verbosity);
    return CaptureOutput([&] { process.Parse(path.c_str()); });
}

// One line per record: name, layer, datatype, height, thickness, show,
// red, green, blue, filter, metal.
std::string Describe(GDSProcess& process) {
    // Walks the Next links from the head, so the text pins the order of the records as well as
    // their values. An empty list gives an empty string.
    std::string text;
    for (ProcessLayer* layer = process.GetLayer(); layer; layer = layer->Next) {
        // A name read from a file has at most 1011 characters, which leaves room for the ten
        // numbers and their separators. A longer name would be cut off by snprintf, not written
        // past the end.
        char line[1200];
        // %g prints six significant digits without trailing zeros, so expected texts say 300.5,
        // 100 for 1e2 and 3.4e+38. Float rounding beyond six digits therefore doesn't disturb the
        // comparison.
        std::snprintf(line, sizeof line, "%s|%d|%d|%g|%g|%d|%g|%g|%g|%g|%d\n", layer->Name,
                      layer->Layer, layer->Datatype, layer->Height, layer->Thickness, layer->Show,
                      layer->Red, layer->Green, layer->Blue, layer->Filter, layer->Metal);
        text += line;
    }
    return text;
}

// The brackets keep an empty name visible and names with blanks apart: a list holding "added" and
// an unnamed record gives "[added][]", while an empty list gives "".
std::string Names(GDSProcess& process) {
    std::string names;
    for (ProcessLayer* layer = process.GetLayer(); layer; layer = layer->Next) {
        names += std::string("[") + layer->Name + "]";
    }
    return names;
}

// The three blocks differ on purpose: the first sets all keys but Datatype, the second lists its
// keys in another order, and the third has nothing but Layer. Together they show that key order is
// free, that a missing Datatype becomes -1 and that other missing values become 0.
TEST(ProcessParse, ReadsEveryFieldOfEachBlockInFileOrder) {
    const std::string text =
        "# A two-metal stack\n"
        "\n"
        "LayerStart: Metal1\n"
        "Layer: 8\n"
        "Height: 600\n"
        "Thickness: 300.5\n"
        "Red: 0.1\n"
        "Green: 0.2\n"
        "Blue: 0.3\n"
        "Filter: 0.4\n"
        "Metal: 1\n"
        "Show: 1\n"
        "LayerEnd\n"
        "free text without a key\n"
        "LayerStart: Via1\n"
        "Show: 1\n"
        "Datatype: 2\n"
        "Layer: 9\n"
        "Thickness: 200\n"
        "Height: 900\n"
        "LayerEnd\n"
        "LayerStart: Defaults\n"
        "Layer: 63\n"
        "LayerEnd";  // the last line has no line feed
    GDSProcess process("ignored.txt");
    Captured output = ParseText(process, text);
    EXPECT_EQ(output.err, "");
    // Layer 63 has no Show line and so is reported as hidden. The second line feed is the blank
    // line that ends a successful parse at level 1; the failure cases further down expect no such
    // line.
    EXPECT_EQ(output.out, "Notice: Not showing layer 63 (all datatypes)\n\n");
    EXPECT_TRUE(process.IsValid());
    EXPECT_EQ(process.LayerCount(), 3);
    EXPECT_EQ(Describe(process),
              "Metal1|8|-1|600|300.5|1|0.1|0.2|0.3|0.4|1\n"
              "Via1|9|2|900|200|1|0|0|0|0|0\n"
              "Defaults|63|-1|0|0|0|0|0|0|0|0\n");
}

// The same block at level 1 would give a notice and the closing line feed. Level 0 drops both,
// while the record is stored as usual.
TEST(ProcessParse, PrintsNothingOnStandardOutputAtLevelZero) {
    GDSProcess process;
    Captured output = ParseText(process, "LayerStart: Hidden\nLayer: 1\nShow: 0\nLayerEnd\n", 0);
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(output.err, "");
    EXPECT_TRUE(process.IsValid());
    EXPECT_EQ(Names(process), "[Hidden]");
}

// Zero starts and zero ends are equal counts, so such a file passes the balance check and still
// prints the closing line feed.
TEST(ProcessParse, FileWithoutBlocksIsValidAndEmpty) {
    for (const char* text : {"", "# only a comment\n\n   \n"}) {
        GDSProcess process;
        Captured output = ParseText(process, text);
        EXPECT_EQ(output.out, "\n") << text;
        EXPECT_EQ(output.err, "") << text;
        EXPECT_TRUE(process.IsValid());
        EXPECT_EQ(process.LayerCount(), 0);
        EXPECT_EQ(process.GetLayer(), nullptr);
        // With no shown layer the extents keep their starting values, which leaves the highest
        // below the lowest. Callers can't treat the pair as a range until some layer is shown.
        EXPECT_EQ(process.GetHighest(), -10000.0f);
        EXPECT_EQ(process.GetLowest(), 10000.0f);
    }
}

TEST(ProcessParse, MissingFileIsReportedAndChangesNothing) {
    GDSProcess process;
    // Fills the list first, so the test can tell a failed open that leaves the records alone from
    // one that clears them. The returned capture is dropped; it merely keeps the notice out of the
    // test log.
    ParseText(process, "LayerStart: Kept\nLayer: 3\nLayerEnd\n");
    // The name of a file just created plus a suffix, so the path lies in an existing folder but
    // names no file itself.
    std::string missing = FreshFile("") + ".absent";
    Captured output = CaptureOutput([&] { process.Parse(missing.c_str()); });
    EXPECT_EQ(output.err, "Unable to open process file \"" + missing + "\".\n");
    EXPECT_EQ(output.out, "");
    // Validity is the one thing that changes: the record and the count of the earlier good file
    // survive, so a caller has to ask IsValid and can't infer failure from an empty list.
    EXPECT_FALSE(process.IsValid());
    EXPECT_EQ(process.LayerCount(), 1);
    EXPECT_EQ(Names(process), "[Kept]");
}

// A null name takes the same path as a file that can't be opened, and the message shows it as an
// empty pair of quotes.
TEST(ProcessParse, NullFileNameIsAnUnopenableFile) {
    GDSProcess process;
    Captured output = CaptureOutput([&] { process.Parse(nullptr); });
    EXPECT_EQ(output.err, "Unable to open process file \"\".\n");
    EXPECT_FALSE(process.IsValid());
}

// A file that fails, with the whole of standard error and the records kept.
struct FailureCase {
    const char* name;
    const char* text;
    const char* err;
    const char* out;    // standard output at level 1
    const char* names;  // records in the list afterwards
    // Comes from the LayerStart elements counted in the file, not from the stored records, so
    // after a failure it may exceed the number of names. An error in the third of four blocks
    // leaves two names but a count of 4. When the counts are unequal it stays at 0 for a new
    // object.
    int count;          // LayerCount afterwards
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter. Without it
// a struct like this is printed as raw bytes, here mostly pointer values.
void PrintTo(const FailureCase& testCase, std::ostream* os) { *os << testCase.name; }

class ProcessFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Checks what remains after an error as well as the message: blocks closed before the bad line
// stay in the list, while the block being read is not added.
TEST_P(ProcessFailureTest, ReportsOnStandardErrorAndInvalidates) {
    const FailureCase& failure = GetParam();
    GDSProcess process;
    Captured output = ParseText(process, failure.text);
    EXPECT_EQ(output.err, failure.err);
    EXPECT_EQ(output.out, failure.out);
    EXPECT_FALSE(process.IsValid());
    EXPECT_EQ(Names(process), failure.names);
    EXPECT_EQ(process.LayerCount(), failure.count);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ProcessFailureTest,
    ::testing::Values(
        FailureCase{"MoreStartsThanEnds", "LayerStart: a\nLayer: 1\nLayerEnd\nLayerStart: b\n",
                    "Invalid process file. There should be equal numbers of LayerStart and "
                    "LayerEnd elements! (2 and 1 found respectively)\n",
                    "", "", 0},
        FailureCase{"StartWithoutColonCountsInFirstPass",
                    "LayerStart Metal1\nLayer: 1\nLayerEnd\nLayerEnd\n",
                    "Invalid process file. There should be equal numbers of LayerStart and "
                    "LayerEnd elements! (1 and 2 found respectively)\n",
                    "", "", 0},
        FailureCase{"StartWithoutColonOpensNoBlock", "# c\nLayerStart Metal1\nLayer: 1\nLayerEnd\n",
                    "Error: Layer definition outside of LayerStart and LayerEnd on line 3 of "
                    "process file.\n",
                    "", "", 1},
        FailureCase{"StartInsideBlock",
                    "LayerStart: a\nLayer: 1\n\n# comment\nLayerStart: b\nLayerEnd\nLayerEnd\n",
                    "Error: LayerStart without LayerEnd not allowed. LayerEnd should appear "
                    "before line 5 of process file.\n",
                    "", "", 2},
        FailureCase{"EndOutsideBlock",
                    "LayerStart: a\nLayer: 1\nLayerEnd\n\nLayerEnd\nLayerStart b\n",
                    "Error: LayerEnd without LayerStart on line 5 of process file.\n",
                    "Notice: Not showing layer 1 (all datatypes)\n", "[a]", 2},
        FailureCase{"EndWithoutLayer", "LayerStart: a\nHeight: 1\nShow: 1\nLayerEnd\n",
                    "Error: LayerEnd without Layer on line 4 of process file.\n", "", "", 1},
        FailureCase{"ErrorInThirdBlockKeepsTheFirstTwo",
                    "LayerStart: one\nLayer: 1\nLayerEnd\n"
                    "LayerStart: two\nLayer: 2\nLayerEnd\n"
                    "LayerStart: three\nDatatype: 3\nLayerEnd\n"
                    "LayerStart: four\nLayer: 4\nLayerEnd\n",
                    "Error: LayerEnd without Layer on line 9 of process file.\n",
                    "Notice: Not showing layer 1 (all datatypes)\n"
                    "Notice: Not showing layer 2 (all datatypes)\n",
                    "[one][two]", 4},
        FailureCase{"HeightInfinite", "LayerStart: s\nLayer: 1\nHeight: inf\nLayerEnd\n",
                    "Error: Height value on line 3 of process file is not a finite "
                    "number.\n",
                    "", "", 1},
        FailureCase{"ThicknessSpelledInfinity",
                    "LayerStart: s\nLayer: 1\nThickness: -Infinity\nLayerEnd\n",
                    "Error: Thickness value on line 3 of process file is not a finite "
                    "number.\n",
                    "", "", 1},
        FailureCase{"RedInfinite", "LayerStart: s\nLayer: 1\nRed: inf\nLayerEnd\n",
                    "Error: Red value on line 3 of process file is not a finite "
                    "number.\n",
                    "", "", 1},
        FailureCase{"GreenNotANumber", "LayerStart: s\nLayer: 1\nGreen: nan\nLayerEnd\n",
                    "Error: Green value on line 3 of process file is not a finite "
                    "number.\n",
                    "", "", 1},
        FailureCase{"BlueBeyondAFloat", "LayerStart: s\nLayer: 1\nBlue: 1e39\nLayerEnd\n",
                    "Error: Blue value on line 3 of process file is not a finite "
                    "number.\n",
                    "", "", 1},
        FailureCase{"FilterBeyondAFloatInHex",
                    "LayerStart: s\nLayer: 1\nFilter: 0x1p200\nLayerEnd\n",
                    "Error: Filter value on line 3 of process file is not a finite "
                    "number.\n",
                    "", "", 1},
        FailureCase{"LayerThatWouldWrapToOne", "LayerStart: s\nLayer: 4294967297\nLayerEnd\n",
                    "Error: Layer value on line 2 of process file is out of range: it "
                    "must be from -32768 to 32767.\n",
                    "", "", 1},
        FailureCase{"LayerBelowTwoBytes", "LayerStart: s\nLayer: -32769\nLayerEnd\n",
                    "Error: Layer value on line 2 of process file is out of range: it "
                    "must be from -32768 to 32767.\n",
                    "", "", 1},
        FailureCase{"LayerBeyondTwoBytes", "LayerStart: s\nLayer: 32768\nLayerEnd\n",
                    "Error: Layer value on line 2 of process file is out of range: it "
                    "must be from -32768 to 32767.\n",
                    "", "", 1},
        FailureCase{"LayerBeyondAnyInteger",
                    "LayerStart: s\nLayer: 99999999999999999999999\nLayerEnd\n",
                    "Error: Layer value on line 2 of process file is out of range: it "
                    "must be from -32768 to 32767.\n",
                    "", "", 1},
        FailureCase{"DatatypeBelowTwoBytes",
                    "LayerStart: s\nLayer: 1\nDatatype: -32769\nLayerEnd\n",
                    "Error: Datatype value on line 3 of process file is out of range: it "
                    "must be from -32768 to 32767.\n",
                    "", "", 1},
        FailureCase{"ShowThatWouldWrap", "LayerStart: s\nLayer: 1\nShow: 4294967296\nLayerEnd\n",
                    "Error: Show value on line 3 of process file is out of range: it "
                    "must be from -2147483648 to 2147483647.\n",
                    "", "", 1},
        FailureCase{"MetalBelowAnInt", "LayerStart: s\nLayer: 1\nMetal: -2147483649\nLayerEnd\n",
                    "Error: Metal value on line 3 of process file is out of range: it "
                    "must be from -2147483648 to 2147483647.\n",
                    "", "", 1},
        FailureCase{"BadNumberKeepsTheBlocksBeforeIt",
                    "LayerStart: a\nLayer: 7\nLayerEnd\nLayerStart: b\nLayer: 7\nRed: nan\n"
                    "LayerEnd\n",
                    "Error: Red value on line 6 of process file is not a finite number.\n",
                    "Notice: Not showing layer 7 (all datatypes)\n", "[a]", 2},
        FailureCase{"HashInColumnOneIsAComment", "LayerStart: a\n# Layer: 1\nLayerEnd\n",
                    "Error: LayerEnd without Layer on line 3 of process file.\n", "", "", 1}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Each value key, for the messages that carry its name.
struct ValueKeyCase {
    // Must be spelled exactly as the key appears in messages, since the tests build the expected
    // text from it. It also serves as the suffix of the test name.
    const char* name;
    const char* first;   // a value line
    // Differs from the first value, so that an overwrite would show up in the dumped record.
    const char* second;  // another value line for the same key
};

void PrintTo(const ValueKeyCase& testCase, std::ostream* os) { *os << testCase.name; }

const ValueKeyCase kValueKeyCases[] = {
    {"Layer", "Layer: 5", "Layer: 6"},    {"Datatype", "Datatype: 1", "Datatype: 2"},
    {"Height", "Height: 1", "Height: 2"}, {"Thickness", "Thickness: 1", "Thickness: 2"},
    {"Red", "Red: 0.5", "Red: 0.6"},      {"Green", "Green: 0.5", "Green: 0.6"},
    {"Blue", "Blue: 0.5", "Blue: 0.6"},   {"Filter", "Filter: 0.5", "Filter: 0.6"},
    {"Metal", "Metal: 1", "Metal: 2"},    {"Show", "Show: 1", "Show: 0"},
};

class ProcessValueKeyTest : public ::testing::TestWithParam<ValueKeyCase> {};

// The key line stands alone, without any LayerStart or LayerEnd, so the counts are 0 and 0 and the
// balance check lets the file through to the error under test.
TEST_P(ProcessValueKeyTest, OutsideABlockIsAnErrorWithTheKeyName) {
    const ValueKeyCase& key = GetParam();
    GDSProcess process;
    Captured output = ParseText(process, std::string("# c\n\n") + key.first + "\n");
    EXPECT_EQ(output.err, std::string("Error: ") + key.name +
                              " definition outside of LayerStart and LayerEnd on line 3 of "
                              "process file.\n");
    EXPECT_FALSE(process.IsValid());
}

TEST_P(ProcessValueKeyTest, SecondValueInABlockIsWarnedAndIgnored) {
    const ValueKeyCase& key = GetParam();
    // A block that ends without a Layer is an error, so the other keys need this extra line. For
    // the Layer key it must be absent, or the first value would already be the duplicate.
    const std::string layerLine = std::string(key.name) == "Layer" ? "" : "Layer: 5\n";
    // Holds the result of the same block without the second value. Comparing the two dumps proves
    // that the first value won, with no need to spell out ten expected records.
    GDSProcess reference;
    ParseText(reference, "LayerStart: a\n" + layerLine + key.first + "\nLayerEnd\n");
    GDSProcess process;
    Captured output = ParseText(
        process, "LayerStart: a\n" + layerLine + key.first + "\n" + key.second + "\nLayerEnd\n");
    const int duplicateLine = layerLine.empty() ? 3 : 4;
    EXPECT_EQ(output.err, std::string("Warning: Duplicate ") + key.name + " definition on line " +
                              std::to_string(duplicateLine) +
                              " of process file. Ignoring new definition.\n");
    // A duplicate is a warning, unlike the errors above: reading goes on and the file remains
    // valid.
    EXPECT_TRUE(process.IsValid());
    EXPECT_EQ(Describe(process), Describe(reference));
}

INSTANTIATE_TEST_SUITE_P(Keys, ProcessValueKeyTest, ::testing::ValuesIn(kValueKeyCases),
                         [](const ::testing::TestParamInfo<ValueKeyCase>& info) {
                             // The suffix replaces the running index in the test's full name.
                             // GoogleTest requires it to be unique within the suite and made of
                             // letters, digits and underscores, so a new case needs such a name.
                             return std::string(info.param.name);
                         });

// How a block's lines become its record and whether it is reported hidden.
struct BlockCase {
    const char* name;
    const char* text;
    // Holds the values as read, Show included. A layer reported as hidden because its thickness is
    // missing still has Show 1 here.
    const char* record;  // Describe() of the list
    const char* out;     // standard output at level 1
    const char* err;
};

void PrintTo(const BlockCase& testCase, std::ostream* os) { *os << testCase.name; }

class ProcessBlockTest : public ::testing::TestWithParam<BlockCase> {};

// All cases here are valid files, even those with a warning or a malformed number, so IsValid is
// expected to be true throughout.
TEST_P(ProcessBlockTest, StoresTheRecordAsRead) {
    const BlockCase& block = GetParam();
    GDSProcess process;
    Captured output = ParseText(process, block.text);
    EXPECT_EQ(Describe(process), block.record);
    EXPECT_EQ(output.out, block.out);
    EXPECT_EQ(output.err, block.err);
    EXPECT_TRUE(process.IsValid());
}

// A layer is reported hidden when Show is 0 or missing, or when Height or Thickness wasn't given;
// a given "Height: 0" counts, so the test is on presence and not on the value. A key found
// anywhere in a line marks its field as given, but the number is read only if the key starts the
// line. So "  Height: 2" leaves 0 and makes the later "Height: 3" a duplicate, and " #Layer: 1"
// satisfies the need for a Layer with value 0. "Layer: 5 LayerEnd" balances the counts, yet it is
// taken as a Layer line and its block stays open and is dropped.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ProcessBlockTest,
    ::testing::Values(
        BlockCase{"Shown", "LayerStart: s\nLayer: 1\nHeight: 2\nThickness: 3\nShow: 1\nLayerEnd\n",
                  "s|1|-1|2|3|1|0|0|0|0|0\n", "\n", ""},
        BlockCase{"ShowZeroAllDatatypes",
                  "LayerStart: s\nLayer: 1\nHeight: 2\nThickness: 3\nShow: 0\nLayerEnd\n",
                  "s|1|-1|2|3|0|0|0|0|0|0\n", "Notice: Not showing layer 1 (all datatypes)\n\n",
                  ""},
        BlockCase{"ShowMissingWithDatatype",
                  "LayerStart: s\nLayer: 4\nDatatype: 7\nHeight: 2\nThickness: 3\nLayerEnd\n",
                  "s|4|7|2|3|0|0|0|0|0|0\n", "Notice: Not showing layer 4 datatype 7\n\n", ""},
        BlockCase{
            "ShownWithoutThickness", "LayerStart: s\nLayer: 1\nHeight: 2\nShow: 1\nLayerEnd\n",
            "s|1|-1|2|0|1|0|0|0|0|0\n", "Notice: Not showing layer 1 (all datatypes)\n\n", ""},
        BlockCase{
            "ShownWithoutHeight", "LayerStart: s\nLayer: 1\nThickness: 3\nShow: 1\nLayerEnd\n",
            "s|1|-1|0|3|1|0|0|0|0|0\n", "Notice: Not showing layer 1 (all datatypes)\n\n", ""},
        BlockCase{"ShownWithHeightZeroGiven",
                  "LayerStart: s\nLayer: 1\nHeight: 0\nThickness: 3\nShow: 1\nLayerEnd\n",
                  "s|1|-1|0|3|1|0|0|0|0|0\n", "\n", ""},
        BlockCase{"BlankAfterColonIsOptional",
                  "LayerStart: s\nLayer:5\nHeight:\t 2.5\nThickness:1e2\nShow:  1\nLayerEnd\n",
                  "s|5|-1|2.5|100|1|0|0|0|0|0\n", "\n", ""},
        BlockCase{"IndentedValueIsMarkedButNotRead",
                  "LayerStart: s\nLayer: 1\n  Height: 2\nHeight: 3\nLayerEnd\n",
                  "s|1|-1|0|0|0|0|0|0|0|0\n", "Notice: Not showing layer 1 (all datatypes)\n\n",
                  "Warning: Duplicate Height definition on line 4 of process file. Ignoring new "
                  "definition.\n"},
        BlockCase{"EarlierKeyTakesTheLine",
                  "LayerStart: s\nLayer: 1\nShow: 1 Height: 3\nThickness: 1\nLayerEnd\n",
                  "s|1|-1|0|1|0|0|0|0|0|0\n", "Notice: Not showing layer 1 (all datatypes)\n\n",
                  ""},
        BlockCase{"MalformedNumberKeepsTheDefault",
                  "LayerStart: s\nLayer: abc\nDatatype: x\nLayerEnd\n", "s|0|-1|0|0|0|0|0|0|0|0\n",
                  "Notice: Not showing layer 0 (all datatypes)\n\n", ""},
        BlockCase{"NegativeValues",
                  "LayerStart: s\nLayer: 2\nHeight: -50\nThickness: -10\nMetal: -3\nLayerEnd\n",
                  "s|2|-1|-50|-10|0|0|0|0|0|-3\n",
                  "Notice: Not showing layer 2 (all datatypes)\n\n", ""},
        BlockCase{"BlockOpenAtEndIsDroppedSilently",
                  "LayerStart: a\nLayer: 1\nLayerEnd\nLayerStart: b\nLayer: 5 LayerEnd\n",
                  "a|1|-1|0|0|0|0|0|0|0|0\n", "Notice: Not showing layer 1 (all datatypes)\n\n",
                  ""},
        BlockCase{"ValuesDoNotLeakIntoTheNextBlock",
                  "LayerStart: a\nLayer: 1\nDatatype: 4\nHeight: 5\nThickness: 6\nShow: 1\n"
                  "Red: 1\nMetal: 2\nLayerEnd\nLayerStart: b\nLayer: 2\nLayerEnd\n",
                  "a|1|4|5|6|1|1|0|0|0|2\nb|2|-1|0|0|0|0|0|0|0|0\n",
                  "Notice: Not showing layer 2 (all datatypes)\n\n", ""},
        BlockCase{"LargestLayerNumbers",
                  "LayerStart: s\nLayer: 32767\nDatatype: 32767\nShow: -2147483648\n"
                  "Metal: 2147483647\nLayerEnd\n",
                  "s|32767|32767|0|0|-2147483648|0|0|0|0|2147483647\n",
                  "Notice: Not showing layer 32767 datatype 32767\n\n", ""},
        BlockCase{"LayerMinusOneIsNoLayerOfTheStream",
                  "LayerStart: made\nLayer: -1\nHeight: 1\nThickness: 2\nShow: 1\nLayerEnd\n",
                  "made|-1|-1|1|2|1|0|0|0|0|0\n", "\n", ""},
        BlockCase{"DatatypeMinusOneIsEveryDatatype",
                  "LayerStart: s\nLayer: 0\nDatatype: -1\nLayerEnd\n", "s|0|-1|0|0|0|0|0|0|0|0\n",
                  "Notice: Not showing layer 0 (all datatypes)\n\n", ""},
        BlockCase{"FiguresAtTheEdgesOfAFloat",
                  "LayerStart: s\nLayer: 1\nHeight: 1e-50\nThickness: 3.4e38\nRed: -3.4e38\n"
                  "Show: 1\nLayerEnd\n",
                  "s|1|-1|0|3.4e+38|1|-3.4e+38|0|0|0|0\n", "\n", ""},
        BlockCase{"HashAfterColumnOneIsNoComment", "LayerStart: s\n #Layer: 1\nLayerEnd\n",
                  "s|0|-1|0|0|0|0|0|0|0|0\n", "Notice: Not showing layer 0 (all datatypes)\n\n",
                  ""}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

// The name of a "LayerStart:" line, taken from its 13th character on.
struct NameCase {
    const char* name;
    // Includes its own line feed, because the test appends the next line directly to it.
    std::string startLine;
    std::string expected;
};

void PrintTo(const NameCase& testCase, std::ostream* os) { *os << testCase.name; }

class ProcessNameTest : public ::testing::TestWithParam<NameCase> {};

// The column is fixed by the 12 characters of "LayerStart: ", whatever the line really holds. In
// "LayerStart:Metal1" the colon is the 11th character and M the 12th, so the name starts at the
// 13th and reads "etal1". Two leading blanks move the colon to the 13th place and give ": M1".
TEST_P(ProcessNameTest, TakesTheNameFromTheFixedColumn) {
    const NameCase& name = GetParam();
    GDSProcess process;
    Captured output = ParseText(process, name.startLine + "Layer: 1\nLayerEnd\n");
    EXPECT_EQ(output.err, "");
    // Stops the test on an empty list, since the next line dereferences the head.
    ASSERT_NE(process.GetLayer(), nullptr);
    EXPECT_EQ(process.GetLayer()->Name, name.expected);
}

// The last three lines end at or before the column, and the name must then be empty instead of
// text from beyond the line's end. Apart from the line feed nothing is trimmed: trailing blanks
// and a carriage return stay in the name.
INSTANTIATE_TEST_SUITE_P(
    Names, ProcessNameTest,
    ::testing::Values(NameCase{"Plain", "LayerStart: Metal1\n", "Metal1"},
                      NameCase{"NoBlankAfterColon", "LayerStart:Metal1\n", "etal1"},
                      NameCase{"KeyIndented", "  LayerStart: M1\n", ": M1"},
                      NameCase{"TrailingBlanksStay", "LayerStart: poly 2 \n", "poly 2 "},
                      NameCase{"CarriageReturnStays", "LayerStart: M1\r\n", "M1\r"},
                      NameCase{"EndsAtTheColumn", "LayerStart: \n", ""},
                      NameCase{"EndsBeforeTheColumn", "LayerStart:\n", ""},
                      NameCase{"CharacterBeforeTheColumn", "LayerStart:x\n", ""}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST(ProcessLongLines, EachPieceOfALongLineIsALineOfItsOwn) {
    // 1023 characters make one piece; the value line after them is the
    // second piece, read from its own start and counted as line 3.
    const std::string text = "LayerStart: a\n" + std::string(1023, 'x') + "Layer: 7\n" +
                             "Height: 2" + std::string(2000, ' ') + "\n" + "Layer: 8\n" +
                             "LayerEnd\n";
    GDSProcess process;
    Captured output = ParseText(process, text);
    EXPECT_EQ(output.err,
              "Warning: Duplicate Layer definition on line 6 of process file. Ignoring new "
              "definition.\n");
    EXPECT_EQ(Describe(process), "a|7|-1|2|0|0|0|0|0|0|0\n");
}

// The first piece holds the 12 characters before the name and 1011 of its 1500. The other 489 form
// a second piece without a key, which is passed over without a message.
TEST(ProcessLongLines, ALongNameKeepsEveryCharacterOfItsFirstPiece) {
    const std::string name(1500, 'n');
    GDSProcess process;
    Captured output = ParseText(process, "LayerStart: " + name + "\nLayer: 1\nLayerEnd\n");
    EXPECT_EQ(output.err, "");
    ASSERT_NE(process.GetLayer(), nullptr);
    EXPECT_EQ(process.GetLayer()->Name, std::string(1023 - 12, 'n'));
}

// 1011 blanks and the 12 characters of "LayerStart: " fill the first piece exactly. The balance
// check must see both keys as well, or the error would be about unequal counts.
TEST(ProcessLongLines, KeysInAContinuationPieceAreFoundThere) {
    // Split right after its key, the line opens a block in its first piece
    // and closes it, as line 2, in its second.
    const std::string text = std::string(1011, ' ') + "LayerStart: " + "xLayerEnd\n";
    GDSProcess process;
    Captured output = ParseText(process, text);
    EXPECT_EQ(output.err, "Error: LayerEnd without Layer on line 2 of process file.\n");
}

// Records add up over the files, but LayerCount speaks of the last one: the list holds three
// records while the count is 1. Code that walks the list has to follow Next and not the count.
TEST(ProcessParse, ParsingTwiceAppendsAndRecountsFromTheLastFile) {
    GDSProcess process;
    ParseText(process, "LayerStart: a\nLayer: 1\nLayerEnd\nLayerStart: b\nLayer: 2\nLayerEnd\n");
    Captured output = ParseText(process, "LayerStart: c\nLayer: 1\nDatatype: 3\nLayerEnd\n");
    EXPECT_EQ(output.err, "");
    EXPECT_TRUE(process.IsValid());
    EXPECT_EQ(process.LayerCount(), 1);
    EXPECT_EQ(Names(process), "[a][b][c]");
    // Both a, which covers all datatypes of layer 1, and the later c with datatype 3 match. The
    // earlier record wins, so appending a more specific one does not override it.
    EXPECT_EQ(process.GetLayer(1, 3)->Name, std::string("a"));
}

// Unequal counts end the parse before the count is replaced, so it stays at 2 from the first file.
// An error found later, while blocks are being read, leaves the new file's count instead.
TEST(ProcessParse, UnequalCountsOnASecondFileKeepListAndCount) {
    GDSProcess process;
    ParseText(process, "LayerStart: a\nLayer: 1\nLayerEnd\nLayerStart: b\nLayer: 2\nLayerEnd\n");
    ParseText(process, "LayerStart: c\nLayer: 3\n");
    EXPECT_FALSE(process.IsValid());
    EXPECT_EQ(process.LayerCount(), 2);
    EXPECT_EQ(Names(process), "[a][b]");
}

// Invalidity sticks to the object: the second file is read and its record appended, but IsValid
// stays false. Starting afresh takes a new GDSProcess.
TEST(ProcessParse, StaysInvalidAfterALaterGoodFile) {
    GDSProcess process;
    ParseText(process, "Layer: 1\n");
    ParseText(process, "LayerStart: a\nLayer: 1\nLayerEnd\n");
    EXPECT_FALSE(process.IsValid());
    EXPECT_EQ(Names(process), "[a]");
}

// A list for the lookups, in this order.
const char* const kLookupFile =
    "LayerStart: any5\nLayer: 5\nLayerEnd\n"
    "LayerStart: exact5\nLayer: 5\nDatatype: 2\nLayerEnd\n"
    "LayerStart: exact6\nLayer: 6\nDatatype: 0\nLayerEnd\n"
    "LayerStart: any6\nLayer: 6\nLayerEnd\n"
    "LayerStart: first8\nLayer: 8\nLayerEnd\n"
    "LayerStart: second8\nLayer: 8\nLayerEnd\n"
    "LayerStart: minus1\nLayer: -1\nLayerEnd\n"
    "LayerStart: negative\nLayer: -31232\nDatatype: -5\nLayerEnd\n";

struct LookupCase {
    int layer;
    int datatype;
    // Null is an expectation of its own here, so the test branches on it before comparing names.
    const char* expected;  // name, or null for no record
};

// This struct has no name field, so the pair of numbers identifies the case in a failure report.
void PrintTo(const LookupCase& lookup, std::ostream* os) {
    *os << "layer " << lookup.layer << " datatype " << lookup.datatype;
}

class ProcessLookupTest : public ::testing::TestWithParam<LookupCase> {};

// A record matches if its layer is equal and its datatype is either equal or -1, and the search
// stops at the first match. Layer 5 datatype 2 gives any5, although exact5 fits more closely but
// stands later; layer 6 datatype 0 gives exact6, which stands before any6. Layer -1 finds nothing
// even though the file defines minus1, so such a record can be reached by name or by walking the
// list.
TEST_P(ProcessLookupTest, ReturnsTheFirstMatchInFileOrder) {
    const LookupCase& lookup = GetParam();
    GDSProcess process;
    ParseText(process, kLookupFile);
    ProcessLayer* found = process.GetLayer(lookup.layer, lookup.datatype);
    if (lookup.expected) {
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->Name, lookup.expected);
    } else {
        EXPECT_EQ(found, nullptr);
    }
}

// The last case is a stream layer of 34304 seen as a signed two-byte value: 34304 - 65536 =
// -31232. Negative numbers other than -1 are ordinary layers and datatypes in a lookup.
INSTANTIATE_TEST_SUITE_P(Lookups, ProcessLookupTest,
                         ::testing::Values(LookupCase{5, 2, "any5"}, LookupCase{5, 0, "any5"},
                                           LookupCase{5, -1, "any5"}, LookupCase{6, 0, "exact6"},
                                           LookupCase{6, 1, "any6"}, LookupCase{6, -1, "any6"},
                                           LookupCase{8, 0, "first8"}, LookupCase{7, 0, nullptr},
                                           LookupCase{-1, 0, nullptr},
                                           LookupCase{-1, -1, nullptr},
                                           // A stream's layer past 32767, read signed.
                                           LookupCase{-31232, -5, "negative"}),
                         [](const auto& info) {
                             // Builds the suffix through NumberName because a minus sign is not
                             // allowed in a GoogleTest name, and several cases have negative
                             // numbers.
                             return "Layer" + NumberName(info.param.layer) + "Datatype" +
                                    NumberName(info.param.datatype);
                         });

// The value -1 is a wildcard in a record, not in a query. Asking for -1 therefore misses a record
// with datatype 0, even when it is the sole one for that layer.
TEST(ProcessLookup, DatatypeMinusOneMatchesOnlyRecordsForEveryDatatype) {
    GDSProcess process;
    ParseText(process, "LayerStart: exact\nLayer: 3\nDatatype: 0\nLayerEnd\n");
    EXPECT_EQ(process.GetLayer(3, -1), nullptr);
    EXPECT_NE(process.GetLayer(3, 0), nullptr);
}

TEST(ProcessLookup, ByNameIsExactAndCaseSensitive) {
    GDSProcess process;
    ParseText(process, kLookupFile);
    ASSERT_NE(process.GetLayer("exact6"), nullptr);
    EXPECT_EQ(process.GetLayer("exact6")->Layer, 6);
    EXPECT_EQ(process.GetLayer("Exact6"), nullptr);
    // "exact" is the beginning of two names in the list, so this fails if the comparison accepts a
    // prefix.
    EXPECT_EQ(process.GetLayer("exact"), nullptr);
    // The cast gives the null pointer the type of a name, so that the lookup by name is the one
    // called.
    EXPECT_EQ(process.GetLayer(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_STREQ(process.GetLayer()->Name, "any5");
}

// The copy must reach down to the characters of the name, so the caller's record and its buffer
// may change or go away after the call.
TEST(ProcessAddLayer, AppendsACopyAndKeepsNothingOfTheCaller) {
    GDSProcess process;
    ParseText(process, "LayerStart: parsed\nLayer: 1\nLayerEnd\n");
    char name[] = "added";
    ProcessLayer other{};
    // Next deliberately points at another record. AddLayer has to ignore it, or the list would run
    // on into an object on the test's stack; the check for a null Next below covers this.
    ProcessLayer layer{&other, name, 9, 4, 1.5f, 2.5f, 1, 0.1f, 0.2f, 0.3f, 0.4f, 7};
    process.AddLayer(&layer);
    // Changes the caller's buffer and record after the call. A stored pointer to either would show
    // up as "Xdded" or layer 99 in the dump.
    name[0] = 'X';
    layer.Layer = 99;
    EXPECT_EQ(Describe(process),
              "parsed|1|-1|0|0|0|0|0|0|0|0\n"
              "added|9|4|1.5|2.5|1|0.1|0.2|0.3|0.4|7\n");
    // AddLayer leaves the count alone: it still gives the one block of the parsed file although
    // two records are now in the list.
    EXPECT_EQ(process.LayerCount(), 1);
    EXPECT_EQ(process.GetLayer("added")->Next, nullptr);
    // Its Name is null. The stored record must still have a usable empty string, because Names
    // appends it to a std::string, which is undefined for a null pointer.
    ProcessLayer unnamed{};
    process.AddLayer(&unnamed);
    EXPECT_EQ(Names(process), "[parsed][added][]");
}

struct ExtentCase {
    const char* name;
    const char* text;
    float highest;
    float lowest;
};

void PrintTo(const ExtentCase& testCase, std::ostream* os) { *os << testCase.name; }

class ProcessExtentTest : public ::testing::TestWithParam<ExtentCase> {};

// The top is the largest Height + Thickness and the bottom the smallest Height, over shown layers.
// For the first case that is 2 + 1 = 3 and 0, with the hidden layer at 10 ignored. The search
// starts from -10000 and 10000, so a single layer at 20000 raises the top to 20005 but leaves the
// bottom at 10000. A thickness of -30 at height 100 gives a top of 70, below the bottom of 100.
TEST_P(ProcessExtentTest, MeasuresOnlyShownLayers) {
    const ExtentCase& extent = GetParam();
    GDSProcess process;
    ParseText(process, extent.text);
    // Exact comparison is fine here, since these whole numbers are represented exactly in a float.
    EXPECT_EQ(process.GetHighest(), extent.highest);
    EXPECT_EQ(process.GetLowest(), extent.lowest);
}

INSTANTIATE_TEST_SUITE_P(
    Extents, ProcessExtentTest,
    ::testing::Values(
        ExtentCase{"TwoShownOneHidden",
                   "LayerStart: a\nLayer: 1\nHeight: 0\nThickness: 1\nShow: 1\nLayerEnd\n"
                   "LayerStart: b\nLayer: 2\nHeight: 2\nThickness: 1\nShow: 1\nLayerEnd\n"
                   "LayerStart: c\nLayer: 3\nHeight: 10\nThickness: 1\nShow: 0\nLayerEnd\n",
                   3.0f, 0.0f},
        ExtentCase{"OnlyShownLayerAboveTheStart",
                   "LayerStart: a\nLayer: 1\nHeight: 20000\nThickness: 5\nShow: 1\nLayerEnd\n",
                   20005.0f, 10000.0f},
        ExtentCase{"NegativeThicknessCountsForTheTopOnly",
                   "LayerStart: a\nLayer: 1\nHeight: 100\nThickness: -30\nShow: 1\nLayerEnd\n",
                   70.0f, 100.0f},
        ExtentCase{"NothingShown", "LayerStart: a\nLayer: 1\nHeight: 5\nThickness: 5\nLayerEnd\n",
                   -10000.0f, 10000.0f}),
    [](const ::testing::TestParamInfo<ExtentCase>& info) { return std::string(info.param.name); });

TEST(ProcessExample, ShippedDescriptionLoadsCleanly) {
    const std::string path = std::string(MORVANE_SOURCE_DIR) + "/examples/process.txt";
    GDSProcess process;
    Verbosity level(1);
    Captured output = CaptureOutput([&] { process.Parse(path.c_str()); });
    EXPECT_EQ(output.err, "");
    EXPECT_TRUE(process.IsValid());
    EXPECT_EQ(process.LayerCount(), 7);
    // The lone line feed means there was no hidden-layer notice, so the example must give Show,
    // Height and Thickness for all its layers, the text layer included.
    EXPECT_EQ(output.out, "\n");
    // Listed from bottom to top, as the loop relies on that order. With the Text record these six
    // make up the seven layers counted above.
    const int stack[] = {1, 2, 3, 8, 9, 10};
    // Below zero, so the first layer may start at height 0.
    float previousTop = -1.0f;
    for (int layer : stack) {
        ProcessLayer* record = process.GetLayer(layer, 0);
        ASSERT_NE(record, nullptr) << layer;
        EXPECT_NE(record->Show, 0) << layer;
        EXPECT_GT(record->Thickness, 0.0f) << layer;
        // Layers may touch or leave a gap but not overlap: a layer starts no lower than the top of
        // the one before it.
        EXPECT_GE(record->Height, previousTop) << layer;
        previousTop = record->Height + record->Thickness;
    }
    EXPECT_EQ(process.GetLayer(8, 0)->Metal, 1);
    EXPECT_EQ(process.GetLayer(10, 0)->Metal, 1);
    ProcessLayer* text = process.GetLayer("Text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Layer, 63);
    EXPECT_EQ(text->Thickness, 0.0f);
    // Text lies flat on the top of the stack. With zero thickness it adds nothing to the extent,
    // which is why GetHighest below must equal the top of the last stack layer.
    EXPECT_EQ(text->Height, previousTop);
    EXPECT_EQ(process.GetLowest(), 0.0f);
    EXPECT_EQ(process.GetHighest(), previousTop);
}

}  // namespace
