// Field decoders: byte patterns, the count of bytes left in the record, and
// what a field that the record or the stream does not hold gives.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "gds_builder.h"
#include "parse_harness.h"

namespace {

using gds::ScopedStream;

// A parser positioned on the data of one record: the stream holds bytes,
// and RecordLength says how many of them belong to the record.
class DecoderTest : public ::testing::Test {
protected:
    // Points the parser at a fresh stream and states the record's length separately, so a test can
    // make the record shorter or longer than the bytes behind it. The parser borrows the handle,
    // so InputFile is set again each time stream_ is replaced.
    void Feed(const std::string& bytes, size_t recordLength) {
        stream_ = std::make_unique<ScopedStream>(bytes);
        parser_.InputFile = *stream_;
        parser_.RecordLength = static_cast<uint16_t>(recordLength);
    }
    void Feed(const std::string& bytes) { Feed(bytes, bytes.size()); }
    long Position() { return std::ftell(*stream_); }

    // Declared before parser_, whose initialiser takes this pointer; members are built in
    // declaration order and destroyed in reverse.
    std::unique_ptr<GDSConfig> config_ = std::make_unique<GDSConfig>();
    RecordingParser parser_{config_.get()};
    std::unique_ptr<ScopedStream> stream_;
};

// Takes ints so that values above 0x7F need no cast in the tables, and appends them one by one so
// that zero bytes stay in the string.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

TEST_F(DecoderTest, TwoByteIntegersAreBigEndianAndSignExtended) {
    // 0xFF 0xFE is 0xFFFE, or 65534, which as a signed 16-bit value is 65534 - 65536 = -2.
    const struct {
        std::string bytes;
        int value;
    } cases[] = {
        {Bytes({0xFF, 0xFE}), -2},     {Bytes({0x00, 0x01}), 1},      {Bytes({0x7F, 0xFF}), 32767},
        {Bytes({0x80, 0x00}), -32768}, {Bytes({0x12, 0x34}), 0x1234},
    };
    for (const auto& c : cases) {
        Feed(c.bytes);
        EXPECT_EQ(parser_.GetTwoByteSignedInt(), c.value);
        EXPECT_EQ(parser_.RecordLength, 0);
    }
}

TEST_F(DecoderTest, FourByteIntegersAreBigEndian) {
    // Byte order shows in 00 00 01 00: it is 256 read high byte first, but would be 65536 read low
    // byte first.
    const struct {
        std::string bytes;
        int32_t value;
    } cases[] = {
        {Bytes({0xFF, 0xFF, 0xFF, 0xFE}), -2},
        {Bytes({0x00, 0x00, 0x01, 0x00}), 256},
        {Bytes({0x80, 0x00, 0x00, 0x00}), INT32_MIN},
        {Bytes({0x12, 0x34, 0x56, 0x78}), 0x12345678},
    };
    for (const auto& c : cases) {
        Feed(c.bytes);
        EXPECT_EQ(parser_.GetFourByteSignedInt(), c.value);
        EXPECT_EQ(parser_.RecordLength, 0);
    }
}

TEST_F(DecoderTest, EightByteRealsDecodeExcess64Base16) {
    // The first byte holds the sign and an exponent of 16 offset by 64; the other seven are a
    // fraction below 1. For 0x42 0x5A the exponent is 0x42 - 0x40 = 2 and the fraction 90/256,
    // giving 90/256 * 256 = 90.
    const struct {
        std::string bytes;
        double value;
    } cases[] = {
        {Bytes({0x41, 0x10, 0, 0, 0, 0, 0, 0}), 1.0},
        {Bytes({0xC1, 0x10, 0, 0, 0, 0, 0, 0}), -1.0},
        {Bytes({0x40, 0x80, 0, 0, 0, 0, 0, 0}), 0.5},
        {Bytes({0x42, 0x5A, 0, 0, 0, 0, 0, 0}), 90.0},
        {Bytes({0x39, 0x44, 0xB8, 0x2F, 0xA0, 0x9B, 0x5A, 0x54}), 1e-9},
        {Bytes({0x3E, 0x41, 0x89, 0x37, 0x4B, 0xC6, 0xA7, 0xEF}), 1e-3},
        {Bytes({0, 0, 0, 0, 0, 0, 0, 0}), 0.0},
    };
    for (const auto& c : cases) {
        Feed(c.bytes);
        EXPECT_DOUBLE_EQ(parser_.GetEightByteReal(), c.value);
        EXPECT_EQ(parser_.RecordLength, 0);
    }
}

TEST_F(DecoderTest, ZeroFractionWithSignBitIsNegativeZero) {
    Feed(Bytes({0xC5, 0, 0, 0, 0, 0, 0, 0}));
    const double value = parser_.GetEightByteReal();
    EXPECT_EQ(value, 0.0);
    // Negative zero compares equal to 0.0, so the sign has to be tested separately.
    EXPECT_TRUE(std::signbit(value));
}

TEST_F(DecoderTest, UnnormalisedFractionDecodesByTheFormula) {
    Feed(Bytes({0x41, 0x01, 0, 0, 0, 0, 0, 0}));  // 1/256 * 16
    EXPECT_DOUBLE_EQ(parser_.GetEightByteReal(), 16.0 / 256.0);
}

TEST_F(DecoderTest, BuilderRealsRoundTrip) {
    // A mistake made alike by encoder and decoder would cancel out here; the fixed byte patterns
    // above guard against that.
    for (double value : {1e-9, 0.001, 2.5e-10, 1e-7, -123.456, 45.0, 5e-10}) {
        Feed(gds::EncodeReal(value));
        EXPECT_DOUBLE_EQ(parser_.GetEightByteReal(), value) << value;
    }
}

TEST_F(DecoderTest, StringKeepsPadNulAndEndsAtIt) {
    Feed(Bytes({'A', 'B', 'C', 0}));
    char* text = parser_.GetAsciiString();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "ABC");
    EXPECT_EQ(parser_.RecordLength, 0);
    // The returned array belongs to the caller, who frees it with delete[].
    delete[] text;

    // No NUL is among these bytes, so the decoder has to add the terminator itself.
    Feed("AB");
    text = parser_.GetAsciiString();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "AB");
    delete[] text;
}

TEST_F(DecoderTest, EmptyStringRecordGivesNullAndReadsNothing) {
    // Two bytes are waiting, but the record's count is zero and the count decides.
    Feed("XY", 0);
    EXPECT_EQ(parser_.GetAsciiString(), nullptr);
    EXPECT_EQ(parser_.RecordLength, 0);
    EXPECT_EQ(Position(), 0);
}

TEST_F(DecoderTest, OddLengthStringStopsAtItsRecordsEnd) {
    // Three bytes of text without the pad byte; the next header follows.
    Feed("ABC" + Bytes({0x00, 0x04, 0x07, 0x00}), 3);
    char* text = parser_.GetAsciiString();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "ABC");
    // Rounding the length up to even would give 4 here and swallow the first byte of the next
    // header.
    EXPECT_EQ(Position(), 3);
    delete[] text;
}

TEST_F(DecoderTest, LongestStringRecordIsReadWhole) {
    // The largest 16-bit record length, 65535, less the four header bytes.
    const std::string text(65531, 'n');
    Feed(text + "tail", 65531);
    char* read = parser_.GetAsciiString();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::strlen(read), 65531u);
    EXPECT_EQ(Position(), 65531);
    delete[] read;
}

TEST_F(DecoderTest, EachDecoderLowersTheCountByWhatItConsumed) {
    // The count runs 20, 18, 14, 6, 4 as fields of 2, 4, 8 and 2 bytes are taken; the string then
    // takes the four bytes left.
    Feed(std::string(20, '\x01'));
    parser_.GetTwoByteSignedInt();
    EXPECT_EQ(parser_.RecordLength, 18);
    parser_.GetFourByteSignedInt();
    EXPECT_EQ(parser_.RecordLength, 14);
    parser_.GetEightByteReal();
    EXPECT_EQ(parser_.RecordLength, 6);
    EXPECT_EQ(parser_.GetBitArray(), 0);
    EXPECT_EQ(parser_.RecordLength, 4);
    EXPECT_EQ(Position(), 16);
    delete[] parser_.GetAsciiString();
    EXPECT_EQ(parser_.RecordLength, 0);
}

TEST_F(DecoderTest, FieldTheRecordDoesNotHoldIsZeroAndNotRead) {
    // The bytes are non-zero, so a decoder that read past its record would return something other
    // than 0. Each length below is one byte short of the field.
    const std::string bytes = Bytes({0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F});
    Feed(bytes, 1);
    EXPECT_EQ(parser_.GetTwoByteSignedInt(), 0);
    Feed(bytes, 3);
    EXPECT_EQ(parser_.GetFourByteSignedInt(), 0);
    Feed(bytes, 7);
    EXPECT_EQ(parser_.GetEightByteReal(), 0.0);
    // The count stays as it was, so the leftover bytes still count as part of the record.
    EXPECT_EQ(parser_.RecordLength, 7);
    EXPECT_EQ(Position(), 0);
}

TEST_F(DecoderTest, FieldCutByTheEndOfTheStreamIsZeroAndEndsTheRecord) {
    Feed(Bytes({0x12}), 2);
    EXPECT_EQ(parser_.GetTwoByteSignedInt(), 0);
    EXPECT_EQ(parser_.RecordLength, 0);
    Feed(Bytes({0x12, 0x34, 0x56}), 4);
    EXPECT_EQ(parser_.GetFourByteSignedInt(), 0);
    // These two bytes padded with zeros would decode to 1.0, so 0.0 shows that a partial field is
    // dropped and not filled up.
    Feed(Bytes({0x41, 0x10}), 8);
    EXPECT_EQ(parser_.GetEightByteReal(), 0.0);
    EXPECT_EQ(parser_.RecordLength, 0);
}

TEST_F(DecoderTest, StringCutByTheEndOfTheStreamKeepsWhatWasRead) {
    // Unlike a number, a string cut short is still usable: the four bytes that exist are returned
    // although the record promised ten.
    Feed("ABCD", 10);
    char* text = parser_.GetAsciiString();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "ABCD");
    EXPECT_EQ(parser_.RecordLength, 0);
    delete[] text;
}

}  // namespace
