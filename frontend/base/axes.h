#ifndef MORVANE_FRONTEND_AXES_H
#define MORVANE_FRONTEND_AXES_H

#include <array>

// The scene writer's one statement of how layout space becomes glTF space.
// A layout is drawn in x and y with heights up; glTF has +Y up and looks
// along -Z. Layout (x, y, height) is glTF (x, height, -y): a rotation, so
// triangles keep their winding and a turn counter-clockwise seen from
// above is a positive rotation about +Y.
template <typename T>
std::array<T, 3> ToGltfAxes(T x, T y, T height) {
    return {x, height, -y};
}

constexpr double kPi = 3.14159265358979323846;

#endif
