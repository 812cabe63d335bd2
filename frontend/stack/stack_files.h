#ifndef MORVANE_FRONTEND_STACK_FILES_H
#define MORVANE_FRONTEND_STACK_FILES_H

#include <string>
#include <vector>

#include "stack/stack_layers.h"

// Stacks in the formats other tools keep them in, read into layers in
// micrometres. What a reader leaves out is said in notes (FILE:LINE: what
// and why, one a line); a file it cannot read at all throws Failure.

struct StackRead {
    std::vector<StackLayer> layers;
    std::vector<std::string> notes;
};

// KLayout 2.5D view scripts (.lyd25): the literal z(...) and zz(...) calls.
StackRead ReadKLayoutStack(const std::string& path);

// gdsfactory layer stacks dumped as JSON: {"layers": {NAME: {"layer": [L, D],
// "thickness": T, "zmin": Z, ...}}}.
StackRead ReadLayerStackJson(const std::string& path);

// Either, by the file's extension (.json or not).
StackRead ReadStackFile(const std::string& path);

#endif
