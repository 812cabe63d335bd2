#ifndef MORVANE_FRONTEND_STACK_BOOLEANS_H
#define MORVANE_FRONTEND_STACK_BOOLEANS_H

#include <morvane/gdsobjects.h>
#include <morvane/process_cfg.h>

#include <memory>
#include <string>
#include <vector>

#include "stack/stack_layers.h"

// Layers a stack makes of the layout's by booleans (KLayout's 2.5D scripts:
// "licon & poly"). Each is a process layer of its own; its shapes are
// worked out in each structure from that structure's own shapes, with
// Clipper, once the layout is read.

struct MadeLayer {
    ProcessLayer* record = nullptr;
    std::shared_ptr<const LayerExpression> expression;
    int line = 0;  // of the stack file
};

struct MadeLayers {
    std::vector<MadeLayer> made;
    // Records that hold shapes only for the booleans: emptied and hidden
    // once the booleans are drawn.
    std::vector<ProcessLayer*> inputs;
    bool Empty() const { return made.empty(); }
};

// The records of process that stack's layers became, appended in order
// from its first record on.
MadeLayers FindMadeLayers(const std::vector<StackLayer>& stack, GDSProcess& process);

// Adds each made layer's shapes to every structure of the table, in output
// units (units per database unit), then drops the shapes read only for the
// booleans. Returns a note, naming stackFile and the layer's line, for each
// made layer whose inputs lie in different structures of one hierarchy:
// only each structure's own shapes are combined.
std::vector<std::string> DrawMadeLayers(const MadeLayers& layers, GDSObjects* table, float units,
                                        const std::string& stackFile);

#endif
