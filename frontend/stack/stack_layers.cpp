/*
 * Turns stack layers into process records and converts the numbers that go into them. Layers held
 * in micrometres pass through AppendLayer, whole processes through AppendScaled, and both end in
 * AppendRenamed, the one place that adds a record. AddTextLayers works a step earlier, on the list
 * of layers, and LeavesOf walks a layer expression down to its inputs.
 */
#include "stack/stack_layers.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

std::string LayerNumberFault(double number) {
    // NaN fails the comparisons and so is refused as well.
    if (number >= 0 && number <= kLargestLayerNumber && number == std::floor(number)) return "";
    char written[64];
    // Whole numbers are written in full, as %g would turn 1000000 into 1e+06; fractions such as
    // 1.5 keep their digits.
    std::snprintf(written, sizeof(written), number == std::floor(number) ? "%.0f" : "%g", number);
    return std::string("layer or datatype number ") + written + " is not one of GDSII's (0 to " +
           std::to_string(kLargestLayerNumber) + ")";
}

double UnitsPerMicron(double metresPerUnit) {
    // A unit of zero gives infinity and a negative one a negative factor; both return 0, which
    // callers test for as unusable.
    const double units = 1e-6 / metresPerUnit;
    return std::isfinite(units) && units > 0.0 ? units : 0.0;
}

std::array<float, 3> ColourOfRgb(unsigned long rgb) {
    // 0xff8000 gives 1, about 0.502 and 0.
    return {((rgb >> 16) & 0xff) / 255.0f, ((rgb >> 8) & 0xff) / 255.0f, (rgb & 0xff) / 255.0f};
}

void AppendRenamed(const ProcessLayer& record, const std::string& name, GDSProcess& process) {
    // A name is one line of a process description: a control character a
    // stack or .lyp file gives becomes a blank.
    std::vector<char> nameBuffer(name.begin(), name.end());
    for (char& c : nameBuffer) {
        // Without the cast, bytes of UTF-8 letters would be negative where char is signed, and
        // would be blanked as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    }
    nameBuffer.push_back('\0');
    ProcessLayer copy = record;
    // The copy still carries the link of the list it came from, so it is cut before the record
    // joins another.
    copy.Next = nullptr;
    copy.Name = nameBuffer.data();
    process.AddLayer(&copy);  // copies the name
}

void AppendLayer(const StackLayer& layer, double unitsPerMicron, GDSProcess& process) {
    // Zeroed first, so that fields not set below hold no stray values.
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
        // Only the vertical measures scale; at a factor of 1000, a height of 0.5 becomes 500.
        scaled.Height = static_cast<float>(record->Height * factor);
        scaled.Thickness = static_cast<float>(record->Thickness * factor);
        AppendRenamed(scaled, record->Name != nullptr ? record->Name : "", to);
    }
}

void AddTextLayers(std::vector<StackLayer>& layers) {
    std::map<int, const StackLayer*> highest;
    std::map<int, bool> answered;
    for (const StackLayer& layer : layers) {
        if (layer.derived || layer.inputOnly) continue;
        // One entry with datatype -1 is enough to answer the texts of its layer number, wherever
        // it stands in the list.
        answered[layer.layer] = answered[layer.layer] || layer.datatype == -1;
        const StackLayer*& top = highest[layer.layer];
        if (top == nullptr || layer.bottom + layer.thickness > top->bottom + top->thickness) {
            top = &layer;
        }
    }
    std::vector<StackLayer> texts;
    for (const auto& [number, top] : highest) {
        if (answered[number]) continue;
        StackLayer text = *top;
        // Texts lie flat on the highest face of their layer: a top entry at 1.0 with thickness 0.5
        // puts them at 1.5.
        text.name = top->name + " texts";
        text.datatype = -1;
        text.bottom = top->bottom + top->thickness;
        text.thickness = 0.0;
        texts.push_back(text);
    }
    // Added only now, since growing the vector earlier could move the layers that highest points
    // to.
    layers.insert(layers.end(), texts.begin(), texts.end());
}

std::vector<const LayerExpression*> LeavesOf(const LayerExpression& root) {
    std::vector<const LayerExpression*> leaves, pending = {&root};
    std::set<const LayerExpression*> seen;
    while (!pending.empty()) {
        const LayerExpression* node = pending.back();
        pending.pop_back();
        // Operands may be shared between nodes; each node is visited once, so no leaf is listed
        // twice.
        if (!seen.insert(node).second) continue;
        if (node->op == LayerExpression::Op::kInput) {
            leaves.push_back(node);
        } else {
            // The right side goes in first, so the left comes out first and leaves are listed left
            // to right. Both operands must be set, as each is read when popped.
            pending.push_back(node->right.get());
            pending.push_back(node->left.get());
        }
    }
    return leaves;
}
