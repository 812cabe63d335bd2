#include "scene/camera.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/axes.h"

namespace {

constexpr double kFarthest = 1e30;

using Vec3 = std::array<double, 3>;

Vec3 Minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Length(const Vec3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
Vec3 Scaled(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec3 ToGltf(const Point3& p) { return ToGltfAxes(p[0], p[1], p[2]); }

// Half the box's diagonal: the radius of a sphere that holds it.
double Radius(const Box3& box) {
    const double r = 0.5 * Length({box.xMax - box.xMin, box.yMax - box.yMin, box.zMax - box.zMin});
    return r > 0.0 && std::isfinite(r) ? r : 1.0;
}

// Which way from the centre an anchor lies, per axis.
std::array<double, 2> AnchorSigns(int anchor) {
    switch (anchor) {
        case TopLeft:
            return {-1.0, 1.0};
        case TopRight:
            return {1.0, 1.0};
        case BottomLeft:
            return {-1.0, -1.0};
        case BottomRight:
            return {1.0, -1.0};
        default:
            return {0.0, 0.0};
    }
}

std::array<float, 4> QuaternionOf(const Vec3& x, const Vec3& y, const Vec3& z) {
    // Rotation matrix with the columns x, y, z; m[row][column].
    const double m[3][3] = {{x[0], y[0], z[0]}, {x[1], y[1], z[1]}, {x[2], y[2], z[2]}};
    double q[4];  // x, y, z, w
    const double trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0.0) {
        const double s = 0.5 / std::sqrt(trace + 1.0);
        q[3] = 0.25 / s;
        q[0] = (m[2][1] - m[1][2]) * s;
        q[1] = (m[0][2] - m[2][0]) * s;
        q[2] = (m[1][0] - m[0][1]) * s;
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const double s = 2.0 * std::sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]);
        q[3] = (m[2][1] - m[1][2]) / s;
        q[0] = 0.25 * s;
        q[1] = (m[0][1] + m[1][0]) / s;
        q[2] = (m[0][2] + m[2][0]) / s;
    } else if (m[1][1] > m[2][2]) {
        const double s = 2.0 * std::sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]);
        q[3] = (m[0][2] - m[2][0]) / s;
        q[0] = (m[0][1] + m[1][0]) / s;
        q[1] = 0.25 * s;
        q[2] = (m[1][2] + m[2][1]) / s;
    } else {
        const double s = 2.0 * std::sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]);
        q[3] = (m[1][0] - m[0][1]) / s;
        q[0] = (m[0][2] + m[2][0]) / s;
        q[1] = (m[1][2] + m[2][1]) / s;
        q[2] = 0.25 * s;
    }
    const double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    return {static_cast<float>(q[0] / norm), static_cast<float>(q[1] / norm),
            static_cast<float>(q[2] / norm), static_cast<float>(q[3] / norm)};
}

}  // namespace

double FramingDistance(const Box3& box) {
    return Radius(box) / std::sin(kFieldOfViewDegrees * kPi / 360.0);
}

Point3 AnchorPoint(const Box3& box, const ConfigPosition& position) {
    const std::array<double, 2> sign = AnchorSigns(position.Position);
    const double halfX = 0.5 * (box.xMax - box.xMin);
    const double halfY = 0.5 * (box.yMax - box.yMin);
    const Point3 ground = {box.xMin + halfX + sign[0] * halfX * position.XMod,
                           box.yMin + halfY + sign[1] * halfY * position.YMod,
                           0.5 * (box.zMin + box.zMax)};
    // Outward in the plane: towards the anchor's corner, or towards -y.
    std::array<double, 2> outward = {0.0, -1.0};
    if (sign[0] != 0.0) {
        double dx = sign[0] * halfX;
        double dy = sign[1] * halfY;
        if (!(std::hypot(dx, dy) > 0.0)) {
            dx = sign[0];
            dy = sign[1];
        }
        const double length = std::hypot(dx, dy);
        outward = {dx / length, dy / length};
    }
    const double elevation = kElevationDegrees * kPi / 180.0;
    const double away = position.ZMod * FramingDistance(box);
    const Point3 point = {ground[0] + away * std::cos(elevation) * outward[0],
                          ground[1] + away * std::cos(elevation) * outward[1],
                          ground[2] + away * std::sin(elevation)};
    // Modifiers read as "nan", "inf" or absurdly large would put the point
    // where no float reaches; the centre is the one sensible place then.
    for (double coordinate : point) {
        if (!(std::fabs(coordinate) < kFarthest)) {
            return {box.xMin + halfX, box.yMin + halfY, ground[2]};
        }
    }
    return point;
}

std::array<float, 4> LookRotation(const Point3& eye, const Point3& target) {
    Vec3 forward = Minus(ToGltf(target), ToGltf(eye));
    const double distance = Length(forward);
    forward = distance > 0.0 && std::isfinite(distance) ? Scaled(forward, 1.0 / distance)
                                                        : Vec3{0.0, -1.0, 0.0};
    Vec3 right = Cross(forward, {0.0, 1.0, 0.0});
    if (Length(right) < 1e-9) right = Cross(forward, {0.0, 0.0, -1.0});
    right = Scaled(right, 1.0 / Length(right));
    const Vec3 up = Cross(right, forward);
    return QuaternionOf(right, up, Scaled(forward, -1.0));
}

namespace {

gltf::Node NodeAt(const char* name, const Point3& at, const std::array<float, 4>& rotation) {
    gltf::Node node;
    node.name = name;
    node.hasTransform = true;
    const Vec3 position = ToGltf(at);
    node.transform = {{static_cast<float>(position[0]), static_cast<float>(position[1]),
                       static_cast<float>(position[2])},
                      rotation,
                      {1.0f, 1.0f, 1.0f}};
    return node;
}

bool SamePosition(const ConfigPosition& a, const ConfigPosition& b) {
    return a.Position == b.Position && a.XMod == b.XMod && a.YMod == b.YMod && a.ZMod == b.ZMod;
}

// Whether the configuration leaves the camera and the look-at point where
// they start.
bool IsDefaultView(GDSConfig& config) {
    GDSConfig defaults;
    return SamePosition(*config.GetCameraPos(), *defaults.GetCameraPos()) &&
           SamePosition(*config.GetLookAtPos(), *defaults.GetLookAtPos());
}

// How much of a square view the widest corner of a fitted layout reaches.
constexpr double kFill = 0.9;

// Where a camera stands and the point it looks at.
struct View {
    Point3 eye;
    Point3 target;
};

// The corners of a box seen along one axis of a view: each one's offset
// across the view (along the axis) and along the line of sight (towards
// the camera), from the target.
struct Seen {
    double across;
    double along;
};

// The least distance from the target at which some centre on this axis
// of the view holds every corner within the edge: a corner at distance d
// lies at depth d - along, so corners i and j fit side by side when
// across_i - across_j <= edge (2 d - along_i - along_j).
double FitDistance(const std::vector<Seen>& corners, double edge) {
    double distance = -kFarthest;
    for (const Seen& i : corners) {
        for (const Seen& j : corners) {
            distance = std::max(distance,
                                (i.across - j.across) / (2.0 * edge) + 0.5 * (i.along + j.along));
        }
    }
    return distance;
}

// The offset on this axis of the view at which the picture of the corners
// is centred, from the camera at the distance: a corner shows at
// (across - offset) / depth, which falls as the offset grows, so the sum
// of the picture's two extremes has one zero between the corners' least
// and greatest offsets. Where the axis decides the distance, that is the
// one offset that holds them all; otherwise it holds them too, since no
// other offset can keep both extremes nearer the edge.
double FitCentre(const std::vector<Seen>& corners, double distance) {
    auto extremes = [&](double offset) {
        double low = kFarthest;
        double high = -kFarthest;
        for (const Seen& corner : corners) {
            const double depth = std::max(distance - corner.along, 1e-12 * distance);
            low = std::min(low, (corner.across - offset) / depth);
            high = std::max(high, (corner.across - offset) / depth);
        }
        return low + high;
    };
    double low = kFarthest;
    double high = -kFarthest;
    for (const Seen& corner : corners) {
        low = std::min(low, corner.across);
        high = std::max(high, corner.across);
    }
    for (int step = 0; step < 64 && low < high; ++step) {
        const double middle = 0.5 * (low + high);
        (extremes(middle) > 0.0 ? low : high) = middle;
    }
    return 0.5 * (low + high);
}

// The camera moved along its line of sight, and sideways, to where the
// box's own projection fills the view: every corner inside a square view
// of the field of view, the farthest out at kFill of the way to its edge,
// and the picture centred. Where the sphere around the box would leave
// much of the view empty, flat and elongated layouts fill it this way.
View FittedView(const Box3& box, const Point3& target, const Point3& placed) {
    const Vec3 along = Minus(placed, target);
    const double length = Length(along);
    if (!(length > 0.0) || !std::isfinite(length)) return {placed, target};
    const Vec3 away = Scaled(along, 1.0 / length);
    const Vec3 forward = Scaled(away, -1.0);
    Vec3 right = Cross(forward, {0.0, 0.0, 1.0});
    right = Length(right) > 1e-9 ? Scaled(right, 1.0 / Length(right)) : Vec3{1.0, 0.0, 0.0};
    const Vec3 up = Cross(right, forward);
    std::vector<Seen> horizontal;
    std::vector<Seen> vertical;
    for (double x : {box.xMin, box.xMax}) {
        for (double y : {box.yMin, box.yMax}) {
            for (double z : {box.zMin, box.zMax}) {
                const Vec3 offset = Minus({x, y, z}, target);
                horizontal.push_back({Dot(offset, right), Dot(offset, away)});
                vertical.push_back({Dot(offset, up), Dot(offset, away)});
            }
        }
    }
    const double edge = kFill * std::tan(kFieldOfViewDegrees * kPi / 360.0);
    // Never inside the sphere around the box.
    const double distance =
        std::max({Radius(box), FitDistance(horizontal, edge), FitDistance(vertical, edge)});
    const double sideways = FitCentre(horizontal, distance);
    const double upwards = FitCentre(vertical, distance);
    View view;
    for (size_t axis = 0; axis < 3; ++axis) {
        view.target[axis] = target[axis] + sideways * right[axis] + upwards * up[axis];
        view.eye[axis] = view.target[axis] + distance * away[axis];
        if (!(std::fabs(view.eye[axis]) < kFarthest)) return {placed, target};
    }
    return view;
}

void AddCamera(gltf::Document& document, const Box3& box, const Point3& eye, const Point3& target) {
    const double reach = Length(Minus(eye, target)) + Radius(box);
    gltf::Node camera = NodeAt("camera", eye, LookRotation(eye, target));
    camera.camera =
        document.AddCamera({static_cast<float>(kFieldOfViewDegrees * kPi / 180.0),
                            static_cast<float>(reach * 1e-3), static_cast<float>(reach * 2.0)});
    document.AddNode(camera, -1);
}

// The light that, falling straight on a matte face, shows its full base
// colour under glTF's shading (pi lux), less what the face's material
// emits of its own.
constexpr double kFullColourLux = kPi * (1.0 - gltf::kGlowShare);

// Each configured light shines from where it stands towards the look-at
// point as a directional light, so that it lights a layout of any size
// alike, and alike in every viewer: a point light's candela fall off with
// distance in some viewers and not in others. Together they give a face
// they fall straight on its full colour.
void AddConfiguredLights(gltf::Document& document, GDSConfig& config, const Box3& box,
                         const Point3& target) {
    int count = 0;
    for (ConfigPosition* light = config.GetLightPos(); light != nullptr; light = light->Next) ++count;
    int number = 0;
    for (ConfigPosition* light = config.GetLightPos(); light != nullptr; light = light->Next) {
        const Point3 at = AnchorPoint(box, *light);
        const std::string name = "light " + std::to_string(++number);
        // A light at the look-at point itself shines straight down.
        const Point3 towards =
            Length(Minus(at, target)) > 0.0 ? target : Point3{at[0], at[1], at[2] - 1.0};
        gltf::Node node = NodeAt(document.KeepName(name), at, LookRotation(at, towards));
        node.light = document.AddLight({name, gltf::LightType::kDirectional,
                                        static_cast<float>(kFullColourLux / count)});
        document.AddNode(node, -1);
    }
}

// The lights of a scene whose configuration places none. A viewer that
// brings no light or environment of its own (a bare three.js page) would
// otherwise draw it black. Three directional lights around the camera's
// line of sight, so that every face it sees gets light: a key light from
// the front left, high; a weaker fill from the front right, low, for the
// walls the key leaves dark; a rim light from behind for the back walls and
// edges. Directional lights light a layout of any size alike. Intensities
// are in lux, shares of kFullColourLux, of which the three together give
// a top face most.
struct RigLight {
    const char* name;
    double azimuthDegrees;  // from the camera's side, positive to its right
    double elevationDegrees;
    double lux;
};
constexpr RigLight kLightRig[] = {{"key light", -35.0, 50.0, 0.65 * kFullColourLux},
                                  {"fill light", 50.0, 25.0, 0.26 * kFullColourLux},
                                  {"rim light", 160.0, 40.0, 0.39 * kFullColourLux}};

void AddLightRig(gltf::Document& document, const Box3& box, const Point3& eye,
                 const Point3& target) {
    // The camera's bearing seen from the target; from the front (-y) when
    // it looks straight down.
    const double dx = eye[0] - target[0];
    const double dy = eye[1] - target[1];
    const double bearing = std::hypot(dx, dy) > 0.0 ? std::atan2(dy, dx) : -0.5 * kPi;
    const double distance = FramingDistance(box);
    for (const RigLight& light : kLightRig) {
        const double azimuth = bearing + light.azimuthDegrees * kPi / 180.0;
        const double elevation = light.elevationDegrees * kPi / 180.0;
        const Point3 at = {target[0] + distance * std::cos(elevation) * std::cos(azimuth),
                           target[1] + distance * std::cos(elevation) * std::sin(azimuth),
                           target[2] + distance * std::sin(elevation)};
        gltf::Node node = NodeAt(light.name, at, LookRotation(at, target));
        node.light = document.AddLight(
            {light.name, gltf::LightType::kDirectional, static_cast<float>(light.lux)});
        document.AddNode(node, -1);
    }
}

}  // namespace

void AddCameraAndLights(gltf::Document& document, const Box3& box, GDSConfig& config) {
    const Point3 target = AnchorPoint(box, *config.GetLookAtPos());
    const Point3 placed = AnchorPoint(box, *config.GetCameraPos());
    const View view =
        IsDefaultView(config) ? FittedView(box, target, placed) : View{placed, target};
    AddCamera(document, box, view.eye, view.target);
    if (config.GetLightPos() == nullptr) {
        AddLightRig(document, box, view.eye, view.target);
    } else {
        AddConfiguredLights(document, config, box, target);
    }
}
