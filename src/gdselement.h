#ifndef MORVANE_GDSELEMENT_H
#define MORVANE_GDSELEMENT_H

#include <cstddef>
#include <new>

// What every element (polygon, path, text) shares: where its memory comes
// from and goes. The elements the stream reader builds live in their
// table's arena and are freed whole with it; deleting one of them runs its
// destructor and leaves the memory to the arena. Any other element is
// allocated and freed by the global operators, as usual. An empty base: it
// adds nothing to an element's size.
class GDSElement {
public:
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void* operator new(std::size_t size, void* place) noexcept;
    static void operator delete(void* memory) noexcept;
    static void operator delete(void* memory, const std::nothrow_t&) noexcept;
    static void operator delete(void* memory, void* place) noexcept;

protected:
    GDSElement() = default;
    ~GDSElement() = default;
};

#endif
