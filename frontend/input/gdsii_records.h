#ifndef MORVANE_FRONTEND_GDSII_RECORDS_H
#define MORVANE_FRONTEND_GDSII_RECORDS_H

#include <cstdint>
#include <string>
#include <vector>

// Writes GDSII records, big-endian as the format has them, at the end of a
// byte buffer: what the library reads, made from another format's data.
class GdsiiRecords {
public:
    explicit GdsiiRecords(std::vector<unsigned char>& out) : out_(out) {}

    // The most points one XY record holds.
    static constexpr size_t kMostPoints = (65535 - 4) / 8;
    // The longest string one record holds.
    static constexpr size_t kLongestString = 65535 - 4 - 1;

    void Empty(int type);
    void Shorts(int type, std::initializer_list<int> values);
    void BitArray(int type, int bits);
    void Int32s(int type, const int32_t* values, size_t count);
    void Reals(int type, std::initializer_list<double> values);
    void Text(int type, const std::string& text);

    // GDSII's eight-byte real: excess-64 base-16 exponent, 56-bit fraction.
    static uint64_t EightByteReal(double value);

private:
    void Header(int type, int datatype, size_t dataBytes);
    void Put(uint64_t value, int bytes);

    std::vector<unsigned char>& out_;
};

#endif
