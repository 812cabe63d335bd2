#ifndef MORVANE_PROCESS_CFG_H
#define MORVANE_PROCESS_CFG_H

#include <cstddef>
#include <vector>

// One layer of the process description, in file order.
struct ProcessLayer {
    ProcessLayer* Next;
    char* Name;
    int Layer;
    int Datatype;  // -1: every datatype of the layer
    float Height;
    float Thickness;
    int Show;
    float Red;
    float Green;
    float Blue;
    float Filter;
    int Metal;
};

// The process description: which layer lies where, in what colour.
class GDSProcess {
public:
    // An empty, valid description; the name is not read (Parse reads files).
    explicit GDSProcess(const char* filename = nullptr);
    ~GDSProcess();
    GDSProcess(const GDSProcess&) = delete;
    GDSProcess& operator=(const GDSProcess&) = delete;

    // Reads a process description file and appends its layers.
    void Parse(const char* filename);

    // The first record, in the order added, of the layer whose datatype is
    // datatype or -1; null for layer -1. Found in constant time, from the
    // layer and datatype each record had when it was added.
    ProcessLayer* GetLayer(int layer, int datatype);
    // The first record of that name, compared byte for byte, or null.
    ProcessLayer* GetLayer(const char* name);
    // The first record, or null; the rest follow through Next.
    ProcessLayer* GetLayer();
    int LayerCount();
    // Appends a copy of layer (its name copied too); the caller keeps it.
    void AddLayer(ProcessLayer* layer);
    // False once a Parse has failed.
    bool IsValid();
    // The highest top (Height + Thickness) and the lowest Height of the
    // shown layers.
    float GetHighest();
    float GetLowest();

private:
    // What a lookup of one layer/datatype pair finds: the record it returns.
    // Pairs whose datatype is -1 stand for the records of every datatype.
    struct LayerSlot {
        int Layer;
        int Datatype;
        ProcessLayer* Record;  // null marks a free slot
    };

    ProcessLayer* FirstLayer;
    ProcessLayer* LastLayer;
    int Count;
    bool Valid;
    // Open addressing, kept at most half full.
    std::vector<LayerSlot> Slots;
    std::size_t SlotsUsed;

    std::size_t FindSlot(int layer, int datatype) const;
    ProcessLayer* Lookup(int layer, int datatype) const;
    void ReserveSlot();
    void IndexLayer(ProcessLayer* record);
};

#endif
