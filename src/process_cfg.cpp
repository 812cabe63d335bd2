#include "process_cfg.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gds_globals.h"
#include "text_lines_internal.h"

namespace {

using text_lines::Fail;
using text_lines::LineReader;
using text_lines::OpenFile;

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
    int ProcessLayer::*intField;
    float ProcessLayer::*floatField;
    // The integers allowed, for an integer field.
    long lowest;
    long highest;
};

// Layer numbers and datatypes are what a GDSII stream's two-byte fields
// hold as the stream reader reads them, signed: -32768 to 32767, so that a
// process description made from any layout reads back. A layer of -1 is
// also one no element lies on (a layer made from others), and a datatype
// of -1 stands for every datatype. A figure outside that would name
// another layer once wrapped, or none.
constexpr long kLowestLayerNumber = -32768;
constexpr long kHighestLayerNumber = 32767;
constexpr long kLeastInt = std::numeric_limits<int>::min();
constexpr long kMostInt = std::numeric_limits<int>::max();

constexpr ValueKey kValueKeys[kValueKeyCount] = {
    {"Layer:", "Layer", &ProcessLayer::Layer, nullptr, kLowestLayerNumber, kHighestLayerNumber},
    {"Datatype:", "Datatype", &ProcessLayer::Datatype, nullptr, kLowestLayerNumber,
     kHighestLayerNumber},
    {"Height:", "Height", nullptr, &ProcessLayer::Height, 0, 0},
    {"Thickness:", "Thickness", nullptr, &ProcessLayer::Thickness, 0, 0},
    {"Red:", "Red", nullptr, &ProcessLayer::Red, 0, 0},
    {"Green:", "Green", nullptr, &ProcessLayer::Green, 0, 0},
    {"Blue:", "Blue", nullptr, &ProcessLayer::Blue, 0, 0},
    {"Filter:", "Filter", nullptr, &ProcessLayer::Filter, 0, 0},
    {"Metal:", "Metal", &ProcessLayer::Metal, nullptr, kLeastInt, kMostInt},
    {"Show:", "Show", &ProcessLayer::Show, nullptr, kLeastInt, kMostInt},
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

std::size_t HashPair(int layer, int datatype) {
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(layer)) << 32) |
                         static_cast<uint32_t>(datatype);
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32);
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
        // A line that does not start with the key and a number leaves the
        // field as it is.
        const text_lines::NumberRead read =
            value.intField ? text_lines::ReadInteger(line, value.key, value.lowest, value.highest,
                                                     working_.*value.intField)
                           : text_lines::ReadFloat(line, value.key, working_.*value.floatField);
        if (read == text_lines::NumberRead::kNotFinite) {
            return Fail("Error: %s value on line %d of process file is not a finite number.\n",
                        value.name, lines_.Number());
        }
        if (read == text_lines::NumberRead::kOutOfRange) {
            return Fail(
                "Error: %s value on line %d of process file is out of range: it must be from "
                "%ld to %ld.\n",
                value.name, lines_.Number(), value.lowest, value.highest);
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
    : FirstLayer(nullptr), LastLayer(nullptr), Count(0), Valid(true), SlotsUsed(0) {}

GDSProcess::~GDSProcess() {
    while (FirstLayer) {
        ProcessLayer* next = FirstLayer->Next;
        delete[] FirstLayer->Name;
        delete FirstLayer;
        FirstLayer = next;
    }
}

void GDSProcess::Parse(const char* filename) {
    OpenFile file(filename ? std::fopen(filename, "r") : nullptr);
    if (!file) {
        std::fprintf(stderr, "Unable to open process file \"%s\".\n", filename ? filename : "");
        Valid = false;
        return;
    }
    const std::vector<int> counts =
        text_lines::CountMarkers(file.get(), {"LayerStart", "LayerEnd"});
    const int starts = counts[0];
    const int ends = counts[1];
    if (starts != ends) {
        text_lines::ReportUnbalanced(
            "process", "There should be equal numbers of LayerStart and LayerEnd elements! ",
            starts, ends);
        Valid = false;
        return;
    }
    Count = starts;
    std::rewind(file.get());
    if (!LayerBlockReader(*this, file.get()).ReadAll()) {
        Valid = false;
        return;
    }
    v_printf(1, "\n");
}

ProcessLayer* GDSProcess::GetLayer(int layer, int datatype) {
    if (layer == -1) return nullptr;
    return Lookup(layer, datatype);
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

// Everything that can fail for want of memory happens before the record is
// linked, so a failure leaves the list and the lookup table as they were.
void GDSProcess::AddLayer(ProcessLayer* layer) {
    std::unique_ptr<char[]> name(CopyName(layer->Name));
    std::unique_ptr<ProcessLayer> record(new ProcessLayer(*layer));
    record->Next = nullptr;
    record->Name = name.get();
    ReserveSlot();
    IndexLayer(record.get());
    name.release();
    if (LastLayer) {
        LastLayer->Next = record.get();
    } else {
        FirstLayer = record.get();
    }
    LastLayer = record.release();
}

// The slot of the pair, or the free slot where it belongs. The table is
// never full, so the probe ends.
std::size_t GDSProcess::FindSlot(int layer, int datatype) const {
    const std::size_t mask = Slots.size() - 1;
    for (std::size_t slot = HashPair(layer, datatype) & mask;; slot = (slot + 1) & mask) {
        const LayerSlot& entry = Slots[slot];
        if (entry.Record == nullptr || (entry.Layer == layer && entry.Datatype == datatype)) {
            return slot;
        }
    }
}

// A pair of its own when a record names it, else the record for every
// datatype of the layer.
ProcessLayer* GDSProcess::Lookup(int layer, int datatype) const {
    if (Slots.empty()) return nullptr;
    const LayerSlot& exact = Slots[FindSlot(layer, datatype)];
    if (exact.Record != nullptr || datatype == -1) return exact.Record;
    return Slots[FindSlot(layer, -1)].Record;
}

// Room for one more pair, so that indexing the record cannot fail. The
// pairs already held are told apart, so each one's probe ends at a free slot.
void GDSProcess::ReserveSlot() {
    if (2 * (SlotsUsed + 1) <= Slots.size()) return;
    std::vector<LayerSlot> held(Slots.empty() ? 16 : 2 * Slots.size(), LayerSlot{0, 0, nullptr});
    Slots.swap(held);
    for (const LayerSlot& entry : held) {
        if (entry.Record != nullptr) Slots[FindSlot(entry.Layer, entry.Datatype)] = entry;
    }
}

// Only the first record of a pair is found by it; and a pair whose layer
// already has a record for every datatype finds that earlier record.
void GDSProcess::IndexLayer(ProcessLayer* record) {
    LayerSlot& entry = Slots[FindSlot(record->Layer, record->Datatype)];
    if (entry.Record != nullptr) return;
    ProcessLayer* earlier = record->Datatype != -1 ? Lookup(record->Layer, -1) : nullptr;
    entry = LayerSlot{record->Layer, record->Datatype, earlier != nullptr ? earlier : record};
    ++SlotsUsed;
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
