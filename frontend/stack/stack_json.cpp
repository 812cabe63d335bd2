// gdsfactory layer stacks as JSON: {"layers": {NAME: {"layer": [L, D],
// "thickness": T, "zmin": Z, ...}}}, heights in micrometres.

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "base/failure.h"
#include "base/text_file.h"
#include "stack/auto_process.h"
#include "stack/stack_check.h"
#include "stack/stack_files.h"

namespace {

// An ordered object finds a key by a search through those before it, so a
// stack of many layers would read in quadratic time: the layers are read
// into a sorted object, and their order is taken as the parser meets them.
using json = nlohmann::json;

// Deeper than any stack: the JSON library copies a value by recursion.
constexpr int kDeepestNesting = 64;

// LayerLevel's fields in current gdsfactory; those the reader does not use
// (tolerances, simulation and mesh settings) are taken quietly.
const std::vector<std::string>& LayerKeys() {
    static const std::vector<std::string> keys = {
        "layer",          "thickness",        "zmin",
        "material",       "sidewall_angle",   "sidewall_angle_reference",
        "mesh_order",     "info",             "z_to_bias",
        "bias",           "derived_layer",    "width_to_z",
        "layer_type",     "mode",             "name",
        "thickness_tolerance", "width_tolerance", "zmin_tolerance",
        "sidewall_angle_tolerance", "background_doping_concentration",
        "background_doping_ion", "orientation"};
    return keys;
}

// How deep the text's arrays and objects nest, and where they go deepest
// first: strings skipped, so that brackets in names count for nothing.
std::pair<int, size_t> DeepestNesting(const std::string& text) {
    int depth = 0, deepest = 0;
    size_t where = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\') ++i;
            }
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) {
                deepest = depth;
                where = i;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return {deepest, where};
}

// Counts lines forward through the text, for offsets met in order.
class LineCounter {
public:
    explicit LineCounter(const std::string& text) : text_(text) {}

    int At(size_t offset) {
        if (offset < offset_) {
            offset_ = 0;
            line_ = 1;
        }
        offset = std::min(offset, text_.size());
        line_ += static_cast<int>(std::count(text_.begin() + static_cast<long>(offset_),
                                             text_.begin() + static_cast<long>(offset), '\n'));
        offset_ = offset;
        return line_;
    }

private:
    const std::string& text_;
    size_t offset_ = 0;
    int line_ = 1;
};

class StackJson {
public:
    StackJson(std::string path, std::string text)
        : path_(std::move(path)), text_(std::move(text)), lines_(text_) {}

    StackRead Read() {
        const auto [deepest, where] = DeepestNesting(text_);
        if (deepest > kDeepestNesting) {
            throw Failure(path_,
                          "values nested more than " + std::to_string(kDeepestNesting) + " deep",
                          "line " + std::to_string(LineAt(text_, static_cast<long>(where))));
        }
        const json document = Parse();
        if (!document.is_object() || !document.contains("layers") ||
            !document["layers"].is_object()) {
            throw Failure(path_, "not a layer stack (no \"layers\" object)");
        }
        from_ = std::min(text_.find("\"layers\""), text_.size());
        const json& layers = document["layers"];
        for (const std::string& name : order_) {
            const auto found = layers.find(name);
            if (found != layers.end()) Layer(name, *found);
        }
        return std::move(result_);
    }

private:
    // The document; the names of "layers" in the order of the file go to
    // order_, from a pass of their own, as a parser callback would walk the
    // whole object again at the end of each layer.
    json Parse() {
        json document = ParseDocument();
        LayerOrder order;
        json::sax_parse(text_, &order);
        order_ = std::move(order.names);
        return document;
    }

    // The names of the "layers" object's members, each once, in file order.
    struct LayerOrder : nlohmann::json_sax<json> {
        int depth = 0;
        bool inLayers = false;
        std::set<std::string> seen;
        std::vector<std::string> names;

        bool key(std::string& name) override {
            if (depth == 1) inLayers = name == "layers";
            if (depth == 2 && inLayers && seen.insert(name).second) names.push_back(name);
            return true;
        }
        bool start_object(std::size_t) override { return ++depth, true; }
        bool end_object() override { return --depth, true; }
        bool start_array(std::size_t) override { return ++depth, true; }
        bool end_array() override { return --depth, true; }
        bool null() override { return true; }
        bool boolean(bool) override { return true; }
        bool number_integer(number_integer_t) override { return true; }
        bool number_unsigned(number_unsigned_t) override { return true; }
        bool number_float(number_float_t, const string_t&) override { return true; }
        bool string(string_t&) override { return true; }
        bool binary(binary_t&) override { return true; }
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
            return false;
        }
    };

    json ParseDocument() {
        try {
            return json::parse(text_);
        } catch (const json::parse_error& error) {
            const std::string what = error.what();
            const size_t column = what.find(", column ");
            const size_t detail = column == std::string::npos ? column : what.find(": ", column);
            throw Failure(path_, "not valid JSON",
                          "line " +
                              std::to_string(LineAt(text_, error.byte > 0 ? error.byte - 1 : 0)) +
                              (detail == std::string::npos ? "" : what.substr(detail)));
        } catch (const json::out_of_range& error) {
            // "number overflow parsing '1e999'": the number, found in the text.
            const std::string what = error.what();
            const size_t open = what.find('\'');
            const size_t close = open == std::string::npos ? open : what.find('\'', open + 1);
            const std::string number =
                close == std::string::npos ? "" : what.substr(open + 1, close - open - 1);
            const size_t at = number.empty() ? std::string::npos : text_.find(number);
            throw Failure(path_, "a number is too large" + (number.empty() ? "" : ": " + number),
                          at == std::string::npos
                              ? ""
                              : "line " + std::to_string(LineAt(text_, static_cast<long>(at))));
        }
    }

    // The line where "quoted" first appears at or after from (a name or key
    // of the document), for notes; from moves there. A name the file spells
    // with escapes is not found: the line of from stands for it.
    int LineOf(const std::string& quoted, size_t& from) {
        const size_t at = text_.find("\"" + quoted + "\"", from);
        if (at != std::string::npos) from = at;
        return lines_.At(from);
    }

    void Layer(const std::string& name, const json& entry) {
        const int line = LineOf(name, from_);
        if (!entry.is_object()) {
            Note(line, "layer \"" + name + "\" is not an object");
            return;
        }
        std::vector<std::pair<int, std::string>> unknown;
        for (const auto& item : entry.items()) {
            if (!IsKnownKey(item.key(), LayerKeys())) {
                size_t keyAt = from_;
                const int keyLine = LineOf(item.key(), keyAt);
                unknown.emplace_back(keyLine, UnknownKey(path_, keyLine, item.key(), LayerKeys()));
            }
        }
        std::stable_sort(unknown.begin(), unknown.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& note : unknown) result_.notes.push_back(std::move(note.second));
        StackLayer layer;
        layer.name = name;
        layer.line = line;
        if (!entry.contains("layer") || !PairOf(entry["layer"], layer.layer, layer.datatype, line)) {
            Note(line, "layer \"" + name + "\" gives no [layer, datatype] pair");
            return;
        }
        const json thickness = entry.value("thickness", json());
        const json zmin = entry.value("zmin", json());
        if (!thickness.is_number() || !zmin.is_number()) {
            Note(line, "layer \"" + name + "\" gives no numeric thickness and zmin");
            return;
        }
        // A negative thickness reaches down from zmin.
        const double bottom = zmin.get<double>();
        const double extent = thickness.get<double>();
        layer.bottom = std::min(bottom, bottom + extent);
        layer.thickness = std::abs(extent);
        DistinctColour(static_cast<int>(result_.layers.size()), layer.red, layer.green, layer.blue);
        result_.layers.push_back(layer);
    }

    // [L, D], or an object that holds one under "layer" (gdsfactory's logical
    // layers). Numbers beyond GDSII's are refused.
    bool PairOf(const json& value, int& layer, int& datatype, int line) {
        const json* pair = &value;
        for (int depth = 0; pair->is_object() && pair->contains("layer"); ++depth) {
            if (depth > kDeepestNesting) return false;
            pair = &(*pair)["layer"];
        }
        if (!pair->is_array() || pair->size() != 2 || !(*pair)[0].is_number_integer() ||
            !(*pair)[1].is_number_integer()) {
            return false;
        }
        for (const json& number : *pair) {
            const std::string fault = LayerNumberFault(number.get<double>());
            if (!fault.empty()) throw Failure(path_, fault, "line " + std::to_string(line));
        }
        layer = (*pair)[0].get<int>();
        datatype = (*pair)[1].get<int>();
        return true;
    }

    void Note(int line, const std::string& what) {
        result_.notes.push_back(NoteAt(path_, line, what + "; left out"));
    }

    std::string path_;
    std::string text_;
    LineCounter lines_;
    size_t from_ = 0;
    std::vector<std::string> order_;
    StackRead result_;
};

}  // namespace

StackRead ReadLayerStackJson(const std::string& path) {
    return StackJson(path, ReadTextUnmarked(path)).Read();
}

StackRead ReadStackFile(const std::string& path) {
    return ExtensionOf(path) == ".json" ? ReadLayerStackJson(path) : ReadKLayoutStack(path);
}
