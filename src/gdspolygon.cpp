/*
 * Keeps a polygon's vertices either as floats in output units or as integer grid data right behind
 * the object, with Form telling which. The getters branch on Form, and the first AddPoint with a
 * valid index converts a grid polygon to floats, with no way back. Angles of a grid polygon are
 * held by element_extras until that conversion copies them into Coords.
 */
#include "gdspolygon.h"

#include <cstddef>

#include "element_extras_internal.h"
#include "polygon_form_internal.h"

using polygon_form::kOwnFloats;

// One slot beyond the vertices for the closing copy; counted in size_t so
// that the largest vertex count cannot wrap round to an empty array.
GDSPolygon::GDSPolygon(float height, float thickness, unsigned int points, ProcessLayer* layer)
    : GDSPolygon(height, thickness, points, layer, nullptr, kOwnFloats) {
    Coords = new GDSCoords[static_cast<std::size_t>(points) + 1]();
}

GDSPolygon::GDSPolygon(float height, float thickness, unsigned int points, ProcessLayer* layer,
                       const float* gridUnits, uint32_t form)
    : Height(height),
      Thickness(thickness),
      Points(points),
      Form(form),
      GridUnits(gridUnits),
      Layer(layer) {}

GDSPolygon::~GDSPolygon() {
    // Only the float form has an array of its own to free.
    if (Form == kOwnFloats) delete[] Coords;
    element_extras::Forget(this);
}

int32_t GDSPolygon::GridCoordinate(unsigned int index, int axis) const {
    return polygon_form::Coordinate(reinterpret_cast<const int32_t*>(this + 1), Form, index, axis);
}

// Gives the polygon vertices of its own in output units, with the very
// values it gave before.
void GDSPolygon::LeaveGrid() {
    const std::size_t slots = static_cast<std::size_t>(Points) + 1;
    auto* coords = new GDSCoords[slots];
    for (unsigned int i = 0; i < slots; ++i) {
        // The angle is copied too, because GetAngleCoords stops asking element_extras once Form
        // changes.
        coords[i] = GDSCoords{GetXCoords(i), GetYCoords(i), element_extras::Angle(this, i)};
    }
    Coords = coords;
    // Form changes after the loop, since the getters called there need the old value to find the
    // grid.
    Form = kOwnFloats;
}

void GDSPolygon::AddPoint(unsigned int index, float x, float y) {
    // Index Points is the closing slot: with 4 vertices, 0 to 4 are accepted and 5 is ignored.
    if (index > Points) return;
    if (Form != kOwnFloats) LeaveGrid();
    Coords[index].X = x;
    Coords[index].Y = y;
}

void GDSPolygon::SetRotation(float rx, float ry, float rz) {
    element_extras::SetRotation(this, rx, ry, rz);
}

float GDSPolygon::GetXCoords(unsigned int index) {
    // GridUnits is followed on each call, so the float it points to must outlive a polygon in grid
    // form; the null passed along with kOwnFloats is never followed.
    return Form == kOwnFloats ? Coords[index].X
                              : InOutputUnits(GridCoordinate(index, 0), *GridUnits);
}

float GDSPolygon::GetYCoords(unsigned int index) {
    return Form == kOwnFloats ? Coords[index].Y
                              : InOutputUnits(GridCoordinate(index, 1), *GridUnits);
}

bool GDSPolygon::HasGdsCoords() { return Form != kOwnFloats; }

int32_t GDSPolygon::GetGdsXCoords(unsigned int index) {
    return Form != kOwnFloats ? GridCoordinate(index, 0) : 0;
}

int32_t GDSPolygon::GetGdsYCoords(unsigned int index) {
    return Form != kOwnFloats ? GridCoordinate(index, 1) : 0;
}

float GDSPolygon::GetAngleCoords(unsigned int index) {
    return Form == kOwnFloats ? Coords[index].Angle : element_extras::Angle(this, index);
}

void GDSPolygon::SetAngleCoords(unsigned int index, float angle) {
    if (Form == kOwnFloats) {
        Coords[index].Angle = angle;
    } else {
        // Setting an angle leaves the vertices in the grid, so HasGdsCoords stays true; the count
        // includes the closing slot.
        element_extras::SetAngle(this, Points + 1, index, angle);
    }
}

unsigned int GDSPolygon::GetPoints() { return Points; }

float GDSPolygon::GetHeight() { return Height; }

float GDSPolygon::GetThickness() { return Thickness; }

ProcessLayer* GDSPolygon::GetLayer() { return Layer; }
