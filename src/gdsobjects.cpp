#include "gdsobjects.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "element_arena_internal.h"

namespace {

constexpr float kTableStartMin = 10000000.0f;
constexpr float kTableStartMax = -10000000.0f;

// Grows list ahead of an append, so that the append itself cannot fail.
void ReserveOneMore(std::vector<ObjectList*>& list) {
    if (list.size() == list.capacity()) list.reserve(list.empty() ? 16 : 2 * list.size());
}

}  // namespace

GDSObjects::GDSObjects()
    : First(nullptr),
      Last(nullptr),
      Bounds(nullptr),
      Count(0),
      ByName([](GDSObject* object) -> const char* { return object->GetName(); }),
      ByStreamName([](GDSObject* object) { return object->GetStreamName(); }) {}

GDSObjects::~GDSObjects() {
    ObjectList* node = First;
    while (node != nullptr) {
        ObjectList* next = node->Next;
        delete node->Object;
        // Nodes of the table live in its arena; one linked in by hand does not.
        if (!ElementArena::Holds(node)) delete node;
        node = next;
    }
    delete Bounds;
}

ElementArena& GDSObjects::Elements() {
    if (!Arena) Arena = std::make_unique<ElementArena>();
    return *Arena;
}

// The table takes the structure over at once: when it cannot store it, for
// want of memory, the structure is destroyed and the table stays as it was.
GDSObject* GDSObjects::AddObject(const char* /*name*/, GDSObject* object) {
    std::unique_ptr<GDSObject> owned(object);
    ObjectList* node = Elements().NewNode(ObjectList{nullptr, Last, object, Count, this});
    ReserveOneMore(Nodes);
    Nodes.push_back(node);

    if (Last != nullptr) {
        Last->Next = node;
    } else {
        First = node;
    }
    Last = node;
    ++Count;
    return owned.release();
}

GDSObject* GDSObjects::GetObjectRef(int index) {
    if (Nodes.empty() || index >= Count) return nullptr;
    // A negative position stands for the first structure.
    return Nodes[index < 0 ? 0 : index]->Object;
}

GDSObject* GDSObjects::GetObjectRef(const char* name) {
    return name == nullptr ? nullptr : ByName.Find(Nodes, 0, name);
}

GDSObject* GDSObjects::GetObjectByStreamName(const char* name) {
    return name == nullptr ? nullptr : ByStreamName.Find(Nodes, 0, name);
}

int GDSObjects::GetCount() { return Count; }

ObjectList* GDSObjects::GetObjectList() { return First; }

// The union of every structure's own extent, visited from the last structure
// back to the first: that order fixes the order of the extent trace.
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
    GDSObjects* table = from->Owner;
    if (table != nullptr) return table->ByStreamName.Find(table->Nodes, from->Position, name);
    for (ObjectList* node = from; node != nullptr; node = node->Next) {
        if (node->Object != nullptr && std::strcmp(node->Object->GetStreamName(), name) == 0) {
            return node->Object;
        }
    }
    return nullptr;
}

GDSObjects::NameIndex::NameIndex(NameOf nameOf) : NameOfObject(nameOf), Indexed(0), NameCount(0) {}

GDSObject* GDSObjects::NameIndex::Find(const std::vector<ObjectList*>& nodes, long from,
                                       const char* name) {
    IndexNewNodes(nodes);
    const std::string_view key(name);
    if (Entries.empty()) return nullptr;
    const Entry& entry = Entries[FindEntry(key, std::hash<std::string_view>{}(key))];
    if (entry.Object == nullptr) return nullptr;
    if (from <= entry.Position) return entry.Object;
    if (entry.Repeats < 0) return nullptr;
    const std::vector<long>& later = Repeated[entry.Repeats];
    const auto position = std::lower_bound(later.begin(), later.end(), from);
    return position == later.end() ? nullptr : nodes[*position]->Object;
}

// The entry holding name, or the free entry where it belongs. The table is
// never full, so the probe ends.
std::size_t GDSObjects::NameIndex::FindEntry(std::string_view name, std::size_t hash) const {
    const std::size_t mask = Entries.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Entry& entry = Entries[slot];
        if (entry.Object == nullptr) return slot;
        if (entry.Hash == hash &&
            std::string_view(Names).substr(entry.Offset, entry.Length) == name) {
            return slot;
        }
    }
}

// The table is grown once for every node added since the last lookup; a
// node without a structure has no name to be found by. Should memory run
// out, the nodes not yet entered are entered by a later lookup.
void GDSObjects::NameIndex::IndexNewNodes(const std::vector<ObjectList*>& nodes) {
    if (Indexed == nodes.size()) return;
    Grow(NameCount + (nodes.size() - Indexed));
    for (; Indexed < nodes.size(); ++Indexed) {
        if (nodes[Indexed]->Object != nullptr) IndexName(nodes[Indexed]);
    }
}

// Everything that can fail for want of memory happens before the entry is
// written, so a failure leaves the names as they were.
void GDSObjects::NameIndex::IndexName(ObjectList* node) {
    const std::string_view name(NameOfObject(node->Object));
    const std::size_t hash = std::hash<std::string_view>{}(name);
    if (!Entries.empty()) {
        Entry& entry = Entries[FindEntry(name, hash)];
        if (entry.Object != nullptr) {
            if (entry.Repeats < 0) {
                Repeated.push_back(std::vector<long>{node->Position});
                entry.Repeats = static_cast<long>(Repeated.size()) - 1;
            } else {
                Repeated[entry.Repeats].push_back(node->Position);
            }
            return;
        }
    }
    Grow(NameCount + 1);
    const std::size_t offset = Names.size();
    Names.append(name);
    Entries[FindEntry(name, hash)] =
        Entry{hash, offset, name.size(), node->Object, node->Position, -1};
    ++NameCount;
}

// Room for names entries, with the table kept at most half full so that
// probes stay short.
void GDSObjects::NameIndex::Grow(std::size_t names) {
    if (2 * names <= Entries.size()) return;
    std::size_t size = Entries.empty() ? 16 : 2 * Entries.size();
    while (2 * names > size) size *= 2;
    std::vector<Entry> grown(size, Entry{});
    const std::size_t mask = grown.size() - 1;
    for (const Entry& entry : Entries) {
        if (entry.Object == nullptr) continue;
        std::size_t slot = entry.Hash & mask;
        while (grown[slot].Object != nullptr) slot = (slot + 1) & mask;
        grown[slot] = entry;
    }
    Entries.swap(grown);
}
