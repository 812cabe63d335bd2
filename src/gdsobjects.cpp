#include "gdsobjects.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr float kTableStartMin = 10000000.0f;
constexpr float kTableStartMax = -10000000.0f;

// Grows list ahead of an append, so that the append itself cannot fail.
void ReserveOneMore(std::vector<ObjectList*>& list) {
    if (list.size() == list.capacity()) list.reserve(list.empty() ? 16 : 2 * list.size());
}

}  // namespace

GDSObjects::GDSObjects() : First(nullptr), Last(nullptr), Bounds(nullptr), Count(0) {}

GDSObjects::~GDSObjects() {
    ObjectList* node = First;
    while (node != nullptr) {
        ObjectList* next = node->Next;
        delete node->Object;
        delete node;
        node = next;
    }
    delete Bounds;
}

// The table takes the structure over at once: when it cannot store it, for
// want of memory, the structure is destroyed and the table stays as it was.
GDSObject* GDSObjects::AddObject(const char* /*name*/, GDSObject* object) {
    std::unique_ptr<GDSObject> owned(object);
    std::unique_ptr<ObjectList> node(new ObjectList{nullptr, Last, object, Count, this});
    ReserveOneMore(Nodes);
    // A node without a structure has no name to be found by.
    if (object != nullptr) ByName[object->GetName()].push_back(node.get());
    Nodes.push_back(node.get());

    if (Last != nullptr) {
        Last->Next = node.get();
    } else {
        First = node.get();
    }
    Last = node.release();
    ++Count;
    return owned.release();
}

GDSObject* GDSObjects::GetObjectRef(int index) {
    if (Nodes.empty() || index >= Count) return nullptr;
    // A negative position stands for the first structure.
    return Nodes[index < 0 ? 0 : index]->Object;
}

GDSObject* GDSObjects::GetObjectRef(const char* name) { return FindFrom(First, name); }

int GDSObjects::GetCount() { return Count; }

ObjectList* GDSObjects::GetObjectList() { return First; }

// The union of every structure's own extent. Entering from the last structure
// keeps the order in which the structures report their extents stable.
BoundingBox* GDSObjects::GetBoundary() {
    if (Bounds == nullptr) Bounds = new BoundingBox;
    *Bounds = BoundingBox{kTableStartMin, kTableStartMax, kTableStartMin, kTableStartMax};
    for (ObjectList* node = Last; node != nullptr; node = node->Prev) {
        if (node->Object == nullptr) continue;
        const BoundingBox& extent = *node->Object->GetBoundary(First);
        if (extent.XMax > Bounds->XMax) Bounds->XMax = extent.XMax;
        if (extent.XMin < Bounds->XMin) Bounds->XMin = extent.XMin;
        if (extent.YMax > Bounds->YMax) Bounds->YMax = extent.YMax;
        if (extent.YMin < Bounds->YMin) Bounds->YMin = extent.YMin;
    }
    return Bounds;
}

GDSObject* GDSObjects::FindFrom(ObjectList* from, const char* name) {
    if (from == nullptr || name == nullptr) return nullptr;
    if (from->Owner != nullptr) return from->Owner->FindIndexed(from->Position, name);
    for (ObjectList* node = from; node != nullptr; node = node->Next) {
        if (node->Object != nullptr && std::strcmp(node->Object->GetName(), name) == 0) {
            return node->Object;
        }
    }
    return nullptr;
}

// The first node named name whose position is from or later.
GDSObject* GDSObjects::FindIndexed(long from, const char* name) {
    const auto found = ByName.find(name);
    if (found == ByName.end()) return nullptr;
    const std::vector<ObjectList*>& nodes = found->second;
    const auto node = std::lower_bound(
        nodes.begin(), nodes.end(), from,
        [](const ObjectList* candidate, long position) { return candidate->Position < position; });
    return node == nodes.end() ? nullptr : (*node)->Object;
}
