#ifndef MORVANE_TEST_STACK_CHECK_RUN_H
#define MORVANE_TEST_STACK_CHECK_RUN_H

// One stack file (a KLayout 2.5D script, a gdsfactory JSON stack or a
// KLayout layer properties file) read by its reader and then used by the
// tool over a small layout, in a folder of its own, and everything wrong
// with what came of it: the reader returns layers a scene can hold and
// notes that name the file and a line, or fails naming the file; the
// conversion then ends as convert_check.h demands of any run. The fuzz
// harnesses of the stack readers and the replay of their findings both go
// through here. Header only: its users link the scene writer's core.

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "convert_check.h"
#include "gds_builder.h"
#include "stack/layer_properties.h"
#include "stack/stack_files.h"

namespace stack_check_run {

enum class Format { kScript, kJson, kLayerProperties };

inline const char* Extension(Format format) {
    return format == Format::kScript ? ".lyd25" : format == Format::kJson ? ".json" : ".lyp";
}

// A GDSII stream of two structures on the layers the PDKs' stack files
// name: TOP holds boundaries and a path and places CELL, which holds
// boundaries on half those layers, so that booleans meet shapes of both.
inline std::string SmallLayout() {
    const std::vector<std::pair<int16_t, int16_t>> layers = {
        {1, 0},   {5, 0},   {6, 0},   {7, 0},   {8, 0},   {14, 0},  {19, 0},  {28, 0},
        {128, 0}, {64, 20}, {65, 20}, {66, 20}, {66, 44}, {67, 20}, {67, 44}, {68, 20}};
    gds::GdsBuilder gds;
    gds.Library("LIB", 0.001, 1e-9).BeginStructure("CELL");
    // Half the layers: CELL holds contacts (66/44) without the poly (66/20)
    // that TOP, which places it, holds.
    for (size_t i = 0; i < layers.size(); i += 2) {
        const auto x = static_cast<int32_t>(i * 50);
        gds.Boundary(layers[i].first, layers[i].second, gds::Rectangle(x, 0, x + 400, 300));
    }
    gds.EndStructure().BeginStructure("TOP");
    for (size_t i = 0; i < layers.size(); ++i) {
        const auto y = static_cast<int32_t>(i * 40);
        gds.Boundary(layers[i].first, layers[i].second, gds::Rectangle(100, y, 400, y + 500));
    }
    gds.Path(66, 20, 60, {{0, 0}, {900, 0}, {900, 700}}).SRef("CELL", 200, 100);
    return gds.EndStructure().EndLib().Bytes();
}

// What the reader gave wrong, or empty: layers it returns must be usable
// and notes must name the file and a line.
inline std::string ReadFault(const std::string& path, Format format) {
    std::vector<std::string> notes;
    try {
        if (format == Format::kLayerProperties) {
            const LayerProperties read = ReadLayerProperties(path);
            for (const LayerLook& look : read.looks) {
                if (look.layer < 0 || look.layer > kLargestLayerNumber || look.datatype < -1 ||
                    look.datatype > kLargestLayerNumber) {
                    return "a look on layer " + std::to_string(look.layer) + "/" +
                           std::to_string(look.datatype);
                }
            }
            notes = read.notes;
        } else {
            const StackRead read = ReadStackFile(path);
            for (const StackLayer& layer : read.layers) {
                if (!std::isfinite(layer.bottom) || !std::isfinite(layer.thickness) ||
                    layer.thickness < 0.0) {
                    return "layer \"" + layer.name + "\" has no usable heights";
                }
                const bool pair = layer.layer >= 0 && layer.layer <= kLargestLayerNumber &&
                                  layer.datatype >= -1 && layer.datatype <= kLargestLayerNumber;
                if (layer.derived ? layer.layer != -1 : !pair) {
                    return "layer \"" + layer.name + "\" on " + std::to_string(layer.layer) + "/" +
                           std::to_string(layer.datatype);
                }
            }
            notes = read.notes;
        }
    } catch (const Failure& failure) {
        if (failure.File() != path) return "a failure that blames " + failure.File();
        if (!failure.Where().empty() && failure.Where().compare(0, 5, "line ") != 0) {
            return "a failure placed at \"" + failure.Where() + "\"";
        }
        return "";
    }
    for (const std::string& note : notes) {
        const std::string prefix = path + ":";
        if (note.compare(0, prefix.size(), prefix) != 0 || note.size() <= prefix.size() ||
            note[prefix.size()] < '1' || note[prefix.size()] > '9') {
            return "a note without its file and line: " + note.substr(0, 200);
        }
    }
    return "";
}

// Reads bytes as a stack file of the format, then converts the small
// layout with it; empties the folder again. Empty when all is well, else
// the first fault.
inline std::string StackFault(const std::string& bytes, Format format, const std::string& folder) {
    const std::string path = folder + "/stack" + Extension(format);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
        return "cannot write the input to " + path;
    }
    std::string fault = ReadFault(path, format);
    ConvertOptions options;
    if (format == Format::kLayerProperties) {
        options.pdk = "sky130";
        options.layerProperties = path;
    } else {
        options.stack = path;
    }
    const std::string run = convert_check::ConversionFault(SmallLayout(), folder, options,
                                                           {"stack" + std::string(Extension(format))});
    if (fault.empty()) fault = run;
    unlink(path.c_str());
    return fault;
}

}  // namespace stack_check_run

#endif
