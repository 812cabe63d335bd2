/*
 * Checks that v_printf writes to standard output when its level is at or below the global
 * verbose_output, formats as printf does and adds nothing of its own. The tests set that global
 * and capture what the calls print. Because the whole process shares it, the fixture saves it
 * before each test and restores it afterwards, and the parameterised gate test inherits this.
 */
#include <gtest/gtest.h>
#include <morvane/gds_globals.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "capture.h"
#include "test_names.h"

namespace {

// Every test leaves the verbosity as it found it, so the load-time value
// can be checked whatever the order of the tests.
class VerbosityTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = verbose_output; }
    void TearDown() override { verbose_output = saved_; }

private:
    int saved_ = 0;
};

TEST_F(VerbosityTest, IsSilentAtLoad) { EXPECT_EQ(verbose_output, 0); }

struct GateCase {
    int verbosity;
    int level;
    bool prints;
};

// GoogleTest picks this up by its name and argument types, and so shows a failing case in words
// instead of as raw bytes.
void PrintTo(const GateCase& gate, std::ostream* os) {
    *os << "verbosity " << gate.verbosity << " level " << gate.level;
}

class VerbosityGateTest : public VerbosityTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(VerbosityGateTest, PrintsOnlyAtOrBelowTheSetVerbosity) {
    const GateCase& gate = GetParam();
    verbose_output = gate.verbosity;
    Captured output = CaptureOutput([&] { v_printf(gate.level, "level %d\n", gate.level); });
    EXPECT_EQ(output.out, gate.prints ? "level " + std::to_string(gate.level) + "\n" : "");
    EXPECT_EQ(output.err, "");
}

// A level equal to the verbosity prints, so level 0 still prints at verbosity 0 and needs a
// negative verbosity such as -5 to be silenced.
INSTANTIATE_TEST_SUITE_P(Levels, VerbosityGateTest,
                         ::testing::Values(GateCase{0, 1, false}, GateCase{0, 2, false},
                                           GateCase{1, 1, true}, GateCase{1, 2, false},
                                           GateCase{2, 1, true}, GateCase{2, 2, true},
                                           GateCase{3, 2, true}, GateCase{-1, 1, false},
                                           GateCase{-5, 0, false}, GateCase{0, 0, true}),
                         [](const auto& info) {
                             // GoogleTest takes only letters, digits and underscores in test
                             // names, so the minus sign of -1 or -5 cannot go in as it stands.
                             return "Verbosity" + NumberName(info.param.verbosity) + "Level" +
                                    NumberName(info.param.level);
                         });

TEST_F(VerbosityTest, FormatsExactlyAsVprintfDoes) {
    verbose_output = 3;
    char expected[256];
    std::snprintf(expected, sizeof expected, "%d|%5.2f|%-4s|%%|%c|%ld|%x|%e", -42, 3.14159, "ab",
                  'z', 1234567890123L, 255u, 0.5);
    Captured output = CaptureOutput([] {
        v_printf(1, "%d|%5.2f|%-4s|%%|%c|%ld|%x|%e", -42, 3.14159, "ab", 'z', 1234567890123L, 255u,
                 0.5);
    });
    EXPECT_EQ(output.out, expected);
    EXPECT_EQ(output.err, "");
}

TEST_F(VerbosityTest, PiecesFormOneLineWithNothingInserted) {
    verbose_output = 2;
    Captured output = CaptureOutput([] {
        v_printf(2, "HEADER ");
        v_printf(2, "%d", 600);
        v_printf(1, "%s", "");
        v_printf(2, "\n");
    });
    EXPECT_EQ(output.out, "HEADER 600\n");
}

TEST_F(VerbosityTest, FollowsChangesBetweenCalls) {
    Captured output = CaptureOutput([] {
        // The threshold is read at each call: "a" passes as 1 <= 1, "b" is dropped as 1 > 0, and
        // "c" passes as 2 <= 2.
        verbose_output = 1;
        v_printf(1, "a");
        verbose_output = 0;
        v_printf(1, "b");
        verbose_output = 2;
        v_printf(2, "c");
    });
    EXPECT_EQ(output.out, "ac");
}

}  // namespace
