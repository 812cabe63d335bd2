/*
 * Keeps extra values for elements in one process-wide table, keyed by element address and guarded
 * by a mutex. The setters create an entry on first use, Angle reads from it and Forget drops it.
 * Since the address is the only identity, an element must be forgotten before its memory is
 * reused, or the next element there would inherit its values.
 */
#include <atomic>
#include <cstddef>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "element_extras_internal.h"

namespace element_extras {
namespace {

struct Extras {
    float Rotation[3] = {0.0f, 0.0f, 0.0f};
    std::vector<float> Angles;
};

struct Table {
    std::mutex Lock;
    std::unordered_map<const void*, Extras> ByElement;
    // Read without the lock, so that elements never given anything (nearly
    // all) are destroyed without taking it.
    std::atomic<std::size_t> Count{0};
};

// Never destroyed: elements in static storage may outlive any other static.
Table& TheTable() {
    static Table* table = new Table;
    return *table;
}

}  // namespace

void SetRotation(const void* element, float rx, float ry, float rz) {
    Table& table = TheTable();
    const std::lock_guard<std::mutex> guard(table.Lock);
    Extras& extras = table.ByElement[element];
    // Published before anything below can throw: with a stale count of 0, Forget would return
    // early and leave the new entry behind.
    table.Count.store(table.ByElement.size(), std::memory_order_release);
    extras.Rotation[0] = rx;
    extras.Rotation[1] = ry;
    extras.Rotation[2] = rz;
}

void SetAngle(const void* element, unsigned int slots, unsigned int index, float angle) {
    Table& table = TheTable();
    const std::lock_guard<std::mutex> guard(table.Lock);
    Extras& extras = table.ByElement[element];
    table.Count.store(table.ByElement.size(), std::memory_order_release);
    // Grows but does not shrink: with 4 slots and index 2, a new entry becomes 0, 0, angle, 0. An
    // index past the end is dropped.
    if (extras.Angles.size() < slots) extras.Angles.resize(slots, 0.0f);
    if (index < extras.Angles.size()) extras.Angles[index] = angle;
}

float Angle(const void* element, unsigned int index) {
    Table& table = TheTable();
    if (table.Count.load(std::memory_order_acquire) == 0) return 0.0f;
    const std::lock_guard<std::mutex> guard(table.Lock);
    // Uses find, since operator[] would add an entry for each element merely asked about.
    const auto found = table.ByElement.find(element);
    if (found == table.ByElement.end() || index >= found->second.Angles.size()) return 0.0f;
    return found->second.Angles[index];
}

void Forget(const void* element) noexcept {
    Table& table = TheTable();
    if (table.Count.load(std::memory_order_acquire) == 0) return;
    const std::lock_guard<std::mutex> guard(table.Lock);
    table.ByElement.erase(element);
    table.Count.store(table.ByElement.size(), std::memory_order_release);
}

}  // namespace element_extras
