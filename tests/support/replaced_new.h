#ifndef MORVANE_TESTS_REPLACED_NEW_H
#define MORVANE_TESTS_REPLACED_NEW_H

#include <cstdlib>
#include <new>

// The global allocation functions of a test program that decides which
// requests fail: every form the library and the tool use, so that all
// memory comes from and goes back to malloc. Included by one source of the
// program, after it has defined Allocate(size), which throws
// std::bad_alloc, and AllocateOrNull(size) noexcept.

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

#endif
