#ifndef MORVANE_GDSOBJECTS_H
#define MORVANE_GDSOBJECTS_H

#include <string_view>
#include <unordered_map>
#include <vector>

#include "gdsobject.h"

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
    ObjectList* First;
    ObjectList* Last;
    BoundingBox* Bounds;
    int Count;
    // Every node holding a structure, by the structure's own name, in the
    // order added.
    std::unordered_map<std::string_view, std::vector<ObjectList*>> ByName;
    // Every node in the order added, for lookups by position.
    std::vector<ObjectList*> Nodes;

    GDSObject* FindIndexed(long from, const char* name);
};

#endif
