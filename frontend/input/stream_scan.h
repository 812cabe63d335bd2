#ifndef MORVANE_FRONTEND_STREAM_SCAN_H
#define MORVANE_FRONTEND_STREAM_SCAN_H

#include <cstdio>
#include <map>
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

// What one pass over the stream's records finds: the layers its elements
// use, and whether the stream is complete (the library accepts a stream
// cut short without a word, which the tool must not).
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

// Reads any stream, damaged or not, to its end or its ENDLIB record.
StreamScan ScanStream(FILE* stream);

// Where a byte of the stream lies, for messages: "in structure "NAME"",
// or "outside any structure".
std::string PlaceOf(const StreamScan& scan, long offset);

#endif
