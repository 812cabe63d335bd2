#include "gdspolygon.h"

#include <cstddef>

#include "element_arena_internal.h"

// One slot beyond the vertices for the closing copy; counted in size_t so
// that the largest vertex count cannot wrap round to an empty array.
GDSPolygon::GDSPolygon(float height, float thickness, unsigned int points, ProcessLayer* layer)
    : GDSPolygon(height, thickness, points, layer,
                 new GDSCoords[static_cast<std::size_t>(points) + 1]()) {}

GDSPolygon::GDSPolygon(float height, float thickness, unsigned int points, ProcessLayer* layer,
                       GDSCoords* coords)
    : Height(height),
      Thickness(thickness),
      Points(points),
      Coords(coords),
      RX(0.0f),
      RY(0.0f),
      RZ(0.0f),
      Layer(layer) {}

// An arena's polygon has its coordinates in the arena too.
GDSPolygon::~GDSPolygon() {
    if (!ElementArena::Holds(this)) delete[] Coords;
}

void GDSPolygon::AddPoint(unsigned int index, float x, float y) {
    if (index > Points) return;
    Coords[index].X = x;
    Coords[index].Y = y;
}

void GDSPolygon::SetRotation(float rx, float ry, float rz) {
    RX = rx;
    RY = ry;
    RZ = rz;
}

float GDSPolygon::GetXCoords(unsigned int index) { return Coords[index].X; }

float GDSPolygon::GetYCoords(unsigned int index) { return Coords[index].Y; }

float GDSPolygon::GetAngleCoords(unsigned int index) { return Coords[index].Angle; }

void GDSPolygon::SetAngleCoords(unsigned int index, float angle) { Coords[index].Angle = angle; }

unsigned int GDSPolygon::GetPoints() { return Points; }

float GDSPolygon::GetHeight() { return Height; }

float GDSPolygon::GetThickness() { return Thickness; }

ProcessLayer* GDSPolygon::GetLayer() { return Layer; }
