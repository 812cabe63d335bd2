#ifndef MORVANE_GDSOBJECTS_H
#define MORVANE_GDSOBJECTS_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gdsobject.h"

class ElementArena;

// One node of the structure table, in the order added.
struct ObjectList {
    ObjectList* Next;
    ObjectList* Prev;
    GDSObject* Object;
    // Where the node stands in its table, so that name lookups from any
    // node can use the table's index instead of walking the list.
    long Position;
    GDSObjects* Owner;
};

// The table of every structure of one layout; owns the structures.
class GDSObjects {
public:
    GDSObjects();
    ~GDSObjects();
    GDSObjects(const GDSObjects&) = delete;
    GDSObjects& operator=(const GDSObjects&) = delete;

    GDSObject* AddObject(const char* name, GDSObject* object);
    GDSObject* GetObjectRef(int index);
    GDSObject* GetObjectRef(const char* name);
    int GetCount();
    ObjectList* GetObjectList();
    BoundingBox* GetBoundary();

    // The first structure named name at or after the node from, in the
    // order added; null when there is none. Nodes of a table are searched
    // through its name index, nodes linked by hand (no Owner) one by one.
    static GDSObject* FindFrom(ObjectList* from, const char* name);

private:
    friend class GDSParse;
    // Where the stream reader builds this table's elements; made on first use
    // and freed whole after the structures.
    ElementArena& Elements();
    std::unique_ptr<ElementArena> Arena;

    ObjectList* First;
    ObjectList* Last;
    BoundingBox* Bounds;
    int Count;

    // One name of the table with the first node that bears it. Entries live
    // in an open-addressing table and the names in one buffer beside it, so
    // that a lookup touches two compact arrays and no structure.
    struct NameEntry {
        std::size_t Hash;
        std::size_t Offset;  // of the name in Names
        std::size_t Length;
        GDSObject* Object;  // of the first node; null marks a free entry
        long Position;      // of the first node
        long Repeats;       // index in Repeated of the later nodes, or -1
    };
    // Every node holding a structure, by the structure's own name; the
    // nodes from position Indexed on are entered by the next name lookup,
    // all at once, so that filling the table costs no lookups.
    std::vector<NameEntry> ByName;
    std::size_t Indexed;
    std::size_t NameCount;
    std::string Names;
    // Positions of the later nodes of a repeated name, in the order added.
    std::vector<std::vector<long>> Repeated;
    // Every node in the order added, for lookups by position.
    std::vector<ObjectList*> Nodes;

    GDSObject* FindIndexed(long from, const char* name);
    std::size_t FindEntry(std::string_view name, std::size_t hash) const;
    void IndexNewNodes();
    void IndexName(ObjectList* node);
    void GrowNameTable(std::size_t names);
};

#endif
