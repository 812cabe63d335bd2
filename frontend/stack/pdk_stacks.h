#ifndef MORVANE_FRONTEND_PDK_STACKS_H
#define MORVANE_FRONTEND_PDK_STACKS_H

#include <morvane/process_cfg.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "input/stream_scan.h"

// The layer stacks of open PDKs shipped with the tool: one process
// description per PDK in the pdk folder, heights in micrometres.

struct BundledStack {
    std::string name;   // the file's name without ".txt": what --pdk takes
    std::string title;  // the text of the file's first comment line
    std::string path;
    // The stack as read, in micrometres; null when it did not read.
    std::shared_ptr<GDSProcess> process;
};

// The folder of the bundled stacks: share/morvane/pdk beside the folder of
// the running executable when it exists (an installed tool), else the
// source tree's (a build tree).
std::string PdkFolder();

// Every bundled stack, read, in name order.
std::vector<BundledStack> BundledStacks();

// Appends the stack to process in the database units of the layout
// (metresPerUnit from its UNITS record). The failure, naming the stack's
// file or the layout, when the stack did not read or the layout's unit is
// unusable; nothing is appended then.
std::optional<Failure> UseStack(const BundledStack& stack, double metresPerUnit,
                                const std::string& layout, GDSProcess& process);

// How well a bundled stack fits a layout.
struct StackFit {
    const BundledStack* stack = nullptr;
    long shapes = 0;    // boundaries, paths and boxes the layout holds
    long onLayers = 0;  // those on layers the stack describes
    // Every via or contact the layout draws on has a drawn layer on each
    // side of it, as in the process.
    bool consistent = true;
    bool joined = false;  // at least one such via or contact is drawn
};

struct StackChoice {
    std::vector<StackFit> fits;        // best share first
    const StackFit* chosen = nullptr;  // into fits; null when none clearly fits
};

// Compares the layer/datatype pairs the layout uses with each stack. A
// stack is chosen when its vias and contacts are drawn as the process
// joins them, at least nine in ten shapes lie on its layers, and it is
// ahead of every other such stack by a fifth of the shapes.
StackChoice ChooseStack(const LayerUse& use, const std::vector<BundledStack>& stacks);

// "sky130" (SkyWater SKY130): 152 of 154 shapes (98%) lie on its layers
std::string DescribeFit(const StackFit& fit);

// One line per bundled stack: its name, then its title.
std::string ListStacks(const std::vector<BundledStack>& stacks);

// The stack of that name, or null.
const BundledStack* FindStack(const std::vector<BundledStack>& stacks, const std::string& name);

#endif
