#ifndef MORVANE_FRONTEND_AUTO_PROCESS_H
#define MORVANE_FRONTEND_AUTO_PROCESS_H

#include <morvane/process_cfg.h>

#include <cstdio>
#include <string>

#include "input/stream_scan.h"

// A process description for a layout that comes without one, made from the
// layer/datatype pairs its elements use.

// Appends one layer per pair, in layer then datatype order, stacked one
// above the other with distinct colours, every layer shown; a layer's
// boxes and texts get a record for every datatype after its others. Each
// slab is 100 nm thick, or 1/200 of the layout's smaller side when that is
// more, in database units. A layer with texts only is flat (thickness 0) and
// lies on top of the layer's other records. Pairs that only outline whole
// structures (cell boundaries, marker layers) are mostly transparent, so
// that they do not hide what they enclose. Returns the number of layers.
int MakeProcess(const LayerUse& use, GDSProcess& process);

// The index-th of a run of distinct colours (hues a golden angle apart).
void DistinctColour(int index, float& red, float& green, float& blue);

// Writes a process description in the process description file format.
// Throws a Failure when the file cannot be written.
void WriteProcessFile(GDSProcess& process, const std::string& path, const std::string& comment);
// The same text, written to a stream the caller commits.
void WriteProcessText(GDSProcess& process, FILE* file, const std::string& comment);

#endif
