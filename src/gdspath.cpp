#include "gdspath.h"

#include "element_arena_internal.h"

GDSPath::GDSPath(int type, float height, float thickness, unsigned int points, float width,
                 float bgnextn, float endextn, ProcessLayer* layer)
    : GDSPath(type, height, thickness, points, width, bgnextn, endextn, layer,
              new GDSCoords[points](), 0) {}

GDSPath::GDSPath(int type, float height, float thickness, unsigned int points, float width,
                 float bgnextn, float endextn, ProcessLayer* layer, GDSCoords* coords,
                 int32_t gdsWidth)
    : Type(type),
      Height(height),
      Thickness(thickness),
      Points(points),
      Width(width),
      BgnExtn(bgnextn),
      EndExtn(endextn),
      GdsWidth(gdsWidth),
      Coords(coords),
      RX(0.0f),
      RY(0.0f),
      RZ(0.0f),
      Layer(layer) {}

// An arena's path has its coordinates in the arena too.
GDSPath::~GDSPath() {
    if (!ElementArena::Holds(this)) delete[] Coords;
}

void GDSPath::AddPoint(unsigned int index, float x, float y) {
    if (index >= Points) return;
    Coords[index].X = x;
    Coords[index].Y = y;
}

void GDSPath::SetRotation(float rx, float ry, float rz) {
    RX = rx;
    RY = ry;
    RZ = rz;
}

float GDSPath::GetXCoords(unsigned int index) { return Coords[index].X; }

float GDSPath::GetYCoords(unsigned int index) { return Coords[index].Y; }

unsigned int GDSPath::GetPoints() { return Points; }

float GDSPath::GetHeight() { return Height; }

float GDSPath::GetThickness() { return Thickness; }

float GDSPath::GetWidth() { return Width; }

float GDSPath::GetBgnExtn() { return BgnExtn; }

float GDSPath::GetEndExtn() { return EndExtn; }

int32_t GDSPath::GetGdsWidth() { return GdsWidth; }

int GDSPath::GetType() { return Type; }

ProcessLayer* GDSPath::GetLayer() { return Layer; }
