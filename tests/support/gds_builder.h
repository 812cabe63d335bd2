#ifndef MORVANE_TEST_GDS_BUILDER_H
#define MORVANE_TEST_GDS_BUILDER_H

// Writes GDSII streams for tests, fuzz seeds and benchmarks: well-formed
// libraries element by element, and damaged records of any shape.
//
//   GdsBuilder gds;
//   gds.Library("LIB", 0.001, 1e-9)
//       .BeginStructure("TOP")
//       .Boundary(1, 0, Rectangle(0, 0, 10, 5))
//       .SRef("CELL", 100, 50)
//       .EndStructure()
//       .EndLib();
//   ScopedStream in(gds.Bytes());   // a FILE* open for binary reading
//
// Every method appends to the stream and returns the builder. Numbers are
// written big-endian; strings of odd length get their NUL pad unless the
// method says otherwise. Nothing is checked: a record holds what it is given.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace gds {

// clang-format off
// Record types (the record numbers of the GDSII stream format).
enum Rec : uint8_t {
    kHeader = 0, kBgnLib = 1, kLibName = 2, kUnits = 3, kEndLib = 4, kBgnStr = 5, kStrName = 6,
    kEndStr = 7, kBoundary = 8, kPath = 9, kSRef = 10, kARef = 11, kText = 12, kLayer = 13,
    kDatatype = 14, kWidth = 15, kXY = 16, kEndEl = 17, kSName = 18, kColRow = 19,
    kTextNode = 20, kNode = 21, kTextType = 22, kPresentation = 23, kSpacing = 24, kString = 25,
    kSTrans = 26, kMag = 27, kAngle = 28, kUInteger = 29, kUString = 30, kRefLibs = 31,
    kFonts = 32, kPathType = 33, kGenerations = 34, kAttrTable = 35, kStypTable = 36,
    kStrType = 37, kElFlags = 38, kElKey = 39, kLinkType = 40, kLinkKeys = 41, kNodeType = 42,
    kPropAttr = 43, kPropValue = 44, kBox = 45, kBoxType = 46, kPlex = 47, kBgnExtn = 48,
    kEndExtn = 49, kTapeNum = 50, kTapeCode = 51, kStrClass = 52, kReserved = 53, kFormat = 54,
    kMask = 55, kEndMasks = 56, kLibDirSize = 57, kSrfName = 58, kLibSecur = 59, kBorder = 60,
    kSoftFence = 61, kHardFence = 62, kSoftWire = 63, kHardWire = 64, kPathPort = 65,
    kNodePort = 66, kUserConstraint = 67, kSpacerError = 68, kContact = 69
};

// Data type byte of a record header.
enum DataType : uint8_t {
    kNoData = 0, kBits = 1, kInt16 = 2, kInt32 = 3, kReal4 = 4, kReal8 = 5, kAscii = 6
};
// clang-format on

struct Point {
    int32_t x;
    int32_t y;
};

// The closed outline (five points) of an axis-parallel rectangle.
std::vector<Point> Rectangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// Field encodings, as they stand in a record's data.
std::string EncodeInt16(int16_t value);
std::string EncodeInt32(int32_t value);
// Eight-byte excess-64 base-16 real; exact for every double whose exponent
// fits the format (magnitudes from about 5e-79 to 7e75), zero otherwise.
std::string EncodeReal(double value);
std::string EncodePoints(const std::vector<Point>& points);

// Optional transformation of a reference or text (STRANS, MAG, ANGLE).
// MAG and ANGLE are written only together with a STRANS record, as the
// format orders them; giving either one alone writes STRANS 0 first.
struct Transform {
    std::optional<uint16_t> strans;
    std::optional<double> mag;
    std::optional<double> angle;
};

// Optional attributes of a path.
struct PathStyle {
    std::optional<int16_t> pathType;
    std::optional<int32_t> bgnExtn;
    std::optional<int32_t> endExtn;
};

class GdsBuilder {
public:
    // --- Raw records -----------------------------------------------------
    // A record whose length field counts data plus the four header bytes.
    GdsBuilder& Record(uint8_t type, uint8_t dataType, const std::string& data = "");
    // A record header with any length field, followed by data whatever its
    // size: lengths below 4, lengths that disagree with the data, odd ones.
    GdsBuilder& RawRecord(uint16_t length, uint8_t type, uint8_t dataType,
                          const std::string& data = "");
    // Bytes as they are (half a header, trailing padding, garbage).
    GdsBuilder& Append(const std::string& bytes);

    // --- Records by field encoding ----------------------------------------
    GdsBuilder& NoData(uint8_t type);
    GdsBuilder& Int16s(uint8_t type, const std::vector<int16_t>& values);
    GdsBuilder& Int32s(uint8_t type, const std::vector<int32_t>& values);
    GdsBuilder& Reals(uint8_t type, const std::vector<double>& values);
    GdsBuilder& Bits(uint8_t type, uint16_t bits);
    // Text padded with one NUL when its length is odd.
    GdsBuilder& String(uint8_t type, const std::string& text);
    // Text exactly as given: an odd length stays odd (no pad byte).
    GdsBuilder& UnpaddedString(uint8_t type, const std::string& text);
    GdsBuilder& XY(const std::vector<Point>& points);

    // --- Library and structure framing -------------------------------------
    GdsBuilder& Header(int16_t version = 600);
    GdsBuilder& BgnLib();  // twelve date values
    GdsBuilder& LibName(const std::string& name);
    GdsBuilder& Units(double userUnit, double metres);
    // HEADER, BGNLIB, LIBNAME, UNITS.
    GdsBuilder& Library(const std::string& name = "LIB", double userUnit = 0.001,
                        double metres = 1e-9);
    GdsBuilder& EndLib();
    GdsBuilder& BgnStr();  // twelve date values
    GdsBuilder& StrName(const std::string& name);
    // BGNSTR, STRNAME.
    GdsBuilder& BeginStructure(const std::string& name);
    GdsBuilder& EndStructure();  // ENDSTR

    // --- Whole elements, opening record to ENDEL ----------------------------
    // BOUNDARY LAYER DATATYPE XY ENDEL; points as given (close them yourself).
    GdsBuilder& Boundary(int16_t layer, int16_t datatype, const std::vector<Point>& points);
    // BOX LAYER BOXTYPE XY ENDEL.
    GdsBuilder& Box(int16_t layer, int16_t boxtype, const std::vector<Point>& points);
    // PATH LAYER DATATYPE [PATHTYPE] WIDTH [BGNEXTN] [ENDEXTN] XY ENDEL.
    GdsBuilder& Path(int16_t layer, int16_t datatype, int32_t width,
                     const std::vector<Point>& points, const PathStyle& style = {});
    // SREF SNAME [STRANS [MAG] [ANGLE]] XY ENDEL.
    GdsBuilder& SRef(const std::string& name, int32_t x, int32_t y,
                     const Transform& transform = {});
    // AREF SNAME [STRANS [MAG] [ANGLE]] COLROW XY(3 points) ENDEL.
    GdsBuilder& ARef(const std::string& name, int16_t columns, int16_t rows, Point origin,
                     Point columnEnd, Point rowEnd, const Transform& transform = {});
    // TEXT LAYER TEXTTYPE [PRESENTATION] [STRANS [MAG] [ANGLE]] XY STRING ENDEL.
    GdsBuilder& Text(int16_t layer, int16_t texttype, int32_t x, int32_t y, const std::string& text,
                     std::optional<uint16_t> presentation = {}, const Transform& transform = {});

    // --- Results ------------------------------------------------------------
    const std::string& Bytes() const { return bytes_; }
    size_t Size() const { return bytes_.size(); }
    // Writes the stream to a fresh file in the test scratch directory.
    std::string WriteTemp(const std::string& name) const;

private:
    GdsBuilder& TransformRecords(const Transform& transform);
    std::string bytes_;
};

// A FILE* open for binary reading on a temporary file holding bytes; closed
// when the object goes.
class ScopedStream {
public:
    explicit ScopedStream(const std::string& bytes, const std::string& name = "stream.gds");
    ~ScopedStream();
    ScopedStream(const ScopedStream&) = delete;
    ScopedStream& operator=(const ScopedStream&) = delete;
    FILE* get() const { return file_; }
    operator FILE*() const { return file_; }

private:
    FILE* file_;
};

// --- Reading streams back (independent of the library) ----------------------

struct RecordView {
    size_t offset;    // of the header
    uint16_t length;  // as stored, header included
    uint8_t type;
    uint8_t dataType;
    std::string data;  // what the stream holds of length - 4 bytes
};

// Walks the records by their length fields. Stops after ENDLIB, before a
// header or data cut short by the end, and after a length below 4.
std::vector<RecordView> ReadRecords(const std::string& stream);

// A name as the library keeps it: every byte up to the first NUL that is
// not an ASCII letter or digit becomes an underscore.
std::string SanitizeName(const std::string& raw);

// Sanitised names of the STRNAME records that hold text, in stream order.
std::vector<std::string> StructureNames(const std::string& stream);

}  // namespace gds

#endif
