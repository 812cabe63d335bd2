#ifndef MORVANE_TEST_OASIS_BUILDER_H
#define MORVANE_TEST_OASIS_BUILDER_H

// Writes OASIS files record by record, field by field, for the tests of
// the OASIS reader: the file's START (unit 1000 per micrometre, table
// offsets in the START record) and END records around what a test adds.
// Header only.

#include <zlib.h>

#include <cstdint>
#include <string>

namespace oasis {

class Builder {
public:
    Builder& Unsigned(uint64_t value) {
        do {
            unsigned char byte = value & 0x7f;
            value >>= 7;
            if (value != 0) byte |= 0x80;
            bytes_ += static_cast<char>(byte);
        } while (value != 0);
        return *this;
    }
    Builder& Signed(int64_t value) {
        const uint64_t magnitude = value < 0 ? uint64_t(0) - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        return Unsigned((magnitude << 1) | (value < 0 ? 1 : 0));
    }
    Builder& Byte(unsigned char byte) {
        bytes_ += static_cast<char>(byte);
        return *this;
    }
    Builder& String(const std::string& text) {
        Unsigned(text.size());
        bytes_ += text;
        return *this;
    }
    // A real as a whole number (type 0) or a ratio (type 4).
    Builder& Whole(uint64_t value) { return Unsigned(0).Unsigned(value); }
    Builder& Ratio(uint64_t numerator, uint64_t denominator) {
        return Unsigned(4).Unsigned(numerator).Unsigned(denominator);
    }
    Builder& Raw(const std::string& bytes) {
        bytes_ += bytes;
        return *this;
    }

    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

inline std::string Magic() { return std::string("%SEMI-OASIS\r\n"); }

inline std::string Start(uint64_t unit = 1000) {
    Builder b;
    b.Raw(Magic()).Unsigned(1).String("1.0").Whole(unit).Unsigned(0);
    for (int i = 0; i < 12; ++i) b.Unsigned(0);
    return b.Bytes();
}

// END with its padding to 256 bytes and no validation.
inline std::string End() {
    Builder b;
    b.Unsigned(2);
    const size_t padding = 256 - 1 - 2 - 1;
    b.Unsigned(padding).Raw(std::string(padding, '\0')).Unsigned(0);
    return b.Bytes();
}

// A file of the given records.
inline std::string File(const std::string& records) { return Start() + records + End(); }

// bytes deflated by zlib: raw with window bits -15, in a gzip stream with
// 15 + 16.
inline std::string Deflated(const std::string& bytes, int windowBits) {
    std::string deflated(compressBound(static_cast<uLong>(bytes.size())) + 64, '\0');
    z_stream zip{};
    deflateInit2(&zip, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    zip.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zip.avail_in = static_cast<uInt>(bytes.size());
    zip.next_out = reinterpret_cast<Bytef*>(&deflated[0]);
    zip.avail_out = static_cast<uInt>(deflated.size());
    deflate(&zip, Z_FINISH);
    deflated.resize(zip.total_out);
    deflateEnd(&zip);
    return deflated;
}

// The records given, as a CBLOCK.
inline std::string CBlock(const std::string& records) {
    const std::string deflated = Deflated(records, -15);
    Builder b;
    b.Unsigned(34).Unsigned(0).Unsigned(records.size()).Unsigned(deflated.size()).Raw(deflated);
    return b.Bytes();
}

}  // namespace oasis

#endif
