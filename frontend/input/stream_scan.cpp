#include "input/stream_scan.h"

#include <morvane/gdsparse.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <sys/stat.h>
#define MORVANE_MAP_STREAM 1
#endif

namespace {

int16_t Int16At(const uint8_t* at) {
    return static_cast<int16_t>(static_cast<uint16_t>((at[0] << 8) | at[1]));
}

int32_t Int32At(const uint8_t* at) {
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
    const double value = std::ldexp(static_cast<double>(mantissa), 4 * exponent - 56);
    return (at[0] & 0x80) != 0 ? -value : value;
}

// A shape that spans this share of its structure's extent outlines it
// (wells and implants of a standard cell often reach beyond its boundary).
constexpr double kOutlineShare = 0.75;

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
        double& largest = largest_[{layer, datatype}];
        largest = std::max(largest, box.Area());
    }

    // At the end of each structure.
    void EndStructure() {
        const double area = structure_.Area();
        for (const auto& [pair, largest] : largest_) {
            Counts& counts = counts_[pair];
            ++counts.structures;
            if (largest_.size() >= 3 && area > 0.0 && largest >= kOutlineShare * area) {
                ++counts.outlined;
            }
        }
        largest_.clear();
        structure_ = Bounds{};
    }

    void Report(LayerUse& use) const {
        for (const auto& [pair, counts] : counts_) {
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

// A record's data, where it lies in the reader's block.
struct RecordData {
    const uint8_t* bytes;
    size_t size;
};

struct Scan {
    StreamScan result;
    OutlineTally outlines;
    Bounds extent;
    int kind = -1;  // the open element's record type, -1 outside one
    int layer = -1;
    int datatype = -1;

    void Record(uint8_t type, const RecordData& data, long begin, long end) {
        if (type == BGNSTR || type == STRNAME || type == ENDSTR) Place(type, data, begin, end);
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
                if (data.size >= 2) layer = Int16At(data.bytes);
                break;
            case DATATYPE:
                if (data.size >= 2) datatype = Int16At(data.bytes);
                break;
            case UNITS:
                if (data.size >= 16) result.use.metresPerUnit = RealAt(data.bytes + 8);
                break;
            case XY:
                Coordinates(data);
                break;
            case ENDEL:
                kind = -1;
                break;
            case STRNAME:
            case ENDSTR:
                outlines.EndStructure();
                break;
            default:
                break;
        }
    }

    // Notes where structures begin and end, for messages about the stream.
    void Place(uint8_t type, const RecordData& data, long begin, long end) {
        std::vector<StreamScan::Span>& spans = result.structures;
        const bool open = !spans.empty() && spans.back().end < 0;
        if (type == BGNSTR) {
            spans.push_back({begin, -1, ""});
        } else if (type == STRNAME && open) {
            const auto* text = reinterpret_cast<const char*>(data.bytes);
            spans.back().name.assign(text, strnlen(text, data.size));
        } else if (type == ENDSTR && open) {
            spans.back().end = end;
        }
    }

    void Coordinates(const RecordData& data) {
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
        Bounds shape;
        for (size_t at = 0; at + 8 <= data.size; at += 8) {
            shape.Include(Int32At(data.bytes + at), Int32At(data.bytes + at + 4));
        }
        if (shape.Empty()) return;
        extent.Include(shape);
        if (datatype >= 0) outlines.Shape(layer, datatype, shape);
    }
};

// Hands out a stream's records, each record whole, to be decoded where it
// lies: a call to fread, or a copy, for every record would cost more than
// the scan itself. A regular file read from its start is mapped whole,
// which spares copying it (the copy alone took longer than the scan);
// anything else is read in blocks of 1 MiB.
class RecordReader {
public:
    explicit RecordReader(FILE* stream) : stream_(stream) {
        if (!MapWhole()) {
            block_.resize(kBlock);
            data_ = block_.data();
        }
    }
    ~RecordReader() {
#if defined(MORVANE_MAP_STREAM)
        if (mapped_ != nullptr) munmap(mapped_, mappedSize_);
#endif
    }
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // Hands every record to visit(type, data) in order, until visit returns
    // false or the stream ends. The records wholly in the block are handed
    // out with the block's place in locals: kept in members, it would be
    // read back after every store the visit makes. The record across the
    // block's end then goes through Next, which reads on.
    template <typename Visit>
    void ForEach(Visit&& visit) {
        uint8_t type = 0;
        RecordData data{nullptr, 0};
        for (;;) {
            const uint8_t* at = data_ + at_;
            const uint8_t* const end = data_ + end_;
            while (static_cast<size_t>(end - at) >= kHeader) {
                const size_t size = DataSize(at);
                if (static_cast<size_t>(end - at) < kHeader + size) break;
                type = at[2];
                data = {at + kHeader, size};
                at += kHeader + size;
                if (!visit(type, data)) {
                    at_ = static_cast<size_t>(at - data_);
                    return;
                }
            }
            at_ = static_cast<size_t>(at - data_);
            if (!Next(type, data) || !visit(type, data)) return;
        }
    }

private:
    // Maps the stream whole when it is a regular file not yet read from.
    bool MapWhole() {
#if defined(MORVANE_MAP_STREAM)
        const int descriptor = fileno(stream_);
        struct stat status {};
        if (descriptor < 0 || std::ftell(stream_) != 0 || fstat(descriptor, &status) != 0 ||
            !S_ISREG(status.st_mode) || status.st_size <= 0) {
            return false;
        }
        const auto size = static_cast<size_t>(status.st_size);
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
        if (mapped == MAP_FAILED) return false;
        mapped_ = mapped;
        mappedSize_ = size;
        data_ = static_cast<const uint8_t*>(mapped);
        end_ = size;
        return true;
#else
        return false;
#endif
    }

    // The bytes of data a record's header announces; a length below the
    // header's own four bytes holds none.
    static size_t DataSize(const uint8_t* header) {
        const unsigned length = (unsigned{header[0]} << 8) | header[1];
        return length > kHeader ? length - kHeader : 0;
    }

    // The next record's type and data; false when the stream ends first.
    bool Next(uint8_t& type, RecordData& data) {
        if (!Have(kHeader)) return false;
        const size_t size = DataSize(data_ + at_);
        if (!Have(kHeader + size)) return false;
        type = data_[at_ + 2];
        data = {data_ + at_ + kHeader, size};
        at_ += kHeader + size;
        return true;
    }

    // Whether the block holds size bytes from at_ on, reading more (after
    // moving what is left to its start) when it does not; a mapped file
    // has no more.
    bool Have(size_t size) {
        if (end_ - at_ >= size) return true;
        if (mapped_ != nullptr) return false;
        std::memmove(block_.data(), block_.data() + at_, end_ - at_);
        end_ -= at_;
        at_ = 0;
        while (end_ < size) {
            const size_t read = std::fread(block_.data() + end_, 1, block_.size() - end_, stream_);
            if (read == 0) return false;
            end_ += read;
        }
        return true;
    }

    static constexpr size_t kHeader = 4;
    static constexpr size_t kBlock = size_t{1} << 20;  // far beyond a record's 65535 bytes
    FILE* stream_;
    void* mapped_ = nullptr;
    size_t mappedSize_ = 0;
    std::vector<uint8_t> block_;
    const uint8_t* data_ = nullptr;  // the mapping or the block
    size_t at_ = 0;
    size_t end_ = 0;
};

}  // namespace

StreamScan ScanStream(FILE* stream) {
    Scan scan;
    RecordReader reader(stream);
    long offset = 0;
    reader.ForEach([&](uint8_t type, const RecordData& data) {
        const long next = offset + static_cast<long>(4 + data.size);
        scan.Record(type, data, offset, next);
        offset = next;
        if (type != ENDLIB) return true;
        scan.result.reachedEndLib = true;
        return false;
    });
    scan.outlines.EndStructure();
    scan.outlines.Report(scan.result.use);
    const Bounds& extent = scan.extent;
    if (!extent.Empty()) {
        scan.result.use.smallerSide =
            std::min(extent.xMax - extent.xMin, extent.yMax - extent.yMin);
    }
    double& metres = scan.result.use.metresPerUnit;
    if (!std::isfinite(metres) || metres < 0.0) metres = 0.0;
    for (StreamScan::Span& span : scan.result.structures) {
        if (span.end < 0) span.end = std::numeric_limits<long>::max();
    }
    return scan.result;
}

std::string PlaceOf(const StreamScan& scan, long offset) {
    for (const StreamScan::Span& span : scan.structures) {
        if (span.begin <= offset && offset < span.end) return "in structure \"" + span.name + "\"";
    }
    return "outside any structure";
}
