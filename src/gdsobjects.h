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
    // The first structure, in the order added, whose name as the stream
    // wrote it is name, byte for byte; null when there is none.
    GDSObject* GetObjectByStreamName(const char* name);
    int GetCount();
    ObjectList* GetObjectList();
    BoundingBox* GetBoundary();

    // The first structure whose stream name is name at or after the node
    // from, in the order added; null when there is none: how references
    // find their structures. Nodes of a table are searched through its
    // index, nodes linked by hand (no Owner) one by one.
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

    // The table's structures by one of their names, each name with the
    // first node that bears it. Entries live in an open-addressing table
    // and the names in one buffer beside it, so that a lookup touches two
    // compact arrays and no structure. The nodes from position Indexed on
    // are entered by the next lookup, all at once, so that filling the
    // table costs no lookups.
    class NameIndex {
    public:
        using NameOf = const char* (*)(GDSObject* object);
        explicit NameIndex(NameOf nameOf);
        // The first node named name whose position is from or later.
        GDSObject* Find(const std::vector<ObjectList*>& nodes, long from, const char* name);

    private:
        struct Entry {
            std::size_t Hash;
            std::size_t Offset;  // of the name in Names
            std::size_t Length;
            GDSObject* Object;  // of the first node; null marks a free entry
            long Position;      // of the first node
            long Repeats;       // index in Repeated of the later nodes, or -1
        };
        NameOf NameOfObject;
        std::vector<Entry> Entries;
        std::size_t Indexed;
        std::size_t NameCount;
        std::string Names;
        // Positions of the later nodes of a repeated name, in the order added.
        std::vector<std::vector<long>> Repeated;

        std::size_t FindEntry(std::string_view name, std::size_t hash) const;
        void IndexNewNodes(const std::vector<ObjectList*>& nodes);
        void IndexName(ObjectList* node);
        void Grow(std::size_t names);
    };
    // Every node holding a structure, by the name the table gives it and by
    // the name the stream wrote.
    NameIndex ByName;
    NameIndex ByStreamName;
    // Every node in the order added, for lookups by position.
    std::vector<ObjectList*> Nodes;
};

#endif
