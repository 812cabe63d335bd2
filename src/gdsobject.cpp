#include "gdsobject.h"

#include <cstring>
#include <memory>
#include <vector>

#include "element_arena_internal.h"
#include "gds_globals.h"
#include "gdsobjects.h"

namespace {

constexpr float kStartMin = 1000000.0f;
constexpr float kStartMax = -1000000.0f;

char* CopyName(const char* name) {
    const std::size_t size = std::strlen(name) + 1;
    char* copy = new char[size];
    std::memcpy(copy, name, size);
    return copy;
}

// Takes ownership of element only once it sits in the list, so that a failed
// allocation leaves the list as it was and frees the element.
template <typename Element>
void Append(std::vector<Element*>& list, std::unique_ptr<Element> element) {
    list.push_back(element.get());
    element.release();
}

template <typename Element>
void DestroyFromLast(std::vector<Element*>& list) {
    while (!list.empty()) {
        delete list.back();
        list.pop_back();
    }
}

template <typename Element>
Element* LastOf(const std::vector<Element*>& list) {
    return list.empty() ? nullptr : list.back();
}

// The reference lists of both kinds share their handling: records are
// appended at the tail, and an index built earlier is dropped so that the
// next lookup resolves every reference, the new one included.
template <typename Record>
void AppendRecord(Record* record, Record*& first, Record*& last, int& count, GDSObject**& index) {
    if (last != nullptr) {
        last->Next = record;
    } else {
        first = record;
    }
    last = record;
    ++count;
    delete[] index;
    index = nullptr;
}

template <typename Record>
void SetLastRotation(Record* last, float rx, float ry, float rz) {
    if (last == nullptr) return;
    last->RX = rx;
    last->RY = ry;
    last->RZ = rz;
}

// Records the stream reader built, with their names, belong to the table's
// arena; a name a caller put into such a record is freed all the same.
template <typename Record>
void DestroyRecords(Record* first) {
    while (first != nullptr) {
        Record* next = first->Next;
        if (!ElementArena::Holds(first->Name)) delete[] first->Name;
        if (!ElementArena::Holds(first)) delete first;
        first = next;
    }
}

template <typename Record>
void BuildIndex(Record* first, int count, GDSObject**& index, GDSObjects* objects) {
    if (first == nullptr) return;
    GDSObject** built = new GDSObject*[count];
    int position = 0;
    // References to one structure tend to come in runs (a row of cells, an
    // array of vias): a name is looked up once a run. The reader gives a
    // run one copy of its name, so most comparisons are of the pointers.
    const char* lastName = nullptr;
    GDSObject* lastFound = nullptr;
    for (Record* record = first; record != nullptr; record = record->Next) {
        const char* name = record->Name;
        if (name == nullptr || lastName == nullptr ||
            (name != lastName && std::strcmp(name, lastName) != 0)) {
            lastFound = objects->GetObjectByStreamName(name);
            lastName = name;
        }
        built[position++] = lastFound;
    }
    delete[] index;
    index = built;
}

template <typename Record>
GDSObject* LookUp(Record* first, int count, GDSObject**& index, GDSObjects* objects, int position) {
    if (position < 0) return nullptr;
    if (index == nullptr) BuildIndex(first, count, index, objects);
    if (position >= count) return nullptr;
    return index[position];
}

}  // namespace

GDSObject::GDSObject(const char* name)
    : FirstSRef(nullptr),
      LastSRef(nullptr),
      FirstARef(nullptr),
      LastARef(nullptr),
      BoundaryKnown(false),
      IsOutput(false),
      SRefCount(0),
      ARefCount(0),
      Name(CopyName(name)),
      Bounds{kStartMin, kStartMax, kStartMin, kStartMax},
      Width(0.0f),
      Height(0.0f),
      SRefIndex(nullptr),
      ARefIndex(nullptr),
      StreamName(nullptr),
      BoundaryPending(false) {}

GDSObject::~GDSObject() {
    DestroyFromLast(Polygons);
    DestroyFromLast(Paths);
    DestroyFromLast(NarrowPaths);
    DestroyFromLast(Texts);
    DestroyRecords(FirstSRef);
    DestroyRecords(FirstARef);
    delete[] SRefIndex;
    delete[] ARefIndex;
    delete[] Name;
    delete[] StreamName;
}

char* GDSObject::GetName() { return Name; }

const char* GDSObject::GetStreamName() const { return StreamName != nullptr ? StreamName : Name; }

void GDSObject::KeepStreamName(const char* name) {
    char* copy = CopyName(name);
    delete[] StreamName;
    StreamName = copy;
}

void GDSObject::AddPolygon(float height, float thickness, int points, ProcessLayer* layer) {
    Append(Polygons, std::make_unique<GDSPolygon>(height, thickness, points, layer));
}

GDSPolygon* GDSObject::GetCurrentPolygon() { return LastOf(Polygons); }

void GDSObject::AddPath(int type, float height, float thickness, int points, float width,
                        float bgnextn, float endextn, ProcessLayer* layer) {
    Append(Paths, std::make_unique<GDSPath>(type, height, thickness, points, width, bgnextn,
                                            endextn, layer));
}

GDSPath* GDSObject::GetCurrentPath() { return LastOf(Paths); }

void GDSObject::AddText(float x, float y, float z, bool flipped, float mag, int vjust, int hjust,
                        ProcessLayer* layer) {
    Append(Texts, std::make_unique<GDSText>(x, y, z, flipped, mag, vjust, hjust, layer));
}

GDSText* GDSObject::GetCurrentText() { return LastOf(Texts); }

void GDSObject::AdoptSRef(SRefRecord* record) {
    AppendRecord(record, FirstSRef, LastSRef, SRefCount, SRefIndex);
}

void GDSObject::AdoptARef(ARefRecord* record) {
    AppendRecord(record, FirstARef, LastARef, ARefCount, ARefIndex);
}

void GDSObject::AddSRef(const char* name, float x, float y, int flipped, float mag) {
    std::unique_ptr<char[]> copy(CopyName(name));
    SRefRecord* record =
        new SRefRecord{nullptr, x, y, mag, copy.get(), 0.0f, 0.0f, 0.0f, flipped, 0, 0};
    copy.release();
    AppendRecord(record, FirstSRef, LastSRef, SRefCount, SRefIndex);
}

void GDSObject::SetSRefRotation(float rx, float ry, float rz) {
    SetLastRotation(LastSRef, rx, ry, rz);
}

void GDSObject::AddARef(const char* name, float x1, float y1, float x2, float y2, float x3,
                        float y3, int columns, int rows, int flipped, float mag) {
    std::unique_ptr<char[]> copy(CopyName(name));
    ARefRecord* record =
        new ARefRecord{nullptr, x1,   y1,         x2,   y2,   x3,   y3,      mag,      columns,
                       rows,    copy.get(), 0.0f, 0.0f, 0.0f, flipped, {0, 0, 0}, {0, 0, 0}};
    copy.release();
    AppendRecord(record, FirstARef, LastARef, ARefCount, ARefIndex);
}

void GDSObject::SetARefRotation(float rx, float ry, float rz) {
    SetLastRotation(LastARef, rx, ry, rz);
}

int GDSObject::HasASRef() { return FirstSRef != nullptr || FirstARef != nullptr ? 1 : 0; }

void GDSObject::IndexSRefs(GDSObjects* objects) {
    BuildIndex(FirstSRef, SRefCount, SRefIndex, objects);
}

void GDSObject::IndexARefs(GDSObjects* objects) {
    BuildIndex(FirstARef, ARefCount, ARefIndex, objects);
}

GDSObject* GDSObject::GetSRef(GDSObjects* objects, int index) {
    return LookUp(FirstSRef, SRefCount, SRefIndex, objects, index);
}

GDSObject* GDSObject::GetARef(GDSObjects* objects, int index) {
    return LookUp(FirstARef, ARefCount, ARefIndex, objects, index);
}

bool GDSObject::GetIsOutput() { return IsOutput; }

float GDSObject::GetWidth() { return Width; }

float GDSObject::GetHeight() { return Height; }

// Depth first through the references, with the structures being measured on
// an explicit stack: hierarchies can be far deeper than the call stack allows.
BoundingBox* GDSObject::GetBoundary(ObjectList* list) {
    if (BoundaryKnown) return &Bounds;

    // Clears the pending marks of unfinished structures should an allocation
    // fail, so that a later call measures them afresh.
    struct WorkStack {
        std::vector<BoundaryFrame> Frames;
        ~WorkStack() {
            for (BoundaryFrame& frame : Frames) frame.Object->BoundaryPending = false;
        }
        void Push(GDSObject* object) {
            Frames.push_back({object, object->FirstSRef, object->FirstARef});
            object->BeginBoundary();
        }
    } stack;

    stack.Push(this);
    while (!stack.Frames.empty()) {
        BoundaryFrame& top = stack.Frames.back();
        GDSObject* unmeasured = top.Object->IncludeReferences(top, list);
        if (unmeasured != nullptr) {
            stack.Push(unmeasured);
        } else {
            top.Object->FinishBoundary();
            stack.Frames.pop_back();
        }
    }
    return &Bounds;
}

void GDSObject::BeginBoundary() {
    BoundaryPending = true;
    for (GDSPolygon* polygon : Polygons) {
        for (unsigned int i = 0; i < polygon->GetPoints(); ++i) {
            IncludePoint(polygon->GetXCoords(i), polygon->GetYCoords(i));
        }
    }
    // Only the centre line counts: width and extensions do not widen the extent.
    for (GDSPath* path : Paths) {
        for (unsigned int i = 0; i < path->GetPoints(); ++i) {
            IncludePoint(path->GetXCoords(i), path->GetYCoords(i));
        }
    }
}

// Takes the references of frame, from where it stopped, into the extent and
// returns the first referenced structure that must be measured before it can
// be; null once all are done. The frame then still points at that reference,
// which is taken in when the structure comes back to the top of the stack.
GDSObject* GDSObject::IncludeReferences(BoundaryFrame& frame, ObjectList* list) {
    for (; frame.SRef != nullptr; frame.SRef = frame.SRef->Next) {
        GDSObject* target = ReferencedStructure(frame.SRef->Name, list);
        if (target == nullptr) continue;
        if (!target->BoundaryKnown) return target;
        const SRefRecord& ref = *frame.SRef;
        IncludeReference(ref.X, ref.X, ref.Y, ref.Y, target->Bounds);
    }
    // An array is taken to reach from its first point to the second in X and
    // to the third in Y.
    for (; frame.ARef != nullptr; frame.ARef = frame.ARef->Next) {
        GDSObject* target = ReferencedStructure(frame.ARef->Name, list);
        if (target == nullptr) continue;
        if (!target->BoundaryKnown) return target;
        const ARefRecord& ref = *frame.ARef;
        IncludeReference(ref.X1, ref.X2, ref.Y1, ref.Y3, target->Bounds);
    }
    return nullptr;
}

// The structure that a reference contributes to this one's extent: null for a
// reference to its own name, for a name not found from list, and for one that
// closes a cycle (its structure is still being measured).
GDSObject* GDSObject::ReferencedStructure(const char* name, ObjectList* list) {
    if (std::strcmp(name, GetStreamName()) == 0) return nullptr;
    GDSObject* target = GDSObjects::FindFrom(list, name);
    if (target == nullptr || target->BoundaryPending) return nullptr;
    return target;
}

void GDSObject::IncludePoint(float x, float y) {
    if (x > Bounds.XMax) Bounds.XMax = x;
    if (x < Bounds.XMin) Bounds.XMin = x;
    if (y > Bounds.YMax) Bounds.YMax = y;
    if (y < Bounds.YMin) Bounds.YMin = y;
}

void GDSObject::IncludeReference(float xLow, float xHigh, float yLow, float yHigh,
                                 const BoundingBox& referenced) {
    if (xHigh + referenced.XMax > Bounds.XMax) Bounds.XMax = xHigh + referenced.XMax;
    if (xLow + referenced.XMin < Bounds.XMin) Bounds.XMin = xLow + referenced.XMin;
    if (yHigh + referenced.YMax > Bounds.YMax) Bounds.YMax = yHigh + referenced.YMax;
    if (yLow + referenced.YMin < Bounds.YMin) Bounds.YMin = yLow + referenced.YMin;
}

void GDSObject::FinishBoundary() {
    // Texts do not count as contents; references do, even unresolved ones.
    if (Paths.empty() && Polygons.empty() && FirstSRef == nullptr && FirstARef == nullptr) {
        Bounds = BoundingBox{0.0f, 0.0f, 0.0f, 0.0f};
    }
    v_printf(2, "%s\tXMax=%.2f\tXMin=%.2f\tYMax: %.2f\tYMin: %.2f\n", Name, Bounds.XMax,
             Bounds.XMin, Bounds.YMax, Bounds.YMin);
    BoundaryKnown = true;
    BoundaryPending = false;
    Width = Bounds.XMax - Bounds.XMin;
    Height = Bounds.YMax - Bounds.YMin;
}
