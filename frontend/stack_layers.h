#ifndef MORVANE_FRONTEND_STACK_LAYERS_H
#define MORVANE_FRONTEND_STACK_LAYERS_H

#include <morvane/process_cfg.h>

#include <array>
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
};

// Adds, for every layer number with no layer for all its datatypes, a flat
// one on the top face of its highest slab: texts carry no datatype, and
// so stand where their layer is.
void AddTextLayers(std::vector<StackLayer>& layers);

// Appends the layer to process with its heights in database units.
void AppendLayer(const StackLayer& layer, double unitsPerMicron, GDSProcess& process);

// Appends a copy of every record of from to to, heights multiplied by
// factor.
void AppendScaled(GDSProcess& from, double factor, GDSProcess& to);

// Copies the record into a new one named name.
void AppendRenamed(const ProcessLayer& record, const std::string& name, GDSProcess& process);

#endif
