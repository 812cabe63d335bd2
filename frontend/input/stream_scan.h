#ifndef MORVANE_FRONTEND_STREAM_SCAN_H
#define MORVANE_FRONTEND_STREAM_SCAN_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// What the stream's elements ask the process description for. Boundaries
// and paths are looked up by layer and datatype; boxes and texts carry no
// datatype, and only a record for every datatype of their layer answers
// them.
struct LayerUse {
    struct Layer {
        std::set<int> datatypes;
        // Datatypes whose shapes only ever outline a whole structure: in
        // every structure that uses them, one of their shapes spans most
        // of the structure and the structure draws on other layers too
        // (cell boundaries and marker layers).
        std::set<int> outlines;
        bool boxes = false;
        bool texts = false;
        // Boundaries and paths per datatype, boxes under -1: what a stack
        // must describe for nothing to vanish.
        std::map<int, long> shapes;
        long textCount = 0;
    };
    std::map<int, Layer> layers;
    double metresPerUnit = 0.0;  // the database unit, 0 when unknown
    double smallerSide = 0.0;    // of the elements' extent, database units
};

// What the stream's records show: the layers its elements use, and
// whether the stream is complete (the library accepts a stream cut short
// without a word, which the tool must not).
struct StreamScan {
    LayerUse use;
    bool reachedEndLib = false;
    // Where each structure's records begin (its BGNSTR) and end (just past
    // its ENDSTR; the stream's end for one left open), in stream order.
    struct Span {
        long begin;
        long end;
        std::string name;
    };
    std::vector<Span> structures;
};

// Takes a stream's records as its bytes come, in pieces of any size: what
// the stream shows, gathered while the parse reads it, or ahead of it.
class StreamTally {
public:
    // Without shape extents the shapes are counted but their points are
    // not read: the layout's extent and its outline layers stay unknown,
    // which only a stack made from the layout needs.
    explicit StreamTally(bool shapeExtents = true);
    ~StreamTally();
    StreamTally(const StreamTally&) = delete;
    StreamTally& operator=(const StreamTally&) = delete;

    // The stream's bytes from offset on. Bytes taken before are passed
    // over; bytes beyond a gap cannot be framed and are not taken.
    void Take(long offset, const uint8_t* bytes, size_t size);
    // Whether the ENDLIB record has come: nothing after it is taken.
    bool Finished() const;
    // The offset just past the last byte taken.
    long End() const;
    // What the records taken show, the stream ending after them.
    StreamScan Result() const;

private:
    struct Records;
    std::unique_ptr<Records> records_;
};

// Reads any stream, damaged or not, to its end or its ENDLIB record.
StreamScan ScanStream(FILE* stream);

// The size of a database unit in metres from the UNITS record that comes
// before the stream's first structure; 0 when none does or it is unusable.
// Reads the records up to it only.
double UnitBeforeStructures(FILE* stream);

// Where a byte of the stream lies, for messages: "in structure "NAME"",
// or "outside any structure".
std::string PlaceOf(const StreamScan& scan, long offset);

#endif
