#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "element_arena_internal.h"
#include "gdsobject.h"
#include "gdsobjects.h"
#include "gdspath.h"
#include "gdspolygon.h"
#include "gdstext.h"
#include "huge_pages.h"
#include "polygon_form_internal.h"

namespace {

// What the elements and their coordinates need, and no more.
constexpr std::size_t kAlignment =
    std::max({alignof(GDSPolygon), alignof(GDSPath), alignof(GDSText), alignof(SRefRecord),
              alignof(ARefRecord), alignof(ObjectList)});
constexpr std::size_t kFirstChunk = std::size_t{64} << 10;
constexpr std::size_t kLargestChunk = std::size_t{64} << 20;

std::size_t RoundUp(std::size_t size, std::size_t unit) { return (size + unit - 1) / unit * unit; }

// Every chunk of every arena alive, sorted by address, so that any memory
// can be told apart: an element can be deleted by whoever holds it,
// whichever arena (or none) it comes from.
struct ChunkRange {
    const unsigned char* Begin;
    const unsigned char* End;
};

struct Registry {
    std::mutex Lock;
    std::vector<ChunkRange> Ranges;
    std::atomic<std::size_t> Count{0};
    // Bumped whenever a chunk goes, so that a range remembered by a thread
    // is trusted only while its chunk is still there.
    std::atomic<std::uint64_t> Generation{0};
};

// Never destroyed: tables in static storage may outlive any other static.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

// The chunk this thread found last: deleting the elements of one table
// mostly hits the same chunk again, without the lock.
struct RememberedChunk {
    ChunkRange Range{nullptr, nullptr};
    std::uint64_t Generation = ~std::uint64_t{0};
};
thread_local RememberedChunk remembered;

void Register(const unsigned char* begin, std::size_t size) {
    Registry& registry = TheRegistry();
    const std::lock_guard<std::mutex> guard(registry.Lock);
    const ChunkRange range{begin, begin + size};
    const auto at = std::upper_bound(
        registry.Ranges.begin(), registry.Ranges.end(), range,
        [](const ChunkRange& a, const ChunkRange& b) { return a.Begin < b.Begin; });
    registry.Ranges.insert(at, range);
    registry.Count.fetch_add(1, std::memory_order_release);
}

void Unregister(const unsigned char* begin) {
    Registry& registry = TheRegistry();
    const std::lock_guard<std::mutex> guard(registry.Lock);
    registry.Generation.fetch_add(1, std::memory_order_release);
    const auto at = std::find_if(registry.Ranges.begin(), registry.Ranges.end(),
                                 [begin](const ChunkRange& range) { return range.Begin == begin; });
    if (at != registry.Ranges.end()) registry.Ranges.erase(at);
    registry.Count.fetch_sub(1, std::memory_order_release);
}

// Gives a chunk back the way it was taken.
void FreeChunk(unsigned char* begin, std::size_t size, bool mapped) {
    if (mapped) {
        UnmapHugePages(begin, size);
    } else {
        ::operator delete(begin);
    }
}

}  // namespace

ElementArena::ElementArena()
    : Next(nullptr),
      End(nullptr),
      NextChunkSize(kFirstChunk),
      LastName(nullptr),
      LastUnits(nullptr) {}

ElementArena::~ElementArena() {
    for (const Chunk& chunk : Chunks) {
        Unregister(chunk.Begin);
        FreeChunk(chunk.Begin, chunk.Size, chunk.Mapped);
    }
}

GDSPolygon* ElementArena::NewPolygon(float height, float thickness, unsigned int points,
                                     ProcessLayer* layer, float units, uint32_t form,
                                     int32_t*& grid) {
    const float* slot = UnitsSlot(units);
    void* memory = AllocateWithGrid(sizeof(GDSPolygon), polygon_form::StoredVertices(form), grid);
    return ::new (memory) GDSPolygon(height, thickness, points, layer, slot, form);
}

// Compared bit for bit, so that any value, however odd, has a slot of its own.
const float* ElementArena::UnitsSlot(float units) {
    if (LastUnits == nullptr || std::memcmp(LastUnits, &units, sizeof units) != 0) {
        LastUnits = ::new (Allocate(sizeof(float))) float(units);
    }
    return LastUnits;
}

GDSPath* ElementArena::NewPath(int type, float height, float thickness, unsigned int points,
                               float width, float bgnextn, float endextn, ProcessLayer* layer,
                               int32_t gdsWidth, float units, int32_t*& grid) {
    void* memory = AllocateWithGrid(sizeof(GDSPath), points, grid);
    return ::new (memory)
        GDSPath(type, height, thickness, points, width, bgnextn, endextn, layer, gdsWidth, units);
}

GDSText* ElementArena::NewText(float x, float y, float z, bool flipped, float mag, int vjust,
                               int hjust, ProcessLayer* layer) {
    return ::new (Allocate(sizeof(GDSText))) GDSText(x, y, z, flipped, mag, vjust, hjust, layer);
}

SRefRecord* ElementArena::NewSRef(const SRefRecord& fields, const char* name, bool mayRepeat) {
    return NewRecord(fields, name, mayRepeat);
}

ARefRecord* ElementArena::NewARef(const ARefRecord& fields, const char* name, bool mayRepeat) {
    return NewRecord(fields, name, mayRepeat);
}

ObjectList* ElementArena::NewNode(const ObjectList& fields) {
    return ::new (Allocate(sizeof(ObjectList))) ObjectList(fields);
}

char* ElementArena::NewString(const unsigned char* bytes, std::size_t size) {
    auto* copy = static_cast<char*>(Allocate(size + 1));
    if (size > 0) std::memcpy(copy, bytes, size);
    copy[size] = '\0';
    return copy;
}

// One allocation for the record and its name, which follows it, unless the
// name is shared: names stay as long as the arena, so a shared one outlives
// every record that points to it.
template <typename Record>
Record* ElementArena::NewRecord(const Record& fields, const char* name, bool mayRepeat) {
    if (mayRepeat && LastName != nullptr && std::strcmp(name, LastName) == 0) {
        Record* record = ::new (Allocate(sizeof(Record))) Record(fields);
        record->Name = LastName;
        return record;
    }
    const std::size_t size = std::strlen(name) + 1;
    auto* memory = static_cast<unsigned char*>(Allocate(sizeof(Record) + size));
    char* copy = reinterpret_cast<char*>(memory + sizeof(Record));
    std::memcpy(copy, name, size);
    Record* record = ::new (memory) Record(fields);
    record->Name = LastName = copy;
    return record;
}

bool ElementArena::Holds(const void* memory) {
    Registry& registry = TheRegistry();
    if (memory == nullptr || registry.Count.load(std::memory_order_acquire) == 0) return false;
    const auto* address = static_cast<const unsigned char*>(memory);
    const std::uint64_t generation = registry.Generation.load(std::memory_order_acquire);
    if (remembered.Generation == generation && address >= remembered.Range.Begin &&
        address < remembered.Range.End) {
        return true;
    }
    const std::lock_guard<std::mutex> guard(registry.Lock);
    const auto after = std::upper_bound(
        registry.Ranges.begin(), registry.Ranges.end(), address,
        [](const unsigned char* value, const ChunkRange& range) { return value < range.Begin; });
    if (after == registry.Ranges.begin() || address >= (after - 1)->End) return false;
    remembered = RememberedChunk{*(after - 1), registry.Generation.load(std::memory_order_relaxed)};
    return true;
}

void ElementArena::Release(void* memory) noexcept {
    if (memory != nullptr && !Holds(memory)) ::operator delete(memory);
}

void* ElementArena::Allocate(std::size_t size) {
    size = RoundUp(size, kAlignment);
    if (static_cast<std::size_t>(End - Next) < size) AddChunk(size);
    void* memory = Next;
    Next += size;
    return memory;
}

// Room for a shape of shapeSize bytes with slots vertices (two int32 each)
// right behind it, which are handed out in grid. The shapes' own alignment
// keeps the vertices aligned.
void* ElementArena::AllocateWithGrid(std::size_t shapeSize, std::size_t slots, int32_t*& grid) {
    auto* memory = static_cast<unsigned char*>(Allocate(shapeSize + slots * 2 * sizeof(int32_t)));
    grid = reinterpret_cast<int32_t*>(memory + shapeSize);
    return memory;
}

// Chunks double up to kLargestChunk; one element larger than that (no XY
// record is) would get a chunk of its own size.
void ElementArena::AddChunk(std::size_t minimum) {
    std::size_t size = std::max(NextChunkSize, minimum);
    NextChunkSize = std::min(NextChunkSize * 2, kLargestChunk);
    Chunks.reserve(Chunks.size() + 1);
    unsigned char* begin = nullptr;
    bool mapped = false;
    // Chunks this large come aligned so that huge pages can back them.
    if (size >= kHugePageSize) {
        size = RoundUp(size, kHugePageSize);
        begin = static_cast<unsigned char*>(MapHugePages(size));
        mapped = begin != nullptr;
    }
    if (begin == nullptr) begin = static_cast<unsigned char*>(::operator new(size));
    try {
        Register(begin, size);
    } catch (...) {
        FreeChunk(begin, size, mapped);
        throw;
    }
    Chunks.push_back(Chunk{begin, size, mapped});
    Next = begin;
    End = begin + size;
}
