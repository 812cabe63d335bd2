/*
 * Checks how the line reader cuts a file into numbered pieces and how the text after a fixed
 * column is taken from one. Both suites run over tables of cases, whose names serve as test names
 * and as the printed form of the parameter. The expected values fix a piece at no more than 1023
 * characters, line feed included. Numbers count pieces, not lines of the file, so a long line
 * shifts the numbers of all that follow.
 */
#include <gtest/gtest.h>
#include <morvane/text_lines_internal.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "capture.h"

namespace {

using NumberedLine = std::pair<int, std::string>;

// Every line the reader hands out for a file of this text, with its number.
std::vector<NumberedLine> ReadLines(const std::string& text) {
    // A new number for each call, so that no two calls in a process write the same file name.
    static int serial = 0;
    const std::string path = WriteTempFile("lines" + std::to_string(++serial) + ".txt", text);
    std::vector<NumberedLine> lines;
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) {
        // The failure has to be recorded here, as the empty result alone would satisfy the
        // EmptyFile case.
        ADD_FAILURE() << "cannot open " << path;
        return lines;
    }
    text_lines::LineReader reader(file);
    while (reader.Next()) lines.emplace_back(reader.Number(), reader.Line());
    std::fclose(file);
    return lines;
}

// Filler that holds neither '#' nor a line feed, so only its length decides where a line is split.
std::string Run(size_t length) { return std::string(length, 'x'); }

struct LineCase {
    const char* name;
    std::string text;
    std::vector<NumberedLine> expected;
};

// GoogleTest finds this by argument lookup and prints the name instead of the whole case, whose
// text can run to thousands of characters.
void PrintTo(const LineCase& testCase, std::ostream* os) { *os << testCase.name; }

class LineReaderTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineReaderTest, HandsOutEachPieceThatIsNotACommentWithItsNumber) {
    EXPECT_EQ(ReadLines(GetParam().text), GetParam().expected);
}

// The lengths sit on both sides of the limit: 1022 characters and a line feed just fill a piece,
// while 1024 leave "x\n" as piece 2 and make "next", the file's second line, number 3.
INSTANTIATE_TEST_SUITE_P(
    Files, LineReaderTest,
    ::testing::Values(
        LineCase{"EmptyFile", "", {}},
        LineCase{"LastLineWithoutLineFeed", "a\nb", {{1, "a\n"}, {2, "b"}}},
        LineCase{"LineOf1022CharactersIsOnePiece", Run(1022) + "\n", {{1, Run(1022) + "\n"}}},
        // The buffer is full before the line feed, which then comes alone.
        LineCase{"LineOf1023CharactersLeavesItsLineFeedAsALine",
                 Run(1023) + "\n",
                 {{1, Run(1023)}, {2, "\n"}}},
        LineCase{"LastLineOf1023CharactersWithoutLineFeedIsOnePiece", Run(1023), {{1, Run(1023)}}},
        LineCase{"LineOf1024CharactersIsTwoPieces",
                 Run(1024) + "\nnext\n",
                 {{1, Run(1023)}, {2, "x\n"}, {3, "next\n"}}},
        LineCase{"LineOf2047CharactersIsThreePieces",
                 Run(2047) + "\n",
                 {{1, Run(1023)}, {2, Run(1023)}, {3, "x\n"}}},
        LineCase{"CommentsAreCountedButNotHandedOut",
                 "# c\n\n#\n x # y\n",
                 {{2, "\n"}, {4, " x # y\n"}}},
        // Each piece is tested on its own: a long comment goes on as a
        // line, and a piece that starts with '#' is a comment.
        LineCase{
            "LongCommentContinuesAsALine", "#" + Run(1022) + "Layer: 1\n", {{2, "Layer: 1\n"}}},
        LineCase{"PieceStartingWithHashIsAComment",
                 Run(1023) + "#Layer: 1\nnext\n",
                 {{1, Run(1023)}, {3, "next\n"}}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// The column is the number of characters to skip: 6 passes over "Font: " and leaves "a.ttf".
struct ColumnCase {
    const char* name;
    std::string line;
    size_t column;
    std::string expected;
};

void PrintTo(const ColumnCase& testCase, std::ostream* os) { *os << testCase.name; }

class TextAfterColumnTest : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(TextAfterColumnTest, TakesTheRestLessTheFinalLineFeed) {
    const ColumnCase& text = GetParam();
    EXPECT_EQ(std::string(text_lines::TextAfterColumn(text.line.c_str(), text.column)),
              text.expected);
}

// At column 6, "Font: \n" has only its line feed left and "Font:\n" nothing at all; both must give
// empty text. The long piece has no line feed to drop, so 1023 - 12 = 1011 characters remain.
INSTANTIATE_TEST_SUITE_P(
    Lines, TextAfterColumnTest,
    ::testing::Values(ColumnCase{"CompleteLine", "Font: a.ttf\n", 6, "a.ttf"},
                      ColumnCase{"LastLineWithoutLineFeed", "LayerStart: M1", 12, "M1"},
                      ColumnCase{"PieceOfALongLine", Run(1023), 12, Run(1011)},
                      ColumnCase{"EndsAtTheColumn", "Font: \n", 6, ""},
                      ColumnCase{"EndsBeforeTheColumn", "Font:\n", 6, ""},
                      ColumnCase{"LineFeedOnly", "\n", 0, ""},
                      // A line that starts with a NUL byte reads as empty.
                      ColumnCase{"EmptyLine", "", 0, ""}),
    [](const ::testing::TestParamInfo<ColumnCase>& info) { return std::string(info.param.name); });

}  // namespace
