/*
 * Splits a GDSII byte stream into records and tallies the layers, datatypes, extents and structure
 * positions they show. ScanStream maps the file or reads it in blocks and feeds StreamTally::Take,
 * which skips bytes it already has and passes the rest to Records::Frame. Each whole record goes
 * to Record, which remembers the open element's kind, layer and datatype until its XY record,
 * where Coordinates counts the shape. Pieces must come in stream order without gaps, since a
 * record's start is known from the end of the one before. Result works on copies, so it can be
 * asked for while bytes are still coming.
 */
#include "input/stream_scan.h"

#include <morvane/gdsparse.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <sys/stat.h>
#define MORVANE_MAP_STREAM 1
#endif

namespace {

// Big-endian, two's complement: the bytes FF FE give -2.
int16_t Int16At(const uint8_t* at) {
    return static_cast<int16_t>(static_cast<uint16_t>((at[0] << 8) | at[1]));
}

int32_t Int32At(const uint8_t* at) {
    // Each byte is widened to unsigned before its shift, since a first byte of 0x80 or more
    // shifted by 24 would overflow an int.
    const uint32_t value = (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) |
                           (uint32_t{at[2]} << 8) | uint32_t{at[3]};
    int32_t signedValue = 0;
    std::memcpy(&signedValue, &value, sizeof(value));
    return signedValue;
}

// GDSII eight-byte real: sign bit, excess-64 base-16 exponent, 56-bit
// mantissa.
double RealAt(const uint8_t* at) {
    uint64_t mantissa = 0;
    for (int i = 1; i < 8; ++i) mantissa = (mantissa << 8) | at[i];
    const int exponent = (at[0] & 0x7f) - 64;
    // The mantissa was read as a whole number, so 56 is taken off the exponent to make it a
    // fraction. The bytes 41 10 00 00 00 00 00 00 give mantissa 2^52 and exponent 1, so 2^(52 + 4
    // - 56) = 1.
    const double value = std::ldexp(static_cast<double>(mantissa), 4 * exponent - 56);
    return (at[0] & 0x80) != 0 ? -value : value;
}

// The metres of a UNITS record's data; 0 when it holds no usable size.
double UnitOf(const uint8_t* data, size_t size) {
    if (size < 16) return 0.0;
    // The record holds two reals, and the second, from byte 8, is the database unit in metres.
    const double metres = RealAt(data + 8);
    return std::isfinite(metres) && metres >= 0.0 ? metres : 0.0;
}

constexpr size_t kHeader = 4;

// The bytes of data a record's header announces; a length below the
// header's own four bytes holds none.
size_t DataSize(const uint8_t* header) {
    const unsigned length = (unsigned{header[0]} << 8) | header[1];
    // A length of 6 gives 2 bytes of data. Lengths 0 to 4 give 0, so framing still moves on by a
    // header and cannot stall on a damaged length.
    return length > kHeader ? length - kHeader : 0;
}

// A shape that spans this share of its structure's extent outlines it
// (wells and implants of a standard cell often reach beyond its boundary).
constexpr double kOutlineShare = 0.75;

// Starts inside out, so the first point included sets all four sides and a box without points is
// recognised by xMin > xMax.
struct Bounds {
    double xMin = std::numeric_limits<double>::infinity();
    double xMax = -std::numeric_limits<double>::infinity();
    double yMin = std::numeric_limits<double>::infinity();
    double yMax = -std::numeric_limits<double>::infinity();

    void Include(double x, double y) {
        xMin = std::min(xMin, x);
        xMax = std::max(xMax, x);
        yMin = std::min(yMin, y);
        yMax = std::max(yMax, y);
    }
    // The other box must not be empty: its infinite corners would stretch this one without limit.
    // Coordinates returns before passing on such a shape.
    void Include(const Bounds& other) {
        Include(other.xMin, other.yMin);
        Include(other.xMax, other.yMax);
    }
    bool Empty() const { return xMin > xMax; }
    double Area() const { return Empty() ? 0.0 : (xMax - xMin) * (yMax - yMin); }
};

// Which layer/datatype pairs outline the structures they appear in.
class OutlineTally {
public:
    void Shape(int layer, int datatype, const Bounds& box) {
        structure_.Include(box);
        // A pair's first shape makes an entry of 0, so a pair whose shapes have no area still
        // counts as used in this structure.
        double& largest = largest_[{layer, datatype}];
        largest = std::max(largest, box.Area());
    }

    // At the end of each structure.
    void EndStructure() {
        const double area = structure_.Area();
        for (const auto& [pair, largest] : largest_) {
            Counts& counts = counts_[pair];
            ++counts.structures;
            // In a structure of area 100 using three pairs, a pair whose largest box is 80
            // outlines it, and one with 70 does not. With fewer than three pairs nothing counts as
            // an outline.
            if (largest_.size() >= 3 && area > 0.0 && largest >= kOutlineShare * area) {
                ++counts.outlined;
            }
        }
        // Clearing makes a second call without new shapes count nothing, which Record relies on
        // when it ends a structure at both ENDSTR and the next STRNAME.
        largest_.clear();
        structure_ = Bounds{};
    }

    void Report(LayerUse& use) const {
        for (const auto& [pair, counts] : counts_) {
            // One structure that uses the pair without being outlined by it is enough to rule the
            // pair out.
            if (counts.outlined == counts.structures) {
                use.layers[pair.first].outlines.insert(pair.second);
            }
        }
    }

private:
    struct Counts {
        long structures = 0;
        long outlined = 0;
    };
    Bounds structure_;
    std::map<std::pair<int, int>, double> largest_;
    std::map<std::pair<int, int>, Counts> counts_;
};

// A record's data, where it lies.
struct RecordData {
    // Points into the caller's piece or a completed partial record, so it holds good during the
    // Record call and must not be kept.
    const uint8_t* bytes;
    size_t size;
};

}  // namespace

struct StreamTally::Records {
    explicit Records(bool extents) : shapeExtents(extents) {}

    const bool shapeExtents;
    StreamScan result;
    OutlineTally outlines;
    // Taken over the coordinates as each structure states them; references are not placed.
    Bounds extent;
    int kind = -1;  // the open element's record type, -1 outside one
    int layer = -1;
    int datatype = -1;
    long taken = 0;       // offset just past the bytes taken
    long nextRecord = 0;  // offset of the record the next bytes begin or go on with
    // A record begun in one piece of the stream and not yet whole.
    std::vector<uint8_t> partial;

    // Frames the records of bytes, which continue the stream at taken.
    void Frame(const uint8_t* bytes, size_t size) {
        // Counts the whole piece, even what follows an ENDLIB in it.
        taken += static_cast<long>(size);
        // The record begun earlier must be finished first, as its remaining bytes would otherwise
        // be read as a header.
        if (!partial.empty()) {
            const size_t used = CompletePartial(bytes, size);
            bytes += used;
            size -= used;
        }
        while (!result.reachedEndLib && size >= kHeader) {
            const size_t whole = kHeader + DataSize(bytes);
            if (size < whole) break;
            Record(bytes[2], {bytes + kHeader, whole - kHeader});
            bytes += whole;
            size -= whole;
        }
        // The tail is copied, so nothing points into the caller's buffer once this returns. Until
        // ENDLIB, nextRecord plus the size of partial equals taken.
        if (!result.reachedEndLib) partial.insert(partial.end(), bytes, bytes + size);
    }

    // Adds to the record begun before what it lacks of bytes, and takes it
    // once whole; returns the bytes used.
    size_t CompletePartial(const uint8_t* bytes, size_t size) {
        size_t used = 0;
        if (partial.size() < kHeader) {
            // The header may itself be split, and the length is unknown until it is complete. With
            // 3 bytes held of an 8-byte record and 10 arriving, 1 completes the header, 4 more the
            // record, and 5 are returned as used.
            used = std::min(size, kHeader - partial.size());
            partial.insert(partial.end(), bytes, bytes + used);
            if (partial.size() < kHeader) return used;
        }
        const size_t whole = kHeader + DataSize(partial.data());
        const size_t more = std::min(size - used, whole - partial.size());
        partial.insert(partial.end(), bytes + used, bytes + used + more);
        used += more;
        if (partial.size() == whole) {
            const std::vector<uint8_t> record = std::move(partial);
            partial.clear();
            Record(record[2], {record.data() + kHeader, whole - kHeader});
        }
        return used;
    }

    void Record(uint8_t type, const RecordData& data) {
        const long begin = nextRecord;
        // Moved on before Place runs, which takes nextRecord as the offset just past an ENDSTR.
        nextRecord += static_cast<long>(kHeader + data.size);
        if (type == BGNSTR || type == STRNAME || type == ENDSTR) Place(type, data, begin);
        switch (type) {
            case BOUNDARY:
            case PATH:
            case BOX:
            case TEXT:
            case SREF:
            case AREF:
                kind = type;
                datatype = -1;  // as the reader: a datatype belongs to its element
                break;
            case LAYER:
                // The layer carries over to later elements until another LAYER record, unlike the
                // datatype.
                if (data.size >= 2) layer = Int16At(data.bytes);
                break;
            case DATATYPE:
                if (data.size >= 2) datatype = Int16At(data.bytes);
                break;
            case UNITS:
                if (data.size >= 16) result.use.metresPerUnit = UnitOf(data.bytes, data.size);
                break;
            case XY:
                // Uses the layer and datatype seen so far, so those records must come before the
                // element's XY.
                Coordinates(data);
                break;
            case ENDEL:
                kind = -1;
                break;
            case STRNAME:
            case ENDSTR:
                // STRNAME also closes the tally of a structure that had no ENDSTR, so its shapes
                // do not mix with the next one's.
                outlines.EndStructure();
                break;
            case ENDLIB:
                result.reachedEndLib = true;
                break;
            default:
                break;
        }
    }

    // Notes where structures begin and end, for messages about the stream.
    void Place(uint8_t type, const RecordData& data, long begin) {
        std::vector<StreamScan::Span>& spans = result.structures;
        // An end of -1 marks a span still open.
        const bool open = !spans.empty() && spans.back().end < 0;
        if (type == BGNSTR) {
            spans.push_back({begin, -1, ""});
        } else if (type == STRNAME && open) {
            const auto* text = reinterpret_cast<const char*>(data.bytes);
            // GDSII pads names of odd length with a null byte, which is left out here; a name that
            // fills its record has none, hence the bound.
            spans.back().name.assign(text, strnlen(text, data.size));
        } else if (type == ENDSTR && open) {
            spans.back().end = nextRecord;
        }
    }

    void Coordinates(const RecordData& data) {
        // The XY of a reference places a structure and draws nothing, so it is passed over.
        if (layer == -1 || (kind != BOUNDARY && kind != PATH && kind != BOX && kind != TEXT)) {
            return;
        }
        LayerUse::Layer& entry = result.use.layers[layer];
        if (datatype >= 0) {
            entry.datatypes.insert(datatype);
        } else if (kind == TEXT) {
            entry.texts = true;
        } else {
            entry.boxes = true;
        }
        if (kind == TEXT) {
            ++entry.textCount;
            return;
        }
        ++entry.shapes[datatype];
        if (!shapeExtents) return;
        Bounds shape;
        // Points are pairs of four-byte integers. A leftover shorter than a pair is ignored: 20
        // bytes give two points.
        for (size_t at = 0; at + 8 <= data.size; at += 8) {
            shape.Include(Int32At(data.bytes + at), Int32At(data.bytes + at + 4));
        }
        if (shape.Empty()) return;
        extent.Include(shape);
        // Shapes without a datatype widen the extent but take no part in the outline tally.
        if (datatype >= 0) outlines.Shape(layer, datatype, shape);
    }

    StreamScan Finish() const {
        StreamScan scan = result;
        // The structure still open is ended on a copy, so later bytes can go on adding to the
        // original.
        OutlineTally ended = outlines;
        ended.EndStructure();
        ended.Report(scan.use);
        if (!extent.Empty()) {
            scan.use.smallerSide = std::min(extent.xMax - extent.xMin, extent.yMax - extent.yMin);
        }
        for (StreamScan::Span& span : scan.structures) {
            if (span.end < 0) span.end = std::numeric_limits<long>::max();
        }
        return scan;
    }
};

StreamTally::StreamTally(bool shapeExtents) : records_(std::make_unique<Records>(shapeExtents)) {}

StreamTally::~StreamTally() = default;

void StreamTally::Take(long offset, const uint8_t* bytes, size_t size) {
    Records& records = *records_;
    if (records.result.reachedEndLib || offset > records.taken) return;
    // With 100 bytes taken, a piece of 50 from offset 60 has 40 known bytes, and the last 10 are
    // framed.
    const auto known = static_cast<size_t>(records.taken - offset);
    if (known >= size) return;
    records.Frame(bytes + known, size - known);
}

bool StreamTally::Finished() const { return records_->result.reachedEndLib; }

long StreamTally::End() const { return records_->taken; }

StreamScan StreamTally::Result() const { return records_->Finish(); }

namespace {

// A regular file read from its start, mapped whole: copying it would take
// longer than taking its records where they lie.
class MappedStream {
public:
    explicit MappedStream(FILE* stream) {
#if defined(MORVANE_MAP_STREAM)
        const int descriptor = fileno(stream);
        struct stat status {};
        // The stream must stand at its start, because the mapping begins there whatever the
        // position. Where a condition fails, Bytes stays null and ScanStream reads in blocks
        // instead.
        if (descriptor < 0 || std::ftell(stream) != 0 || fstat(descriptor, &status) != 0 ||
            !S_ISREG(status.st_mode) || status.st_size <= 0) {
            return;
        }
        const auto size = static_cast<size_t>(status.st_size);
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
        if (mapped == MAP_FAILED) return;
        mapped_ = mapped;
        size_ = size;
#else
        (void)stream;
#endif
    }
    ~MappedStream() {
#if defined(MORVANE_MAP_STREAM)
        if (mapped_ != nullptr) munmap(mapped_, size_);
#endif
    }
    // A copy would unmap the same memory twice.
    MappedStream(const MappedStream&) = delete;
    MappedStream& operator=(const MappedStream&) = delete;

    const uint8_t* Bytes() const { return static_cast<const uint8_t*>(mapped_); }
    size_t Size() const { return size_; }

private:
    void* mapped_ = nullptr;
    size_t size_ = 0;
};

}  // namespace

StreamScan ScanStream(FILE* stream) {
    StreamTally tally;
    const MappedStream mapped(stream);
    if (mapped.Bytes() != nullptr) {
        tally.Take(0, mapped.Bytes(), mapped.Size());
        return tally.Result();
    }
    // Far beyond a record's 65535 bytes.
    std::vector<uint8_t> block(size_t{1} << 20);
    long offset = 0;
    while (!tally.Finished()) {
        const size_t read = std::fread(block.data(), 1, block.size(), stream);
        // The end of the file and a read error both stop here, leaving reachedEndLib false.
        if (read == 0) break;
        tally.Take(offset, block.data(), read);
        offset += static_cast<long>(read);
    }
    return tally.Result();
}

// Reads from the stream's current position and leaves it moved, so a caller that wants the records
// again must rewind.
double UnitBeforeStructures(FILE* stream) {
    uint8_t header[kHeader];
    std::vector<uint8_t> data;
    while (std::fread(header, 1, kHeader, stream) == kHeader) {
        const uint8_t type = header[2];
        if (type == BGNSTR || type == ENDLIB) return 0.0;
        data.resize(DataSize(header));
        if (!data.empty() && std::fread(data.data(), 1, data.size(), stream) != data.size()) {
            return 0.0;
        }
        if (type == UNITS) return UnitOf(data.data(), data.size());
    }
    return 0.0;
}

std::string PlaceOf(const StreamScan& scan, long offset) {
    for (const StreamScan::Span& span : scan.structures) {
        // The end is exclusive: with spans 100 to 200 and 200 to 300, offset 200 lies in the
        // second.
        if (span.begin <= offset && offset < span.end) return "in structure \"" + span.name + "\"";
    }
    return "outside any structure";
}
