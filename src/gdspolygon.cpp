#include "gdspolygon.h"

#include <cstddef>

#include "element_extras_internal.h"

// One slot beyond the vertices for the closing copy; counted in size_t so
// that the largest vertex count cannot wrap round to an empty array.
GDSPolygon::GDSPolygon(float height, float thickness, unsigned int points, ProcessLayer* layer)
    : GDSPolygon(height, thickness, points, layer, 0.0f) {
    Coords = new GDSCoords[static_cast<std::size_t>(points) + 1]();
}

GDSPolygon::GDSPolygon(float height, float thickness, unsigned int points, ProcessLayer* layer,
                       float units)
    : Height(height),
      Thickness(thickness),
      Points(points),
      Units(units),
      Coords(nullptr),
      Layer(layer) {}

GDSPolygon::~GDSPolygon() {
    delete[] Coords;
    element_extras::Forget(this);
}

// X and Y of a vertex, right behind the polygon in vertex order. The closing
// slot of a parsed polygon always repeats vertex 0, so it is not stored (a
// polygon without vertices has its one slot, at the origin).
const int32_t* GDSPolygon::GridAt(unsigned int index) const {
    return reinterpret_cast<const int32_t*>(this + 1) + 2 * (index < Points ? index : 0);
}

// Gives the polygon vertices of its own in output units, with the very
// values it gave before.
void GDSPolygon::LeaveGrid() {
    const std::size_t slots = static_cast<std::size_t>(Points) + 1;
    auto* coords = new GDSCoords[slots];
    for (unsigned int i = 0; i < slots; ++i) {
        coords[i] = GDSCoords{GetXCoords(i), GetYCoords(i), element_extras::Angle(this, i)};
    }
    Coords = coords;
}

void GDSPolygon::AddPoint(unsigned int index, float x, float y) {
    if (index > Points) return;
    if (Coords == nullptr) LeaveGrid();
    Coords[index].X = x;
    Coords[index].Y = y;
}

void GDSPolygon::SetRotation(float rx, float ry, float rz) {
    element_extras::SetRotation(this, rx, ry, rz);
}

float GDSPolygon::GetXCoords(unsigned int index) {
    return Coords != nullptr ? Coords[index].X : InOutputUnits(GridAt(index)[0], Units);
}

float GDSPolygon::GetYCoords(unsigned int index) {
    return Coords != nullptr ? Coords[index].Y : InOutputUnits(GridAt(index)[1], Units);
}

bool GDSPolygon::HasGdsCoords() { return Coords == nullptr; }

int32_t GDSPolygon::GetGdsXCoords(unsigned int index) {
    return Coords == nullptr ? GridAt(index)[0] : 0;
}

int32_t GDSPolygon::GetGdsYCoords(unsigned int index) {
    return Coords == nullptr ? GridAt(index)[1] : 0;
}

float GDSPolygon::GetAngleCoords(unsigned int index) {
    return Coords != nullptr ? Coords[index].Angle : element_extras::Angle(this, index);
}

void GDSPolygon::SetAngleCoords(unsigned int index, float angle) {
    if (Coords != nullptr) {
        Coords[index].Angle = angle;
    } else {
        element_extras::SetAngle(this, Points + 1, index, angle);
    }
}

unsigned int GDSPolygon::GetPoints() { return Points; }

float GDSPolygon::GetHeight() { return Height; }

float GDSPolygon::GetThickness() { return Thickness; }

ProcessLayer* GDSPolygon::GetLayer() { return Layer; }
