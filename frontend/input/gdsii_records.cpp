/*
 * Encodes GDSII records onto the end of the caller's byte vector. Each typed writer first has a
 * header made from the record type, data type and payload size, then appends the payload through
 * one big-endian writer; reals are first converted to the format's base-16 form. The size
 * announced must match the bytes appended, as a reader finds the next record by it.
 */
#include "input/gdsii_records.h"

#include <cmath>

namespace {

// GDSII's data types.
constexpr int kNoData = 0;
constexpr int kBitArray = 1;
constexpr int kTwoByteInteger = 2;
constexpr int kFourByteInteger = 3;
constexpr int kEightByteReal = 5;
constexpr int kAscii = 6;

}  // namespace

void GdsiiRecords::Put(uint64_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
        out_.push_back(static_cast<unsigned char>(value >> shift));
    }
}

void GdsiiRecords::Header(int type, int datatype, size_t dataBytes) {
    // The length counts these four header bytes too: two shorts give 4 + 4 = 8. It has 16 bits, so
    // dataBytes may be at most 65531.
    Put(4 + dataBytes, 2);
    out_.push_back(static_cast<unsigned char>(type));
    out_.push_back(static_cast<unsigned char>(datatype));
}

void GdsiiRecords::Empty(int type) { Header(type, kNoData, 0); }

void GdsiiRecords::Shorts(int type, std::initializer_list<int> values) {
    Header(type, kTwoByteInteger, 2 * values.size());
    for (int value : values) Put(static_cast<uint16_t>(value), 2);
}

void GdsiiRecords::BitArray(int type, int bits) {
    Header(type, kBitArray, 2);
    Put(static_cast<uint16_t>(bits), 2);
}

void GdsiiRecords::Int32s(int type, const int32_t* values, size_t count) {
    Header(type, kFourByteInteger, 4 * count);
    for (size_t i = 0; i < count; ++i) Put(static_cast<uint32_t>(values[i]), 4);
}

void GdsiiRecords::Reals(int type, std::initializer_list<double> values) {
    Header(type, kEightByteReal, 8 * values.size());
    for (double value : values) Put(EightByteReal(value), 8);
}

void GdsiiRecords::Text(int type, const std::string& text) {
    // Padded to an even length with a zero byte.
    const size_t padded = text.size() + text.size() % 2;
    Header(type, kAscii, padded);
    out_.insert(out_.end(), text.begin(), text.end());
    if (padded != text.size()) out_.push_back(0);
}

uint64_t GdsiiRecords::EightByteReal(double value) {
    // Zero, infinities and NaN all become 0.
    if (!(value != 0.0) || !std::isfinite(value)) return 0;
    const uint64_t sign = value < 0.0 ? uint64_t{1} << 63 : 0;
    double fraction = std::fabs(value);
    // 1.0 becomes 1/16 with exponent 1, so the top byte is 1 + 64 = 0x41 and the mantissa 2^52:
    // 0x4110000000000000.
    int exponent = 0;
    // Powers of 16 scale a double exactly.
    while (fraction >= 1.0 && exponent < 63) {
        fraction /= 16.0;
        ++exponent;
    }
    while (fraction < 1.0 / 16.0 && exponent > -64) {
        fraction *= 16.0;
        --exponent;
    }
    // Beyond the format's range: its largest value.
    const uint64_t largest = (uint64_t{0x7f} << 56) | ((uint64_t{1} << 56) - 1);
    if (fraction >= 1.0) return sign | largest;
    auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 56) + 0.5);
    if (mantissa >> 56 != 0) {
        mantissa >>= 4;
        ++exponent;
    }
    if (exponent > 63) return sign | largest;
    return sign | (static_cast<uint64_t>(exponent + 64) << 56) | mantissa;
}
