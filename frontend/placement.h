#ifndef MORVANE_FRONTEND_PLACEMENT_H
#define MORVANE_FRONTEND_PLACEMENT_H

#include <array>

struct ARefRecord;
struct SRefRecord;

// Where a copy of a structure lands in the structure that places it: the
// GDSII transform, applied to a point in this order: reflection about the
// x axis, magnification, rotation counter-clockwise, translation. Heights
// are never magnified: the layer stack stays where the process puts it.
struct Placement {
    double x = 0.0;
    double y = 0.0;
    double angle = 0.0;  // degrees, counter-clockwise seen from above
    double mag = 1.0;
    bool reflected = false;

    // A point of the placed structure in the placing structure's coordinates.
    std::array<double, 2> Apply(double px, double py) const;
    // Finite, and within what glTF's 32-bit floats hold; a damaged stream
    // can give a reference any magnification or angle.
    bool FitsFloat() const;
};

// The placement of inner seen from outer's coordinates (outer ∘ inner).
Placement Compose(const Placement& outer, const Placement& inner);

// The GDSII angle in degrees of an element or reference, which the reader
// stores negated (and a zero angle as a plain zero).
double GdsAngle(float storedRotation);

// The placement a single reference gives.
Placement FromSRef(const SRefRecord& ref);

// An array reference: the copy in column 0, row 0 and the two lattice
// steps, (P2 - P1) / columns and (P3 - P1) / rows. With no columns (or no
// rows) the step is zero: the array places nothing then anyway.
struct ArrayLattice {
    Placement origin;
    std::array<double, 2> columnStep{};
    std::array<double, 2> rowStep{};
    int columns = 0;
    int rows = 0;

    long long Copies() const;
    Placement Copy(int column, int row) const;
    bool FitsFloat() const;
};

ArrayLattice FromARef(const ARefRecord& ref);

// The lattice seen from outside a placement: copy (i, j) of the result is
// outer ∘ copy (i, j) of inner.
ArrayLattice PlacedLattice(const Placement& outer, const ArrayLattice& inner);

// The node transform of a placement in glTF axes (layout x -> +X, layout
// y -> -Z, height -> +Y): a rotation about +Y and a scale of
// (mag, 1, +-mag), the sign of z carrying the reflection.
struct NodeTransform {
    std::array<float, 3> translation;
    std::array<float, 4> rotation;  // quaternion x, y, z, w
    std::array<float, 3> scale;
};

NodeTransform ToNodeTransform(const Placement& placement);

#endif
