#ifndef MORVANE_FRONTEND_STACK_LAYERS_H
#define MORVANE_FRONTEND_STACK_LAYERS_H

#include <morvane/process_cfg.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

// Stacks in micrometres (the bundled ones, KLayout 2.5D scripts, gdsfactory
// layer stacks) become process descriptions in the layout's database
// units, which is what the stream reader scales heights by.

// Database units per micrometre for a database unit of metresPerUnit;
// 0 when the unit is unknown or unusable.
double UnitsPerMicron(double metresPerUnit);

// Why a stack in micrometres cannot be used when UnitsPerMicron gives 0.
constexpr const char* kNoUnitForMicrons =
    "the UNITS record gives no usable size of a database unit, which the micrometre heights of "
    "a stack need";

// 0xrrggbb as red, green and blue from 0 to 1.
std::array<float, 3> ColourOfRgb(unsigned long rgb);

// GDSII keeps layer and datatype numbers in two-byte signed fields.
constexpr long kLargestLayerNumber = 32767;

// Why a stack file's layer or datatype number cannot be one of GDSII's, or
// empty when it can.
std::string LayerNumberFault(double number);

// A layer a stack makes from the layout's by booleans: a leaf is one
// layer/datatype pair of the layout (datatype -1: every datatype), an
// inner node combines two others.
struct LayerExpression {
    enum class Op { kInput, kAnd, kNot, kOr, kXor };
    Op op = Op::kInput;
    int layer = 0;
    int datatype = -1;
    std::shared_ptr<const LayerExpression> left, right;
    int depth = 1;  // of the tree below, the node included
};

// The leaves of an expression, each once, from the left.
std::vector<const LayerExpression*> LeavesOf(const LayerExpression& root);

// One layer of a stack, heights in micrometres.
struct StackLayer {
    std::string name;
    int layer = 0;
    int datatype = -1;  // -1: every datatype of the layer
    double bottom = 0.0;
    double thickness = 0.0;
    float red = 0.5f;
    float green = 0.5f;
    float blue = 0.5f;
    float filter = 0.0f;
    int metal = 0;
    int show = 1;
    // Set for a layer that booleans make of others; layer and datatype are
    // then -1, as no shape of the layout is on it.
    std::shared_ptr<const LayerExpression> derived;
    // A pair read only as an input of booleans, not drawn itself.
    bool inputOnly = false;
    int line = 0;  // where the file gives it; 0 when it does not say
};

// Adds, for every layer number of the layout's that a drawn layer of the
// stack gives and with no layer for all its datatypes, a flat
// one on the top face of its highest slab: texts carry no datatype, and
// so stand where their layer is.
void AddTextLayers(std::vector<StackLayer>& layers);

// Appends the layer to process with its heights in database units.
void AppendLayer(const StackLayer& layer, double unitsPerMicron, GDSProcess& process);

// Appends a copy of every record of from to to, heights multiplied by
// factor.
void AppendScaled(GDSProcess& from, double factor, GDSProcess& to);

// Copies the record into a new one named name, its control characters
// blanks.
void AppendRenamed(const ProcessLayer& record, const std::string& name, GDSProcess& process);

#endif
