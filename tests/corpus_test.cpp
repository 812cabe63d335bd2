// Real streams written by other tools: every file of the corpus parses, and
// its structures and their contents agree with an independent record walk.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "gds_builder.h"
#include "parse_harness.h"
#include "samples.h"

namespace {

// What a structure should hold when every layer of the stream is defined,
// drawn and thick, counted from the records alone.
struct Contents {
    std::string name;
    size_t polygons = 0;
    size_t paths = 0;
    size_t texts = 0;
    int srefs = 0;
    int arefs = 0;
};

// Reads four bytes as a big-endian two's-complement integer: 00 00 03 E8 gives 1000 and FF FF FF
// FF gives -1. The caller must make sure that four bytes exist from at onwards.
int32_t Int32At(const std::string& data, size_t at) {
    uint32_t v = 0;
    // The cast to uint8_t stops a byte of 0x80 or more from being sign-extended and overwriting
    // the higher bytes already gathered.
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(data[at + i]);
    return static_cast<int32_t>(v);
}

// Structures stand in stream order, because the test compares them with the parser's by position.
struct Expected {
    std::vector<Contents> structures;
    std::set<int> layers;
};

// Keeps only the state that an XY record needs: the kind of the current element, its width and
// whether a reference name has been seen. Elements are counted at their XY record, so one without
// XY adds nothing.
Expected Walk(const std::string& stream) {
    Expected expected;
    enum { kNone, kPolygon, kPath, kSRef, kARef, kText } kind = kNone;
    int32_t width = 0;
    bool haveSName = false;
    for (const gds::RecordView& r : gds::ReadRecords(stream)) {
        switch (r.type) {
            case gds::kStrName:
                // An empty name opens no structure, so elements after it count towards the
                // structure before it.
                if (!r.data.empty()) expected.structures.push_back({gds::SanitizeName(r.data)});
                break;
            case gds::kBoundary:
            case gds::kBox:
                kind = kPolygon;
                break;
            case gds::kPath:
                kind = kPath;
                break;
            case gds::kSRef:
                kind = kSRef;
                break;
            case gds::kARef:
                kind = kARef;
                break;
            case gds::kText:
                kind = kText;
                break;
            case gds::kNode:
            case gds::kTextNode:
                // Clears the previous kind, so that a node's XY is not counted as another polygon,
                // path, text or reference.
                kind = kNone;
                break;
            case gds::kSName:
                // Once set, this stays set for the rest of the stream, so a later reference with
                // an empty name still counts.
                haveSName = haveSName || !r.data.empty();
                break;
            case gds::kWidth:
                if (r.data.size() >= 4) width = Int32At(r.data, 0);
                break;
            case gds::kLayer:
                if (r.data.size() >= 2) {
                    // The two bytes are big-endian and signed: 01 02 gives layer 258, FF FF gives
                    // -1.
                    expected.layers.insert(static_cast<int16_t>(
                        (static_cast<uint8_t>(r.data[0]) << 8) | static_cast<uint8_t>(r.data[1])));
                }
                break;
            case gds::kXY:
                if (!expected.structures.empty()) {
                    Contents& s = expected.structures.back();
                    if (kind == kPolygon) ++s.polygons;
                    // Integer halving makes widths of 0, 1 and -1 count as no path, while 2 or -2
                    // counts as one.
                    if (kind == kPath && width / 2 != 0) ++s.paths;
                    if (kind == kText) ++s.texts;
                    if (kind == kSRef && haveSName) ++s.srefs;
                    if (kind == kARef && haveSName) ++s.arefs;
                }
                // Width belongs to one element; without this reset a path lacking a WIDTH record
                // would inherit the one before it.
                width = 0;
                break;
            default:
                break;
        }
    }
    return expected;
}

TEST(Corpus, EveryFileParsesAndAgreesWithARecordWalk) {
    const std::vector<std::string> files = CorpusLayouts();
    if (files.empty()) GTEST_SKIP() << "no corpus at " MORVANE_CORPUS_DIR;
    auto config = std::make_unique<GDSConfig>();
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string bytes = ReadFile(file);
        ASSERT_FALSE(bytes.empty());
        const Expected expected = Walk(bytes);
        TestProcess process;
        // Every layer found by the walk is defined before parsing, as the expected counts assume
        // that no element is dropped for its layer.
        for (int layer : expected.layers) process.Layer(layer, -1);
        RecordingParser parser(config.get(), process.get());
        const ParseRun run = ParseStream(parser, bytes, 1);
        // On failure only the last 400 characters of output are shown: with 1000 characters, the
        // text from position 600.
        EXPECT_FALSE(run.failed) << run.out.substr(run.out.size() > 400 ? run.out.size() - 400 : 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.find("Notice: Layer found"), std::string::npos);
        // Must stop the test on a mismatch, since the loop below uses the expected count to index
        // the parser's structures.
        ASSERT_EQ(parser.StructureCount(), static_cast<int>(expected.structures.size()));
        for (size_t i = 0; i < expected.structures.size(); ++i) {
            const Contents& want = expected.structures[i];
            RecordingObject* got = parser.Structure(static_cast<int>(i));
            ASSERT_STREQ(got->GetName(), want.name.c_str());
            EXPECT_EQ(got->polygons().size(), want.polygons) << want.name;
            EXPECT_EQ(got->paths().size(), want.paths) << want.name;
            EXPECT_EQ(got->texts().size(), want.texts) << want.name;
            EXPECT_EQ(got->srefCount(), want.srefs) << want.name;
            EXPECT_EQ(got->arefCount(), want.arefs) << want.name;
        }
    }
}

TEST(Corpus, GdsMillOddNamesKeepTheStreamInStep) {
    const std::string path = MORVANE_CORPUS_DIR "/openram_gdsmill_layoutB.gds";
    const std::string bytes = ReadFile(path);
    if (bytes.empty()) GTEST_SKIP() << "no " << path;
    size_t oddNames = 0;
    for (const gds::RecordView& r : gds::ReadRecords(bytes)) {
        if (r.type == gds::kSName && r.length % 2 != 0) ++oddNames;
    }
    // Ties the test to this exact file and proves that odd-length names really occur in it.
    EXPECT_EQ(oddNames, 809u);
    auto config = std::make_unique<GDSConfig>();
    RecordingParser parser(config.get());
    const ParseRun run = ParseStream(parser, bytes, 1);
    EXPECT_FALSE(run.failed);
    // Every reference resolves: no name swallowed a byte of the next header.
    for (int i = 0; i < parser.StructureCount(); ++i) {
        RecordingObject* structure = parser.Structure(i);
        // The references form a linked list that ends at a null Next.
        for (SRefRecord* r = structure->firstSRef(); r != nullptr; r = r->Next) {
            EXPECT_NE(parser.Structure(r->Name), nullptr) << r->Name;
        }
    }
}

}  // namespace
