/*
 * Turns a layer properties file into a flat list of looks and lays such a list over a copy of a
 * process. Reader parses the text, then Entry descends through nested groups, handing each group's
 * look down, and adds a look only for entries without members. What can be skipped becomes a note
 * and reading goes on; broken XML, a wrong root, too deep nesting or a refused layer number
 * throws. The order of the list matters, because WithLooks lets later looks win.
 */
#include "stack/layer_properties.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>

#include "base/failure.h"
#include "base/text_file.h"
#include "stack/stack_check.h"
#include "stack/stack_layers.h"

namespace {

// Keys an entry may hold without a note, including those the reader ignores, such as
// "dither-pattern". A key missing here is reported each time it occurs.
const std::vector<std::string>& EntryKeys() {
    static const std::vector<std::string> keys = {
        "frame-color",     "fill-color",     "frame-brightness",
        "fill-brightness", "dither-pattern", "line-style",
        "valid",           "visible",        "transparent",
        "width",           "marked",         "xfill",
        "animation",       "name",           "source",
        "group-members"};
    return keys;
}

const std::vector<std::string>& TopKeys() {
    static const std::vector<std::string> keys = {"properties", "name", "custom-dither-pattern",
                                                  "custom-line-style"};
    return keys;
}

// Groups deeper than any real file; the reader follows them by recursion.
constexpr int kDeepestGroups = 64;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text without the blanks around it.
std::string Trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    // Text that is all blanks ends with begin equal to end and gives an empty string.
    return text.substr(begin, end - begin);
}

// "#rrggbb" as three components from 0 to 1.
std::optional<std::array<float, 3>> ColourOf(const std::string& text) {
    const std::string colour = Trimmed(text);
    if (colour.size() != 7 || colour[0] != '#') return std::nullopt;
    for (size_t i = 1; i < colour.size(); ++i) {
        // Without this check strtoul would stop at the first bad digit and take "#12zz34" for
        // 0x12.
        if (!std::isxdigit(static_cast<unsigned char>(colour[i]))) return std::nullopt;
    }
    return ColourOfRgb(std::strtoul(colour.c_str() + 1, nullptr, 16));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The first "L/D" or "L/*" of a source whose L starts a number: where it
// starts, or npos.
size_t PairAt(const std::string& source) {
    for (size_t i = 0; i < source.size(); ++i) {
        // Only the first digit of a run may start a pair, so "12/0" is found at 0 and never as
        // "2/0". In "M1 8/0@1" the 1 is passed over, as no slash follows it, and the result is 3.
        if (!IsDigit(source[i]) || (i > 0 && IsDigit(source[i - 1]))) continue;
        size_t j = i;
        while (j < source.size() && IsDigit(source[j])) ++j;
        if (j + 1 < source.size() && source[j] == '/' &&
            (IsDigit(source[j + 1]) || source[j + 1] == '*')) {
            return i;
        }
    }
    return std::string::npos;
}

class Reader {
public:
    Reader(std::string path, std::string text) : path_(std::move(path)), text_(std::move(text)) {}

    LayerProperties Read() {
        pugi::xml_document document;
        const pugi::xml_parse_result parsed = document.load_buffer(text_.data(), text_.size());
        if (!parsed) {
            throw Failure(path_, std::string("not valid XML: ") + parsed.description(),
                          "line " + std::to_string(LineAt(text_, parsed.offset)));
        }
        const pugi::xml_node root = document.child("layer-properties");
        if (!root)
            throw Failure(path_, "not a KLayout layer properties file (no <layer-properties>)");
        for (const pugi::xml_node& child : root.children()) {
            if (child.type() != pugi::node_element) continue;
            if (!IsKnownKey(child.name(), TopKeys())) {
                Note(UnknownKey(path_, Line(child), child.name(), TopKeys()));
            } else if (std::strcmp(child.name(), "properties") == 0) {
                Entry(child, LayerLook{}, 1);
            }
        }
        // The result is moved out, so a Reader is good for one Read.
        return std::move(result_);
    }

private:
    // The offset counts into the text that was parsed, so text_ has to stay unchanged while nodes
    // are being reported.
    int Line(const pugi::xml_node& node) const { return LineAt(text_, node.offset_debug()); }

    void Note(const std::string& message) { result_.notes.push_back(message); }

    // One entry; a group's members inherit its colour and visibility.
    void Entry(const pugi::xml_node& node, const LayerLook& group, int depth) {
        // Top entries have depth 1, so 64 levels are read and the 65th throws, which bounds the
        // recursion.
        if (depth > kDeepestGroups) {
            throw Failure(path_, "groups nested more than " + std::to_string(kDeepestGroups) +
                                     " deep",
                          "line " + std::to_string(Line(node)));
        }
        LayerLook look = group;
        // Colour and visibility pass down from the group, but a name is the entry's own.
        look.name.clear();
        for (const pugi::xml_node& child : node.children()) {
            if (child.type() == pugi::node_element && !IsKnownKey(child.name(), EntryKeys())) {
                Note(UnknownKey(path_, Line(child), child.name(), EntryKeys()));
            }
        }
        // The fill is what a scene shows; an entry with a frame alone is
        // drawn in its frame's colour.
        const pugi::xml_node fill = node.child("fill-color");
        // A fill that is present but empty still hides the frame's colour: the entry then takes
        // the group's colour, without a note.
        if (const pugi::xml_node colour = fill ? fill : node.child("frame-color")) {
            look.colour = ColourOf(colour.child_value());
            if (!look.colour && colour.child_value()[0] != '\0') {
                Note(NoteAt(path_, Line(colour),
                            std::string(fill ? "fill" : "frame") + " colour \"" +
                                colour.child_value() + "\" is not #rrggbb; left out"));
            }
            if (!look.colour) look.colour = group.colour;
        }
        if (const pugi::xml_node visible = node.child("visible")) {
            // A hidden group keeps its members hidden even where they say "true". Anything but the
            // exact text "false" counts as visible, and without the element the group's value
            // stands.
            look.visible = group.visible && std::strcmp(visible.child_value(), "false") != 0;
        }
        look.name = node.child_value("name");
        const pugi::xml_node members = node.child("group-members");
        // A group adds no look of its own, and its source is not read; it acts only through what
        // its members inherit.
        if (members) {
            for (const pugi::xml_node& member : node.children("group-members")) {
                Entry(member, look, depth + 1);
            }
            return;
        }
        const pugi::xml_node source = node.child("source");
        // With no source element the value is empty, no pair is found, and the note points at the
        // entry's own line.
        if (!SourceOf(source.child_value(), look, Line(source ? source : node))) {
            Note(NoteAt(path_, Line(source ? source : node),
                        "source \"" + std::string(source.child_value()) +
                            "\" names no layer/datatype; entry left out"));
            return;
        }
        result_.looks.push_back(look);
    }

    // "8/0@1", "NAME 8/0@1", "8/*": the layer and datatype. Numbers beyond
    // GDSII's are refused.
    bool SourceOf(const std::string& source, LayerLook& look, int line) const {
        const size_t at = PairAt(source);
        if (at == std::string::npos) return false;
        char* slash = nullptr;
        // PairAt has made sure that digits run up to a slash, so strtod stops exactly there.
        // Reading as double lets a number too large for int reach the range check below intact;
        // the casts come only after it.
        const double layer = std::strtod(source.c_str() + at, &slash);
        const bool every = slash[1] == '*';
        const double datatype = every ? 0.0 : std::strtod(slash + 1, nullptr);
        for (double number : {layer, datatype}) {
            const std::string fault = LayerNumberFault(number);
            // Unlike a source without a pair, which costs one entry, a refused number ends the
            // reading of the whole file.
            if (!fault.empty()) throw Failure(path_, fault, "line " + std::to_string(line));
        }
        look.layer = static_cast<int>(layer);
        look.datatype = every ? -1 : static_cast<int>(datatype);
        return true;
    }

    std::string path_;
    std::string text_;
    LayerProperties result_;
};

}  // namespace

LayerProperties ReadLayerProperties(const std::string& path) {
    return Reader(path, ReadTextUnmarked(path)).Read();
}

std::unique_ptr<GDSProcess> WithLooks(GDSProcess& process, const std::vector<LayerLook>& looks) {
    auto result = std::make_unique<GDSProcess>();
    for (ProcessLayer* record = process.GetLayer(); record != nullptr; record = record->Next) {
        // A shallow copy, whose Name and Next still point into the source process; the new name
        // therefore travels separately as a string.
        ProcessLayer changed = *record;
        std::string name = record->Name != nullptr ? record->Name : "";
        for (const LayerLook& look : looks) {
            if (look.layer != record->Layer ||
                (look.datatype != -1 && look.datatype != record->Datatype)) {
                continue;
            }
            // An empty name or a missing colour leaves what the stack or an earlier look gave.
            if (!look.name.empty()) name = look.name;
            if (look.colour) {
                changed.Red = (*look.colour)[0];
                changed.Green = (*look.colour)[1];
                changed.Blue = (*look.colour)[2];
            }
            // Visibility has no unset state, so the last matching look decides it, even over a
            // record the stack had hidden.
            changed.Show = look.visible ? 1 : 0;
        }
        AppendRenamed(changed, name, *result);
    }
    return result;
}
