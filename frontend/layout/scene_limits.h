#ifndef MORVANE_FRONTEND_SCENE_LIMITS_H
#define MORVANE_FRONTEND_SCENE_LIMITS_H

#include <morvane/config_cfg.h>
#include <morvane/process_cfg.h>

#include <string>

#include "layout/extent.h"
#include "layout/hierarchy.h"

// The numbers a scene can hold. glTF stores 32-bit floats, and a light's
// intensity grows with the square of the scene's size: sizes up to
// kLargestSceneSize output units keep every coordinate, distance and
// intensity finite, and magnifications composed within kMagnifications
// keep the instance translations (divided by the magnification) finite.
// Each check throws a Failure naming the file and the value at fault.
constexpr double kLargestSceneSize = 1e18;
constexpr double kSmallestMagnification = 1e-12;
constexpr double kLargestMagnification = 1e12;

// The configuration's Scale multiplies every length: a positive number.
void CheckScale(GDSConfig& config, const std::string& file);

// Every layer's height and thickness, and their sum, a finite float. A
// process description made or taken from a bundled stack follows the
// layout's database unit, so the layout's UNITS record is at fault there.
void CheckLayerNumbers(GDSProcess& process, const std::string& file);
void CheckLayerNumbersFromUnit(GDSProcess& process, const std::string& layout,
                               double metresPerUnit);

// No copy magnified, through the references above it, beyond
// kMagnifications; a magnification of zero collapses a copy and is left to
// the writer.
void CheckMagnifications(const HierarchyWalk& walk, GDSObjects* objects, const std::string& layout);

// The scene's box within kLargestSceneSize; the configuration (its Scale)
// is at fault when it scales the scene, else the layout.
void CheckSceneSize(const Box3& box, GDSConfig& config, const std::string& configFile,
                    const std::string& layout);

// A number for messages, in the fewest digits that tell it ("7e-60", "1e+15").
std::string Figure(double value);

#endif
