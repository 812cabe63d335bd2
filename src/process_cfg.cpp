#include "process_cfg.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gds_globals.h"
#include "text_lines_internal.h"

namespace {

using text_lines::Fail;
using text_lines::LineReader;

// The layer name starts after "LayerStart: ", wherever the key stands.
constexpr size_t kNameColumn = 12;

// The keys of a layer block that carry a value, in the order they are tested.
enum ValueKeyIndex {
    kLayerKey,
    kDatatypeKey,
    kHeightKey,
    kThicknessKey,
    kRedKey,
    kGreenKey,
    kBlueKey,
    kFilterKey,
    kMetalKey,
    kShowKey,
    kValueKeyCount
};

// A value key: found anywhere in a line, its value read from the line's
// start with the pattern into one integer or one float field.
struct ValueKey {
    const char* key;
    const char* name;
    const char* pattern;
    int ProcessLayer::*intField;
    float ProcessLayer::*floatField;
};

constexpr ValueKey kValueKeys[kValueKeyCount] = {
    {"Layer:", "Layer", "Layer: %d", &ProcessLayer::Layer, nullptr},
    {"Datatype:", "Datatype", "Datatype: %d", &ProcessLayer::Datatype, nullptr},
    {"Height:", "Height", "Height: %f", nullptr, &ProcessLayer::Height},
    {"Thickness:", "Thickness", "Thickness: %f", nullptr, &ProcessLayer::Thickness},
    {"Red:", "Red", "Red: %f", nullptr, &ProcessLayer::Red},
    {"Green:", "Green", "Green: %f", nullptr, &ProcessLayer::Green},
    {"Blue:", "Blue", "Blue: %f", nullptr, &ProcessLayer::Blue},
    {"Filter:", "Filter", "Filter: %f", nullptr, &ProcessLayer::Filter},
    {"Metal:", "Metal", "Metal: %d", &ProcessLayer::Metal, nullptr},
    {"Show:", "Show", "Show: %d", &ProcessLayer::Show, nullptr},
};

// What a line is, by the first key found in it.
struct LineKind {
    enum Kind { kNone, kLayerStart, kValue, kLayerEnd } kind;
    int valueKey;
};

LineKind Classify(const char* line) {
    if (std::strstr(line, "LayerStart:")) return {LineKind::kLayerStart, 0};
    for (int key = 0; key < kValueKeyCount; ++key) {
        if (std::strstr(line, kValueKeys[key].key)) return {LineKind::kValue, key};
    }
    if (std::strstr(line, "LayerEnd")) return {LineKind::kLayerEnd, 0};
    return {LineKind::kNone, 0};
}

// The name of a "LayerStart:" line; empty when the line ends before it.
std::string LayerName(const char* line) {
    return std::string(text_lines::TextAfterColumn(line, kNameColumn));
}

ProcessLayer DefaultLayer() {
    ProcessLayer layer{};
    layer.Datatype = -1;
    return layer;
}

char* CopyName(const char* name) {
    size_t length = name ? std::strlen(name) : 0;
    char* copy = new char[length + 1];
    if (length > 0) std::memcpy(copy, name, length);
    copy[length] = '\0';
    return copy;
}

// The second pass: outside a block only "LayerStart:" is accepted; inside,
// each value key once, and "LayerEnd" appends the block's record.
class LayerBlockReader {
public:
    LayerBlockReader(GDSProcess& process, FILE* file) : process_(process), lines_(file) {}

    // Reads every line left in the file; false after a reported error.
    bool ReadAll() {
        while (lines_.Next()) {
            if (!HandleLine(lines_.Line())) return false;
        }
        return true;
    }

private:
    bool HandleLine(const char* line) {
        LineKind kind = Classify(line);
        switch (kind.kind) {
            case LineKind::kLayerStart:
                return StartBlock(line);
            case LineKind::kValue:
                return TakeValue(line, kind.valueKey);
            case LineKind::kLayerEnd:
                return EndBlock();
            case LineKind::kNone:
                break;
        }
        return true;
    }

    bool StartBlock(const char* line) {
        if (inBlock_) {
            return Fail(
                "Error: LayerStart without LayerEnd not allowed. LayerEnd should appear before "
                "line %d of process file.\n",
                lines_.Number());
        }
        inBlock_ = true;
        for (bool& given : given_) given = false;
        name_ = LayerName(line);
        working_ = DefaultLayer();
        return true;
    }

    bool TakeValue(const char* line, int key) {
        const ValueKey& value = kValueKeys[key];
        if (!inBlock_) {
            return Fail(
                "Error: %s definition outside of LayerStart and LayerEnd on line %d of process "
                "file.\n",
                value.name, lines_.Number());
        }
        if (given_[key]) {
            std::fprintf(stderr,
                         "Warning: Duplicate %s definition on line %d of process file. Ignoring "
                         "new definition.\n",
                         value.name, lines_.Number());
            return true;
        }
        // A line that does not start with the pattern leaves the field as it is.
        if (value.intField) {
            std::sscanf(line, value.pattern, &(working_.*value.intField));
        } else {
            std::sscanf(line, value.pattern, &(working_.*value.floatField));
        }
        given_[key] = true;
        return true;
    }

    bool EndBlock() {
        if (!inBlock_) {
            return Fail("Error: LayerEnd without LayerStart on line %d of process file.\n",
                        lines_.Number());
        }
        if (!given_[kLayerKey]) {
            return Fail("Error: LayerEnd without Layer on line %d of process file.\n",
                        lines_.Number());
        }
        working_.Name = &name_[0];
        process_.AddLayer(&working_);
        if (!IsShown()) ReportHidden();
        working_.Name = nullptr;
        name_.clear();
        inBlock_ = false;
        return true;
    }

    // A layer is drawn where it should be only with Show set and both its
    // height and thickness given.
    bool IsShown() const {
        return working_.Show != 0 && given_[kHeightKey] && given_[kThicknessKey];
    }

    void ReportHidden() const {
        if (working_.Datatype == -1) {
            v_printf(1, "Notice: Not showing layer %d (all datatypes)\n", working_.Layer);
        } else {
            v_printf(1, "Notice: Not showing layer %d datatype %d\n", working_.Layer,
                     working_.Datatype);
        }
    }

    GDSProcess& process_;
    LineReader lines_;
    bool inBlock_ = false;
    bool given_[kValueKeyCount] = {};
    ProcessLayer working_ = DefaultLayer();
    std::string name_;
};

}  // namespace

GDSProcess::GDSProcess(const char* /*filename: read by Parse*/)
    : FirstLayer(nullptr), Count(0), Valid(true) {}

GDSProcess::~GDSProcess() {
    while (FirstLayer) {
        ProcessLayer* next = FirstLayer->Next;
        delete[] FirstLayer->Name;
        delete FirstLayer;
        FirstLayer = next;
    }
}

void GDSProcess::Parse(const char* filename) {
    FILE* file = filename ? std::fopen(filename, "r") : nullptr;
    if (!file) {
        std::fprintf(stderr, "Unable to open process file \"%s\".\n", filename ? filename : "");
        Valid = false;
        return;
    }
    const std::vector<int> counts = text_lines::CountMarkers(file, {"LayerStart", "LayerEnd"});
    const int starts = counts[0];
    const int ends = counts[1];
    if (starts != ends) {
        text_lines::ReportUnbalanced(
            "process", "There should be equal numbers of LayerStart and LayerEnd elements! ",
            starts, ends);
        Valid = false;
        std::fclose(file);
        return;
    }
    Count = starts;
    std::rewind(file);
    bool read = LayerBlockReader(*this, file).ReadAll();
    std::fclose(file);
    if (!read) {
        Valid = false;
        return;
    }
    v_printf(1, "\n");
}

ProcessLayer* GDSProcess::GetLayer(int layer, int datatype) {
    if (layer == -1) return nullptr;
    for (ProcessLayer* record = FirstLayer; record; record = record->Next) {
        if (record->Layer == layer && (record->Datatype == -1 || record->Datatype == datatype)) {
            return record;
        }
    }
    return nullptr;
}

ProcessLayer* GDSProcess::GetLayer(const char* name) {
    if (!name) return nullptr;
    for (ProcessLayer* record = FirstLayer; record; record = record->Next) {
        if (std::strcmp(record->Name, name) == 0) return record;
    }
    return nullptr;
}

ProcessLayer* GDSProcess::GetLayer() { return FirstLayer; }

int GDSProcess::LayerCount() { return Count; }

void GDSProcess::AddLayer(ProcessLayer* layer) {
    ProcessLayer* record = new ProcessLayer(*layer);
    record->Next = nullptr;
    record->Name = CopyName(layer->Name);
    if (!FirstLayer) {
        FirstLayer = record;
        return;
    }
    ProcessLayer* last = FirstLayer;
    while (last->Next) last = last->Next;
    last->Next = record;
}

bool GDSProcess::IsValid() { return Valid; }

float GDSProcess::GetHighest() {
    float highest = -10000.0f;
    for (ProcessLayer* record = FirstLayer; record; record = record->Next) {
        float top = record->Height + record->Thickness;
        if (record->Show && top > highest) highest = top;
    }
    return highest;
}

float GDSProcess::GetLowest() {
    float lowest = 10000.0f;
    for (ProcessLayer* record = FirstLayer; record; record = record->Next) {
        if (record->Show && record->Height < lowest) lowest = record->Height;
    }
    return lowest;
}
