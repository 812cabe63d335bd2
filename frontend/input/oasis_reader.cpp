/*
 * Turns OASIS data into a GDSII byte stream, made piece by piece as it is asked for. Bytes come
 * through a buffered reader that also inflates compressed blocks, then a field decoder, then
 * record handlers that keep the modal state and append GDSII to an output buffer. The data is read
 * twice: the first pass collects name tables, since a cell or text may be used before its name is
 * given, and the second makes the output. A problem in the data is thrown as a fault, caught in
 * the outermost read and kept as text; what was made before it is still handed out.
 */
#include "input/oasis_reader.h"

#include <morvane/gdsparse.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "input/gdsii_records.h"

namespace {

// OASIS record numbers.
enum Oasis {
    kPad = 0,
    kStart = 1,
    kEnd = 2,
    kCellNameImplicit = 3,
    kCellName = 4,
    kTextStringImplicit = 5,
    kTextString = 6,
    kPropNameImplicit = 7,
    kPropName = 8,
    kPropStringImplicit = 9,
    kPropString = 10,
    kLayerName = 11,
    kTextLayerName = 12,
    kCellByNumber = 13,
    kCellByName = 14,
    kXYAbsolute = 15,
    kXYRelative = 16,
    kPlacement = 17,
    kPlacementTransformed = 18,
    kTextRecord = 19,
    kRectangle = 20,
    kPolygon = 21,
    kPathRecord = 22,
    kTrapezoid = 23,
    kTrapezoidA = 24,
    kTrapezoidB = 25,
    kCTrapezoid = 26,
    kCircle = 27,
    kProperty = 28,
    kPropertyRepeat = 29,
    kXNameImplicit = 30,
    kXName = 31,
    kXElement = 32,
    kXGeometry = 33,
    kCBlock = 34,
};

// Indexed by record number, so the order and the 35 entries must match the enum; Where() looks
// names up here for faults.
const char* const kRecordNames[] = {
    "PAD",        "START",      "END",       "CELLNAME",   "CELLNAME",  "TEXTSTRING", "TEXTSTRING",
    "PROPNAME",   "PROPNAME",   "PROPSTRING", "PROPSTRING", "LAYERNAME", "LAYERNAME",  "CELL",
    "CELL",       "XYABSOLUTE", "XYRELATIVE", "PLACEMENT", "PLACEMENT",  "TEXT",      "RECTANGLE",
    "POLYGON",    "PATH",       "TRAPEZOID", "TRAPEZOID",  "TRAPEZOID", "CTRAPEZOID", "CIRCLE",
    "PROPERTY",   "PROPERTY",   "XNAME",     "XNAME",      "XELEMENT",  "XGEOMETRY",  "CBLOCK"};

constexpr char kMagic[] = "%SEMI-OASIS\r\n";
// Leaves out the literal's closing zero, which the file does not have: 13 bytes.
constexpr size_t kMagicSize = sizeof(kMagic) - 1;
constexpr size_t kBlock = size_t{1} << 16;
// The GDSII made ahead of what is asked for, at most, before the next
// record is read.
constexpr size_t kOutputAhead = size_t{1} << 16;
// Arrays of more tiles than this are not made, whatever the budget.
constexpr uint64_t kMostTiles = uint64_t{1} << 16;
// GDSII's rows and columns are 16-bit.
constexpr uint64_t kMostColumns = 32767;

// Why reading stopped; the reader adds where, unless it is told already.
struct OasisFault {
    std::string problem;
    // True when problem already says where, as for a fault kept from the first pass; the catcher
    // then adds no place of its own.
    bool placed = false;
};

// Faults travel as exceptions, so the decoders below return plain values and need no error check
// at each call. OasisToGdsii::Read turns them into text.
[[noreturn]] void Fail(const std::string& problem) { throw OasisFault{problem}; }

// The longest string read; a name or text longer than GDSII holds is
// not kept.
constexpr uint64_t kLongestRead = uint64_t{1} << 20;
// The copies of shapes repetitions may make, at most, whatever the budget.
constexpr uint64_t kMostShapeCopies = uint64_t{1} << 28;

struct Point {
    int64_t x;
    int64_t y;
};

// The file's bytes, from the file itself or, inside a CBLOCK, from the
// block's inflated data.
class OasisBytes {
public:
    explicit OasisBytes(std::unique_ptr<ByteSource> source)
        : source_(std::move(source)), raw_(kBlock), inflated_(kBlock) {
        // An empty buffer: the first Byte() finds nothing and goes to Refill().
        at_ = end_ = raw_.data();
    }
    ~OasisBytes() {
        if (inflating_) inflateEnd(&zip_);
    }
    // The read pointers point into this object's own buffers, so a copy's would point into the
    // wrong ones.
    OasisBytes(const OasisBytes&) = delete;
    OasisBytes& operator=(const OasisBytes&) = delete;

    // There is no end marker: when the data runs out Refill() throws, so a caller that gets a byte
    // has a real one.
    unsigned char Byte() { return at_ < end_ ? *at_++ : Refill(); }

    // Steps over whole buffered stretches and lets Byte() refill between them, so skipping works
    // across buffers and across the end of a CBLOCK. A count larger than the data ends in a fault.
    void Skip(uint64_t count) {
        while (count > 0) {
            if (at_ == end_) {
                Byte();  // reads on
                --count;
                continue;
            }
            const uint64_t here = std::min<uint64_t>(count, static_cast<uint64_t>(end_ - at_));
            at_ += here;
            count -= here;
        }
    }

    void Take(unsigned char* into, size_t count) {
        for (size_t i = 0; i < count; ++i) into[i] = Byte();
    }

    // Where the next byte lies in the file; inside a CBLOCK, where the
    // block's record begins.
    uint64_t Offset() const {
        if (inCBlock_) return cblockAt_;
        // With rawBase_ at 65536 and at_ 10 bytes into the buffer, this is 65546.
        return rawBase_ + static_cast<uint64_t>(at_ - raw_.data());
    }
    bool InCBlock() const { return inCBlock_; }

    // The CBLOCK whose header was just read: its data comes next.
    void StartCBlock(uint64_t recordAt, uint64_t inflatedSize, uint64_t compressedSize) {
        if (inCBlock_) Fail("a CBLOCK inside a CBLOCK");
        // One inflater serves all CBLOCKs: it is set up at the first and reset for each later one.
        if (!inflating_) {
            // Negative window bits mean raw deflate data, without a zlib or gzip header.
            if (inflateInit2(&zip_, -15) != Z_OK) Fail("zlib cannot start inflating a CBLOCK");
            inflating_ = true;
        } else if (inflateReset(&zip_) != Z_OK) {
            Fail("zlib cannot start inflating a CBLOCK");
        }
        cblockAt_ = recordAt;
        inflatedLeft_ = inflatedSize;
        compressedLeft_ = compressedSize;
        // The place in the raw block is set aside, and at_ and end_ move to the still empty
        // inflated buffer, so that the next Byte() inflates. EndCBlock() brings the raw place
        // back.
        rawAt_ = at_;
        rawEnd_ = end_;
        at_ = end_ = inflated_.data();
        inCBlock_ = true;
    }

private:
    unsigned char Refill() {
        if (inCBlock_) {
            // A CBLOCK is left only when a byte after its last is asked for. The raw block may
            // still hold bytes then, and they must be used before more is read.
            if (inflatedLeft_ > 0) return Inflate();
            EndCBlock();
            if (at_ < end_) return *at_++;
        }
        const size_t used = static_cast<size_t>(at_ - raw_.data());
        // at_ is at the block's end here, so this adds the whole block just used and keeps
        // Offset() right after the read below.
        rawBase_ += used;
        const size_t got = source_->Read(raw_.data(), raw_.size());
        at_ = raw_.data();
        end_ = at_ + got;
        if (got == 0) {
            const std::string problem = source_->Fault();
            Fail(!problem.empty() ? problem : "the OASIS data ends before its END record: the file is cut short");
        }
        return *at_++;
    }

    // Raw bytes for the inflater: at least one, from the file's block.
    void RawForInflater() {
        // at_ and end_ are serving the inflated data, so the raw buffer is refilled through its
        // own pair of pointers.
        if (rawAt_ < rawEnd_) return;
        rawBase_ += static_cast<uint64_t>(rawEnd_ - raw_.data());
        const size_t got = source_->Read(raw_.data(), raw_.size());
        rawAt_ = raw_.data();
        rawEnd_ = rawAt_ + got;
        if (got == 0) {
            const std::string problem = source_->Fault();
            Fail(!problem.empty() ? problem : "the file ends inside a CBLOCK: it is cut short");
        }
    }

    unsigned char Inflate() {
        for (;;) {
            if (compressedLeft_ == 0) Fail("a CBLOCK's compressed data ends before its inflated size");
            RawForInflater();
            // Input is held to what is left of the compressed size, so the inflater cannot take
            // bytes of the records after the block. Output is held likewise to the inflated size
            // still due.
            const auto available = std::min<uint64_t>(compressedLeft_, static_cast<uint64_t>(rawEnd_ - rawAt_));
            zip_.next_in = const_cast<unsigned char*>(rawAt_);
            zip_.avail_in = static_cast<uInt>(available);
            zip_.next_out = inflated_.data();
            zip_.avail_out = static_cast<uInt>(std::min<uint64_t>(inflated_.size(), inflatedLeft_));
            const int status = inflate(&zip_, Z_NO_FLUSH);
            const uint64_t consumed = available - zip_.avail_in;
            rawAt_ += consumed;
            compressedLeft_ -= consumed;
            const auto produced = static_cast<size_t>(zip_.next_out - inflated_.data());
            // Z_BUF_ERROR says only that no progress was possible, which is not damage.
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
                Fail(std::string("a CBLOCK's compressed data is damaged (") +
                     (zip_.msg != nullptr ? zip_.msg : "bad data") + ")");
            }
            // The inflater may use up its input with no output yet, as when it has read just part
            // of a code table; the loop then feeds it more.
            if (produced > 0) {
                inflatedLeft_ -= produced;
                at_ = inflated_.data();
                end_ = at_ + produced;
                return *at_++;
            }
            if (status == Z_STREAM_END) Fail("a CBLOCK inflates to fewer bytes than it says");
        }
    }

    void EndCBlock() {
        // Cleared before Skip(), which may call Refill(): with the flag still set that would come
        // straight back here.
        inCBlock_ = false;
        at_ = rawAt_;
        end_ = rawEnd_;
        // Compressed bytes the inflater did not need are read past.
        const uint64_t left = compressedLeft_;
        compressedLeft_ = 0;
        Skip(left);
    }

    std::unique_ptr<ByteSource> source_;
    std::vector<unsigned char> raw_;
    std::vector<unsigned char> inflated_;
    const unsigned char* at_ = nullptr;
    const unsigned char* end_ = nullptr;
    uint64_t rawBase_ = 0;  // file offset of raw_[0]
    // The file's block while a CBLOCK is read.
    const unsigned char* rawAt_ = nullptr;
    const unsigned char* rawEnd_ = nullptr;
    bool inCBlock_ = false;
    bool inflating_ = false;
    z_stream zip_{};
    uint64_t cblockAt_ = 0;
    uint64_t inflatedLeft_ = 0;
    uint64_t compressedLeft_ = 0;
};

// OASIS's integers, reals and strings.
class Fields {
public:
    explicit Fields(OasisBytes& bytes) : bytes_(bytes) {}

    // Seven bits a byte, lowest first, with the top bit set on all but the last byte. The bytes
    // 0xAC 0x02 give 44 + (2 << 7) = 300.
    uint64_t Unsigned() {
        uint64_t value = 0;
        for (int shift = 0;; shift += 7) {
            const unsigned char byte = bytes_.Byte();
            const uint64_t bits = byte & 0x7f;
            // The tenth byte starts at bit 63, where just one bit is left, so only 0 or 1 fits.
            if (shift > 63 || (shift == 63 && bits > 1)) Fail("an integer beyond 64 bits");
            value |= bits << shift;
            if ((byte & 0x80) == 0) return value;
        }
    }

    int64_t Signed() {
        // The lowest bit is the sign, the rest the magnitude: 300 gives 150 and 301 gives -150.
        // The magnitude has at most 63 bits, so negating it cannot overflow.
        const uint64_t value = Unsigned();
        const auto magnitude = static_cast<int64_t>(value >> 1);
        return (value & 1) != 0 ? -magnitude : magnitude;
    }

    double Real() { return RealOfType(Unsigned()); }

    // Apart from Real() because PropertyValue() has read the type already when it gets here.
    double RealOfType(uint64_t type) {
        switch (type) {
            case 0: return static_cast<double>(Unsigned());
            case 1: return -static_cast<double>(Unsigned());
            case 2: return 1.0 / static_cast<double>(Unsigned());
            case 3: return -1.0 / static_cast<double>(Unsigned());
            case 4: {
                // Numerator and denominator are read in separate statements: within one expression
                // C++ does not fix which call runs first.
                const double numerator = static_cast<double>(Unsigned());
                return numerator / static_cast<double>(Unsigned());
            }
            case 5: {
                const double numerator = static_cast<double>(Unsigned());
                return -numerator / static_cast<double>(Unsigned());
            }
            case 6: {
                std::array<unsigned char, 4> bits{};
                bytes_.Take(bits.data(), bits.size());
                uint32_t word = 0;
                // The bytes are stored lowest first, so the word is built from the last one down.
                for (int i = 3; i >= 0; --i) word = (word << 8) | bits[static_cast<size_t>(i)];
                float value = 0.0f;
                std::memcpy(&value, &word, sizeof value);
                return value;
            }
            case 7: {
                std::array<unsigned char, 8> bits{};
                bytes_.Take(bits.data(), bits.size());
                uint64_t word = 0;
                for (int i = 7; i >= 0; --i) word = (word << 8) | bits[static_cast<size_t>(i)];
                double value = 0.0;
                std::memcpy(&value, &word, sizeof value);
                return value;
            }
            default:
                Fail("a real of unknown type " + std::to_string(type));
        }
    }

    std::string String() {
        const uint64_t length = Unsigned();
        // Checked before the string is allocated, since the length comes from the file.
        if (length > kLongestRead) Fail("a string of " + std::to_string(length) + " bytes, longer than GDSII holds");
        std::string text(static_cast<size_t>(length), '\0');
        for (char& c : text) c = static_cast<char>(bytes_.Byte());
        return text;
    }

    // Takes any length, as nothing is stored.
    void SkipString() { bytes_.Skip(Unsigned()); }

    // A g-delta: any direction.
    Point GDelta() {
        // The lowest bit picks the form. 50 is even: direction (50 >> 1) & 7 = 1, north, and
        // length 50 >> 4 = 3, so {0, 3}. 23 is odd: bit 1 is set for a negative x and 23 >> 2 = 5,
        // so x is -5, and y follows as a signed integer.
        const uint64_t first = Unsigned();
        if ((first & 1) == 0) return Octangular(first >> 1, first >> 4);
        const auto magnitude = static_cast<int64_t>(first >> 2);
        const int64_t x = (first & 2) != 0 ? -magnitude : magnitude;
        return {x, Signed()};
    }

    // A direction of eight (east, north, west, south, then the diagonals
    // north-east, north-west, south-west, south-east) and a length.
    static Point Octangular(uint64_t direction, uint64_t length) {
        // For a diagonal the length is the step along each axis, not the distance: direction 4
        // with length 3 gives {3, 3}.
        const auto d = static_cast<int64_t>(length);
        switch (direction & 7) {
            case 0: return {d, 0};
            case 1: return {0, d};
            case 2: return {-d, 0};
            case 3: return {0, -d};
            case 4: return {d, d};
            case 5: return {-d, d};
            case 6: return {-d, -d};
            default: return {d, -d};
        }
    }

private:
    OasisBytes& bytes_;
};

int64_t Sum(int64_t a, int64_t b) {
    int64_t sum = 0;
    // Signed overflow is undefined in C++ and these values come from the file, so it is caught and
    // made a fault.
    if (__builtin_add_overflow(a, b, &sum)) Fail("a coordinate beyond 64 bits");
    return sum;
}

int64_t Product(int64_t a, int64_t b) {
    int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) Fail("a coordinate beyond 64 bits");
    return product;
}

Point Plus(Point a, Point b) { return {Sum(a.x, b.x), Sum(a.y, b.y)}; }

// Where a repetition puts its copies, relative to the element.
struct Repetition {
    int type = -1;  // -1: none, a single copy
    // Regular lattices: columns by rows along two steps.
    uint64_t columns = 1;
    uint64_t rows = 1;
    Point columnStep{0, 0};
    Point rowStep{0, 0};
    // Any other: the offsets themselves.
    std::vector<Point> offsets;

    // Tells lattices from lists by the list being empty, which works because Spaces() and Deltas()
    // put {0, 0} in first.
    bool Regular() const { return type < 0 || offsets.empty(); }
    uint64_t Copies() const {
        if (!Regular()) return offsets.size();
        // Cannot overflow: ReadRepetition() refuses lattices of more than 2^40 copies.
        return columns * rows;
    }
    Point Offset(uint64_t copy) const {
        if (!Regular()) return offsets[static_cast<size_t>(copy)];
        // Copies run along a row first: with 3 columns, copy 7 is column 1 of row 2. Copy 0 lies
        // at the element itself.
        const auto column = static_cast<int64_t>(copy % columns);
        const auto row = static_cast<int64_t>(copy / columns);
        return {Sum(Product(column, columnStep.x), Product(row, rowStep.x)),
                Sum(Product(column, columnStep.y), Product(row, rowStep.y))};
    }
};

// What a shape or a placement record leaves to be made, copy by copy.
struct Element {
    int kind = -1;  // a GDSII element: BOUNDARY, PATH, TEXT, SREF; -1: none
    int layer = 0;
    int datatype = 0;
    Point at{0, 0};
    std::vector<Point> points;  // relative to at
    // Paths.
    int64_t width = 0;
    int pathType = 0;
    int64_t startExtension = 0;
    int64_t endExtension = 0;
    // Texts and references.
    std::string text;
    bool reflected = false;
    double magnification = 1.0;
    double angle = 0.0;
    Repetition repetition;
    // Copies below this number are written already; MakeSome() goes on from here.
    uint64_t nextCopy = 0;
};

// The modal variables, as each CELL sets them anew.
struct Modal {
    bool relative = false;
    Point placement{0, 0};
    Point geometry{0, 0};
    Point text{0, 0};
    // The has flags tell a value that some record gave from a mere default, and Given() fails on
    // the latter. The positions above need none, as they start at 0, 0.
    bool hasCell = false;
    std::string cell;
    bool hasLayer = false, hasDatatype = false, hasTextLayer = false, hasTextType = false;
    uint64_t layer = 0, datatype = 0, textLayer = 0, textType = 0;
    bool hasText = false;
    std::string textString;
    bool hasWidth = false, hasHeight = false;
    uint64_t width = 0, height = 0;
    bool hasPolygon = false, hasPath = false;
    std::vector<Point> polygon, path;
    bool hasHalfWidth = false;
    uint64_t halfWidth = 0;
    bool hasStartExtension = false, hasEndExtension = false;
    int64_t startExtension = 0, endExtension = 0;
    bool hasCTrapezoid = false;
    uint64_t ctrapezoidType = 0;
    bool hasRadius = false;
    uint64_t radius = 0;
    bool hasRepetition = false;
    Repetition repetition;
};

template <typename Value>
const Value& Given(bool has, const Value& value, const char* what) {
    if (!has) Fail(std::string("uses the modal ") + what + " before any record gave it");
    return value;
}

int32_t GdsiiCoordinate(int64_t value) {
    // Callers add positions and offsets in 64 bits first, so what counts is where a point lands,
    // not the size of the parts.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
        Fail("a coordinate (" + std::to_string(value) + ") beyond GDSII's 32-bit range");
    }
    return static_cast<int32_t>(value);
}

int SixteenBit(uint64_t value, const char* what) {
    // GDSII stores these as signed 16-bit integers, hence the limit at half of what 16 bits hold.
    if (value > 32767) Fail(std::string("a ") + what + " (" + std::to_string(value) + ") beyond GDSII's 0 to 32767");
    return static_cast<int>(value);
}

// The corners of a CTRAPEZOID of width w and height h, by its type, as
// multiples (of w, of h) for x and y: {wx, hx, wy, hy}.
struct Corner {
    // A corner lies at x = wx * w + hx * h and y = wy * w + hy * h. Type 0 with w 10 and h 4 gives
    // (0,0), (0,4), (6,4), (10,0).
    int wx, hx, wy, hy;
};
struct CTrapezoidShape {
    // 3 for the triangles. Their fourth entry is all zeros, so it does not count as using w or h
    // either.
    int corners;
    std::array<Corner, 4> at;
};
// Indexed by type, 0 to 25; CTrapezoidRecord() refuses larger types before it looks here.
const CTrapezoidShape kCTrapezoids[26] = {
    {4, {{{0, 0, 0, 0}, {0, 0, 0, 1}, {1, -1, 0, 1}, {1, 0, 0, 0}}}},
    {4, {{{0, 0, 0, 0}, {0, 0, 0, 1}, {1, 0, 0, 1}, {1, -1, 0, 0}}}},
    {4, {{{0, 0, 0, 0}, {0, 1, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 0}}}},
    {4, {{{0, 1, 0, 0}, {0, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 0}}}},
    {4, {{{0, 0, 0, 0}, {0, 1, 0, 1}, {1, -1, 0, 1}, {1, 0, 0, 0}}}},
    {4, {{{0, 1, 0, 0}, {0, 0, 0, 1}, {1, 0, 0, 1}, {1, -1, 0, 0}}}},
    {4, {{{0, 0, 0, 0}, {0, 1, 0, 1}, {1, 0, 0, 1}, {1, -1, 0, 0}}}},
    {4, {{{0, 1, 0, 0}, {0, 0, 0, 1}, {1, -1, 0, 1}, {1, 0, 0, 0}}}},
    {4, {{{0, 0, 0, 0}, {0, 0, 0, 1}, {1, 0, -1, 1}, {1, 0, 0, 0}}}},
    {4, {{{0, 0, 0, 0}, {0, 0, -1, 1}, {1, 0, 0, 1}, {1, 0, 0, 0}}}},
    {4, {{{0, 0, 0, 0}, {0, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 1, 0}}}},
    {4, {{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {1, 0, 0, 1}}}},
    {4, {{{0, 0, 0, 0}, {0, 0, 0, 1}, {1, 0, -1, 1}, {1, 0, 1, 0}}}},
    {4, {{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, -1, 1}, {1, 0, 0, 1}}}},
    {4, {{{0, 0, 0, 0}, {0, 0, -1, 1}, {1, 0, 0, 1}, {1, 0, 1, 0}}}},
    {4, {{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {1, 0, -1, 1}}}},
    {3, {{{0, 0, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {}}}},
    {3, {{{0, 0, 0, 0}, {0, 0, 1, 0}, {1, 0, 1, 0}, {}}}},
    {3, {{{0, 0, 0, 0}, {1, 0, 1, 0}, {1, 0, 0, 0}, {}}}},
    {3, {{{1, 0, 0, 0}, {0, 0, 1, 0}, {1, 0, 1, 0}, {}}}},
    {3, {{{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 2, 0, 0}, {}}}},
    {3, {{{0, 1, 0, 0}, {0, 0, 0, 1}, {0, 2, 0, 1}, {}}}},
    {3, {{{0, 0, 0, 0}, {0, 0, 2, 0}, {1, 0, 1, 0}, {}}}},
    {3, {{{1, 0, 0, 0}, {0, 0, 1, 0}, {1, 0, 2, 0}, {}}}},
    {4, {{{0, 0, 0, 0}, {0, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 0}}}},
    {4, {{{0, 0, 0, 0}, {0, 0, 1, 0}, {1, 0, 1, 0}, {1, 0, 0, 0}}}},
};

}  // namespace

// Holds the state of both passes. What must start afresh for the second is renewed by Begin() or
// FirstPass(); the name tables, the copy budget and the record of notices told live across them.
// While names is true the handlers read their fields but write no GDSII.
struct OasisToGdsii::Reader {
    Opener open;
    long long copiesLeft;
    std::function<void(const std::string&)> notice;

    std::unique_ptr<OasisBytes> bytes;
    std::unique_ptr<Fields> fields;
    bool names = true;  // the first pass: name tables only
    bool started = false;
    bool finished = false;
    std::string fault;
    // Why the first pass stopped early, if it did: the name tables may then lack entries.
    std::string firstPassFault;

    std::unordered_map<uint64_t, std::string> cellNames;
    std::unordered_map<uint64_t, std::string> textStrings;
    // The number for the next CELLNAME record that carries none of its own.
    uint64_t nextCellName = 0;
    uint64_t nextTextString = 0;

    bool inCell = false;
    std::string cellName;
    uint64_t recordAt = 0;
    int recordType = -1;
    Modal modal;
    // The element whose copies are being written. No record is read while its kind is other than
    // -1.
    Element pending;
    std::vector<unsigned char> out;
    // Bytes of out before this are handed out already.
    size_t outAt = 0;
    std::array<bool, 35> told{};
    long tooLong = 0;
    uint64_t shapeCopies = 0;

    Reader(Opener opener, long long mostCopies, std::function<void(const std::string&)> tell)
        : open(std::move(opener)), copiesLeft(mostCopies), notice(std::move(tell)) {}

    void Begin() {
        // Each pass gets a fresh source, from the first byte. Fields keeps a reference to the
        // bytes, so it is remade with them.
        bytes = std::make_unique<OasisBytes>(open());
        fields = std::make_unique<Fields>(*bytes);
        std::array<unsigned char, kMagicSize> magic{};
        bytes->Take(magic.data(), magic.size());
        if (std::memcmp(magic.data(), kMagic, kMagicSize) != 0) Fail("not an OASIS file");
        inCell = false;
        nextCellName = nextTextString = 0;
    }

    std::string Where() const {
        std::string where = "at byte " + std::to_string(recordAt);
        if (recordType >= 0 && recordType <= kCBlock) {
            where += bytes != nullptr && bytes->InCBlock() ? " (in the CBLOCK there, record " : " (record ";
            where += std::string(kRecordNames[recordType]) + ")";
        }
        where += inCell ? ", in cell \"" + cellName + "\"" : ", outside any cell";
        return where;
    }

    // The first pass gathers the names; the second makes the stream.
    void FirstPass() {
        // Runs through the file's records with names still true. A fault is kept here and not
        // thrown, as the second pass can still make the stream up to that point.
        try {
            Begin();
            while (!finished) Record();
        } catch (const OasisFault& failure) {
            // The second pass meets the same fault where it lies.
            firstPassFault = failure.placed ? failure.problem : failure.problem + ": " + Where();
        }
        // started and finished must be reset too: the second pass would otherwise refuse its START
        // record as a second one, or read no records at all.
        names = false;
        finished = false;
        started = false;
        tooLong = 0;
        recordType = -1;
        Begin();
    }

    void Tell(int type, const std::string& what) {
        // Silent in the first pass, which meets the same records, and after that heard once for
        // each record type.
        if (names || told[static_cast<size_t>(type)]) return;
        told[static_cast<size_t>(type)] = true;
        if (notice) notice(what);
    }

    // --- GDSII made --------------------------------------------------------

    GdsiiRecords Gds() { return GdsiiRecords(out); }

    // With 1000 database units to the micrometre the UNITS record holds 0.001, the database unit
    // in user units, and 1e-9, its size in metres.
    void LibraryStart(double unit) {
        GdsiiRecords gds = Gds();
        gds.Shorts(HEADER, {600});
        // No dates: the file's are not kept; 1 January 2000 stands in.
        gds.Shorts(BGNLIB, {2000, 1, 1, 0, 0, 0, 2000, 1, 1, 0, 0, 0});
        gds.Text(LIBNAME, "OASIS");
        // The OASIS unit is database units per micrometre.
        gds.Reals(UNITS, {1.0 / unit, 1e-6 / unit});
    }

    void EndCell() {
        // OASIS has no record for the end of a cell: the next CELL, name or END record closes it.
        // Each of those comes through here, with or without a cell open.
        if (!inCell) return;
        if (!names) Gds().Empty(ENDSTR);
        inCell = false;
    }

    void StartCell(const std::string& name) {
        EndCell();
        if (name.size() > GdsiiRecords::kLongestString) Fail("a cell name longer than GDSII holds");
        inCell = true;
        cellName = name;
        // A value left out in this cell must not be filled in from the cell before.
        modal = Modal();
        if (names) return;
        GdsiiRecords gds = Gds();
        gds.Shorts(BGNSTR, {2000, 1, 1, 0, 0, 0, 2000, 1, 1, 0, 0, 0});
        gds.Text(STRNAME, name);
    }

    void Points(const std::vector<Point>& points, Point at, Point offset) {
        std::vector<int32_t> xy;
        xy.reserve(2 * points.size());
        // An element at 2^31 with an offset of -1 is still accepted, as only the final sums must
        // fit 32 bits.
        const Point base = Plus(at, offset);
        for (const Point& p : points) {
            xy.push_back(GdsiiCoordinate(Sum(base.x, p.x)));
            xy.push_back(GdsiiCoordinate(Sum(base.y, p.y)));
        }
        Gds().Int32s(XY, xy.data(), xy.size());
    }

    void LayerAndType(int typeRecord, const Element& e) {
        GdsiiRecords gds = Gds();
        gds.Shorts(LAYER, {e.layer});
        gds.Shorts(typeRecord, {e.datatype});
    }

    void Transform(const Element& e) {
        // A missing STRANS means no transformation in GDSII, so the plain case writes nothing. MAG
        // and ANGLE may only follow a STRANS, so it is written with no bits set when there is no
        // reflection.
        if (!e.reflected && e.magnification == 1.0 && e.angle == 0.0) return;
        GdsiiRecords gds = Gds();
        gds.BitArray(STRANS, e.reflected ? 0x8000 : 0);
        if (e.magnification != 1.0) gds.Reals(MAG, {e.magnification});
        if (e.angle != 0.0) gds.Reals(ANGLE, {e.angle});
    }

    // Writes one whole GDSII element, from its kind record to ENDEL. The format fixes the order of
    // the records between, so these calls must keep theirs.
    void MakeCopy(const Element& e, Point offset) {
        GdsiiRecords gds = Gds();
        gds.Empty(e.kind);
        switch (e.kind) {
            case BOUNDARY:
                LayerAndType(DATATYPE, e);
                Points(e.points, e.at, offset);
                break;
            case PATH: {
                LayerAndType(DATATYPE, e);
                gds.Shorts(PATHTYPE, {e.pathType});
                const int32_t width = GdsiiCoordinate(e.width);
                gds.Int32s(WIDTH, &width, 1);
                // The other path types imply their extensions, so only type 4 has them written.
                if (e.pathType == 4) {
                    const int32_t start = GdsiiCoordinate(e.startExtension);
                    const int32_t end = GdsiiCoordinate(e.endExtension);
                    gds.Int32s(BGNEXTN, &start, 1);
                    gds.Int32s(ENDEXTN, &end, 1);
                }
                Points(e.points, e.at, offset);
                break;
            }
            case TEXT:
                LayerAndType(TEXTTYPE, e);
                Points({{0, 0}}, e.at, offset);
                gds.Text(STRING, e.text);
                break;
            // What is left is SREF: arrays go through MakeArray() instead.
            default:
                gds.Text(SNAME, e.text);
                Transform(e);
                Points({{0, 0}}, e.at, offset);
                break;
        }
        gds.Empty(ENDEL);
    }

    // An array of columns by rows from the given copy on, at most
    // kMostColumns each way.
    void MakeArray(const Element& e, Point origin, uint64_t columns, uint64_t rows) {
        const Repetition& r = e.repetition;
        GdsiiRecords gds = Gds();
        gds.Empty(AREF);
        gds.Text(SNAME, e.text);
        Transform(e);
        gds.Shorts(COLROW, {static_cast<int>(columns), static_cast<int>(rows)});
        const auto c = static_cast<int64_t>(columns);
        const auto n = static_cast<int64_t>(rows);
        const Point base = Plus(e.at, origin);
        // GDSII gives an array not by its steps but by its origin and the two points one full span
        // away. 10 columns 200 apart put the second point 2000 from the origin, one step past the
        // last column.
        const std::vector<Point> corners = {
            {0, 0},
            {Product(c, r.columnStep.x), Product(c, r.columnStep.y)},
            {Product(n, r.rowStep.x), Product(n, r.rowStep.y)}};
        Points(corners, base, {0, 0});
        gds.Empty(ENDEL);
    }

    void MakeArrays(const Element& e) {
        const Repetition& r = e.repetition;
        // Division rounded up: 40000 columns make (40000 + 32766) / 32767 = 2 tiles, of 32767 and
        // 7233 columns.
        const uint64_t tileColumns = (r.columns + kMostColumns - 1) / kMostColumns;
        const uint64_t tileRows = (r.rows + kMostColumns - 1) / kMostColumns;
        if (tileColumns * tileRows > kMostTiles) Fail("a repetition of more copies than GDSII arrays can hold");
        for (uint64_t tr = 0; tr < tileRows; ++tr) {
            for (uint64_t tc = 0; tc < tileColumns; ++tc) {
                const uint64_t firstColumn = tc * kMostColumns;
                const uint64_t firstRow = tr * kMostColumns;
                // The tile's first copy, as a number in the whole lattice, counted row by row as
                // Offset() expects.
                const Point origin = r.Offset(firstRow * r.columns + firstColumn);
                MakeArray(e, origin, std::min(kMostColumns, r.columns - firstColumn),
                          std::min(kMostColumns, r.rows - firstRow));
            }
        }
    }

    // Hands the element's copies over, a few at a time.
    bool MakeSome() {
        if (pending.kind < 0) return false;
        const uint64_t copies = pending.repetition.Copies();
        // At most 4096 copies a call, so that a repetition of millions fills the output in pieces
        // as Read() asks for them.
        const uint64_t until = std::min<uint64_t>(copies, pending.nextCopy + 4096);
        for (; pending.nextCopy < until; ++pending.nextCopy) {
            MakeCopy(pending, pending.repetition.Offset(pending.nextCopy));
        }
        // Frees the slot, after which Step() reads records again.
        if (pending.nextCopy == copies) pending.kind = -1;
        return true;
    }

    void Spend(uint64_t copies) {
        // A negative budget counts as none. The test comes before the subtraction, so spending
        // cannot take copiesLeft below zero.
        if (copies > static_cast<uint64_t>(std::max(copiesLeft, 0LL))) {
            Fail("its repetitions make more copies than the limit (raise it with --max-instances)");
        }
        copiesLeft -= static_cast<long long>(copies);
    }

    // The element just read, made when this is the second pass.
    void Make(Element&& e) {
        // The first pass drops elements here, once their fields are read.
        if (names) return;
        if (!inCell) Fail("an element outside any cell");
        const uint64_t copies = e.repetition.Copies();
        // An element without a repetition costs nothing; one of 5 copies costs 5, the first
        // included.
        if (copies > 1) Spend(copies);
        if (e.kind != SREF && copies > 1) {
            shapeCopies += copies;
            if (shapeCopies > kMostShapeCopies) {
                Fail("its repetitions make more than " + std::to_string(kMostShapeCopies) +
                     " copies of shapes, more than morvane draws");
            }
        }
        // A reference on a lattice becomes arrays, few records however many copies there are. An
        // irregular one has no array form in GDSII and is written out copy by copy, as shapes are.
        if (e.kind == SREF && e.repetition.type >= 0 && e.repetition.Regular()) {
            MakeArrays(e);
            return;
        }
        // The slot is free here, because Step() reads no record while it is in use.
        pending = std::move(e);
        pending.nextCopy = 0;
        MakeSome();
    }

    // --- records -----------------------------------------------------------

    void Record() {
        recordAt = bytes->Offset();
        const uint64_t type = fields->Unsigned();
        if (type > kCBlock) {
            // The number has no entry in kRecordNames, so Where() must not look it up.
            recordType = -1;
            Fail("an unknown record type " + std::to_string(type));
        }
        recordType = static_cast<int>(type);
        switch (recordType) {
            case kPad: break;
            case kStart: StartRecord(); break;
            case kEnd: EndRecord(); break;
            case kCellNameImplicit: NameRecord(cellNames, nextCellName, false); break;
            case kCellName: NameRecord(cellNames, nextCellName, true); break;
            case kTextStringImplicit: NameRecord(textStrings, nextTextString, false); break;
            case kTextString: NameRecord(textStrings, nextTextString, true); break;
            case kPropNameImplicit:
            case kPropStringImplicit:
                // Name records close an open cell even when their content is not kept.
                EndCell();
                fields->SkipString();
                break;
            case kPropName:
            case kPropString:
                EndCell();
                fields->SkipString();
                // The forms that carry their own number have it after the string.
                fields->Unsigned();
                break;
            case kLayerName:
            case kTextLayerName: LayerNameRecord(); break;
            case kCellByNumber: StartCell(CellName(fields->Unsigned())); break;
            case kCellByName: StartCell(fields->String()); break;
            case kXYAbsolute: modal.relative = false; break;
            case kXYRelative: modal.relative = true; break;
            case kPlacement: PlacementRecord(false); break;
            case kPlacementTransformed: PlacementRecord(true); break;
            case kTextRecord: TextRecord(); break;
            case kRectangle: RectangleRecord(); break;
            case kPolygon: PolygonRecord(); break;
            case kPathRecord: PathRecord(); break;
            case kTrapezoid:
            case kTrapezoidA:
            case kTrapezoidB: TrapezoidRecord(recordType); break;
            case kCTrapezoid: CTrapezoidRecord(); break;
            case kCircle: CircleRecord(); break;
            case kProperty: PropertyRecord(); break;
            // This record has no fields, so there is nothing to step over.
            case kPropertyRepeat: break;
            case kXNameImplicit:
            case kXName: XNameRecord(recordType == kXName); break;
            case kXElement: XElementRecord(); break;
            case kXGeometry: XGeometryRecord(); break;
            case kCBlock: CBlockRecord(); break;
            default: break;
        }
    }

    void StartRecord() {
        if (started) Fail("a second START record");
        started = true;
        fields->SkipString();  // the version, "1.0"
        const double unit = fields->Real();
        if (!std::isfinite(unit) || !(unit > 0.0)) Fail("the START record gives no usable unit");
        // Zero means that the twelve table offsets stand here, anything else that they come with
        // the END record. They are read only to reach the next record: the first pass finds the
        // names by reading everything.
        offsetsAtEnd = fields->Unsigned() != 0;
        if (!offsetsAtEnd) TableOffsets();
        if (!names) LibraryStart(unit);
    }

    bool offsetsAtEnd = false;

    void TableOffsets() {
        for (int i = 0; i < 12; ++i) fields->Unsigned();
    }

    void EndRecord() {
        if (!started) Fail("an END record before the START record");
        if (bytes->InCBlock()) Fail("an END record inside a CBLOCK");
        EndCell();
        // Stops the record loops of FirstPass() and Step().
        finished = true;
        if (!names) {
            Gds().Empty(ENDLIB);
            if (tooLong > 0 && notice) {
                notice("warning: " + std::to_string(tooLong) +
                       " polygons, paths or texts too long for GDSII's records (more than " +
                       std::to_string(GdsiiRecords::kMostPoints - 1) +
                       " points, or a text of more than " +
                       std::to_string(GdsiiRecords::kLongestString) + " bytes) are left out");
            }
        }
        // The table offsets, padding and validation that follow are not read.
    }

    void NameRecord(std::unordered_map<uint64_t, std::string>& table, uint64_t& next, bool numbered) {
        EndCell();
        std::string name = fields->String();
        // The counter moves only for records without a number of their own, and Begin() sets it
        // back to 0.
        const uint64_t number = numbered ? fields->Unsigned() : next++;
        // emplace keeps the first name when a number comes twice. Only the first pass stores, so
        // the tables stay as they are through the second.
        if (names) table.emplace(number, std::move(name));
    }

    std::string Named(const std::unordered_map<uint64_t, std::string>& table, uint64_t number,
                      const char* kind) {
        const auto found = table.find(number);
        if (found != table.end()) return found->second;
        // The name may be missing only because the first pass stopped before it, so that earlier
        // fault is the one to report. It has its place in it already.
        if (!firstPassFault.empty()) throw OasisFault{firstPassFault, true};
        Fail(std::string("refers to ") + kind + " number " + std::to_string(number) + ", which no " +
             kind + " record gives");
    }

    std::string CellName(uint64_t number) {
        // The tables are still being filled in the first pass, where a number may come before its
        // name, so an empty name stands in until the second.
        if (names) return "";
        return Named(cellNames, number, "CELLNAME");
    }

    void Interval() {
        // Type 0 has no number, types 1 to 3 have one and type 4 has two. The values are dropped,
        // but they must be read to reach the next field.
        switch (fields->Unsigned()) {
            case 0: break;
            case 1:
            case 2:
            case 3: fields->Unsigned(); break;
            case 4:
                fields->Unsigned();
                fields->Unsigned();
                break;
            default: Fail("an interval of unknown type");
        }
    }

    void LayerNameRecord() {
        EndCell();
        fields->SkipString();
        Interval();
        Interval();
    }

    // A coordinate field, absolute or relative to the last as the modal
    // mode says; the last when the record leaves it out.
    int64_t Coordinate(bool given, int64_t& last) {
        if (!given) return last;
        const int64_t value = fields->Signed();
        // With last at 100, a field of -30 gives 70 in relative mode and -30 in absolute mode.
        // Either way the result becomes the new last.
        last = modal.relative ? Sum(last, value) : value;
        return last;
    }

    Point Position(uint8_t info, uint8_t xBit, uint8_t yBit, Point& last) {
        // x lies before y in the file, so these two statements must keep their order.
        const int64_t x = Coordinate((info & xBit) != 0, last.x);
        const int64_t y = Coordinate((info & yBit) != 0, last.y);
        return {x, y};
    }

    uint64_t Dimension() {
        const uint64_t d = fields->Unsigned();
        // Keeps the product of two dimensions in range: with 2 added to each, (2^31 + 2)^2 still
        // fits 64 bits.
        if (d > (uint64_t{1} << 31)) Fail("a repetition of more than 2^31 copies one way");
        return d;
    }

    void Lattice(Repetition& r, uint64_t columns, uint64_t rows, Point columnStep, Point rowStep) {
        r.columns = columns;
        r.rows = rows;
        r.columnStep = columnStep;
        r.rowStep = rowStep;
    }

    // Offsets along one axis: count spaces, each times grid.
    void Spaces(Repetition& r, uint64_t count, int64_t grid, bool vertical) {
        // The copy at the element's own place, so count spaces make count + 1 copies. Spaces 3 and
        // 4 with grid 10 give 0, 30 and 70.
        r.offsets.push_back({0, 0});
        int64_t along = 0;
        for (uint64_t i = 0; i < count; ++i) {
            // Capped at INT64_MAX so that the cast cannot turn a huge space negative.
            along = Sum(along, Product(static_cast<int64_t>(std::min<uint64_t>(fields->Unsigned(), INT64_MAX)), grid));
            r.offsets.push_back(vertical ? Point{0, along} : Point{along, 0});
        }
    }

    void Deltas(Repetition& r, uint64_t count, int64_t grid) {
        r.offsets.push_back({0, 0});
        Point at{0, 0};
        for (uint64_t i = 0; i < count; ++i) {
            const Point d = fields->GDelta();
            // Each delta goes on from the copy before it, not from the element.
            at = Plus(at, {Product(d.x, grid), Product(d.y, grid)});
            r.offsets.push_back(at);
        }
    }

    int64_t Grid() {
        const uint64_t grid = fields->Unsigned();
        if (grid > INT32_MAX) Fail("a repetition grid beyond 32 bits");
        return static_cast<int64_t>(grid);
    }

    int64_t Space() {
        const uint64_t space = fields->Unsigned();
        if (space > INT64_MAX / 4) Fail("a repetition space beyond 62 bits");
        return static_cast<int64_t>(space);
    }

    Repetition ReadRepetition() {
        const uint64_t type = fields->Unsigned();
        // Type 0 asks for the last repetition given in this cell.
        if (type == 0) return Given(modal.hasRepetition, modal.repetition, "repetition");
        Repetition r;
        // Cut to 99 so that any 64-bit value fits an int; unknown types fail below in any case.
        r.type = static_cast<int>(std::min<uint64_t>(type, 99));
        switch (type) {
            case 1: {
                // Dimensions are stored less two, as a repeated direction has at least two copies:
                // 0 stands for 2 columns.
                const uint64_t columns = Dimension() + 2;
                const uint64_t rows = Dimension() + 2;
                const int64_t dx = Space();
                const int64_t dy = Space();
                Lattice(r, columns, rows, {dx, 0}, {0, dy});
                break;
            }
            case 2: {
                const uint64_t columns = Dimension() + 2;
                Lattice(r, columns, 1, {Space(), 0}, {0, 0});
                break;
            }
            case 3: {
                const uint64_t rows = Dimension() + 2;
                Lattice(r, 1, rows, {0, 0}, {0, Space()});
                break;
            }
            case 4: Spaces(r, Dimension() + 1, 1, false); break;
            case 5: {
                // Read in a statement of its own: as arguments of one call, the count and the grid
                // could be read in either order.
                const uint64_t count = Dimension() + 1;
                Spaces(r, count, Grid(), false);
                break;
            }
            case 6: Spaces(r, Dimension() + 1, 1, true); break;
            case 7: {
                const uint64_t count = Dimension() + 1;
                Spaces(r, count, Grid(), true);
                break;
            }
            case 8: {
                const uint64_t columns = Dimension() + 2;
                const uint64_t rows = Dimension() + 2;
                const Point n = fields->GDelta();
                const Point m = fields->GDelta();
                Lattice(r, columns, rows, n, m);
                break;
            }
            case 9: {
                const uint64_t columns = Dimension() + 2;
                Lattice(r, columns, 1, fields->GDelta(), {0, 0});
                break;
            }
            case 10: Deltas(r, Dimension() + 1, 1); break;
            case 11: {
                const uint64_t count = Dimension() + 1;
                Deltas(r, count, Grid());
                break;
            }
            default: Fail("a repetition of unknown type " + std::to_string(type));
        }
        if (r.Regular() && r.columns * r.rows > (uint64_t{1} << 40)) {
            Fail("a repetition of more than 2^40 copies");
        }
        modal.hasRepetition = true;
        modal.repetition = r;
        return r;
    }

    Repetition MaybeRepetition(uint8_t info, uint8_t bit) {
        if ((info & bit) == 0) return Repetition();
        return ReadRepetition();
    }

    uint64_t ModalUnsigned(bool given, bool& has, uint64_t& value, const char* what) {
        // A field that is present also becomes the modal value; one left out falls back on the
        // value an earlier record gave, and is a fault if none did.
        if (given) {
            value = fields->Unsigned();
            has = true;
        }
        return Given(has, value, what);
    }

    void ShapeLayer(uint8_t info, Element& e) {
        // The layer lies before the datatype in the file, so these two statements must keep their
        // order.
        e.layer = SixteenBit(ModalUnsigned((info & 0x01) != 0, modal.hasLayer, modal.layer, "layer"), "layer");
        e.datatype =
            SixteenBit(ModalUnsigned((info & 0x02) != 0, modal.hasDatatype, modal.datatype, "datatype"), "datatype");
    }

    void PlacementRecord(bool transformed) {
        const uint8_t info = InfoByte();
        Element e;
        e.kind = SREF;
        if ((info & 0x80) != 0) {
            // Bit 0x40 tells a cell given by number from one given by name. In the first pass a
            // number gives an empty name, and Make() drops the element.
            modal.cell = (info & 0x40) != 0 ? CellName(fields->Unsigned()) : fields->String();
            modal.hasCell = true;
        }
        e.text = Given(modal.hasCell, modal.cell, "placement cell");
        e.reflected = (info & 0x01) != 0;
        // Record 18 gives magnification and angle as reals, in that order, each announced by its
        // own bit. Record 17 has only quarter turns in two bits, where 3 means 270 degrees.
        if (transformed) {
            if ((info & 0x04) != 0) e.magnification = fields->Real();
            if ((info & 0x02) != 0) e.angle = fields->Real();
            if (!std::isfinite(e.magnification) || !std::isfinite(e.angle)) {
                Fail("a placement's magnification or angle is not a number");
            }
        } else {
            e.angle = 90.0 * ((info >> 1) & 3);
        }
        // Placements, texts and shapes each keep their own last position, so relative coordinates
        // of one kind are not moved by another.
        e.at = Position(info, 0x20, 0x10, modal.placement);
        e.repetition = MaybeRepetition(info, 0x08);
        Make(std::move(e));
    }

    uint8_t InfoByte() { return bytes->Byte(); }

    void TextRecord() {
        const uint8_t info = InfoByte();
        Element e;
        e.kind = TEXT;
        if ((info & 0x40) != 0) {
            modal.textString = (info & 0x20) != 0 ? TextString(fields->Unsigned()) : fields->String();
            modal.hasText = true;
        }
        e.text = Given(modal.hasText, modal.textString, "text string");
        e.layer = SixteenBit(ModalUnsigned((info & 0x01) != 0, modal.hasTextLayer, modal.textLayer, "text layer"),
                             "text layer");
        e.datatype = SixteenBit(
            ModalUnsigned((info & 0x02) != 0, modal.hasTextType, modal.textType, "text type"), "text type");
        e.at = Position(info, 0x10, 0x08, modal.text);
        e.repetition = MaybeRepetition(info, 0x04);
        if (names) return;
        if (e.text.size() > GdsiiRecords::kLongestString) {
            // Left out and counted; EndRecord() reports the number once for the whole file.
            ++tooLong;
            return;
        }
        Make(std::move(e));
    }

    std::string TextString(uint64_t number) {
        if (names) return "";
        return Named(textStrings, number, "TEXTSTRING");
    }

    void BoxCorners(Element& e, int64_t width, int64_t height) {
        // Clockwise from the lower left corner, with the first point repeated, as a GDSII boundary
        // must end where it starts.
        e.points = {{0, 0}, {0, height}, {width, height}, {width, 0}, {0, 0}};
    }

    int64_t Length(uint64_t value) {
        // Held to 31 bits, which also keeps the corner arithmetic done on these values well inside
        // 64 bits.
        if (value > INT32_MAX) Fail("a width, height or radius beyond GDSII's 32-bit range");
        return static_cast<int64_t>(value);
    }

    void RectangleRecord() {
        const uint8_t info = InfoByte();
        Element e;
        e.kind = BOUNDARY;
        ShapeLayer(info, e);
        const bool square = (info & 0x80) != 0;
        const uint64_t width = ModalUnsigned((info & 0x40) != 0, modal.hasWidth, modal.width, "width");
        uint64_t height = 0;
        // A square has no height field. Its width also becomes the modal height, for later records
        // that leave theirs out.
        if (square) {
            height = width;
            modal.height = width;
            modal.hasHeight = true;
        } else {
            height = ModalUnsigned((info & 0x20) != 0, modal.hasHeight, modal.height, "height");
        }
        e.at = Position(info, 0x10, 0x08, modal.geometry);
        e.repetition = MaybeRepetition(info, 0x04);
        BoxCorners(e, Length(width), Length(height));
        Make(std::move(e));
    }

    // A point list: deltas from the first point, which is the element's
    // position. A polygon's Manhattan lists leave out their last point.
    std::vector<Point> PointList(bool polygon) {
        const uint64_t type = fields->Unsigned();
        const uint64_t count = fields->Unsigned();
        std::vector<Point> points;
        // The count comes from the file, so space is reserved for 1024 points at most; past that
        // the vector grows as points are really read.
        points.reserve(static_cast<size_t>(std::min<uint64_t>(count + 2, 1024)));
        Point at{0, 0};
        points.push_back(at);
        Point delta{0, 0};
        for (uint64_t i = 0; i < count; ++i) {
            switch (type) {
                case 0:
                case 1: {
                    // Types 0 and 1 alternate directions, type 0 starting with a horizontal edge
                    // and type 1 with a vertical one.
                    const bool horizontal = (i % 2 == 0) == (type == 0);
                    const int64_t d = fields->Signed();
                    delta = horizontal ? Point{d, 0} : Point{0, d};
                    break;
                }
                case 2: {
                    const uint64_t v = fields->Unsigned();
                    // Two direction bits, so only the four axis directions: 13 gives 13 & 3 = 1,
                    // north, and a length of 13 >> 2 = 3.
                    delta = Fields::Octangular(v & 3, v >> 2);
                    break;
                }
                case 3: {
                    const uint64_t v = fields->Unsigned();
                    delta = Fields::Octangular(v & 7, v >> 3);
                    break;
                }
                case 4: delta = fields->GDelta(); break;
                // Each entry changes the step before it, so delta has to live across the loop's
                // rounds: entries {5, 0} and {0, 1} move by {5, 0} and then by {5, 1}.
                case 5: delta = Plus(delta, fields->GDelta()); break;
                default: Fail("a point list of unknown type " + std::to_string(type));
            }
            at = Plus(at, delta);
            points.push_back(at);
        }
        // Deltas 10 and 5 of type 0 give (0,0), (10,0), (10,5). The last edge was vertical, so the
        // corner left out is (0,5), from which one more vertical edge leads back to the start.
        if (polygon && (type == 0 || type == 1) && count > 0) {
            // The next edge turns the other way from the last one given.
            const bool lastHorizontal = ((count - 1) % 2 == 0) == (type == 0);
            points.push_back(lastHorizontal ? Point{at.x, 0} : Point{0, at.y});
        }
        return points;
    }

    bool TooLong(const std::vector<Point>& points) {
        // One place is kept for a polygon's closing point: kMostPoints is 65531 / 8 = 8191, so up
        // to 8190 points pass.
        if (points.size() + 1 <= GdsiiRecords::kMostPoints) return false;
        ++tooLong;
        return true;
    }

    void PolygonRecord() {
        const uint8_t info = InfoByte();
        Element e;
        e.kind = BOUNDARY;
        ShapeLayer(info, e);
        if ((info & 0x20) != 0) {
            modal.polygon = PointList(true);
            modal.hasPolygon = true;
        }
        e.points = Given(modal.hasPolygon, modal.polygon, "polygon point list");
        e.at = Position(info, 0x10, 0x08, modal.geometry);
        e.repetition = MaybeRepetition(info, 0x04);
        // By now the whole record is read and the modal values are set, so leaving here upsets
        // nothing that follows.
        if (names || TooLong(e.points)) return;
        // Closes this element's own copy. modal.polygon stays open, or a record that uses it again
        // would close it twice.
        e.points.push_back(e.points.front());
        Make(std::move(e));
    }

    // An extension's scheme: 1 flush, 2 half the width, 3 given.
    void Extension(uint64_t scheme, bool& has, int64_t& value, int64_t halfWidth) {
        // Scheme 0 leaves the modal extension as it was.
        switch (scheme) {
            case 0: break;
            case 1:
                value = 0;
                has = true;
                break;
            case 2:
                value = halfWidth;
                has = true;
                break;
            default:
                value = fields->Signed();
                has = true;
                break;
        }
    }

    void PathRecord() {
        const uint8_t info = InfoByte();
        Element e;
        e.kind = PATH;
        ShapeLayer(info, e);
        const auto halfWidth =
            Length(ModalUnsigned((info & 0x40) != 0, modal.hasHalfWidth, modal.halfWidth, "path half-width"));
        if ((info & 0x80) != 0) {
            // Two bits for each end, the start in the higher pair: 9 is binary 1001, so the start
            // reaches out by half the width and the end is flush. A start given as a number lies
            // before the end's.
            const uint64_t scheme = fields->Unsigned();
            Extension((scheme >> 2) & 3, modal.hasStartExtension, modal.startExtension, halfWidth);
            Extension(scheme & 3, modal.hasEndExtension, modal.endExtension, halfWidth);
        }
        if ((info & 0x20) != 0) {
            modal.path = PointList(false);
            modal.hasPath = true;
        }
        e.points = Given(modal.hasPath, modal.path, "path point list");
        e.at = Position(info, 0x10, 0x08, modal.geometry);
        e.repetition = MaybeRepetition(info, 0x04);
        if (names || TooLong(e.points)) return;
        // OASIS stores half the width, GDSII all of it.
        e.width = 2 * halfWidth;
        e.startExtension = Given(modal.hasStartExtension, modal.startExtension, "path start extension");
        e.endExtension = Given(modal.hasEndExtension, modal.endExtension, "path end extension");
        // GDSII's own path types where they say the same.
        if (e.startExtension == 0 && e.endExtension == 0) {
            // Tested first, so a path of width 0 without extensions is type 0, though it would
            // match type 2 as well.
            e.pathType = 0;
        } else if (e.startExtension == halfWidth && e.endExtension == halfWidth) {
            e.pathType = 2;
        } else {
            // With this type MakeCopy() writes both extensions out.
            e.pathType = 4;
        }
        Make(std::move(e));
    }

    void TrapezoidRecord(int type) {
        const uint8_t info = InfoByte();
        Element e;
        e.kind = BOUNDARY;
        ShapeLayer(info, e);
        const int64_t w = Length(ModalUnsigned((info & 0x40) != 0, modal.hasWidth, modal.width, "width"));
        const int64_t h = Length(ModalUnsigned((info & 0x20) != 0, modal.hasHeight, modal.height, "height"));
        // Record 23 has both deltas, 24 only the first and 25 only the second. A delta not in the
        // record is 0, which makes that side straight.
        const int64_t a = type != kTrapezoidB ? fields->Signed() : 0;
        const int64_t b = type != kTrapezoidA ? fields->Signed() : 0;
        if (a < -INT32_MAX || a > INT32_MAX || b < -INT32_MAX || b > INT32_MAX) {
            Fail("a trapezoid's delta beyond GDSII's 32-bit range");
        }
        e.at = Position(info, 0x10, 0x08, modal.geometry);
        e.repetition = MaybeRepetition(info, 0x04);
        // A delta's sign says which corner moves inwards. Horizontal, with w 10, h 4, a 3 and b
        // -2, the corners are (0,0), (3,4), (8,4), (10,0). Vertical, with w 4, h 10 and the same
        // deltas, they are (0,3), (0,8), (4,10), (4,0).
        auto positive = [](int64_t v) { return std::max<int64_t>(v, 0); };
        if ((info & 0x80) == 0) {
            // Horizontal: the delta-a side on the left, delta-b's on the right.
            e.points = {{positive(-a), 0}, {positive(a), h}, {w - positive(-b), h}, {w - positive(b), 0}};
        } else {
            // Vertical: delta-a's side at the bottom, delta-b's at the top.
            e.points = {{0, positive(a)}, {0, h - positive(-b)}, {w, h - positive(b)}, {w, positive(-a)}};
        }
        e.points.push_back(e.points.front());
        Make(std::move(e));
    }

    void CTrapezoidRecord() {
        const uint8_t info = InfoByte();
        Element e;
        e.kind = BOUNDARY;
        ShapeLayer(info, e);
        const uint64_t type =
            ModalUnsigned((info & 0x80) != 0, modal.hasCTrapezoid, modal.ctrapezoidType, "ctrapezoid type");
        // Must come before the type is used as an index into the table of 26 shapes.
        if (type > 25) Fail("a CTRAPEZOID of unknown type " + std::to_string(type));
        const CTrapezoidShape& shape = kCTrapezoids[type];
        // Some types take their size from the width alone, some from the
        // height alone; the other may be left out.
        const bool usesWidth = std::any_of(shape.at.begin(), shape.at.end(), [](const Corner& c) { return c.wx || c.wy; });
        const bool usesHeight = std::any_of(shape.at.begin(), shape.at.end(), [](const Corner& c) { return c.hx || c.hy; });
        int64_t w = 0;
        int64_t h = 0;
        // A size in the record is read even if the shape does not use it; one left out is looked
        // up in the modal values only if the shape does. Type 20 needs just the height: with h 3
        // it is (0,0), (3,3), (6,0).
        if ((info & 0x40) != 0 || usesWidth) w = Length(ModalUnsigned((info & 0x40) != 0, modal.hasWidth, modal.width, "width"));
        if ((info & 0x20) != 0 || usesHeight) h = Length(ModalUnsigned((info & 0x20) != 0, modal.hasHeight, modal.height, "height"));
        e.at = Position(info, 0x10, 0x08, modal.geometry);
        e.repetition = MaybeRepetition(info, 0x04);
        for (int i = 0; i < shape.corners; ++i) {
            const Corner& c = shape.at[static_cast<size_t>(i)];
            e.points.push_back({c.wx * w + c.hx * h, c.wy * w + c.hy * h});
        }
        e.points.push_back(e.points.front());
        Make(std::move(e));
    }

    // A circle is a path of one point with round ends, as GDSII writers
    // keep circles; the library draws it as a polygon.
    void CircleRecord() {
        const uint8_t info = InfoByte();
        Element e;
        e.kind = PATH;
        ShapeLayer(info, e);
        const auto radius = Length(ModalUnsigned((info & 0x20) != 0, modal.hasRadius, modal.radius, "circle radius"));
        e.at = Position(info, 0x10, 0x08, modal.geometry);
        e.repetition = MaybeRepetition(info, 0x04);
        // Tested after position and repetition are read, since both may change modal values. A
        // circle of radius 0 puts nothing in the output.
        if (radius == 0) return;
        e.points = {{0, 0}};
        e.width = 2 * radius;
        e.pathType = 1;
        Make(std::move(e));
    }

    void PropertyValue() {
        const uint64_t type = fields->Unsigned();
        // Types 0 to 7 are reals, whose type number is read already. 8, 9 and 13 to 15 are a
        // single integer each, and 10 to 12 are strings. A signed integer is stored like an
        // unsigned one, so Unsigned() can step over either.
        if (type <= 7) {
            fields->RealOfType(type);
        } else if (type == 8 || type == 9 || type >= 13) {
            if (type > 15) Fail("a property value of unknown type " + std::to_string(type));
            fields->Unsigned();
        } else {
            fields->SkipString();
        }
    }

    void PropertyRecord() {
        const uint8_t info = InfoByte();
        // Properties do not reach the output, but their fields must be stepped over exactly, or
        // the next record would be read from the wrong byte.
        if ((info & 0x04) != 0) {
            if ((info & 0x02) != 0) {
                fields->Unsigned();
            } else {
                fields->SkipString();
            }
        }
        if ((info & 0x08) != 0) return;  // the last values again
        uint64_t count = info >> 4;
        // 15 in the four bits means that the count follows as a field of its own.
        if (count == 15) count = fields->Unsigned();
        for (uint64_t i = 0; i < count; ++i) PropertyValue();
    }

    void XNameRecord(bool numbered) {
        EndCell();
        fields->Unsigned();
        fields->SkipString();
        if (numbered) fields->Unsigned();
        Tell(kXName, "notice: skipped the XNAME records (names only the writing tool reads)");
    }

    void XElementRecord() {
        fields->Unsigned();
        fields->SkipString();
        Tell(kXElement, "notice: skipped the XELEMENT records (elements only the writing tool reads)");
    }

    void XGeometryRecord() {
        const uint8_t info = InfoByte();
        fields->Unsigned();
        Element e;
        // The shape is dropped, but its layer, datatype, position and repetition still become
        // modal values that later records may rely on.
        ShapeLayer(info, e);
        fields->SkipString();
        Position(info, 0x10, 0x08, modal.geometry);
        MaybeRepetition(info, 0x04);
        Tell(kXGeometry, "notice: skipped the XGEOMETRY records (shapes only the writing tool reads)");
    }

    void CBlockRecord() {
        const uint64_t method = fields->Unsigned();
        // Method 0 is deflate, the only one the inflater here handles.
        if (method != 0) Fail("a CBLOCK compressed by unknown method " + std::to_string(method));
        const uint64_t inflated = fields->Unsigned();
        const uint64_t compressed = fields->Unsigned();
        // From here the next byte comes from the inflated data, so the records inside go through
        // Record() like any others.
        bytes->StartCBlock(recordAt, inflated, compressed);
    }

    // Makes GDSII until there is some to hand out, or the file is done.
    void Step() {
        // Copies still pending come first: a new record could put its own element in their place.
        if (MakeSome()) return;
        // Reading stops once this call has added 64 KiB or a record leaves copies pending. The
        // size is tested between records, so the last one may go past it.
        const size_t before = out.size();
        while (!finished && out.size() - before < kOutputAhead && pending.kind < 0) Record();
    }
};

OasisToGdsii::OasisToGdsii(Opener open, long long mostCopies, std::function<void(const std::string&)> notice)
    : reader_(std::make_unique<Reader>(std::move(open), mostCopies, std::move(notice))) {}

OasisToGdsii::~OasisToGdsii() = default;

size_t OasisToGdsii::Read(unsigned char* into, size_t size) {
    Reader& r = *reader_;
    size_t done = 0;
    while (done < size) {
        // The buffer is emptied and filled again only when all of it has been handed out, so its
        // memory is reused.
        if (r.outAt == r.out.size()) {
            r.out.clear();
            r.outAt = 0;
            // Tested only once the buffer is empty, so bytes made before a fault still reach the
            // caller. From then on each call returns 0.
            if ((r.finished && r.pending.kind < 0) || !r.fault.empty()) break;
            try {
                // The first read asked for runs the whole first pass before it yields a byte.
                if (r.names) r.FirstPass();
                r.Step();
            } catch (const OasisFault& failure) {
                r.fault = failure.placed ? failure.problem : failure.problem + ": " + r.Where();
            } catch (const std::bad_alloc&) {
                r.fault = "out of memory while reading it: " + r.Where();
            }
            continue;
        }
        const size_t here = std::min(size - done, r.out.size() - r.outAt);
        std::memcpy(into + done, r.out.data() + r.outAt, here);
        r.outAt += here;
        done += here;
    }
    return done;
}

std::string OasisToGdsii::Fault() const { return reader_->fault; }
