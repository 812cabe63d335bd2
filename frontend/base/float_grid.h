#ifndef MORVANE_FRONTEND_FLOAT_GRID_H
#define MORVANE_FRONTEND_FLOAT_GRID_H

#include <cmath>
#include <limits>

// glTF's positions and instance translations are 32-bit floats, whose
// 24-bit mantissa holds a value of magnitude below 2^p to within 2^(p-25):
// a corner written d units from its zero misses its place by up to
// FloatRounding(d). The scene keeps every corner, through every placement,
// within kMostGridMiss database units of its place, by keeping zeros near
// what they hold: a mesh about its own, or several (see MeshBuilder), an
// instanced set's copies about its first, or several pieces'
// (SplitCopies).

// The most, in database units, by which a written corner may miss its
// place.
constexpr double kMostGridMiss = 0.01;

// The most by which a float misses a value of the magnitude: half the
// spacing of floats there.
inline double FloatRounding(double magnitude) {
    if (!(magnitude > 0.0)) return 0.0;
    if (!std::isfinite(magnitude)) return std::numeric_limits<double>::infinity();
    // magnitude lies in [2^(p-1), 2^p), where floats are 2^(p-24) apart.
    int p = 0;
    std::frexp(magnitude, &p);
    return std::ldexp(1.0, p - 25);
}

// The largest magnitude below which every value rounds to a float within
// error.
inline double ReachWithin(double error) {
    if (!(error > 0.0) || !std::isfinite(error)) return 0.0;
    // Below 2^p floats round by 2^(p-25) at most: the largest such p, a
    // hair under 2^p so that sums of doubles stay below it too.
    int q = 0;
    std::frexp(error, &q);
    return std::ldexp(1.0 - std::ldexp(1.0, -23), q + 24);
}

#endif
