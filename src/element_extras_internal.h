#ifndef MORVANE_ELEMENT_EXTRAS_INTERNAL_H
#define MORVANE_ELEMENT_EXTRAS_INTERNAL_H

#include <cstdint>

// A whole number of database units in output units, rounded to a float as
// the reader has always rounded it: what a parsed vertex reads as.
inline float InOutputUnits(int32_t databaseUnits, float units) {
    return static_cast<float>(databaseUnits) * units;
}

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
