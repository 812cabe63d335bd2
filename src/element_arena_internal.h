#ifndef MORVANE_ELEMENT_ARENA_INTERNAL_H
#define MORVANE_ELEMENT_ARENA_INTERNAL_H

// Memory for the elements the stream reader builds for one structure table,
// and for the table's nodes: taken from the system in large chunks (on huge
// pages where it offers them) and given back whole with the table. An element placed here is
// never freed on its own: deleting it runs its destructor and leaves its
// memory to the arena, so that a table, or a front-end that deletes an
// element itself, never frees arena memory.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "process_cfg.h"

class GDSPath;
class GDSPolygon;
class GDSText;
struct ARefRecord;
struct ObjectList;
struct SRefRecord;

class ElementArena {
public:
    ElementArena();
    ~ElementArena();
    ElementArena(const ElementArena&) = delete;
    ElementArena& operator=(const ElementArena&) = delete;

    // Shapes with their vertices, in database units times units, right
    // behind them, handed out in grid as X and Y of each stored vertex in
    // turn: the caller writes every one before the shape is used. A
    // polygon stores the vertices its form says (polygon_form), a path
    // every one.
    GDSPolygon* NewPolygon(float height, float thickness, unsigned int points, ProcessLayer* layer,
                           float units, uint32_t form, int32_t*& grid);
    GDSPath* NewPath(int type, float height, float thickness, unsigned int points, float width,
                     float bgnextn, float endextn, ProcessLayer* layer, int32_t gdsWidth,
                     float units, int32_t*& grid);
    GDSText* NewText(float x, float y, float z, bool flipped, float mag, int vjust, int hjust,
                     ProcessLayer* layer);
    // Copies of a reference record with its Name copied right behind it,
    // or, when the caller says the name may repeat the one before and it
    // does, sharing the copy made for that one: references come in runs to
    // one structure.
    SRefRecord* NewSRef(const SRefRecord& fields, const char* name, bool mayRepeat);
    ARefRecord* NewARef(const ARefRecord& fields, const char* name, bool mayRepeat);
    // A node of the structure table.
    ObjectList* NewNode(const ObjectList& fields);
    // A NUL-terminated copy of size bytes.
    char* NewString(const unsigned char* bytes, std::size_t size);

    // Whether memory lies in a chunk of any arena alive now.
    static bool Holds(const void* memory);
    // What deleting an element does with its memory: nothing when an arena
    // holds it, else it goes back to operator delete.
    static void Release(void* memory) noexcept;

private:
    struct Chunk {
        unsigned char* Begin;
        std::size_t Size;
        bool Mapped;  // from mmap, else from operator new
    };

    void* Allocate(std::size_t size);
    void* AllocateWithGrid(std::size_t shapeSize, std::size_t slots, int32_t*& grid);
    template <typename Record>
    Record* NewRecord(const Record& fields, const char* name, bool mayRepeat);
    void AddChunk(std::size_t minimum);
    // Where the arena keeps units for its polygons: the same place while
    // the units stay the same.
    const float* UnitsSlot(float units);

    std::vector<Chunk> Chunks;
    unsigned char* Next;
    unsigned char* End;
    std::size_t NextChunkSize;
    // The name a reference record was last given a copy of.
    char* LastName;
    float* LastUnits;
};

#endif
