/*
 * Takes element memory from the global heap but sends deletes through ElementArena::Release, since
 * an element may lie in an arena instead.
 */
#include "gdselement.h"

#include "element_arena_internal.h"

void* GDSElement::operator new(std::size_t size) { return ::operator new(size); }

void* GDSElement::operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
    return ::operator new(size, tag);
}

void* GDSElement::operator new(std::size_t /*size*/, void* place) noexcept { return place; }

void GDSElement::operator delete(void* memory) noexcept { ElementArena::Release(memory); }

void GDSElement::operator delete(void* memory, const std::nothrow_t&) noexcept {
    ElementArena::Release(memory);
}

// Runs when a constructor throws in placement new; the memory stays with whoever supplied it.
void GDSElement::operator delete(void* /*memory*/, void* /*place*/) noexcept {}
