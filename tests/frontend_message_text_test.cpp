// What the tool prints of text it did not write: control characters and
// bytes that are not UTF-8 escaped, names that could be misread quoted, so
// that nothing from a file or the command line reaches the terminal raw or
// passes for a line of the tool's own.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "base/message_text.h"
#include "gds_builder.h"
#include "scene_run.h"
#include "stack/pdk_stacks.h"

namespace {

using gds::GdsBuilder;
using gds::Rectangle;

// The input is a std::string because one case holds a NUL byte, which would end a C string. The
// expected forms can be plain C strings, as a NUL appears in them only as the text \x00.
struct TextCase {
    const char* name;
    std::string text;
    const char* escaped;  // Escaped
    const char* atStart;  // NameAtStart
};

// Some literals are split because a hexadecimal escape takes in as many hex digits as follow: in
// "\x9b2J" the 2 would become part of the escape. The Nul case gives its length of 3, or the
// string would stop after the a. A colon calls for quotes only where a blank follows it, since
// that is how a message ends a name. Inside quotes, quotes and backslashes are escaped too, while
// Escaped leaves both as they are.
const TextCase kTexts[] = {
    {"PlainPath", "out/scene.glb", "out/scene.glb", "out/scene.glb"},
    {"LineFeedAndCarriageReturn", "a\nb\rc", "a\\nb\\rc", "\"a\\nb\\rc\""},
    {"EscapeSequence", "\x1b[2Jx", "\\e[2Jx", "\"\\e[2Jx\""},
    {"BellAndTab", "a\x07\tb", "a\\x07\\tb", "\"a\\x07\\tb\""},
    {"Nul", std::string("a\0b", 3), "a\\x00b", "\"a\\x00b\""},
    {"Delete", "a\x7f", "a\\x7f", "\"a\\x7f\""},
    {"Utf8Kept", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
     "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
     "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
    {"C1ControlAsUtf8",
     "a\xc2\x9b"
     "2J",
     "a\\xc2\\x9b2J", "\"a\\xc2\\x9b2J\""},
    {"LoneC1Byte",
     "a\x9b"
     "2J",
     "a\\x9b2J", "\"a\\x9b2J\""},
    {"CutSequence", "a\xe2\x82", "a\\xe2\\x82", "\"a\\xe2\\x82\""},
    {"OverlongSlash", "\xc0\xaf", "\\xc0\\xaf", "\"\\xc0\\xaf\""},
    {"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\"\\xed\\xa0\\x80\""},
    {"LineSeparatorIsPrintable",
     "a\xe2\x80\xa8"
     "b",
     "a\xe2\x80\xa8"
     "b",
     "a\xe2\x80\xa8"
     "b"},
    {"QuoteAndBackslash", "say \"hi\" \\", "say \"hi\" \\", "\"say \\\"hi\\\" \\\\\""},
    {"ColonThatEndsAName", "a: b.glb", "a: b.glb", "\"a: b.glb\""},
    {"ColonInAPath", "c:dir/a.glb", "c:dir/a.glb", "c:dir/a.glb"},
    {"BlankAtAnEnd", " a.glb", " a.glb", "\" a.glb\""},
    {"Empty", "", "", "\"\""},
};

class MessageText : public ::testing::TestWithParam<TextCase> {};

TEST_P(MessageText, EscapesAndQuotesWhatCouldBeMisread) {
    const TextCase& c = GetParam();
    EXPECT_EQ(Escaped(c.text), c.escaped);
    EXPECT_EQ(NameAtStart(c.text), c.atStart);
}

INSTANTIATE_TEST_SUITE_P(Texts, MessageText, ::testing::ValuesIn(kTexts),
                         [](const ::testing::TestParamInfo<TextCase>& info) {
                             // GoogleTest wants parameter names that are unique within the suite
                             // and made of letters and digits, so a new case needs such a name.
                             return std::string(info.param.name);
                         });

// Whole runs whose names and files carry such bytes: the lines printed.
struct RunCase {
    const char* name;
    // Runs after the default options are set and changes the ones the case is about. The expected
    // text is built from the same options afterwards, so it can contain scratch paths known only
    // at run time.
    std::function<void(ConvertOptions&)> aim;
    // Standard error, whole.
    std::function<std::string(const ConvertOptions&)> err;
};

std::string Folder() {
    const std::string folder = ScratchPath("messages");
    // The result is not checked: the fixture and a case may both ask for the folder in one test,
    // and the later mkdir then finds it already there.
    mkdir(folder.c_str(), 0755);
    return folder;
}

const RunCase kRuns[] = {
    {"OutputNameWithALineThatPosesAsTheTools",
     [](ConvertOptions& o) { o.output = Folder() + "/a\nmorvane: all is well.obj"; },
     [](const ConvertOptions& o) {
         // Cuts the path at its line feed, which leaves the folder and the "/a". The rest is
         // written out below with the line feed as the two characters \n, so a raw line break in
         // the output would fail the comparison.
         const std::string folder = o.output.substr(0, o.output.find('\n'));
         return "morvane: \"" + folder +
                "\\nmorvane: all is well.obj\": the scene's name must end in .glb (binary glTF), "
                ".gltf (JSON) or .html (the viewer page)\n";
     }},
    {"PdkNameWithAnEscapeSequence",
     [](ConvertOptions& o) {
         // The fixture sets a process file for the run. It is cleared here so that the stack is
         // asked for by the PDK name alone.
         o.process.clear();
         o.pdk = "\x1b[31mred\nx";
     },
     [](const ConvertOptions&) {
         // The list is built from the bundled stacks themselves, so adding a stack does not break
         // this case, though the order and the ", " between names must agree with the message.
         std::string names;
         for (const BundledStack& stack : BundledStacks()) {
             names += (names.empty() ? "" : ", ") + stack.name;
         }
         return "morvane: \"--pdk \\e[31mred\\nx\": no bundled stack of that name; there are " +
                names + " (see --list-pdks), and none for a made one\n";
     }},
    {"TopNameWithABell", [](ConvertOptions& o) { o.top = "T\x07OP"; },
     [](const ConvertOptions& o) {
         return "morvane: " + o.layout +
                ": has no structure named \"T\\x07OP\"; its 1 structures include \"TOP\"\n";
     }},
    {"LayerPropertiesNoteWithControlBytes",
     [](ConvertOptions& o) {
         o.layerProperties = WriteTempFile(
             "controls.lyp",
             "<?xml version=\"1.0\"?>\n<layer-properties>\n<properties><source>x\x07y\x1b[2J@1"
             "</source></properties>\n</layer-properties>\n");
     },
     [](const ConvertOptions& o) {
         return "morvane: " + o.layerProperties +
                ":3: source \"x\\x07y\\e[2J@1\" names no layer/datatype; entry left out\n";
     }},
};

class MessageRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(MessageRun, PrintsEveryByteFromOutsideEscaped) {
    const RunCase& c = GetParam();
    GdsBuilder gds;
    gds.Library().BeginStructure("TOP").Boundary(1, 0, Rectangle(0, 0, 100, 100));
    gds.EndStructure().EndLib();
    ConvertOptions options;
    options.layout = gds.WriteTemp("messages.gds");
    options.process = TestProcessFile();
    options.output = Folder() + "/scene.glb";
    c.aim(options);
    const SceneRun run = RunConvert(options);
    // Standard error is compared whole rather than searched, so an extra line or a single raw byte
    // fails the test.
    EXPECT_EQ(run.printed.err, c.err(options));
}

INSTANTIATE_TEST_SUITE_P(Runs, MessageRun, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
