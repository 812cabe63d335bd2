/*
 * Turns numbers, names and points into GDSII bytes and, in ReadRecords, splits such bytes into
 * records again. The element methods of GdsBuilder chain smaller ones, which encode their data and
 * pass through Record to RawRecord, where the header and data are appended to bytes_. The bytes
 * follow the order of the calls, and neither order nor content is checked, so malformed streams
 * can be built as easily as good ones. Multi-byte values are stored high byte first.
 */
#include "gds_builder.h"

#include <cmath>

#include "capture.h"

namespace gds {

namespace {

// Two times of six fields each, as BGNLIB and BGNSTR carry them. Being fixed, they make equal
// calls give equal bytes.
const std::vector<int16_t> kDates = {125, 1, 2, 3, 4, 5, 125, 1, 2, 3, 4, 5};

}  // namespace

// Five points for four corners, because a GDSII outline repeats its first point at the end. The
// corners are taken as given, not sorted.
std::vector<Point> Rectangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

// Going through the unsigned type makes the shift work on the plain bit pattern: -10 is 0xFFF6 and
// gives the bytes FF F6.
std::string EncodeInt16(int16_t value) {
    const auto bits = static_cast<uint16_t>(value);
    return {static_cast<char>(bits >> 8), static_cast<char>(bits & 0xFF)};
}

// The shift has to be signed, as the loop ends when it drops from 0 to -8. The value 100 gives 00
// 00 00 64.
std::string EncodeInt32(int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((bits >> shift) & 0xFF);
    return out;
}

// Encodes the eight-byte GDSII real: a sign bit, a power of 16 stored with 64 added, and a 56-bit
// fraction. For 1.0, frexp gives 0.5 and 1, the power of 16 is 1 and the fraction 1/16, so the
// bytes are 41 10 and six zeros.
std::string EncodeReal(double value) {
    std::string out(8, '\0');
    // Eight zero bytes are the format's zero; infinities and NaN, which it cannot express, become
    // zero as well.
    if (value == 0.0 || !std::isfinite(value)) return out;
    const bool negative = value < 0;
    int exponent2 = 0;
    // Both branches below round exponent2 / 4 up, which integer division alone does only for
    // negative numbers. For 0.001 exponent2 is -9, the power becomes -2 and the fraction 0.256.
    const double mantissa = std::frexp(std::fabs(value), &exponent2);  // [0.5, 1)
    // value = fraction * 16^exponent16 with fraction in [1/16, 1).
    const int exponent16 = exponent2 > 0 ? (exponent2 + 3) / 4 : -((-exponent2) / 4);
    // Seven bits hold the power, so a value too large or too small for them comes out as zero.
    const int biased = exponent16 + 64;
    if (biased < 0 || biased > 127) return out;
    // Nothing is lost in the cast: the scaling shifts a double's 53-bit mantissa left by 53 to 56
    // places, which leaves a whole number below 2^56.
    const auto fraction =
        static_cast<uint64_t>(std::ldexp(mantissa, exponent2 - 4 * exponent16 + 56));
    out[0] = static_cast<char>((negative ? 0x80 : 0) | biased);
    for (int i = 1; i < 8; ++i) out[i] = static_cast<char>((fraction >> (8 * (7 - i))) & 0xFF);
    return out;
}

std::string EncodePoints(const std::vector<Point>& points) {
    std::string out;
    out.reserve(points.size() * 8);
    for (const Point& p : points) out += EncodeInt32(p.x) + EncodeInt32(p.y);
    return out;
}

// The length counts the four header bytes too, so data may hold at most 65531 bytes for the 16-bit
// field to be right.
GdsBuilder& GdsBuilder::Record(uint8_t type, uint8_t dataType, const std::string& data) {
    return RawRecord(static_cast<uint16_t>(data.size() + 4), type, dataType, data);
}

// Writes length as given, without comparing it with data, so a record can claim more or less than
// it holds. The cast keeps the bits of lengths above 32767.
GdsBuilder& GdsBuilder::RawRecord(uint16_t length, uint8_t type, uint8_t dataType,
                                  const std::string& data) {
    bytes_ += EncodeInt16(static_cast<int16_t>(length));
    bytes_ += static_cast<char>(type);
    bytes_ += static_cast<char>(dataType);
    bytes_ += data;
    return *this;
}

// Adds bytes with no header of their own, for content that is not a whole record.
GdsBuilder& GdsBuilder::Append(const std::string& bytes) {
    bytes_ += bytes;
    return *this;
}

GdsBuilder& GdsBuilder::NoData(uint8_t type) { return Record(type, kNoData); }

GdsBuilder& GdsBuilder::Int16s(uint8_t type, const std::vector<int16_t>& values) {
    std::string data;
    for (int16_t v : values) data += EncodeInt16(v);
    return Record(type, kInt16, data);
}

GdsBuilder& GdsBuilder::Int32s(uint8_t type, const std::vector<int32_t>& values) {
    std::string data;
    for (int32_t v : values) data += EncodeInt32(v);
    return Record(type, kInt32, data);
}

GdsBuilder& GdsBuilder::Reals(uint8_t type, const std::vector<double>& values) {
    std::string data;
    for (double v : values) data += EncodeReal(v);
    return Record(type, kReal8, data);
}

GdsBuilder& GdsBuilder::Bits(uint8_t type, uint16_t bits) {
    return Record(type, kBits, EncodeInt16(static_cast<int16_t>(bits)));
}

// Pads to an even size with one NUL, as GDSII asks: "odd" takes four bytes and its record has
// length 8.
GdsBuilder& GdsBuilder::String(uint8_t type, const std::string& text) {
    std::string data = text;
    if (data.size() % 2 != 0) data += '\0';
    return Record(type, kAscii, data);
}

GdsBuilder& GdsBuilder::UnpaddedString(uint8_t type, const std::string& text) {
    return Record(type, kAscii, text);
}

GdsBuilder& GdsBuilder::XY(const std::vector<Point>& points) {
    return Record(kXY, kInt32, EncodePoints(points));
}

GdsBuilder& GdsBuilder::Header(int16_t version) { return Int16s(kHeader, {version}); }
GdsBuilder& GdsBuilder::BgnLib() { return Int16s(kBgnLib, kDates); }
GdsBuilder& GdsBuilder::LibName(const std::string& name) { return String(kLibName, name); }
GdsBuilder& GdsBuilder::Units(double userUnit, double metres) {
    return Reals(kUnits, {userUnit, metres});
}

// Writes the four records a stream opens with, in their required order. To put optional records
// between them, call the pieces one by one.
GdsBuilder& GdsBuilder::Library(const std::string& name, double userUnit, double metres) {
    return Header().BgnLib().LibName(name).Units(userUnit, metres);
}

GdsBuilder& GdsBuilder::EndLib() { return NoData(kEndLib); }
GdsBuilder& GdsBuilder::BgnStr() { return Int16s(kBgnStr, kDates); }
GdsBuilder& GdsBuilder::StrName(const std::string& name) { return String(kStrName, name); }
GdsBuilder& GdsBuilder::BeginStructure(const std::string& name) { return BgnStr().StrName(name); }
GdsBuilder& GdsBuilder::EndStructure() { return NoData(kEndStr); }

GdsBuilder& GdsBuilder::Boundary(int16_t layer, int16_t datatype,
                                 const std::vector<Point>& points) {
    return NoData(kBoundary)
        .Int16s(kLayer, {layer})
        .Int16s(kDatatype, {datatype})
        .XY(points)
        .NoData(kEndEl);
}

GdsBuilder& GdsBuilder::Box(int16_t layer, int16_t boxtype, const std::vector<Point>& points) {
    return NoData(kBox)
        .Int16s(kLayer, {layer})
        .Int16s(kBoxType, {boxtype})
        .XY(points)
        .NoData(kEndEl);
}

GdsBuilder& GdsBuilder::Path(int16_t layer, int16_t datatype, int32_t width,
                             const std::vector<Point>& points, const PathStyle& style) {
    NoData(kPath).Int16s(kLayer, {layer}).Int16s(kDatatype, {datatype});
    // An unset option writes no record, which a reader can tell from one holding 0. The type goes
    // before WIDTH and the extensions after it, as the GDSII grammar orders them.
    if (style.pathType) Int16s(kPathType, {*style.pathType});
    Int32s(kWidth, {width});
    if (style.bgnExtn) Int32s(kBgnExtn, {*style.bgnExtn});
    if (style.endExtn) Int32s(kEndExtn, {*style.endExtn});
    return XY(points).NoData(kEndEl);
}

GdsBuilder& GdsBuilder::TransformRecords(const Transform& transform) {
    // An empty transform writes nothing. Otherwise STRANS comes first, as 0 if unset, because MAG
    // and ANGLE may only follow it.
    if (!transform.strans && !transform.mag && !transform.angle) return *this;
    Bits(kSTrans, transform.strans.value_or(0));
    if (transform.mag) Reals(kMag, {*transform.mag});
    if (transform.angle) Reals(kAngle, {*transform.angle});
    return *this;
}

GdsBuilder& GdsBuilder::SRef(const std::string& name, int32_t x, int32_t y,
                             const Transform& transform) {
    NoData(kSRef).String(kSName, name);
    return TransformRecords(transform).XY({{x, y}}).NoData(kEndEl);
}

GdsBuilder& GdsBuilder::ARef(const std::string& name, int16_t columns, int16_t rows, Point origin,
                             Point columnEnd, Point rowEnd, const Transform& transform) {
    NoData(kARef).String(kSName, name);
    // COLROW stands between the transform and XY. The two end points lie a full count of steps
    // from the origin, not at the last copy: 3 columns at pitch 10 end at 30.
    return TransformRecords(transform)
        .Int16s(kColRow, {columns, rows})
        .XY({origin, columnEnd, rowEnd})
        .NoData(kEndEl);
}

GdsBuilder& GdsBuilder::Text(int16_t layer, int16_t texttype, int32_t x, int32_t y,
                             const std::string& text, std::optional<uint16_t> presentation,
                             const Transform& transform) {
    NoData(kText).Int16s(kLayer, {layer}).Int16s(kTextType, {texttype});
    if (presentation) Bits(kPresentation, *presentation);
    return TransformRecords(transform).XY({{x, y}}).String(kString, text).NoData(kEndEl);
}

std::string GdsBuilder::WriteTemp(const std::string& name) const {
    return WriteTempFile(name, bytes_);
}

// WriteTempFile has closed its file by the time it returns, so the bytes are there to be read. The
// stream is null if opening fails, and the file itself outlasts this object.
ScopedStream::ScopedStream(const std::string& bytes, const std::string& name)
    : file_(std::fopen(WriteTempFile(name, bytes).c_str(), "rb")) {}

ScopedStream::~ScopedStream() {
    if (file_ != nullptr) std::fclose(file_);
}

std::vector<RecordView> ReadRecords(const std::string& stream) {
    std::vector<RecordView> records;
    size_t at = 0;
    // Fewer than four bytes left cannot hold a header and are ignored.
    while (at + 4 <= stream.size()) {
        RecordView r;
        r.offset = at;
        // char may be signed, so each byte is made unsigned first; otherwise 0xF6 would spread its
        // sign over the high byte.
        r.length = static_cast<uint16_t>((static_cast<uint8_t>(stream[at]) << 8) |
                                         static_cast<uint8_t>(stream[at + 1]));
        r.type = static_cast<uint8_t>(stream[at + 2]);
        r.dataType = static_cast<uint8_t>(stream[at + 3]);
        // A length below 4 counts as a bare header, so the position still moves on by 4 and the
        // loop ends.
        const size_t dataLength = r.length >= 4 ? r.length - 4u : 0u;
        // A record that runs past the end is dropped, and the ones before it are returned.
        if (at + 4 + dataLength > stream.size()) break;
        r.data = stream.substr(at + 4, dataLength);
        records.push_back(r);
        at += 4 + dataLength;
        // ENDLIB is kept as the last record, and padding after it is not parsed.
        if (r.type == kEndLib) break;
    }
    return records;
}

std::string SanitizeName(const std::string& raw) {
    // Cuts at the first NUL, padding included; without one, find returns npos and the whole string
    // is kept.
    std::string name = raw.substr(0, raw.find('\0'));
    for (char& c : name) {
        const bool keep =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!keep) c = '_';
    }
    return name;
}

// Names come in stream order with duplicates kept, so "a-b c" and "a_b_c" give a_b_c twice.
std::vector<std::string> StructureNames(const std::string& stream) {
    std::vector<std::string> names;
    for (const RecordView& r : ReadRecords(stream)) {
        if (r.type == kStrName && !r.data.empty()) names.push_back(SanitizeName(r.data));
    }
    return names;
}

}  // namespace gds
