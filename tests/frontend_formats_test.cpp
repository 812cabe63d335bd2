// The kinds of layout file the tool names from their first bytes, gzip
// streams damaged or cut short, and OASIS files made here record by record:
// every record a writer emits converts to the scene KLayout's own reading
// of the same file gives, and damaged ones stop with one line saying what
// is wrong and where.

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "capture.h"
#include "input/gdsii_records.h"
#include "input/layout_kind.h"
#include "klayout_run.h"
#include "oasis_builder.h"
#include "oasis_fuzz_target.h"
#include "oasis_samples.h"
#include "samples.h"
#include "scene_run.h"
#include "scene_summary.h"

namespace {

using oasis::Builder;

// MORVANE_SOURCE_DIR must expand to a string literal, since the path is joined to it by the
// compiler.
std::string Example() { return ReadFile(MORVANE_SOURCE_DIR "/examples/example.gds"); }

// To zlib, 15 window bits ask for the full 32 KiB window, and adding 16 asks for a gzip header and
// trailer in place of zlib's own.
std::string Gzip(const std::string& bytes) { return oasis::Deflated(bytes, 15 + 16); }

// The scene is the path of the output file and is filled in whether or not the run succeeded, so
// look at run.status before comparing scenes.
struct Converted {
    SceneRun run;
    std::string scene;
};

// How a run gets its stack: made from the layers the layout uses, which
// are read from its stream ahead of the parse; or given, when the parse's
// own pass over the stream is the only one, the stream's first records
// read before it when the stack is in micrometres (a bundled one).
enum class Stack { kMade, kGiven, kInMicrometres };
// Tests loop over these because a fault in the input may be met at a different point of the run
// with each: in the read ahead of the parse, or in the parse itself.
constexpr Stack kStacks[] = {Stack::kMade, Stack::kGiven, Stack::kInMicrometres};

// There is no default case, so a compiler that warns about unhandled enumerators will point here
// when a Stack is added.
const char* StackName(Stack stack) {
    switch (stack) {
        case Stack::kMade:
            return "made stack";
        case Stack::kGiven:
            return "given stack";
        case Stack::kInMicrometres:
            return "stack in micrometres";
    }
    return "";
}

// Writes the bytes to a file and converts it. The name decides both the input and the output path,
// so two conversions whose scenes are to be compared need different names, or the second replaces
// the first. The name's extension need not match the bytes.
Converted Convert(const std::string& name, const std::string& bytes, long long maxInstances = 0,
                  Stack stack = Stack::kMade) {
    ConvertOptions options;
    options.layout = WriteTempFile(name, bytes);
    options.output = ScratchPath(name + ".glb");
    // Just one of these three conditions holds in a call, so a run gets its stack either from a
    // pdk name or from a process file, not from both.
    if (stack == Stack::kMade) options.pdk = "none";
    if (stack == Stack::kGiven) options.process = TestProcessFile();
    if (stack == Stack::kInMicrometres) options.pdk = "sky130";
    // Shapes stay unmerged because a merged layer may depend on the order of its elements, and
    // KLayout's GDSII need not keep the order of the OASIS file.
    options.mergeLayers = false;
    options.jobs = 1;
    // Zero means that the caller sets no limit, and the default in ConvertOptions stands.
    if (maxInstances > 0) options.maxInstances = maxInstances;
    return {RunConvert(options), options.output};
}

// The lines a run printed to standard error.
std::vector<std::string> Lines(const std::string& text) {
    // A final newline adds no empty line: "a\nb\n" gives two lines, and empty text gives none. An
    // empty line in the middle is kept, so a run that prints a blank line between messages fails a
    // count of one.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        // When no newline is left, end is npos and the length is far too large; substr cuts it to
        // the rest of the text, and the next line ends the loop.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// --- Kinds of file ---------------------------------------------------------

struct KindCase {
    const char* name;
    // A std::string and not a C string, because the bytes of a case may hold zeros.
    std::string bytes;
    LayoutKind kind;
};

class Kinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(Kinds, AreToldFromTheFirstBytes) {
    const KindCase& c = GetParam();
    // The cast leaves the bytes as they are; it only lets bytes above 0x7f be read as unsigned
    // where char is signed.
    EXPECT_EQ(KindOf(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()), c.kind);
}

// Cases with zeros that matter give their length, as a bare literal ends at its first zero: the
// gzip case is really three bytes long. "\xfd" is kept apart from "7zXZ" because a hex escape
// would take in the 7 as well. The OASIS magic without its last newline counts as text, while
// empty input and binary bytes of no known kind fall to Gdsii.
INSTANTIATE_TEST_SUITE_P(
    FirstBytes, Kinds,
    ::testing::Values(KindCase{"gdsii", std::string("\x00\x06\x00\x02\x02\x58", 6), LayoutKind::Gdsii},
                      KindCase{"gzip", "\x1f\x8b\x08\x00", LayoutKind::Gzip},
                      KindCase{"oasis", "%SEMI-OASIS\r\n\x01", LayoutKind::Oasis},
                      KindCase{"oasis_magic_cut", "%SEMI-OASIS\r", LayoutKind::Text},
                      KindCase{"bzip2", "BZh91AY&SY", LayoutKind::Bzip2},
                      KindCase{"xz", std::string("\xfd" "7zXZ\x00\x00", 7), LayoutKind::Xz},
                      KindCase{"zip", "PK\x03\x04\x14\x00", LayoutKind::Zip},
                      KindCase{"text", "LayerStart: Metal\nLayer: 1\n", LayoutKind::Text},
                      KindCase{"empty", "", LayoutKind::Gdsii},
                      KindCase{"binary_noise", std::string("\x01\x02\x03\x00", 4), LayoutKind::Gdsii}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

// A file the tool cannot convert, and what the one line it gets says.
struct FailureCase {
    const char* name;
    std::string bytes;
    // A part of the expected line, not the whole of it, so a case can leave out wording it does
    // not depend on.
    const char* says;
};

// GoogleTest accepts only letters, digits and underscores in these names, and they must differ
// within a suite. The tests also build their file names from them.
std::string FailureName(const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; }

// The one line a failed run printed; empty, with a test failure, when it
// printed none or more.
std::string OneLine(const Converted& converted) {
    // EXPECT is used because ASSERT returns from the function without a value, which does not
    // compile in one that returns a string. The empty string returned on a wrong count then fails
    // the caller's search as well, with no access to a missing line.
    EXPECT_NE(converted.run.status, 0);
    const std::vector<std::string> lines = Lines(converted.run.printed.err);
    EXPECT_EQ(lines.size(), 1u) << converted.run.printed.err;
    return lines.size() == 1 ? lines[0] : "";
}

class Unreadable : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Unreadable, GetsOneLineSayingWhatItIsAndWhatToDo) {
    const FailureCase& c = GetParam();
    for (Stack stack : kStacks) {
        SCOPED_TRACE(StackName(stack));
        // Each file is named .gds whatever it holds, so the message has to come from the bytes and
        // not from the extension.
        const std::string line = OneLine(Convert(std::string(c.name) + ".gds", c.bytes, 0, stack));
        EXPECT_NE(line.find(c.says), std::string::npos) << line;
        // Bytes of another format, read as GDSII records, could look like a layout that ends too
        // early; the kind must be told before that happens.
        EXPECT_EQ(line.find("cut short"), std::string::npos) << line;
    }
}

// The last two cases show that the kind is looked at again under gzip, and that only one layer of
// gzip is taken off: a second one is reported, not unpacked.
INSTANTIATE_TEST_SUITE_P(
    Files, Unreadable,
    ::testing::Values(
        FailureCase{"bzip2", "BZh91AY&SY" + std::string(40, 'x'), "bzip2-compressed data, which morvane does not read: decompress it with bunzip2"},
        FailureCase{"xz", std::string("\xfd" "7zXZ\x00\x00", 7) + std::string(40, 'x'), "decompress it with unxz"},
        FailureCase{"zip", "PK\x03\x04" + std::string(40, 'x'), "a zip archive, which morvane does not read: unpack it"},
        FailureCase{"text", "LayerStart: Metal\nLayer: 1\nLayerEnd\n", "is text, not a layout"},
        FailureCase{"gzip_of_text", Gzip("LayerStart: Metal\nLayer: 1\n"), "holds, under gzip, text, not a layout"},
        FailureCase{"gzip_of_gzip", Gzip(Gzip(Example())), "gzip-compressed data again: decompress it once"}),
    FailureName);

// --- gzip --------------------------------------------------------------------

TEST(Gzip, StreamDrawsTheSceneOfThePlainStream) {
    for (Stack stack : kStacks) {
        SCOPED_TRACE(StackName(stack));
        // The plain run is repeated for each stack, so both scenes compared are made with the same
        // one.
        const Converted plain = Convert("plain.gds", Example(), 0, stack);
        const Converted zipped = Convert("zipped.gds.gz", Gzip(Example()), 0, stack);
        ASSERT_EQ(plain.run.status, 0) << plain.run.printed.err;
        ASSERT_EQ(zipped.run.status, 0) << zipped.run.printed.err;
        EXPECT_EQ(scene_summary::Difference(plain.scene, zipped.scene), "");
    }
}

TEST(Gzip, StreamsOneAfterAnotherAreOneStream) {
    const std::string bytes = Example();
    // The split ignores record boundaries, so a record may begin in one gzip stream and end in the
    // next; the reader must carry it across.
    const size_t half = bytes.size() / 2;
    const Converted plain = Convert("plain.gds", bytes);
    const Converted joined = Convert("joined.gds.gz", Gzip(bytes.substr(0, half)) + Gzip(bytes.substr(half)));
    ASSERT_EQ(joined.run.status, 0) << joined.run.printed.err;
    EXPECT_EQ(scene_summary::Difference(plain.scene, joined.scene), "");
}

class GzipDamage : public ::testing::TestWithParam<FailureCase> {};

TEST_P(GzipDamage, IsOneClearLine) {
    const FailureCase& c = GetParam();
    for (Stack stack : kStacks) {
        SCOPED_TRACE(StackName(stack));
        const std::string line = OneLine(Convert(std::string(c.name) + ".gds.gz", c.bytes, 0, stack));
        EXPECT_NE(line.find(c.says), std::string::npos) << line;
    }
}

// The exclusive or with a nonzero mask changes the byte whatever it was, so the damage is certain.
// The position must lie inside the string, which is a copy of the caller's.
std::string Flipped(std::string bytes, size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
    return bytes;
}

// A gzip stream ends in eight bytes, a four-byte checksum and a four-byte length. Cutting four
// bytes therefore loses only the length, and the byte six from the end lies in the checksum while
// the data stays whole. Byte 12 lies past the ten-byte header, in the compressed data; what zlib
// says of that depends on the data, so the case expects only the general words.
INSTANTIATE_TEST_SUITE_P(
    Streams, GzipDamage,
    ::testing::Values(
        FailureCase{"cut_in_half", Gzip(Example()).substr(0, Gzip(Example()).size() / 2), "the gzip data ends before its end: the file is cut short"},
        FailureCase{"cut_before_check", Gzip(Example()).substr(0, Gzip(Example()).size() - 4), "the gzip data ends before its end"},
        FailureCase{"check_wrong", Flipped(Gzip(Example()), Gzip(Example()).size() - 6), "the gzip data is damaged (incorrect data check)"},
        FailureCase{"data_wrong", Flipped(Gzip(Example()), 12), "the gzip data is damaged"}),
    FailureName);

// --- GDSII made from OASIS ------------------------------------------------------

struct RealCase {
    const char* name;
    double value;
    // The expected encoding as an integer, so the comparison is exact to the last bit and takes in
    // the sign.
    uint64_t bits;
};

class EightByteReals : public ::testing::TestWithParam<RealCase> {};

// As other GDSII writers encode them (the unit figures are those of a
// corpus file's UNITS record), and the format's largest beyond its range.
TEST_P(EightByteReals, AreGdsiiOwn) {
    EXPECT_EQ(GdsiiRecords::EightByteReal(GetParam().value), GetParam().bits);
}

// The first byte holds the sign and a power of 16 with 64 added, the other seven a fraction. For
// 90 that is 0x42, or 16 squared, times 0x5a/256: 256 * 90/256 = 90. For -1.5 the sign bit turns
// 0x41 into 0xc1, and 16 * 0x18/256 = 1.5. The largest value is just under 16 to the 63rd, about
// 7.2e75, so 1e80 gives the largest fraction and exponent, with its sign kept.
INSTANTIATE_TEST_SUITE_P(
    Values, EightByteReals,
    ::testing::Values(RealCase{"user_unit", 0.001, 0x3e4189374bc6a7f0},
                      RealCase{"database_unit", 1e-9, 0x3944b82fa09b5a54},
                      RealCase{"one", 1.0, 0x4110000000000000}, RealCase{"minus_one_and_a_half", -1.5, 0xc118000000000000},
                      RealCase{"ninety", 90.0, 0x425a000000000000}, RealCase{"zero", 0.0, 0},
                      RealCase{"beyond_range", 1e80, 0x7fffffffffffffff},
                      RealCase{"beyond_range_below", -1e80, 0xffffffffffffffff}),
    [](const ::testing::TestParamInfo<RealCase>& info) { return std::string(info.param.name); });

// --- OASIS records -----------------------------------------------------------

using oasis::EveryRecord;
// Bits of a record's info byte: each one set says that the field follows in the record, and a
// field left out takes its modal value, the last one given.
constexpr unsigned char kX = oasis::kX, kRep = oasis::kRep, kDatatype = oasis::kDatatype, kLayer = oasis::kLayer;

class OasisRecords : public ::testing::TestWithParam<bool> {};

// KLayout turns the OASIS file into GDSII, and both files then go through the same converter, so a
// difference between the scenes comes from how the OASIS was read.
TEST_P(OasisRecords, DrawWhatKLayoutReadsInThem) {
    if (!klayout_run::Installed()) GTEST_SKIP() << "klayout is not installed (scripts/install-deps installs it)";
    const std::string oas = WriteTempFile("records.oas", EveryRecord(GetParam()));
    const std::string gds = ScratchPath("records.gds");
    ASSERT_EQ(klayout_run::Run(klayout_run::kConvertScript, {{"input", oas}, {"output", gds}}), "");
    const Converted fromOasis = Convert("records.oas", ReadFile(oas));
    // The GDSII bytes are read in full before Convert writes its own file of that name.
    const Converted fromGdsii = Convert("records.gds", ReadFile(gds));
    ASSERT_EQ(fromOasis.run.status, 0) << fromOasis.run.printed.err;
    ASSERT_EQ(fromGdsii.run.status, 0) << fromGdsii.run.printed.err;
    EXPECT_EQ(scene_summary::Difference(fromGdsii.scene, fromOasis.scene), "");
}

// The parameter is passed to EveryRecord and says whether the records are packed into a CBLOCK.
INSTANTIATE_TEST_SUITE_P(Plain, OasisRecords, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "in_a_cblock" : "as_they_are");
                         });

TEST(OasisExtensions, AreToldOnceAndReadPast) {
    Builder b;
    b.Unsigned(30).Unsigned(1).String("x");
    b.Unsigned(14).String("TOP");
    // A rectangle on layer 1, datatype 0, 10 by 10, gives the cell something to draw, so the run
    // can succeed with the extension records left out.
    b.Unsigned(20).Byte(0x40 | 0x20 | kLayer | kDatatype).Unsigned(1).Unsigned(0).Unsigned(10).Unsigned(10);
    // Three rounds, so that a notice printed for each record, not once for each kind, would show
    // up as a repeat.
    for (int i = 0; i < 3; ++i) {
        b.Unsigned(32).Unsigned(0).String("element");
        b.Unsigned(33).Byte(kX | kLayer | kDatatype).Unsigned(0).Unsigned(1).Unsigned(0).String("shape").Signed(5);
    }
    // With a made stack the stream is read ahead of the parse as well, and the notice must still
    // appear once, not once for each reading.
    for (Stack stack : kStacks) {
        SCOPED_TRACE(StackName(stack));
        const Converted converted = Convert("extensions.oas", oasis::File(b.Bytes()), 0, stack);
        ASSERT_EQ(converted.run.status, 0) << converted.run.printed.err;
        const std::string& err = converted.run.printed.err;
        for (const char* record : {"XNAME", "XELEMENT", "XGEOMETRY"}) {
            const std::string notice = std::string("skipped the ") + record + " records";
            const size_t first = err.find(notice);
            ASSERT_NE(first, std::string::npos) << err;
            // The search starts one character after the first match, so it finds only a second
            // one.
            EXPECT_EQ(err.find(notice, first + 1), std::string::npos) << err;
        }
    }
}

// --- Damaged OASIS -------------------------------------------------------------

std::string Cell(const std::string& records) {
    // No record closes the cell: elements belong to the last CELL record before them, so the given
    // records land in TOP.
    return Builder().Unsigned(14).String("TOP").Bytes() + records;
}

// Six bytes: the record type, the info byte, layer 1, datatype 0, width 10 and height 10. It needs
// a cell opened before it, and the outside_cell case leaves that out on purpose.
const std::string kBox = Builder().Unsigned(20).Byte(0x40 | 0x20 | kLayer | kDatatype).Unsigned(1).Unsigned(0).Unsigned(10).Unsigned(10).Bytes();

class OasisDamage : public ::testing::TestWithParam<FailureCase> {};

TEST_P(OasisDamage, IsOneClearLineSayingWhere) {
    const FailureCase& c = GetParam();
    for (Stack stack : kStacks) {
        SCOPED_TRACE(StackName(stack));
        // The limit of 1000 is for the too_many_copies case. Its grid stores each count less two,
        // so 100 by 100 means 102 * 102 = 10404 copies.
        const std::string line = OneLine(Convert(std::string(c.name) + ".oas", c.bytes, 1000, stack));
        EXPECT_NE(line.find(c.says), std::string::npos) << line;
        EXPECT_NE(line.find(" at byte "), std::string::npos) << line;
    }
}

// Each case breaks one thing. Byte 0x63 is record type 99. Twelve 0xff bytes carry seven bits
// each, 84 in all, with no last byte among them, so the integer passes 64 bits. The cblock_short
// case replaces the first three bytes of a good CBLOCK, so that it claims 400 unpacked bytes where
// its data gives 11. The 1 shifted by 40 must be an int64_t, as an int cannot hold the result.
INSTANTIATE_TEST_SUITE_P(
    Files, OasisDamage,
    ::testing::Values(
        FailureCase{"cut_short", oasis::Start() + Cell(kBox), "the OASIS data ends before its END record: the file is cut short"},
        FailureCase{"unknown_record", oasis::File(Cell(kBox + "\x63")), "an unknown record type 99"},
        FailureCase{"no_modal_layer", oasis::File(Cell(Builder().Unsigned(20).Byte(0x40 | 0x20).Unsigned(1).Unsigned(1).Bytes())), "uses the modal layer before any record gave it"},
        FailureCase{"no_such_cellname", oasis::File(Builder().Unsigned(13).Unsigned(7).Bytes() + kBox), "refers to CELLNAME number 7, which no CELLNAME record gives"},
        FailureCase{"outside_cell", oasis::File(kBox), "an element outside any cell"},
        FailureCase{"cblock_damaged", oasis::File(Builder().Unsigned(34).Unsigned(0).Unsigned(40).Unsigned(6).Raw("\xff\xff\xff\xff\xff\xff").Bytes()), "a CBLOCK's compressed data is damaged"},
        FailureCase{"cblock_short", oasis::File(Builder().Unsigned(34).Unsigned(0).Unsigned(400).Bytes() + oasis::CBlock(Cell(kBox)).substr(3)), "a CBLOCK"},
        FailureCase{"coordinate_beyond_gdsii", oasis::File(Cell(Builder().Unsigned(20).Byte(0x40 | 0x20 | kX | kLayer | kDatatype).Unsigned(1).Unsigned(0).Unsigned(10).Unsigned(10).Signed(int64_t{1} << 40).Bytes())), "beyond GDSII's 32-bit range"},
        FailureCase{"layer_beyond_gdsii", oasis::File(Cell(Builder().Unsigned(20).Byte(0x40 | 0x20 | kLayer | kDatatype).Unsigned(70000).Unsigned(0).Unsigned(10).Unsigned(10).Bytes())), "a layer (70000) beyond GDSII's 0 to 32767"},
        FailureCase{"integer_beyond_64_bits", oasis::File(Cell(std::string(12, '\xff'))), "an integer beyond 64 bits"},
        FailureCase{"too_many_copies", oasis::File(Cell(Builder().Unsigned(20).Byte(0x40 | 0x20 | kRep | kLayer | kDatatype).Unsigned(1).Unsigned(0).Unsigned(10).Unsigned(10).Unsigned(1).Unsigned(100).Unsigned(100).Unsigned(20).Unsigned(20).Bytes())), "its repetitions make more copies than the limit (raise it with --max-instances)"}),
    FailureName);

// Cut anywhere, a file stops with one line: never a crash, a hang or a
// scene made of part of it.
TEST(OasisDamage, CutAnywhereIsOneLine) {
    const std::string whole = EveryRecord(true);
    for (Stack stack : kStacks) {
        SCOPED_TRACE(StackName(stack));
        // The END record is padded to 256 bytes, so each cut falls before it and loses all of it.
        // Adding 256 to size, not taking it from whole.size(), avoids wrapping below zero in
        // unsigned arithmetic. Sizes 0 and 7 end inside the 13-byte magic, so those files are not
        // even known as OASIS, yet must still fail with one line.
        for (size_t size = 0; size + 256 < whole.size(); size += 7) {
            const Converted converted = Convert("cut.oas", whole.substr(0, size), 100000, stack);
            EXPECT_NE(converted.run.status, 0) << "cut at " << size;
            EXPECT_EQ(Lines(converted.run.printed.err).size(), 1u) << "cut at " << size << ": " << converted.run.printed.err;
        }
    }
}

// The OASIS reader's fuzz harness over every input it ever failed on
// (tests/data/fuzz-regressions/oasis/) and the sample file, whole and cut
// anywhere (oasis_fuzz_target.h).
TEST(OasisFuzzFindings, ReadCleanly) {
    const std::vector<std::string> findings = FuzzRegressions("oasis");
    // Without this check a missing or empty directory would let the loop below pass with nothing
    // tested.
    ASSERT_FALSE(findings.empty()) << "no inputs kept for the OASIS harness";
    // An empty string means that the harness found no fault; EXPECT lets the remaining inputs run
    // after a failure.
    for (const std::string& path : findings) EXPECT_EQ(oasis_fuzz::ReadFault(ReadFile(path)), "") << path;
    for (bool cblock : {false, true}) {
        const std::string whole = EveryRecord(cblock);
        // Every length is tried, from nothing up to and including the whole file. The harness is
        // called directly, with no scene written for each cut, so there is no need for steps of
        // seven here.
        for (size_t size = 0; size <= whole.size(); ++size) {
            EXPECT_EQ(oasis_fuzz::ReadFault(whole.substr(0, size)), "") << "cut at " << size;
        }
    }
}

}  // namespace
