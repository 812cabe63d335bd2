/*
 * Derives a layer stack from the layer and datatype pairs a layout uses, and prints a process as
 * text. MakeProcess fixes one slab thickness, then walks the layers with a running height and a
 * running count; the count also picks each record's colour. The text writer follows the process's
 * linked list of records, so it serves a derived stack and any other alike.
 */
#include "stack/auto_process.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/output_file.h"

namespace {

// Thickness of one slab in database units: 100 nm, or 1/200 of the
// layout's smaller side when that is more, so that a big layout still
// shows its layers and an elongated one keeps a flat stack; a whole
// number, at least 1.
double SlabThickness(const LayerUse& use) {
    // With 1e-9 metres per unit this gives 100 units; a smaller side of 50000 then wins with 250.
    // Without a positive unit the side alone decides.
    const double physical = use.metresPerUnit > 0.0 ? 1e-7 / use.metresPerUnit : 0.0;
    const double thickness = std::max(physical, use.smallerSide / 200.0);
    return std::isfinite(thickness) ? std::max(1.0, std::round(thickness)) : 1.0;
}

// How much light an outline layer lets through: enough to see the layers
// it encloses, enough left to see where it lies.
constexpr float kOutlineFilter = 0.85f;

void AddRecord(GDSProcess& process, const std::string& name, int layer, int datatype, double height,
               double thickness, int colour, float filter = 0.0f) {
    std::vector<char> nameBuffer(name.begin(), name.end());
    nameBuffer.push_back('\0');
    // The braces give the fields not set below a definite value; Metal, for one, is printed later.
    ProcessLayer record{};
    record.Name = nameBuffer.data();
    record.Layer = layer;
    record.Datatype = datatype;
    // The caller adds up heights in double, so rounding to float happens once per record and does
    // not build up along the stack.
    record.Height = static_cast<float>(height);
    record.Thickness = static_cast<float>(thickness);
    record.Show = 1;
    record.Filter = filter;
    DistinctColour(colour, record.Red, record.Green, record.Blue);
    process.AddLayer(&record);
}

void PrintValue(FILE* file, const char* key, double value) {
    // Nine significant digits bring a float back exactly; 0.9f prints as 0.899999976.
    std::fprintf(file, "%s: %.9g\n", key, value);
}

}  // namespace

void DistinctColour(int index, float& red, float& green, float& blue) {
    // The index must not be negative, or the sector would be too and miss the table. Index 0 gives
    // hue 0 and (0.9, 0.36, 0.36), a red; index 1 gives hue 3.708, sector 3 and about (0.36, 0.52,
    // 0.9), a blue.
    const double hue = std::fmod(index * 0.618033988749895, 1.0) * 6.0;
    const double saturation = 0.6;
    const double value = 0.9;
    const int sector = static_cast<int>(hue) % 6;
    const double fraction = hue - std::floor(hue);
    const double p = value * (1.0 - saturation);
    const double q = value * (1.0 - saturation * fraction);
    const double t = value * (1.0 - saturation * (1.0 - fraction));
    const double rgb[6][3] = {{value, t, p}, {q, value, p}, {p, value, t},
                              {p, q, value}, {t, p, value}, {value, p, q}};
    red = static_cast<float>(rgb[sector][0]);
    green = static_cast<float>(rgb[sector][1]);
    blue = static_cast<float>(rgb[sector][2]);
}

int MakeProcess(const LayerUse& use, GDSProcess& process) {
    const double slab = SlabThickness(use);
    double top = 0.0;
    int count = 0;
    for (const auto& entry : use.layers) {
        const int layer = entry.first;
        const LayerUse::Layer& parts = entry.second;
        for (int datatype : parts.datatypes) {
            const float filter = parts.outlines.count(datatype) != 0 ? kOutlineFilter : 0.0f;
            AddRecord(process, "L" + std::to_string(layer) + "/" + std::to_string(datatype), layer,
                      datatype, top, slab, count++, filter);
            top += slab;
        }
        // With slabs of 100, datatypes 0 and 1 plus boxes take heights 0, 100 and 200, and the
        // next layer starts at 300. Texts alone do not raise the top, so the next layer starts at
        // their height.
        if (parts.boxes || parts.texts) {
            // Boxes need a slab of their own; texts alone lie flat on top.
            AddRecord(process, "L" + std::to_string(layer), layer, -1, top,
                      parts.boxes ? slab : 0.0, count++);
            if (parts.boxes) top += slab;
        }
    }
    return count;
}

void WriteProcessFile(GDSProcess& process, const std::string& path, const std::string& comment) {
    OutputFile out(path);
    out.Open();
    WriteProcessText(process, out.File(), comment);
    // Comes last, so that an exception while writing leaves the output uncommitted.
    out.Commit();
}

void WriteProcessText(GDSProcess& process, FILE* file, const std::string& comment) {
    // The comment must be a single line, since only its start gets the "#".
    std::fprintf(file, "# %s\n", comment.c_str());
    std::fprintf(file, "# Heights and thicknesses in database units; colours 0 to 1.\n");
    for (ProcessLayer* layer = process.GetLayer(); layer != nullptr; layer = layer->Next) {
        std::fprintf(file, "\nLayerStart: %s\n", layer->Name != nullptr ? layer->Name : "");
        std::fprintf(file, "Layer: %d\n", layer->Layer);
        // A record for every datatype is written without this line.
        if (layer->Datatype != -1) std::fprintf(file, "Datatype: %d\n", layer->Datatype);
        PrintValue(file, "Height", layer->Height);
        PrintValue(file, "Thickness", layer->Thickness);
        PrintValue(file, "Red", layer->Red);
        PrintValue(file, "Green", layer->Green);
        PrintValue(file, "Blue", layer->Blue);
        PrintValue(file, "Filter", layer->Filter);
        std::fprintf(file, "Metal: %d\n", layer->Metal);
        std::fprintf(file, "Show: %d\n", layer->Show);
        std::fprintf(file, "LayerEnd\n");
    }
}
