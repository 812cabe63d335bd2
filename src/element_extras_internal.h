#ifndef MORVANE_ELEMENT_EXTRAS_INTERNAL_H
#define MORVANE_ELEMENT_EXTRAS_INTERNAL_H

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
