/*
 * Turns stack layers in micrometres into process records in database units, and copies records
 * between process descriptions with their heights scaled. Both paths end in AppendRenamed, which
 * hands the record to the library.
 */
#include "stack_layers.h"

#include <cmath>
#include <vector>

double UnitsPerMicron(double metresPerUnit) {
    // A unit of 1e-9 m gives 1000; zero divides to infinity and, like a negative or NaN unit, ends
    // as 0.
    const double units = 1e-6 / metresPerUnit;
    return std::isfinite(units) && units > 0.0 ? units : 0.0;
}

void AppendRenamed(const ProcessLayer& record, const std::string& name, GDSProcess& process) {
    std::vector<char> nameBuffer(name.begin(), name.end());
    nameBuffer.push_back('\0');
    ProcessLayer copy = record;
    // Drops the link to the source's own list.
    copy.Next = nullptr;
    copy.Name = nameBuffer.data();
    process.AddLayer(&copy);  // copies the name
}

void AppendLayer(const StackLayer& layer, double unitsPerMicron, GDSProcess& process) {
    ProcessLayer record{};
    record.Layer = layer.layer;
    record.Datatype = layer.datatype;
    record.Height = static_cast<float>(layer.bottom * unitsPerMicron);
    record.Thickness = static_cast<float>(layer.thickness * unitsPerMicron);
    record.Show = layer.show;
    record.Red = layer.red;
    record.Green = layer.green;
    record.Blue = layer.blue;
    record.Filter = layer.filter;
    record.Metal = layer.metal;
    AppendRenamed(record, layer.name, process);
}

void AppendScaled(GDSProcess& from, double factor, GDSProcess& to) {
    for (ProcessLayer* record = from.GetLayer(); record != nullptr; record = record->Next) {
        ProcessLayer scaled = *record;
        scaled.Height = static_cast<float>(record->Height * factor);
        scaled.Thickness = static_cast<float>(record->Thickness * factor);
        // A std::string cannot be built from null, so a nameless record gets an empty name.
        AppendRenamed(scaled, record->Name != nullptr ? record->Name : "", to);
    }
}
