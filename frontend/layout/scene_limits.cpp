/*
 * Tests the configured scale, the layers, the composed magnifications and the scene's box against
 * what the scene can hold, and throws a Failure on the first value out of range. The two layer
 * checks share one search and differ in the file they blame. CheckMagnifications carries a range
 * of factors from the top structure down to the structures it places, so it relies on the order of
 * the walk it is given.
 */
#include "layout/scene_limits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "base/failure.h"
#include "base/message_text.h"

namespace {

// Takes a double so that a value is judged before it is narrowed: 1e39 is finite here but beyond a
// float's largest, about 3.4e38. NaN and the infinities fail too.
bool FitsFloat(double value) {
    return std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max();
}

// The first layer whose height, thickness or top no float holds.
const ProcessLayer* FirstUnusableLayer(GDSProcess& process) {
    for (ProcessLayer* layer = process.GetLayer(); layer != nullptr; layer = layer->Next) {
        const double height = layer->Height;
        const double thickness = layer->Thickness;
        // The sum is taken in double, so a height and a thickness of 3e38 each pass alone but are
        // caught together at 6e38.
        if (!FitsFloat(height) || !FitsFloat(thickness) || !FitsFloat(height + thickness)) {
            return layer;
        }
    }
    return nullptr;
}

std::string LayerName(const ProcessLayer& layer) {
    // Building a std::string from a null pointer is undefined, so a layer without a name is shown
    // as empty quotes.
    return "\"" + std::string(layer.Name != nullptr ? layer.Name : "") + "\"";
}

}  // namespace

std::string Figure(double value) {
    char text[32];
    // Three significant digits, so 1234567 prints as 1.23e+06; even the longest result fits well
    // within the buffer.
    std::snprintf(text, sizeof(text), "%.3g", value);
    return text;
}

void CheckScale(GDSConfig& config, const std::string& file) {
    const double scale = config.GetScale();
    // Zero, negative values and NaN all fail the comparison, and infinity fails FitsFloat.
    if (!(scale > 0.0) || !FitsFloat(scale)) {
        throw Failure(file, "Scale: " + Figure(scale) + " is not a positive number");
    }
}

void CheckLayerNumbers(GDSProcess& process, const std::string& file) {
    if (const ProcessLayer* layer = FirstUnusableLayer(process)) {
        throw Failure(file, "layer " + LayerName(*layer) + " has Height: " + Figure(layer->Height) +
                                " and Thickness: " + Figure(layer->Thickness) +
                                "; both, and their sum, must be finite numbers");
    }
}

void CheckLayerNumbersFromUnit(GDSProcess& process, const std::string& layout,
                               double metresPerUnit) {
    if (FirstUnusableLayer(process) != nullptr) {
        throw Failure(layout, "its UNITS record gives a database unit of " + Figure(metresPerUnit) +
                                  " m, which makes the layers more database units thick than "
                                  "a scene holds (pass a process description with -p)");
    }
}

void CheckMagnifications(const HierarchyWalk& walk, GDSObjects* objects,
                         const std::string& layout) {
    // References that magnify by one alone magnify no copy.
    if (walk.unmagnified) return;
    // The smallest and largest magnification of each structure's copies
    // over every path from the top; a structure's placers all come before
    // it in the reversed post-order.
    const auto size = static_cast<size_t>(objects->GetCount());
    // Infinity and zero are the neutral starts for the min and max below; a largest still at zero
    // marks a structure that no usable reference has reached.
    std::vector<double> smallest(size, std::numeric_limits<double>::infinity());
    std::vector<double> largest(size, 0.0);
    if (walk.postOrder.empty()) return;
    // The top structure finishes last in post-order, and its own copy is unmagnified.
    const auto top = static_cast<size_t>(walk.postOrder.back()->Index());
    smallest[top] = largest[top] = 1.0;
    for (auto at = walk.postOrder.rbegin(); at != walk.postOrder.rend(); ++at) {
        SceneObject& structure = **at;
        const auto index = static_cast<size_t>(structure.Index());
        if (largest[index] == 0.0) continue;  // placed only collapsed
        structure.ForEachReference(objects, [&](const SceneReference& ref) {
            const double mag = std::fabs(ref.lattice.origin.mag);
            // A zero factor would make low zero and be refused as too small, though a collapsed
            // copy is allowed.
            if (!ref.Places() || mag == 0.0) return;
            // Multiplying by a positive factor keeps the order, so the two extremes stand for
            // every path: a structure placed at 0.5 to 2 times, with a reference of 10, gives its
            // target 5 to 20.
            const double low = smallest[index] * mag;
            const double high = largest[index] * mag;
            if (high > kLargestMagnification || low < kSmallestMagnification) {
                throw Failure(layout, "the reference to " +
                                          QuotedName(ref.target->GetStreamName()) + " in " +
                                          QuotedName(structure.GetStreamName()) + " magnifies it " +
                                          Figure(high > kLargestMagnification ? high : low) +
                                          " times, with the references above it; a scene holds "
                                          "magnifications from " +
                                          Figure(kSmallestMagnification) + " to " +
                                          Figure(kLargestMagnification));
            }
            const auto target = static_cast<size_t>(ref.target->Index());
            // Several references may place the same target, so each widens its range; the range is
            // complete by the time the loop reaches the target.
            smallest[target] = std::min(smallest[target], low);
            largest[target] = std::max(largest[target], high);
        });
    }
}

void CheckSceneSize(const Box3& box, GDSConfig& config, const std::string& configFile,
                    const std::string& layout) {
    // Distances from the origin count as well as extents, so a tiny scene lying at x = 1e19 is
    // refused too.
    const double size = std::max({box.xMax - box.xMin, box.yMax - box.yMin, box.zMax - box.zMin,
                                  std::fabs(box.xMin), std::fabs(box.xMax), std::fabs(box.yMin),
                                  std::fabs(box.yMax), std::fabs(box.zMin), std::fabs(box.zMax)});
    if (size <= kLargestSceneSize) return;
    const std::string problem = " the scene " + Figure(size) +
                                " output units across, more than the " + Figure(kLargestSceneSize) +
                                " a scene holds";
    // A scale of one changes no length, and without a configuration file there is none to name; in
    // both cases the layout is blamed.
    if (config.GetScale() != 1.0f && !configFile.empty()) {
        throw Failure(configFile, "Scale: " + Figure(config.GetScale()) + " makes" + problem);
    }
    throw Failure(layout, "its coordinates, magnified and in output units, make" + problem);
}
