// Writes a large, deterministic GDSII library for the parse benchmark.
//
//   make_large_layout [--kind K] [--size-mb N] [--structures N] [--seed S]
//                     [--cells FILE.gds ...] OUTPUT
//
// --kind chooses the character of the layout:
//   mixed      (default) many small shapes with references, as below;
//   polygons   many-vertex polygons (2000 to 8000 corners), few references;
//   hierarchy  a deep hierarchy: each structure holds a few rectangles and
//              references, mostly arrays, to the structures just before it;
//   placed     the real cells of --cells FILE.gds, copied under new names
//              until the size is reached, each copy's cells placed many
//              times by a top structure of its own;
//   concat     the real cells of every --cells file given (--cells once per
//              file), copied one file after the other under new names until
//              the size is reached, nothing added: real layouts end to end.
//
// The default (300 MB) gives 100 000 structures holding about 1.8 million
// boundaries of distinct shapes (rectangles, rectilinear staircases and
// all-angle star polygons of 8 to 32 corners), a million paths, a million
// references (one in ten an array) and one text per structure, on a few
// layers and datatypes. --size-mb scales the number of structures; the mix per
// structure stays the same. --structures sets their number instead and
// spreads the same boundaries and paths over them (each structure still holds
// about ten references), for a flatter hierarchy. The same arguments always
// give the same bytes.
// A summary of what was written goes to standard output.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "gds_builder.h"
#include "seeded_random.h"

namespace {

using namespace gds;  // record numbers, data types, points
using Record = Rec;
using Random = SeededRandom;

// Writes records in large blocks, through the tests' GDSII builder.
class GdsWriter {
public:
    explicit GdsWriter(FILE* out) : out_(out) {}

    ~GdsWriter() { Flush(); }

    GdsWriter(const GdsWriter&) = delete;
    GdsWriter& operator=(const GdsWriter&) = delete;

    void Empty(Record type) { Add().NoData(type); }

    void Int16s(Record type, DataType kind, std::initializer_list<int> values) {
        std::string data;
        for (int value : values) data += EncodeInt16(static_cast<int16_t>(value));
        Add().Record(type, kind, data);
    }

    void Int32(Record type, int32_t value) { Add().Int32s(type, {value}); }

    void Reals(Record type, std::initializer_list<double> values) { Add().Reals(type, values); }

    // A record as read from another stream.
    void Raw(Record type, DataType kind, const std::string& data) {
        Add().Record(type, kind, data);
    }

    // Strings of odd length get a NUL pad byte, as the format asks.
    void String(Record type, const std::string& text) { Add().String(type, text); }

    void Points(const std::vector<Point>& points) { Add().XY(points); }

    uint64_t BytesWritten() const { return flushed_ + records_.Size(); }

    bool Failed() const { return failed_; }

    void Flush() {
        const std::string& bytes = records_.Bytes();
        if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size())
            failed_ = true;
        flushed_ += bytes.size();
        records_ = GdsBuilder();
    }

private:
    static constexpr size_t kFlushSize = 1 << 22;

    GdsBuilder& Add() {
        if (records_.Size() >= kFlushSize) Flush();
        return records_;
    }

    FILE* out_;
    GdsBuilder records_;
    uint64_t flushed_ = 0;
    bool failed_ = false;
};

struct Counts {
    long structures = 0;
    long boundaries = 0;
    long vertices = 0;
    long paths = 0;
    long srefs = 0;
    long arefs = 0;
    long texts = 0;
};

// Mean numbers of elements per structure at the default density; a
// structure draws each count uniformly between 0 and twice its mean.
constexpr double kMeanBoundaries = 18;
constexpr double kMeanPaths = 10;
constexpr double kMeanReferences = 10;
constexpr int32_t kCellSize = 200000;  // database units (0.2 mm at 1 nm)
constexpr int kStructuresPer300MB = 100000;
constexpr double kPi = 3.14159265358979323846;

struct Plan {
    long structures;
    double meanBoundaries;
    double meanPaths;
    double meanReferences = kMeanReferences;
    int arrayPercent = 10;
    // Boundaries are all stars of minCorners to maxCorners corners, or the
    // mixed set of rectangles, staircases and small stars.
    bool starsOnly = false;
    int minCorners = 8;
    int maxCorners = 32;
    // References reach one of the reach structures just before (0: any).
    long reach = 0;
};

std::string CellName(long index) {
    char name[32];
    snprintf(name, sizeof name, "cell_%06ld", index);
    return name;
}

std::vector<Point> Rectangle(Random& random) {
    const int32_t x = random.Between(0, kCellSize), y = random.Between(0, kCellSize);
    const int32_t w = random.Between(20, 5000), h = random.Between(20, 5000);
    return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x, y}};
}

// A rectilinear staircase: bottom edge, then steps up and to the left.
std::vector<Point> Staircase(Random& random) {
    const int steps = random.Between(2, 5);
    int32_t x = random.Between(0, kCellSize), y = random.Between(0, kCellSize);
    std::vector<Point> points{{x, y}};
    int32_t right = x;
    for (int i = 0; i < steps; ++i) right += random.Between(50, 1500);
    points.push_back({right, y});
    int32_t top = y;
    for (int i = 0; i < steps; ++i) {
        top += random.Between(50, 1500);
        points.push_back({right, top});
        right = (i + 1 == steps) ? x : right - random.Between(50, right - x - (steps - i - 1) * 50);
        points.push_back({right, top});
    }
    points.push_back(points.front());
    return points;
}

// Corners on a circle at increasing angles with jittered radii: simple
// polygons of any angle, no two alike.
std::vector<Point> Star(Random& random, int minCorners, int maxCorners) {
    const int corners = random.Between(minCorners, maxCorners);
    const double cx = random.Between(0, kCellSize), cy = random.Between(0, kCellSize);
    const double radius = random.Between(200, 4000);
    std::vector<Point> points;
    for (int i = 0; i < corners; ++i) {
        const double angle = (i + 0.8 * random.Unit()) * 2.0 * kPi / corners;
        const double r = radius * (0.5 + 0.5 * random.Unit());
        points.push_back({static_cast<int32_t>(std::lround(cx + r * std::cos(angle))),
                          static_cast<int32_t>(std::lround(cy + r * std::sin(angle)))});
    }
    points.push_back(points.front());
    return points;
}

void WriteBoundary(GdsWriter& gds, Random& random, const Plan& plan, Counts& counts) {
    const int kind = plan.starsOnly ? 100 : random.Between(0, 99);
    const std::vector<Point> points = kind < 40   ? Rectangle(random)
                                      : kind < 85 ? Staircase(random)
                                                  : Star(random, plan.minCorners, plan.maxCorners);
    gds.Empty(kBoundary);
    gds.Int16s(kLayer, kInt16, {random.Between(1, 6)});
    gds.Int16s(kDatatype, kInt16, {random.Between(0, 2)});
    gds.Points(points);
    gds.Empty(kEndEl);
    ++counts.boundaries;
    counts.vertices += static_cast<long>(points.size());
}

// A Manhattan wire of 2 to 8 points.
void WritePath(GdsWriter& gds, Random& random, Counts& counts) {
    const int count = random.Between(2, 8);
    Point at{random.Between(0, kCellSize), random.Between(0, kCellSize)};
    std::vector<Point> points{at};
    for (int i = 1; i < count; ++i) {
        const int32_t step = random.Between(100, 8000) * (random.Percent(50) ? 1 : -1);
        (i % 2 ? at.x : at.y) += step;
        points.push_back(at);
    }
    gds.Empty(kPath);
    gds.Int16s(kLayer, kInt16, {random.Between(2, 5)});
    gds.Int16s(kDatatype, kInt16, {random.Between(0, 1)});
    gds.Int16s(kPathType, kInt16, {random.Percent(70) ? 0 : 2});
    gds.Int32(kWidth, 2 * random.Between(10, 400));
    gds.Points(points);
    gds.Empty(kEndEl);
    ++counts.paths;
}

// STRANS, then MAG and ANGLE when they differ from the identity.
void WriteTransform(GdsWriter& gds, Random& random) {
    const bool reflected = random.Percent(10);
    const bool rotated = random.Percent(25);
    const bool magnified = random.Percent(3);
    if (!reflected && !rotated && !magnified) return;
    gds.Int16s(kSTrans, kBits, {reflected ? 0x8000 : 0});
    if (magnified) gds.Reals(kMag, {random.Percent(50) ? 2.0 : 0.5});
    if (rotated) gds.Reals(kAngle, {90.0 * random.Between(1, 3)});
}

void WriteReference(GdsWriter& gds, Random& random, int arrayPercent, long target, Counts& counts) {
    const int32_t x = random.Between(-kCellSize, 2 * kCellSize);
    const int32_t y = random.Between(-kCellSize, 2 * kCellSize);
    const bool array = random.Percent(arrayPercent);
    gds.Empty(array ? kARef : kSRef);
    gds.String(kSName, CellName(target));
    WriteTransform(gds, random);
    if (array) {
        const int columns = random.Between(2, 8), rows = random.Between(2, 8);
        const int32_t pitchX = random.Between(1000, 20000), pitchY = random.Between(1000, 20000);
        gds.Int16s(kColRow, kInt16, {columns, rows});
        gds.Points({{x, y}, {x + columns * pitchX, y}, {x, y + rows * pitchY}});
        ++counts.arefs;
    } else {
        gds.Points({{x, y}});
        ++counts.srefs;
    }
    gds.Empty(kEndEl);
}

void WriteText(GdsWriter& gds, Random& random, long index, Counts& counts) {
    gds.Empty(kText);
    gds.Int16s(kLayer, kInt16, {10});
    gds.Int16s(kTextType, kInt16, {0});
    gds.Int16s(kPresentation, kBits, {random.Between(0, 15)});
    gds.Points({{random.Between(0, kCellSize), random.Between(0, kCellSize)}});
    gds.String(kString, "label " + std::to_string(index));
    gds.Empty(kEndEl);
    ++counts.texts;
}

int CountAround(Random& random, double mean) {
    return random.Between(0, static_cast<int32_t>(std::lround(2 * mean)));
}

// Structures reference only structures written before them, so the
// hierarchy is acyclic and every name resolves.
void WriteStructure(GdsWriter& gds, Random& random, const Plan& plan, long index, Counts& counts) {
    gds.Int16s(kBgnStr, kInt16, {124, 1, 1, 0, 0, 0, 124, 1, 1, 0, 0, 0});
    gds.String(kStrName, CellName(index));
    for (int i = CountAround(random, plan.meanBoundaries); i > 0; --i)
        WriteBoundary(gds, random, plan, counts);
    for (int i = CountAround(random, plan.meanPaths); i > 0; --i) WritePath(gds, random, counts);
    if (index > 0) {
        const long first = plan.reach > 0 ? std::max(0L, index - plan.reach) : 0;
        for (int i = CountAround(random, plan.meanReferences); i > 0; --i) {
            const long target =
                random.Between(static_cast<int32_t>(first), static_cast<int32_t>(index - 1));
            WriteReference(gds, random, plan.arrayPercent, target, counts);
        }
    }
    WriteText(gds, random, index, counts);
    gds.Empty(kEndStr);
    ++counts.structures;
}

void WriteLibraryStart(GdsWriter& gds) {
    gds.Int16s(kHeader, kInt16, {600});
    gds.Int16s(kBgnLib, kInt16, {124, 1, 1, 0, 0, 0, 124, 1, 1, 0, 0, 0});
    gds.String(kLibName, "MORVANE_BENCH.DB");
    gds.Reals(kUnits, {0.001, 1e-9});
}

void WriteLibrary(GdsWriter& gds, Random& random, const Plan& plan, Counts& counts) {
    WriteLibraryStart(gds);
    for (long index = 0; index < plan.structures; ++index)
        WriteStructure(gds, random, plan, index, counts);
    gds.Empty(kEndLib);
}

// The kinds of layout, each as a plan for a size: what a structure holds,
// and its rough mean size in bytes, which sets their number.
struct KindPlan {
    const char* name;
    double bytesPerStructure;
    Plan plan;
};

const KindPlan kKinds[] = {
    {"mixed", 300e6 / kStructuresPer300MB, Plan{0, kMeanBoundaries, kMeanPaths}},
    {"polygons", 6 * 5000 * 8.0, Plan{0, 6, 0.5, 1, 10, true, 2000, 8000, 0}},
    {"hierarchy", 560, Plan{0, 2, 0.5, 3, 70, false, 8, 32, 3}},
};

// --- placed: real cells, copied -------------------------------------------

// One record of a stream: its type and data, as read.
struct RawRecord {
    uint8_t type;
    uint8_t kind;
    std::string data;
};

bool ReadRecords(const char* path, std::vector<RawRecord>& records) {
    FILE* in = fopen(path, "rb");
    if (!in) return false;
    unsigned char header[4];
    while (fread(header, 1, 4, in) == 4) {
        const size_t length = (static_cast<size_t>(header[0]) << 8) | header[1];
        if (length < 4) break;
        RawRecord record{header[2], header[3], std::string(length - 4, '\0')};
        if (length > 4 && fread(&record.data[0], 1, length - 4, in) != length - 4) break;
        records.push_back(std::move(record));
        if (header[2] == kEndLib) break;
    }
    fclose(in);
    return !records.empty();
}

// A structure name of the copy: the name, then the copy's suffix.
std::string Renamed(const std::string& data, long copy) {
    return std::string(data.c_str()) + "_c" + std::to_string(copy);
}

// Writes the cells of records once, with every structure name (and every
// reference to one) given the copy's suffix; their names go to names.
void WriteCellCopy(GdsWriter& gds, const std::vector<RawRecord>& records, long copy,
                   std::vector<std::string>& names, Counts& counts) {
    bool inLibrary = false;
    for (const RawRecord& record : records) {
        if (record.type == kBgnStr) inLibrary = true;
        if (!inLibrary || record.type == kEndLib) continue;
        if (record.type == kStrName || record.type == kSName) {
            const std::string name = Renamed(record.data, copy);
            gds.String(static_cast<Record>(record.type), name);
            if (record.type == kStrName) {
                names.push_back(name);
                ++counts.structures;
            }
            continue;
        }
        if (record.type == kBoundary) ++counts.boundaries;
        if (record.type == kPath) ++counts.paths;
        if (record.type == kSRef) ++counts.srefs;
        if (record.type == kARef) ++counts.arefs;
        if (record.type == kText) ++counts.texts;
        gds.Raw(static_cast<Record>(record.type), static_cast<DataType>(record.kind), record.data);
    }
}

// Writes a structure placing every cell of names placements times at
// random spots.
void WritePlacements(GdsWriter& gds, Random& random, const std::vector<std::string>& names,
                     long copy, int placements, Counts& counts) {
    gds.Int16s(kBgnStr, kInt16, {124, 1, 1, 0, 0, 0, 124, 1, 1, 0, 0, 0});
    gds.String(kStrName, "placed_" + std::to_string(copy));
    for (const std::string& name : names) {
        for (int i = 0; i < placements; ++i) {
            gds.Empty(kSRef);
            gds.String(kSName, name);
            gds.Points(
                {{random.Between(-kCellSize, kCellSize), random.Between(-kCellSize, kCellSize)}});
            gds.Empty(kEndEl);
            ++counts.srefs;
        }
    }
    gds.Empty(kEndStr);
    ++counts.structures;
}

// Copies of the cells of every file until the size is reached, one file
// after the other, each copy under names of its own; with placements, each
// copy is followed by a structure placing its cells that many times.
bool WriteCopiedLibrary(GdsWriter& gds, Random& random, const std::vector<const char*>& cells,
                        double sizeMB, int placements, Counts& counts) {
    std::vector<std::vector<RawRecord>> files(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        if (!ReadRecords(cells[i], files[i])) {
            fprintf(stderr, "make_large_layout: cannot read the cells of %s\n", cells[i]);
            return false;
        }
    }
    WriteLibraryStart(gds);
    for (long copy = 0; gds.BytesWritten() < sizeMB * 1e6;) {
        const uint64_t before = gds.BytesWritten();
        for (const std::vector<RawRecord>& records : files) {
            std::vector<std::string> names;
            WriteCellCopy(gds, records, copy, names, counts);
            if (placements > 0) WritePlacements(gds, random, names, copy, placements, counts);
            ++copy;
        }
        if (gds.BytesWritten() == before) {
            fprintf(stderr, "make_large_layout: no structure in the files given\n");
            return false;
        }
    }
    gds.Empty(kEndLib);
    return true;
}

int Usage() {
    fprintf(stderr,
            "usage: make_large_layout [--kind mixed|polygons|hierarchy|placed|concat]\n"
            "                         [--size-mb N] [--structures N] [--seed S]\n"
            "                         [--cells FILE.gds ...] OUTPUT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    double sizeMB = 300.0;
    long structures = 0;  // 0: as many as the size asks for
    uint64_t seed = 20240601;
    const char* output = nullptr;
    const char* kind = "mixed";
    std::vector<const char*> cells;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--kind") && i + 1 < argc) {
            kind = argv[++i];
        } else if (!strcmp(argv[i], "--cells") && i + 1 < argc) {
            cells.push_back(argv[++i]);
        } else if (!strcmp(argv[i], "--size-mb") && i + 1 < argc) {
            sizeMB = atof(argv[++i]);
        } else if (!strcmp(argv[i], "--structures") && i + 1 < argc) {
            structures = atol(argv[++i]);
            if (structures < 2) return Usage();
        } else if (!strcmp(argv[i], "--seed") && i + 1 < argc) {
            seed = strtoull(argv[++i], nullptr, 10);
        } else if (argv[i][0] != '-' && !output) {
            output = argv[i];
        } else {
            return Usage();
        }
    }
    if (!output || !(sizeMB > 0)) return Usage();
    // placed copies one file's cells, concat those of every file given.
    const bool placed = !strcmp(kind, "placed");
    const bool copied = placed || !strcmp(kind, "concat");
    if (copied ? cells.empty() || (placed && cells.size() != 1) : !cells.empty()) return Usage();
    const KindPlan* chosen = nullptr;
    for (const KindPlan& candidate : kKinds) {
        if (!strcmp(candidate.name, kind)) chosen = &candidate;
    }
    if (!copied && !chosen) return Usage();
    Plan plan = copied ? Plan{0, 0, 0} : chosen->plan;
    if (!copied) {
        const long sized = std::max(2L, std::lround(sizeMB * 1e6 / chosen->bytesPerStructure));
        if (structures == 0) structures = sized;
        const double density = static_cast<double>(sized) / structures;
        plan.structures = structures;
        plan.meanBoundaries *= density;
        plan.meanPaths *= density;
    }

    FILE* out = fopen(output, "wb");
    if (!out) {
        fprintf(stderr, "make_large_layout: cannot open %s: %s\n", output, strerror(errno));
        return 1;
    }
    Random random(seed);
    Counts counts;
    uint64_t bytes = 0;
    bool failed = false;
    {
        GdsWriter gds(out);
        if (copied) {
            const int placements = placed ? 20 : 0;
            failed = !WriteCopiedLibrary(gds, random, cells, sizeMB, placements, counts);
        } else {
            WriteLibrary(gds, random, plan, counts);
        }
        gds.Flush();
        bytes = gds.BytesWritten();
        failed = failed || gds.Failed();
    }
    if (fclose(out) != 0 || failed) {
        fprintf(stderr, "make_large_layout: writing %s failed\n", output);
        remove(output);
        return 1;
    }
    printf(
        "file=%s bytes=%llu structures=%ld boundaries=%ld vertices=%ld paths=%ld srefs=%ld "
        "arefs=%ld texts=%ld\n",
        output, static_cast<unsigned long long>(bytes), counts.structures, counts.boundaries,
        counts.vertices, counts.paths, counts.srefs, counts.arefs, counts.texts);
    return 0;
}
