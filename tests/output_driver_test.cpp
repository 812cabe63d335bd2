// The output driver: framing, the four options, post-order, output marks,
// references that do not resolve or form cycles, deep hierarchies.

#include <gtest/gtest.h>

#include "gds_builder.h"
#include "parse_harness.h"

namespace {

using gds::GdsBuilder;
using Calls = std::vector<std::string>;

class OutputDriverTest : public ::testing::Test {
protected:
    OutputDriverTest() { process_.Layer(1, 0); }

    // Parses gds and forgets the CreateObject calls, so that the log holds
    // only what Output does.
    void Load(const GdsBuilder& gds) {
        // A failed ASSERT leaves only this function, not the test that called it, so the test goes
        // on with the log uncleared.
        ASSERT_FALSE(ParseStream(parser_, gds.Bytes(), 0).failed);
        parser_.log.calls.clear();
    }
    // Takes the name first, the reverse of the parser's own order, because most tests need no
    // stream. Clearing the calls first makes each result cover one Output only.
    Calls Output(const char* top = nullptr, FILE* stream = nullptr) {
        parser_.log.calls.clear();
        parser_.Output(stream, top);
        return parser_.log.calls;
    }
    // A references B then C; B references C.
    static GdsBuilder Diamond() {
        GdsBuilder gds;
        gds.Library()
            .BeginStructure("A")
            .SRef("B", 0, 0)
            .SRef("C", 0, 0)
            .EndStructure()
            .BeginStructure("B")
            .SRef("C", 0, 0)
            .EndStructure()
            .BeginStructure("C")
            .Boundary(1, 0, gds::Rectangle(0, 0, 1, 1))
            .EndStructure()
            .EndLib();
        return gds;
    }

    std::unique_ptr<GDSConfig> config_ = ConfigWithScale(1.0f, "font.inc");
    TestProcess process_;
    // Declared last, because its initialiser needs the config and the process to exist, and they
    // must outlive it.
    RecordingParser parser_{config_.get(), process_.get()};
};

TEST_F(OutputDriverTest, PostOrderFollowsMarksAndOptions) {
    const struct {
        bool repeat;
        bool recurse;
        bool mark;
        Calls calls;
    } cases[] = {
        {false, true, true, {"Begin", "Write C", "Write B", "Write A", "End"}},
        {false, true, false, {"Begin", "Write C", "Write B", "Write C", "Write A", "End"}},
        {true, true, true, {"Begin", "Write C", "Write B", "Write C", "Write A", "End"}},
        {false, false, true, {"Begin", "Write A", "End"}},
    };
    // C is reached twice, through B and directly from A. With marks, the first writing of C makes
    // A's own reference skip it; without marks, or with repeat, C is written both times. Without
    // recursion only A is written.
    for (const auto& c : cases) {
        // Marks stay on the structures, so each case needs a freshly parsed hierarchy.
        RecordingParser parser(config_.get(), process_.get());
        ParseStream(parser, Diamond().Bytes(), 0);
        parser.log.calls.clear();
        parser.markOnWrite = c.mark;
        parser.SetOutputOptions(false, false, c.repeat, c.recurse);
        parser.Output(nullptr, "A");
        EXPECT_EQ(parser.log.calls, c.calls) << c.repeat << c.recurse << c.mark;
    }
}

TEST_F(OutputDriverTest, SetOutputOptionsStoresAllFour) {
    parser_.SetOutputOptions(true, false, true, false);
    EXPECT_TRUE(parser_.SuppressStructures);
    EXPECT_FALSE(parser_.UseOutputStream);
    EXPECT_TRUE(parser_.RepeatStructures);
    EXPECT_FALSE(parser_.RecurseReferences);
    // The second call inverts all four values, so an option that keeps its earlier value fails one
    // of the two rounds.
    parser_.SetOutputOptions(false, true, false, true);
    EXPECT_FALSE(parser_.SuppressStructures);
    EXPECT_TRUE(parser_.UseOutputStream);
    EXPECT_FALSE(parser_.RepeatStructures);
    EXPECT_TRUE(parser_.RecurseReferences);
}

TEST_F(OutputDriverTest, SuppressedStructuresOnlyFrameTheOutput) {
    Load(Diamond());
    parser_.SetOutputOptions(true, false, false, true);
    EXPECT_EQ(Output("A"), (Calls{"Begin", "End"}));
}

TEST_F(OutputDriverTest, OutputStreamOptionTakesOrIgnoresTheArgument) {
    Load(Diamond());
    FILE* given = std::tmpfile();
    FILE* fromBegin = std::tmpfile();
    parser_.streamForBegin = fromBegin;

    parser_.SetOutputOptions(false, false, false, false);
    EXPECT_EQ(Output("A", given), (Calls{"Begin", "Write A", "End"}));
    EXPECT_EQ(parser_.log.stream, fromBegin);

    parser_.streamForBegin = nullptr;
    // Repeat is on because the first Output has marked A, which would otherwise not be written
    // again.
    parser_.SetOutputOptions(false, true, true, false);
    EXPECT_EQ(Output("A", given), (Calls{"Begin", "Write A", "End"}));
    EXPECT_EQ(parser_.log.stream, given);
    EXPECT_EQ(parser_.OutputFile, given);

    // With the stream option on and no stream given, not even Begin and End are called, yet the
    // top name is stored.
    EXPECT_EQ(Output("B", nullptr), Calls{});
    EXPECT_STREQ(parser_.TopStructureName, "B");
    std::fclose(given);
    std::fclose(fromBegin);
}

TEST_F(OutputDriverTest, WriteObjectReceivesTableFontOffsetsCounterAndFirstLayer) {
    Load(Diamond());
    parser_.countIds = true;
    // Without marks C is written twice, which gives the four writes C, B, C, A and the counter
    // values 0 to 3.
    parser_.markOnWrite = false;
    parser_.SetOutputOptions(false, false, false, true);
    Output("A");
    const CallLog& log = parser_.log;
    EXPECT_EQ(log.objects, parser_.Objects);
    EXPECT_STREQ(log.font, "font.inc");
    EXPECT_EQ(log.offsetX, 0.0f);
    EXPECT_EQ(log.offsetY, 0.0f);
    EXPECT_EQ(log.firstLayer, process_.get()->GetLayer());
    ASSERT_EQ(log.objectIds.size(), 4u);
    // One counter serves the whole Output; the next Output starts again at 0.
    for (long* id : log.objectIds) EXPECT_EQ(id, log.objectIds[0]);
    EXPECT_EQ(log.objectIdValues, (std::vector<long>{0, 1, 2, 3}));

    // The Output helper clears only the calls, so the recorded values have to be emptied here.
    parser_.log.objectIdValues.clear();
    Output("C");
    EXPECT_EQ(parser_.log.objectIdValues, (std::vector<long>{0}));
}

TEST_F(OutputDriverTest, WithoutProcessTheFirstLayerIsNull) {
    RecordingParser parser(config_.get());
    ParseStream(parser, Diamond().Bytes(), 0);
    parser.Output(nullptr, "C");
    EXPECT_EQ(parser.log.firstLayer, nullptr);
    EXPECT_EQ(parser.log.calls.back(), "End");
}

TEST_F(OutputDriverTest, SingleReferencesBeforeArrayReferencesInRecordOrder) {
    GdsBuilder gds;
    gds.BeginStructure("A")
        .SRef("B", 0, 0)
        .ARef("C", 1, 1, {0, 0}, {1, 0}, {0, 1})
        .SRef("D", 0, 0)
        .BeginStructure("B")
        .BeginStructure("C")
        .BeginStructure("D");
    Load(gds);
    parser_.SetOutputOptions(false, false, false, true);
    // C was recorded between B and D but comes after both, since the array references are walked
    // second.
    EXPECT_EQ(Output("A"), (Calls{"Begin", "Write B", "Write D", "Write C", "Write A", "End"}));
}

TEST_F(OutputDriverTest, SelfReferenceIsWrittenOnce) {
    GdsBuilder gds;
    gds.BeginStructure("A").SRef("A", 0, 0).ARef("A", 1, 1, {0, 0}, {1, 0}, {0, 1});
    Load(gds);
    // With marking off and repeat on, marks cannot end the recursion. It has to end because A is
    // still being walked when its own references lead back to it.
    parser_.markOnWrite = false;
    parser_.SetOutputOptions(false, false, true, true);
    EXPECT_EQ(Output("A"), (Calls{"Begin", "Write A", "End"}));
}

TEST_F(OutputDriverTest, UnresolvedReferenceEndsTheWalkOfItsKind) {
    GdsBuilder gds;
    gds.BeginStructure("A")
        .SRef("MISSING", 0, 0)
        .SRef("B", 0, 0)
        .ARef("C", 1, 1, {0, 0}, {1, 0}, {0, 1})
        .BeginStructure("B")
        .BeginStructure("C");
    Load(gds);
    parser_.SetOutputOptions(false, false, false, true);
    // MISSING stops the single references, so B is not reached, while the array references are
    // walked separately and still lead to C.
    EXPECT_EQ(Output("A"), (Calls{"Begin", "Write C", "Write A", "End"}));
}

TEST_F(OutputDriverTest, TopStructureByNameOrFirst) {
    Load(Diamond());
    parser_.markOnWrite = false;
    EXPECT_EQ(Output(nullptr), (Calls{"Begin", "Write A", "End"}));
    EXPECT_EQ(Output("B"), (Calls{"Begin", "Write B", "End"}));
    // An unknown name does not fall back to the first structure, and the match is case-sensitive.
    EXPECT_EQ(Output("NOPE"), (Calls{"Begin", "End"}));
    EXPECT_EQ(Output("b"), (Calls{"Begin", "End"}));
}

TEST_F(OutputDriverTest, TopNameIsMatchedAgainstSanitisedNames) {
    GdsBuilder gds;
    gds.BeginStructure("A-B");
    Load(gds);
    // The argument itself is not sanitised, so the original spelling finds nothing.
    EXPECT_EQ(Output("A-B"), (Calls{"Begin", "End"}));
    EXPECT_EQ(Output("A_B"), (Calls{"Begin", "Write A_B", "End"}));
}

TEST_F(OutputDriverTest, MarksPersistIntoTheNextOutput) {
    Load(Diamond());
    parser_.SetOutputOptions(false, false, false, true);
    EXPECT_EQ(Output("A"), (Calls{"Begin", "Write C", "Write B", "Write A", "End"}));
    // The mark on A stops the walk at the top, so the structures below are not visited either.
    EXPECT_EQ(Output("A"), (Calls{"Begin", "End"}));
    parser_.SetOutputOptions(false, false, true, true);
    EXPECT_EQ(Output("B"), (Calls{"Begin", "Write C", "Write B", "End"}));
}

TEST_F(OutputDriverTest, MarkedReferencedStructureIsSkippedUnlessRepeated) {
    Load(Diamond());
    // Skipping B skips its references too: C appears once, from A's own reference, although
    // nothing marks it.
    parser_.Structure("B")->SetMark(true);
    parser_.markOnWrite = false;
    parser_.SetOutputOptions(false, false, false, true);
    EXPECT_EQ(Output("A"), (Calls{"Begin", "Write C", "Write A", "End"}));
}

TEST_F(OutputDriverTest, ReferenceCycleEnds) {
    GdsBuilder gds;
    gds.BeginStructure("A")
        .SRef("B", 0, 0)
        .BeginStructure("B")
        .SRef("C", 0, 0)
        .BeginStructure("C")
        .ARef("A", 1, 1, {0, 0}, {1, 0}, {0, 1})
        .SRef("B", 0, 0);
    Load(gds);
    parser_.markOnWrite = false;
    parser_.SetOutputOptions(false, false, true, true);
    // From A, the references of C lead back to B and A, both still open, so C is written first.
    // From B, only B is open when C refers to A, so A is walked and written before C.
    EXPECT_EQ(Output("A"), (Calls{"Begin", "Write C", "Write B", "Write A", "End"}));
    EXPECT_EQ(Output("B"), (Calls{"Begin", "Write A", "Write C", "Write B", "End"}));
}

TEST_F(OutputDriverTest, DeepChainIsWalkedWithoutExhaustingTheStack) {
    constexpr int kDepth = 100000;
    GdsBuilder gds;
    for (int i = 0; i < kDepth; ++i) {
        gds.BeginStructure("S" + std::to_string(i));
        if (i + 1 < kDepth) gds.SRef("S" + std::to_string(i + 1), 0, 0);
    }
    Load(gds);
    parser_.SetOutputOptions(false, false, false, true);
    // The deepest structure comes first: index 0 is Begin, 1 is S99999, 100000 is S0, and End
    // makes 100002 calls. A walk with one nested function call per level could run out of stack at
    // this depth.
    const Calls calls = Output("S0");
    ASSERT_EQ(calls.size(), static_cast<size_t>(kDepth) + 2);
    EXPECT_EQ(calls[1], "Write S99999");
    EXPECT_EQ(calls[kDepth], "Write S0");
}

TEST_F(OutputDriverTest, OutputBeforeParseOnlyFramesTheOutput) {
    parser_.SetOutputOptions(false, false, false, true);
    // Before a parse no structure can be found, by name or as the first one, but the frame is
    // still written.
    EXPECT_EQ(Output("A"), (Calls{"Begin", "End"}));
    EXPECT_EQ(Output(nullptr), (Calls{"Begin", "End"}));
}

TEST_F(OutputDriverTest, OutputPrintsNothing) {
    Load(Diamond());
    parser_.SetOutputOptions(false, false, false, true);
    // Raised so that messages which depend on the verbosity would show up in the capture.
    Verbosity level(2);
    const Captured captured = CaptureOutput([&] { parser_.Output(nullptr, "A"); });
    EXPECT_EQ(captured.out, "");
    EXPECT_EQ(captured.err, "");
}

}  // namespace
