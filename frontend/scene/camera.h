#ifndef MORVANE_FRONTEND_CAMERA_H
#define MORVANE_FRONTEND_CAMERA_H

#include <morvane/config_cfg.h>

#include <array>

#include "gltf/gltf_document.h"
#include "layout/extent.h"

// Points of the scene from the configuration's anchors and modifiers, on
// the box of the top structure's extent (layout axes: x, y, height).
//
// An anchor names the centre of the box or one of its corners (TopLeft is
// the smallest x and largest y). XMod and YMod scale the anchor's offset
// from the centre along x and y (1: on the anchor, 0: level with the
// centre, 2: twice as far out); they do nothing for Centre. That gives a
// ground point at the box's mid-height. ZMod then moves the point away
// from the layout, up at kElevationDegrees and outward (towards the
// corner for a corner anchor, towards -y for Centre), by ZMod framing
// distances: the distance at which the camera's field of view takes in the
// whole box. So a camera with ZMod 1 looking at the centre frames the
// layout, and the defaults (camera at Centre 1, 1, 1; look-at point at
// Centre 1, 1, 0) show all of it from above at an angle, from its front.
constexpr double kElevationDegrees = 55.0;
constexpr double kFieldOfViewDegrees = 45.0;

using Point3 = std::array<double, 3>;

double FramingDistance(const Box3& box);
Point3 AnchorPoint(const Box3& box, const ConfigPosition& position);

// The rotation (glTF quaternion x, y, z, w) that turns a glTF camera, which
// looks along its -Z with +Y up, from eye towards target (layout axes),
// keeping the layout's up (+height) up; looking straight down it keeps
// layout +y at the top of the picture.
std::array<float, 4> LookRotation(const Point3& eye, const Point3& target);

// Adds the camera and the lights as scene roots: the configured lights as
// directional lights shining at the look-at point, or a rig of directional
// lights when it places none. While
// the camera and look-at point keep their defaults, the camera keeps its
// direction and moves to where the box fills the view, centred.
void AddCameraAndLights(gltf::Document& document, const Box3& box, GDSConfig& config);

#endif
