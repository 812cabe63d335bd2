// gdsfactory layer stacks as JSON: {"layers": {NAME: {"layer": [L, D],
// "thickness": T, "zmin": Z, ...}}}, heights in micrometres.

#include <algorithm>
#include <nlohmann/json.hpp>

#include "auto_process.h"
#include "failure.h"
#include "stack_check.h"
#include "stack_files.h"
#include "text_file.h"

namespace {

// In file order, so that layers and notes follow the file.
using json = nlohmann::ordered_json;

// Keys accepted without a note. The reader takes its values from "layer", "thickness" and "zmin";
// the others stand here so that a stack using them raises no unknown-key note.
const std::vector<std::string>& LayerKeys() {
    static const std::vector<std::string> keys = {"layer",          "thickness",
                                                  "zmin",           "material",
                                                  "sidewall_angle", "sidewall_angle_reference",
                                                  "mesh_order",     "info",
                                                  "z_to_bias",      "bias",
                                                  "derived_layer",  "width_to_z",
                                                  "layer_type",     "mode"};
    return keys;
}

// [L, D], or an object that holds one under "layer" (gdsfactory's logical
// layers).
bool PairOf(const json& value, int& layer, int& datatype) {
    // Unwraps as deep as the nesting goes: {"layer": {"layer": [4, 0]}} ends at [4, 0]. The
    // contains() test must come first, as a const json may not be indexed by a key it lacks.
    if (value.is_object() && value.contains("layer"))
        return PairOf(value["layer"], layer, datatype);
    // A number written with a fraction, such as 4.0, is not an integer to the parser and is
    // refused.
    if (!value.is_array() || value.size() != 2 || !value[0].is_number_integer() ||
        !value[1].is_number_integer()) {
        return false;
    }
    layer = value[0].get<int>();
    datatype = value[1].get<int>();
    return true;
}

// Keeps the text beside the parsed document, because parsed values do not know their lines: notes
// find them by searching the text again.
class StackJson {
public:
    StackJson(std::string path, std::string text)
        : path_(std::move(path)), text_(std::move(text)) {}

    StackRead Read() {
        json document;
        try {
            document = json::parse(text_);
        } catch (const json::parse_error& error) {
            const std::string what = error.what();
            const size_t column = what.find(", column ");
            const size_t detail = column == std::string::npos ? column : what.find(": ", column);
            // The parser counts bytes from 1, LineAt takes an offset from 0; a byte of 0 is kept
            // from wrapping below zero.
            throw Failure(path_, "not valid JSON",
                          "line " +
                              std::to_string(LineAt(text_, error.byte > 0 ? error.byte - 1 : 0)) +
                              (detail == std::string::npos ? "" : what.substr(detail)));
        }
        if (!document.is_object() || !document.contains("layers") ||
            !document["layers"].is_object()) {
            throw Failure(path_, "not a layer stack (no \"layers\" object)");
        }
        // Names are searched from here on, so that text before "layers" cannot match them.
        from_ = text_.find("\"layers\"");
        for (const auto& [name, entry] : document["layers"].items()) Layer(name, entry);
        return std::move(result_);
    }

private:
    // The line where "quoted" first appears at or after from (a name or key
    // of the document), for notes; from moves there.
    int LineOf(const std::string& quoted, size_t& from) {
        // Gives 0 and leaves from alone when the text does not hold the name as quoted, for
        // example because the file spells it with escapes.
        const size_t at = text_.find("\"" + quoted + "\"", from == std::string::npos ? 0 : from);
        if (at == std::string::npos) return 0;
        from = at;
        return LineAt(text_, at);
    }

    void Layer(const std::string& name, const json& entry) {
        // Moves from_ on to this name. This works because the entries come in file order, so each
        // search can start at the name before.
        const int line = LineOf(name, from_);
        if (!entry.is_object()) {
            Note(line, "layer \"" + name + "\" is not an object");
            return;
        }
        for (const auto& item : entry.items()) {
            if (!IsKnownKey(item.key(), LayerKeys())) {
                // A copy, so that each key is searched from the layer's name and from_ stays there
                // for the next layer.
                size_t keyAt = from_;
                result_.notes.push_back(
                    UnknownKey(path_, LineOf(item.key(), keyAt), item.key(), LayerKeys()));
            }
        }
        StackLayer layer;
        layer.name = name;
        if (!entry.contains("layer") || !PairOf(entry["layer"], layer.layer, layer.datatype)) {
            Note(line, "layer \"" + name + "\" gives no [layer, datatype] pair");
            return;
        }
        // A missing key becomes null, which then fails the same number test as a value of the
        // wrong type.
        const json thickness = entry.value("thickness", json());
        const json zmin = entry.value("zmin", json());
        if (!thickness.is_number() || !zmin.is_number()) {
            Note(line, "layer \"" + name + "\" gives no numeric thickness and zmin");
            return;
        }
        // A negative thickness reaches down from zmin.
        const double bottom = zmin.get<double>();
        const double extent = thickness.get<double>();
        // With zmin 2.0 and thickness -0.5 the layer goes from 1.5 to 2.0: bottom 1.5, thickness
        // 0.5.
        layer.bottom = std::min(bottom, bottom + extent);
        layer.thickness = std::abs(extent);
        // The number of layers kept so far picks the colour, so a layer left out uses none up.
        DistinctColour(static_cast<int>(result_.layers.size()), layer.red, layer.green, layer.blue);
        result_.layers.push_back(layer);
    }

    void Note(int line, const std::string& what) {
        // For entries that are dropped; a note on an unknown key goes straight to the list, as its
        // layer may still be kept.
        result_.notes.push_back(NoteAt(path_, line, what + "; left out"));
    }

    std::string path_;
    std::string text_;
    // Where in text_ the last layer name was found.
    size_t from_ = 0;
    StackRead result_;
};

}  // namespace

StackRead ReadLayerStackJson(const std::string& path) {
    return StackJson(path, ReadText(path)).Read();
}

StackRead ReadStackFile(const std::string& path) {
    return ExtensionOf(path) == ".json" ? ReadLayerStackJson(path) : ReadKLayoutStack(path);
}
