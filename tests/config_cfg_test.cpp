/*
 * Loads small scene configurations through the GDSConfig constructor and checks what it prints,
 * whether the result counts as valid and which settings it holds. Load writes a text to a fresh
 * temporary file and passes the path to LoadPath, which builds the configuration while both output
 * streams are captured. Describe then flattens the stored settings into text, so that one string
 * comparison covers them all. Tables of cases drive the failures, the keys, the files that stay
 * valid, the anchors and the text values. Apart from the file serial number, no state kept here
 * passes from one test to the next.
 */
#include <gtest/gtest.h>
#include <morvane/config_cfg.h>
#include <morvane/gds_globals.h>
#include <morvane/process_cfg.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "capture.h"
#include "test_names.h"
#include "verbosity.h"

namespace {

// The counter rises before it is used, so the names run scene1.txt, scene2.txt and so on. A test
// that loads two texts therefore gets two paths, and the second load does not read or overwrite
// the first one's file.
std::string FreshFile(const std::string& text) {
    static int serial = 0;
    return WriteTempFile("scene" + std::to_string(++serial) + ".txt", text);
}

// Reads text as a scene configuration file; the verbosity is at its
// highest to show that nothing goes to standard output.
struct Loaded {
    // Owned by this struct. Null until a load has run, which keeps the destructor harmless when
    // none did.
    GDSConfig* config = nullptr;
    Captured output;
    // Frees the configuration on every way out of a test body, including the early return of a
    // failed ASSERT. Pass a Loaded by reference, as the helpers do: a copy would hold the same
    // pointer and delete it again.
    ~Loaded() { delete config; }
};

// The configuration has to be built inside the captured lambda, because the constructor itself
// reads the file and prints the messages. Use a Loaded for one load only: a second would overwrite
// the pointer without deleting the first configuration.
void LoadPath(const std::string& path, Loaded& loaded) {
    Verbosity level(2);
    loaded.output = CaptureOutput([&] { loaded.config = new GDSConfig(path.c_str()); });
}

void Load(const std::string& text, Loaded& loaded) { LoadPath(FreshFile(text), loaded); }

// The brackets make the edges of a value visible, so trailing blanks or a carriage return show up
// in a comparison. They also tell an empty value, "[]", from one that was not given, "(none)".
std::string Text(const char* value) { return value ? "[" + std::string(value) + "]" : "(none)"; }

// Prints type, anchor and the three modifiers, in that order, with the enumerators as plain
// numbers. A camera at BottomRight with modifiers 2, -1.5 and 4 becomes "camera 1 4 2 -1.5 4". The
// role is the caller's label while the type comes from the record, so a record of the wrong type
// shows as a mismatch between the two.
std::string DescribePosition(const char* role, const ConfigPosition* position) {
    // Ample for a label of six letters, two integers and three %g figures; snprintf would cut a
    // longer line rather than overrun the array.
    char line[128];
    std::snprintf(line, sizeof line, "%s %d %d %g %g %g\n", role, position->Type,
                  position->Position, position->XMod, position->YMod, position->ZMod);
    return line;
}

// Everything a configuration holds, one setting or record per line.
std::string Describe(GDSConfig& config) {
    char globals[160];
    // %g drops trailing zeros and rounds to six significant digits, so a stored 0.8f prints as 0.8
    // and the expected texts can use the figures written in the file.
    std::snprintf(globals, sizeof globals, "ambient %g scale %g\n", config.GetAmbient(),
                  config.GetScale());
    std::string text = globals;
    text += "process " + Text(config.GetProcessFile()) + "\n";
    text += "font " + Text(config.GetFont()) + "\n";
    text += DescribePosition("camera", config.GetCameraPos());
    text += DescribePosition("lookat", config.GetLookAtPos());
    // Follows the list in its own order, so the descriptions pin the order of the lights as well
    // as their values. A configuration without lights adds no line here.
    for (ConfigPosition* light = config.GetLightPos(); light; light = light->Next) {
        text += DescribePosition("light", light);
    }
    return text;
}

// What a configuration holds before a file changes it, in the format of Describe. The look-at
// point starts with a Z modifier of 0, where the other modifiers start at 1. Many expected
// descriptions are this text with light lines added, so a changed default has to be changed here
// and in kCameraDefaults.
const std::string kDefaults =
    "ambient 1.2 scale 1\n"
    "process (none)\n"
    "font (none)\n"
    "camera 1 0 1 1 1\n"
    "lookat 2 0 1 1 0\n";

TEST(ConfigDefaults, DefaultConstructorReadsNothing) {
    Captured output;
    GDSConfig* config = nullptr;
    output = CaptureOutput([&] { config = new GDSConfig(); });
    EXPECT_TRUE(config->IsValid());
    EXPECT_EQ(Describe(*config), kDefaults);
    // Joining the two streams lets one comparison prove that both are empty.
    EXPECT_EQ(output.out + output.err, "");
    delete config;
}

TEST(ConfigDefaults, MissingFileIsReportedAndKeepsTheDefaults) {
    // FreshFile creates a file under a new name, and the suffix turns that name into a path beside
    // it that nothing here creates.
    std::string missing = FreshFile("") + ".absent";
    GDSConfig* config = nullptr;
    Captured output = CaptureOutput([&] { config = new GDSConfig(missing.c_str()); });
    EXPECT_EQ(output.err, "Error: Unable to open config file \"" + missing + "\"\n");
    EXPECT_EQ(output.out, "");
    EXPECT_FALSE(config->IsValid());
    EXPECT_EQ(Describe(*config), kDefaults);
    delete config;
}

// A null name goes down the same path as a missing file: the message shows an empty name between
// the quotes, and the object is still built, but invalid.
TEST(ConfigDefaults, NullFileNameIsAnUnopenableFile) {
    GDSConfig* config = nullptr;
    Captured output = CaptureOutput([&] { config = new GDSConfig(nullptr); });
    EXPECT_EQ(output.err, "Error: Unable to open config file \"\"\n");
    EXPECT_FALSE(config->IsValid());
    delete config;
}

// Blocks are optional. Zero starts and zero ends count as balanced for both kinds of block, and
// lines that hold no key or marker are passed over without a message.
TEST(ConfigParse, FileWithoutBlocksKeepsTheDefaults) {
    Loaded loaded;
    Load("# nothing here\n\nfree text\n", loaded);
    EXPECT_TRUE(loaded.config->IsValid());
    EXPECT_EQ(Describe(*loaded.config), kDefaults);
    EXPECT_EQ(loaded.output.out + loaded.output.err, "");
}

// After Type the other keys may come in any order: the first light gives ZMod before Position.
// Keys left out keep their defaults, so the look-at block that gives only ZMod: 0.25 ends with X
// and Y at 1.
TEST(ConfigParse, ReadsGlobalsCameraLookAtAndLightsInFileOrder) {
    Loaded loaded;
    Load(
        "# scene\n"
        "GlobalStart\n"
        "Ambient: 0.8\n"
        "Scale: 0.5\n"
        "ProcessFile: layers.txt\n"
        "Font: Arial.ttf\n"
        "GlobalEnd\n"
        "\n"
        "PositionStart\n"
        "Type: Camera\n"
        "Position: BottomRight\n"
        "XMod: 2\n"
        "YMod: -1.5\n"
        "ZMod: 4\n"
        "PositionEnd\n"
        "PositionStart\n"
        "Type: LookAt\n"
        "Position: TopLeft\n"
        "ZMod: 0.25\n"
        "PositionEnd\n"
        "PositionStart\n"
        "Type: Light\n"
        "ZMod: 3\n"
        "Position: TopRight\n"
        "PositionEnd\n"
        "PositionStart\n"
        "Type: Light\n"
        "Position: BottomLeft\n"
        "PositionEnd\n",
        loaded);
    EXPECT_EQ(loaded.output.out + loaded.output.err, "");
    EXPECT_TRUE(loaded.config->IsValid());
    EXPECT_EQ(Describe(*loaded.config),
              "ambient 0.8 scale 0.5\n"
              "process [layers.txt]\n"
              "font [Arial.ttf]\n"
              "camera 1 4 2 -1.5 4\n"
              "lookat 2 1 1 1 0.25\n"
              "light 3 2 1 1 3\n"
              "light 3 3 1 1 1\n");
    // Camera and look-at are single records. Describe does not follow their Next pointers, so a
    // light wrongly chained to one of them would show only here.
    EXPECT_EQ(loaded.config->GetCameraPos()->Next, nullptr);
    EXPECT_EQ(loaded.config->GetLookAtPos()->Next, nullptr);
}

// A file that fails, with the whole of standard error.
struct FailureCase {
    const char* name;
    const char* text;
    // Compared byte for byte, line feeds included. A message quoting a line keeps that line's own
    // line feed, which is why the closing quote often follows \n. Control bytes are expected in
    // escaped form, byte 0x07 as the four characters \x07, while a tab stays as it is.
    const char* err;
};

// GoogleTest finds this overload by argument type and shows the case name in its reports instead
// of a dump of the struct's bytes.
void PrintTo(const FailureCase& testCase, std::ostream* os) { *os << testCase.name; }

class ConfigFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Comparing the whole of standard error also proves that reading stops at the first error. In
// PositionBeforeType, for example, the PositionEnd that follows would be an error too, yet just
// one message is expected.
TEST_P(ConfigFailureTest, ReportsOnStandardErrorAndInvalidates) {
    const FailureCase& failure = GetParam();
    Loaded loaded;
    Load(failure.text, loaded);
    EXPECT_EQ(loaded.output.err, failure.err);
    EXPECT_EQ(loaded.output.out, "");
    EXPECT_FALSE(loaded.config->IsValid());
}

// Marker counts are checked before any line is interpreted, positions before globals: with one
// GlobalStart and two PositionEnd, only the position counts are reported. Balanced counts can
// still fail later by order, as in PositionEndOutsideBlock, and two complete global blocks fail
// although 2 equals 2. Line numbers start at 1 and include comments and blank lines. In the row
// without a final line feed, "PositionEnd Type: Lamp" satisfies the count as an end marker but is
// then handled as a Type line. 1e39 is refused because the largest float is about 3.4e38.
INSTANTIATE_TEST_SUITE_P(
    Errors, ConfigFailureTest,
    ::testing::Values(
        FailureCase{"UnequalPositionCounts", "PositionStart\nType: Camera\nPosition: Centre\n",
                    "Invalid config file. There should be equal numbers of PositionStart and "
                    "PositionEnd elements! (1 and 0 found respectively)\n"},
        FailureCase{"PositionCountsAreCheckedFirst", "GlobalStart\nPositionEnd\nPositionEnd\n",
                    "Invalid config file. There should be equal numbers of PositionStart and "
                    "PositionEnd elements! (0 and 2 found respectively)\n"},
        FailureCase{"UnequalGlobalCounts", "GlobalStart\nAmbient: 2\n",
                    "Invalid config file. There should be either 1 or 0 of both of GlobalStart "
                    "and GlobalEnd elements! (1 and 0 found respectively)\n"},
        FailureCase{"TwoGlobalBlocks", "GlobalStart\nGlobalEnd\n# again\nGlobalStart\nGlobalEnd\n",
                    "Invalid config file. There should be either 1 or 0 of both of GlobalStart "
                    "and GlobalEnd elements! (2 and 2 found respectively)\n"},
        FailureCase{"GlobalStartInsidePosition",
                    "PositionStart\nType: Camera\nGlobalStart\nPosition: Centre\nPositionEnd\n"
                    "GlobalEnd\n",
                    "Error: GlobalStart inside PositionStart on line 3 of config file.\n"},
        FailureCase{"PositionStartInsidePosition",
                    "PositionStart\nType: Camera\n\nPositionStart\nPositionEnd\nPositionEnd\n",
                    "Error: PositionStart without PositionEnd not allowed. PositionEnd should "
                    "appear before line 4 of config file.\n"},
        FailureCase{"PositionStartInsideGlobal",
                    "GlobalStart\nPositionStart\nType: Camera\nPosition: Centre\nPositionEnd\n"
                    "GlobalEnd\n",
                    "Error: PositionStart inside GlobalStart on line 2 of config file.\n"},
        FailureCase{"GlobalKeyAfterGlobalEnd", "GlobalStart\nGlobalEnd\nScale: 2\n",
                    "Error: Scale definition outside of GlobalStart and GlobalEnd on line 3 of "
                    "config file.\n"},
        FailureCase{"GlobalKeyInPositionBlock",
                    "PositionStart\nType: Camera\nFont: x\nPosition: Centre\nPositionEnd\n",
                    "Error: Font definition outside of GlobalStart and GlobalEnd on line 3 of "
                    "config file.\n"},
        FailureCase{"ValueBeforeType",
                    "PositionStart\nXMod: 2\nType: Camera\nPosition: Centre\nPositionEnd\n",
                    "Error: Type must be defined before any other elements in a Position "
                    "block.\n"},
        FailureCase{"PositionBeforeType", "PositionStart\nPosition: Centre\nPositionEnd\n",
                    "Error: Type must be defined before any other elements in a Position "
                    "block.\n"},
        FailureCase{"UnknownType", "# lamp\nPositionStart\nType: Lamp\nPositionEnd\n",
                    "Error: Unknown position type \"Type: Lamp\n\" on line 3 of config file.\n"},
        FailureCase{"TypeIsCaseSensitive", "PositionStart\nType: camera\nPositionEnd\n",
                    "Error: Unknown position type \"Type: camera\n\" on line 2 of config file.\n"},
        FailureCase{"TypePhraseNeedsOneBlank", "PositionStart\nType:Camera\nPositionEnd\n",
                    "Error: Unknown position type \"Type:Camera\n\" on line 2 of config file.\n"},
        FailureCase{"UnknownTypeOnLastLineWithoutLineFeed", "PositionStart\nPositionEnd Type: Lamp",
                    "Error: Unknown position type \"PositionEnd Type: Lamp\" on line 2 of config "
                    "file.\n"},
        FailureCase{"UnknownTypeShowsControlBytesEscaped",
                    "PositionStart\nType: \x1b[2J\x07\r\nPositionEnd\n",
                    "Error: Unknown position type \"Type: \\x1b[2J\\x07\\x0d\n\" on line 2 of "
                    "config file.\n"},
        FailureCase{"UnknownAnchorShowsControlBytesEscaped",
                    "PositionStart\nType: Camera\nPosition: \x1b]0;title\x07\x7f\tx\nPositionEnd\n",
                    "Error: Unknown Position \"Position: \\x1b]0;title\\x07\\x7f\tx\n\" on line 3 "
                    "of config file.\n"},
        FailureCase{"UnknownAnchorIsCaseSensitive",
                    "PositionStart\nType: Camera\nPosition: centre\nPositionEnd\n",
                    "Error: Unknown Position \"Position: centre\n\" on line 3 of config file.\n"},
        FailureCase{"AnchorPhraseNeedsOneBlank",
                    "PositionStart\nType: Light\nPosition:  Centre\nPositionEnd\n",
                    "Error: Unknown Position \"Position:  Centre\n\" on line 3 of config "
                    "file.\n"},
        FailureCase{"PositionEndOutsideBlock",
                    "PositionEnd\nPositionStart\nType: Camera\nPosition: Centre\n",
                    "Error: PositionEnd without PositionStart on line 1 of config file.\n"},
        FailureCase{"PositionEndWithoutType", "PositionStart\n\nPositionEnd\n",
                    "Error: PositionEnd without Type on line 3 of config file.\n"},
        FailureCase{"PositionEndWithoutPosition",
                    "PositionStart\nType: Camera\nXMod: 3\nPositionEnd\n",
                    "Error: PositionEnd without Position on line 4 of config file.\n"},
        FailureCase{"AmbientNotANumber", "GlobalStart\nAmbient: nan\nGlobalEnd\n",
                    "Error: Ambient value on line 2 of config file is not a finite number.\n"},
        FailureCase{"ScaleInfinite", "# far\nGlobalStart\nScale: inf\nGlobalEnd\n",
                    "Error: Scale value on line 3 of config file is not a finite number.\n"},
        FailureCase{"XModBeyondAFloat",
                    "PositionStart\nType: Camera\nPosition: Centre\nXMod: 1e39\nPositionEnd\n",
                    "Error: XMod value on line 4 of config file is not a finite number.\n"},
        FailureCase{"YModNotANumber",
                    "PositionStart\nType: LookAt\nPosition: Centre\nYMod: -nan\nPositionEnd\n",
                    "Error: YMod value on line 4 of config file is not a finite number.\n"},
        FailureCase{"ZModInfiniteInALight",
                    "PositionStart\nType: Light\nPosition: Centre\nZMod: -inf\nPositionEnd\n",
                    "Error: ZMod value on line 4 of config file is not a finite number.\n"},
        FailureCase{"CommentedPositionIsSkipped",
                    "PositionStart\nType: Camera\n# Position: Centre\nPositionEnd\n",
                    "Error: PositionEnd without Position on line 4 of config file.\n"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A key of either block, for the messages that carry its name.
struct KeyCase {
    // Serves as the test's name, as the key in the expected message and as the key of the repeated
    // line, so it must be spelled exactly as the reader expects the key.
    const char* name;
    // A complete, acceptable line for that key, without its line feed, which the tests add.
    const char* line;
};

void PrintTo(const KeyCase& testCase, std::ostream* os) { *os << testCase.name; }

class ConfigGlobalKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ConfigGlobalKeyTest, OutsideTheGlobalBlockIsAnError) {
    const KeyCase& key = GetParam();
    Loaded loaded;
    Load(std::string("# c\n") + key.line + "\n", loaded);
    EXPECT_EQ(loaded.output.err, std::string("Error: ") + key.name +
                                     " definition outside of GlobalStart and GlobalEnd on line 2 "
                                     "of config file.\n");
    EXPECT_FALSE(loaded.config->IsValid());
}

// Loads the key once as a reference and then twice, and expects equal contents: "Ambient: 2"
// followed by "Ambient: 7" must leave 2. The value 7 suits number and text keys alike, so the
// second line is refused for being a duplicate and not for its form.
TEST_P(ConfigGlobalKeyTest, SecondValueIsWarnedAndIgnored) {
    const KeyCase& key = GetParam();
    Loaded reference;
    Load(std::string("GlobalStart\n") + key.line + "\nGlobalEnd\n", reference);
    Loaded loaded;
    Load(std::string("GlobalStart\n") + key.line + "\n" + key.name + ": 7\nGlobalEnd\n", loaded);
    EXPECT_EQ(loaded.output.err, std::string("Warning: Duplicate ") + key.name +
                                     " definition on line 3 of config file. Ignoring new "
                                     "definition.\n");
    EXPECT_TRUE(loaded.config->IsValid());
    EXPECT_EQ(Describe(*loaded.config), Describe(*reference.config));
    // Without this check the comparison above would also pass if neither load had stored anything.
    EXPECT_NE(Describe(*loaded.config), kDefaults);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ConfigGlobalKeyTest,
    ::testing::Values(KeyCase{"Ambient", "Ambient: 2"}, KeyCase{"Scale", "Scale: 3"},
                      KeyCase{"ProcessFile", "ProcessFile: p.txt"}, KeyCase{"Font", "Font: f.ttf"}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

class ConfigBlockKeyTest : public ::testing::TestWithParam<KeyCase> {};

// The key stands inside a global block, so this shows that being in some block is not enough:
// position keys need a position block of their own.
TEST_P(ConfigBlockKeyTest, OutsideAPositionBlockIsAnError) {
    const KeyCase& key = GetParam();
    Loaded loaded;
    Load(std::string("GlobalStart\n") + key.line + "\nGlobalEnd\n", loaded);
    EXPECT_EQ(loaded.output.err, std::string("Error: ") + key.name +
                                     " definition outside of PositionStart and PositionEnd on "
                                     "line 2 of config file.\n");
    EXPECT_FALSE(loaded.config->IsValid());
}

INSTANTIATE_TEST_SUITE_P(Keys, ConfigBlockKeyTest,
                         ::testing::Values(KeyCase{"Type", "Type: Camera"},
                                           KeyCase{"Position", "Position: Centre"},
                                           KeyCase{"XMod", "XMod: 1"}, KeyCase{"YMod", "YMod: 1"},
                                           KeyCase{"ZMod", "ZMod: 1"}),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                             // GoogleTest builds the test name from this text, which must be
                             // unique within the table and hold only letters, digits and
                             // underscores.
                             return std::string(info.param.name);
                         });

// A file that stays valid, with what it holds and what it printed.
struct ValidCase {
    const char* name;
    const char* text;
    // Empty when the file must load without a message. Warnings, and even some lines that begin
    // with "Error:", leave the file valid, so this text and validity are checked separately.
    const char* err;
    // A std::string, unlike the other fields, because rows put it together from the shared
    // defaults and their own lines.
    std::string description;  // Describe() afterwards
};

void PrintTo(const ValidCase& testCase, std::ostream* os) { *os << testCase.name; }

class ConfigValidTest : public ::testing::TestWithParam<ValidCase> {};

TEST_P(ConfigValidTest, StoresWhatTheFileGives) {
    const ValidCase& valid = GetParam();
    Loaded loaded;
    Load(valid.text, loaded);
    EXPECT_EQ(loaded.output.err, valid.err);
    EXPECT_EQ(loaded.output.out, "");
    EXPECT_TRUE(loaded.config->IsValid());
    EXPECT_EQ(Describe(*loaded.config), valid.description);
}

// The last two lines of kDefaults, for rows that change only global settings. It is a plain
// pointer, so a row must wrap its first part in std::string before + can join them.
const char* const kCameraDefaults = "camera 1 0 1 1 1\nlookat 2 0 1 1 0\n";

// A key is noticed anywhere in a line, but its number is read only from the line's start. So "
// Ambient: 3" stores nothing yet marks the key as given, and the following "Ambient: 4" is ignored
// as a duplicate, leaving 1.2. A second camera block updates the same record: X stays 2 from the
// first block while the anchor and Y are replaced. When a line holds two anchor phrases, Centre
// wins over BottomLeft. In the last row GlobalEnd comes before GlobalStart, which passes because
// only their counts are compared.
INSTANTIATE_TEST_SUITE_P(
    Files, ConfigValidTest,
    ::testing::Values(
        ValidCase{
            "ScaleZeroIsStoredAndWarned", "GlobalStart\nScale: 0\nGlobalEnd\n",
            "Warning: Scale is very small (<0.001)\n",
            std::string("ambient 1.2 scale 0\nprocess (none)\nfont (none)\n") + kCameraDefaults},
        ValidCase{
            "NegativeScaleIsWarned", "GlobalStart\nScale: -2\nGlobalEnd\n",
            "Warning: Scale is very small (<0.001)\n",
            std::string("ambient 1.2 scale -2\nprocess (none)\nfont (none)\n") + kCameraDefaults},
        ValidCase{"ScaleAtTheLimitIsNotWarned", "GlobalStart\nScale: 0.001\nGlobalEnd\n", "",
                  std::string("ambient 1.2 scale 0.001\nprocess (none)\nfont (none)\n") +
                      kCameraDefaults},
        ValidCase{"ScaleBelowTheLimitIsWarned", "GlobalStart\nScale: 0.0009\nGlobalEnd\n",
                  "Warning: Scale is very small (<0.001)\n",
                  std::string("ambient 1.2 scale 0.0009\nprocess (none)\nfont (none)\n") +
                      kCameraDefaults},
        ValidCase{
            "BlankAfterColonIsOptional", "GlobalStart\nAmbient:2.5\nScale:\t 3\nGlobalEnd\n", "",
            std::string("ambient 2.5 scale 3\nprocess (none)\nfont (none)\n") + kCameraDefaults},
        ValidCase{"IndentedValueIsMarkedButNotRead",
                  "GlobalStart\n  Ambient: 3\nAmbient: 4\nGlobalEnd\n",
                  "Warning: Duplicate Ambient definition on line 3 of config file. Ignoring new "
                  "definition.\n",
                  kDefaults},
        ValidCase{
            "CommentedKeyIsSkippedButCounted",
            "GlobalStart\n# Ambient: 3\nAmbient: 4\nAmbient: 5\nGlobalEnd\n",
            "Warning: Duplicate Ambient definition on line 4 of config file. Ignoring new "
            "definition.\n",
            std::string("ambient 4 scale 1\nprocess (none)\nfont (none)\n") + kCameraDefaults},
        ValidCase{"MalformedModifierKeepsItsValue",
                  "PositionStart\nType: Camera\nPosition: Centre\nXMod: abc\nPositionEnd\n", "",
                  kDefaults},
        ValidCase{"SecondTypeIsWarnedAndIgnored",
                  "PositionStart\nType: Camera\nType: LookAt\nPosition: TopLeft\nPositionEnd\n",
                  "Warning: Duplicate Type definition on line 3 of config file. Ignoring new "
                  "definition.\n",
                  "ambient 1.2 scale 1\nprocess (none)\nfont (none)\ncamera 1 1 1 1 1\n"
                  "lookat 2 0 1 1 0\n"},
        ValidCase{"SecondPositionIsWarnedAndIgnored",
                  "PositionStart\nType: LookAt\nPosition: TopRight\nPosition: Centre\n"
                  "PositionEnd\n",
                  "Warning: Duplicate Position definition on line 4 of config file. Ignoring new "
                  "definition.\n",
                  "ambient 1.2 scale 1\nprocess (none)\nfont (none)\ncamera 1 0 1 1 1\n"
                  "lookat 2 2 1 1 0\n"},
        ValidCase{"SecondModifierIsAnErrorThatKeepsTheFileValid",
                  "PositionStart\nType: Light\nPosition: Centre\nXMod: 2\nYMod: 3\nZMod: 4\n"
                  "XMod: 5\nYMod: 6\nZMod: 7\nPositionEnd\n",
                  "Error: Duplicate XMod definition on line 7 of config file. Ignoring new "
                  "definition.\n"
                  "Error: Duplicate YMod definition on line 8 of config file. Ignoring new "
                  "definition.\n"
                  "Error: Duplicate ZMod definition on line 9 of config file. Ignoring new "
                  "definition.\n",
                  std::string(kDefaults) + "light 3 0 2 3 4\n"},
        ValidCase{"SecondCameraBlockKeepsWhatItDoesNotGive",
                  "PositionStart\nType: Camera\nPosition: TopLeft\nXMod: 2\nPositionEnd\n"
                  "PositionStart\nType: Camera\nPosition: Centre\nYMod: 5\nPositionEnd\n",
                  "",
                  "ambient 1.2 scale 1\nprocess (none)\nfont (none)\ncamera 1 0 2 5 1\n"
                  "lookat 2 0 1 1 0\n"},
        ValidCase{"LightWithOnlyAPositionKeepsUnitModifiers",
                  "PositionStart\nType: Light\nPosition: BottomRight\nPositionEnd\n", "",
                  std::string(kDefaults) + "light 3 4 1 1 1\n"},
        ValidCase{"AnchorPhraseIsFoundAnywhereInTheLine",
                  "PositionStart\nType: Light\nPosition: TopLeftmost\nPositionEnd\n"
                  "PositionStart\nType: Light\nPosition: Centre Position: BottomLeft\n"
                  "PositionEnd\n",
                  "", std::string(kDefaults) + "light 3 1 1 1 1\nlight 3 0 1 1 1\n"},
        ValidCase{"GlobalEndIsAcceptedAnywhere",
                  "PositionStart\nType: Camera\nGlobalEnd\nPosition: BottomLeft\nPositionEnd\n"
                  "GlobalStart\nAmbient: 2\n",
                  "",
                  "ambient 2 scale 1\nprocess (none)\nfont (none)\ncamera 1 3 1 1 1\n"
                  "lookat 2 0 1 1 0\n"}),
    [](const ::testing::TestParamInfo<ValidCase>& info) { return std::string(info.param.name); });

class ConfigAnchorTest : public ::testing::TestWithParam<std::pair<const char*, PositionAnchor>> {};

// Ties each anchor word to its enumerator by name. Elsewhere the descriptions show the same
// enumerators as numbers, from 0 for Centre to 4 for BottomRight.
TEST_P(ConfigAnchorTest, RecognisesEachAnchor) {
    Loaded loaded;
    Load(std::string("PositionStart\nType: Camera\nPosition: ") + GetParam().first +
             "\nPositionEnd\n",
         loaded);
    EXPECT_EQ(loaded.output.err, "");
    EXPECT_EQ(loaded.config->GetCameraPos()->Position, GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Anchors, ConfigAnchorTest,
                         ::testing::Values(std::make_pair("Centre", Centre),
                                           std::make_pair("TopLeft", TopLeft),
                                           std::make_pair("TopRight", TopRight),
                                           std::make_pair("BottomLeft", BottomLeft),
                                           std::make_pair("BottomRight", BottomRight)),
                         [](const auto& info) { return TestName(info.param.first); });

// A text value: where its line starts, what is stored.
struct TextCase {
    const char* name;
    // One or more whole lines, each with its own line feed: the test appends GlobalEnd directly,
    // so a missing line feed would join the two.
    std::string line;
    // Written as Text returns it, brackets included.
    std::string processFile;  // expected, or "(none)"
    std::string font;
};

void PrintTo(const TextCase& testCase, std::ostream* os) { *os << testCase.name; }

class ConfigTextTest : public ::testing::TestWithParam<TextCase> {};

// The value starts at a fixed column, 13 for ProcessFile and 6 for Font, which is the key with its
// colon and one blank. The column does not move with the line's layout: "Font:Arial" loses its A
// and gives "rial", and "  Font: y" gives ": y".
TEST_P(ConfigTextTest, TakesTheValueFromTheFixedColumn) {
    const TextCase& text = GetParam();
    Loaded loaded;
    Load("GlobalStart\n" + text.line + "GlobalEnd\n", loaded);
    EXPECT_EQ(loaded.output.err, "");
    EXPECT_TRUE(loaded.config->IsValid());
    EXPECT_EQ(Text(loaded.config->GetProcessFile()), text.processFile);
    EXPECT_EQ(Text(loaded.config->GetFont()), text.font);
}

// Gives values built at run time the same form as Text does, for the rows with long values.
std::string Bracketed(const std::string& value) { return "[" + value + "]"; }

// Stored values hold at most 255 characters: 255 fit and 256 lose the last one. In the last row
// the line of 3013 characters arrives in pieces. The first holds the key and 1010 letters, of
// which 255 are kept; the other pieces contain no key and are passed over, so Font is still read.
// Only the line feed is taken off the end, hence the carriage return that stays in "[a\r]".
INSTANTIATE_TEST_SUITE_P(
    Texts, ConfigTextTest,
    ::testing::Values(TextCase{"Plain", "ProcessFile: layers.txt\nFont: Arial.ttf\n",
                               "[layers.txt]", "[Arial.ttf]"},
                      TextCase{"NoBlankAfterColon", "ProcessFile:layers.txt\nFont:Arial\n",
                               "[ayers.txt]", "[rial]"},
                      TextCase{"KeyIndented", "  ProcessFile: x\n  Font: y\n", "[: x]", "[: y]"},
                      TextCase{"TrailingBlanksStay", "ProcessFile: my layers.txt  \nFont: a\r\n",
                               "[my layers.txt  ]", "[a\r]"},
                      TextCase{"EndsAtTheColumn", "ProcessFile: \nFont: \n", "[]", "[]"},
                      TextCase{"EndsBeforeTheColumn", "ProcessFile:\nFont:\n", "[]", "[]"},
                      TextCase{"FitsExactly",
                               "ProcessFile: " + std::string(255, 'p') +
                                   "\nFont: " + std::string(255, 'f') + "\n",
                               Bracketed(std::string(255, 'p')), Bracketed(std::string(255, 'f'))},
                      TextCase{"LongerValueIsCut",
                               "ProcessFile: " + std::string(256, 'p') +
                                   "\nFont: " + std::string(300, 'f') + "\n",
                               Bracketed(std::string(255, 'p')), Bracketed(std::string(255, 'f'))},
                      TextCase{"ValueOfALineLongerThanTheBuffer",
                               "ProcessFile: " + std::string(3000, 'p') + "\nFont: x\n",
                               Bracketed(std::string(255, 'p')), "[x]"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(ConfigText, LastLineWithoutLineFeedKeepsItsLastCharacter) {
    // "GlobalEnd" is counted by the first pass but taken as an Ambient line,
    // so the global block is still open on the last line.
    Loaded loaded;
    // The last line ends without a line feed, so removing the final character regardless of what
    // it is would give "layers.tx".
    Load("GlobalStart\nAmbient: 1.5 GlobalEnd\nProcessFile: layers.txt", loaded);
    EXPECT_EQ(loaded.output.err, "");
    EXPECT_TRUE(loaded.config->IsValid());
    EXPECT_EQ(Text(loaded.config->GetProcessFile()), "[layers.txt]");
    // An exact comparison is sound here because 1.5 has an exact float representation. Reading the
    // number stops at the blank before GlobalEnd.
    EXPECT_EQ(loaded.config->GetAmbient(), 1.5f);
}

TEST(ConfigLongLines, EachPieceOfALongLineIsALineOfItsOwn) {
    // 1023 characters make one piece; the rest of the line, a key line of
    // its own, is line 3, and the line after it line 4.
    Loaded loaded;
    Load("GlobalStart\n" + std::string(1023, ' ') + "Ambient: 2\nAmbient: 3\nGlobalEnd\n", loaded);
    EXPECT_EQ(loaded.output.err,
              "Warning: Duplicate Ambient definition on line 4 of config file. Ignoring new "
              "definition.\n");
    EXPECT_EQ(loaded.config->GetAmbient(), 2.0f);
}

// An error ends the reading but undoes nothing. The camera block after the failing light is not
// reached, so the camera keeps its default anchor 0 instead of TopRight, which is 2.
TEST(ConfigParse, AnErrorKeepsWhatWasStoredBeforeIt) {
    Loaded loaded;
    Load(
        "GlobalStart\nAmbient: 3\nGlobalEnd\n"
        "PositionStart\nType: Light\nPosition: TopLeft\nPositionEnd\n"
        "PositionStart\nType: Light\nPositionEnd\n"
        "PositionStart\nType: Camera\nPosition: TopRight\nPositionEnd\n",
        loaded);
    EXPECT_EQ(loaded.output.err,
              "Error: PositionEnd without Position on line 10 of config file.\n");
    EXPECT_FALSE(loaded.config->IsValid());
    // The second light is listed although its block failed at PositionEnd: the record already
    // exists by then, with the default anchor and unit modifiers.
    EXPECT_EQ(Describe(*loaded.config),
              "ambient 3 scale 1\nprocess (none)\nfont (none)\n"
              "camera 1 0 1 1 1\nlookat 2 0 1 1 0\n"
              "light 3 1 1 1 1\nlight 3 0 1 1 1\n");
}

TEST(ConfigExample, ShippedSceneLoadsWithItsProcessDescription) {
    // MORVANE_SOURCE_DIR must be defined by the build as the root of the source tree. The expected
    // text below mirrors examples/scene.txt, so the two have to be changed together.
    const std::string examples = std::string(MORVANE_SOURCE_DIR) + "/examples/";
    Loaded loaded;
    LoadPath(examples + "scene.txt", loaded);
    EXPECT_EQ(loaded.output.out + loaded.output.err, "");
    // ASSERT rather than EXPECT, so that the process description is not looked up through a scene
    // that failed to load.
    ASSERT_TRUE(loaded.config->IsValid());
    EXPECT_EQ(Describe(*loaded.config),
              "ambient 1.2 scale 1\n"
              "process [process.txt]\n"
              "font [crystal.ttf]\n"
              "camera 1 3 1 1 2\n"
              "lookat 2 0 1 1 0\n"
              "light 3 2 1 1 3\n"
              "light 3 3 1 1 1.5\n");

    GDSProcess process;
    // The scene stores the bare name process.txt, exactly as written in its file, so the directory
    // has to be put in front of it here.
    const std::string processPath = examples + loaded.config->GetProcessFile();
    Captured output = CaptureOutput([&] { process.Parse(processPath.c_str()); });
    EXPECT_EQ(output.err, "");
    EXPECT_TRUE(process.IsValid());
    // Guards against a description that parses without complaint but yields no layers.
    EXPECT_GT(process.LayerCount(), 0);
}

}  // namespace
