#ifndef MORVANE_ELEMENT_EXTRAS_INTERNAL_H
#define MORVANE_ELEMENT_EXTRAS_INTERNAL_H

#include <cstdint>

#include "gdscoords.h"

// A vertex coordinate (axis 0 for X, 1 for Y) of a polygon or path: its own
// float where the element has floats (coords), else the whole number of
// database units in its grid times units, rounded to a float as the
// reader always rounded it.
inline float VertexCoordinate(const GDSCoords* coords, const int32_t* grid, float units,
                              unsigned int index, int axis) {
    if (coords != nullptr) return axis == 0 ? coords[index].X : coords[index].Y;
    return static_cast<float>(grid[2 * index + axis]) * units;
}

// The whole number itself, or 0 for an element of floats.
inline int32_t GridCoordinate(const GDSCoords* coords, const int32_t* grid, unsigned int index,
                              int axis) {
    return coords == nullptr ? grid[2 * index + axis] : 0;
}

// What a polygon or path may be given that the reader never sets: the
// rotation triple of SetRotation, and the vertex angles of a polygon whose
// vertices are database units. Few elements are ever given either, so they
// are kept beside the elements, by address, rather than in each element.

namespace element_extras {

void SetRotation(const void* element, float rx, float ry, float rz);
// Angle of vertex index of an element with slots vertex slots.
void SetAngle(const void* element, unsigned int slots, unsigned int index, float angle);
// 0 for a vertex never given one.
float Angle(const void* element, unsigned int index);
// Whatever the element was given goes with it.
void Forget(const void* element) noexcept;

}  // namespace element_extras

#endif
