/*
 * Holds a path's centre line in one of two forms. A path in grid form keeps whole database units
 * in the memory right behind the object and scales them by Units on each read; otherwise its
 * vertices are floats in Coords. A null Coords marks the grid form, and the vertex getters branch
 * on it. The first AddPoint with a valid index turns a grid path into floats, and nothing turns it
 * back.
 */
#include "gdspath.h"

#include "element_extras_internal.h"

GDSPath::GDSPath(int type, float height, float thickness, unsigned int points, float width,
                 float bgnextn, float endextn, ProcessLayer* layer)
    : GDSPath(type, height, thickness, points, width, bgnextn, endextn, layer, 0, 0.0f) {
    // Even for zero points new[] gives a non-null pointer, so this path is never taken for one in
    // grid form.
    Coords = new GDSCoords[points]();
}

GDSPath::GDSPath(int type, float height, float thickness, unsigned int points, float width,
                 float bgnextn, float endextn, ProcessLayer* layer, int32_t gdsWidth, float units)
    : Type(type),
      Height(height),
      Thickness(thickness),
      Points(points),
      Width(width),
      BgnExtn(bgnextn),
      EndExtn(endextn),
      GdsWidth(gdsWidth),
      Units(units),
      Coords(nullptr),
      Layer(layer) {}

GDSPath::~GDSPath() {
    delete[] Coords;
    element_extras::Forget(this);
}

// X and Y of a vertex, right behind the path in vertex order.
const int32_t* GDSPath::GridAt(unsigned int index) const {
    // Each vertex takes two ints, so vertex 3 is ints 6 and 7 past the object's end.
    return reinterpret_cast<const int32_t*>(this + 1) + 2 * index;
}

// Gives the path vertices of its own in output units, with the very values
// it gave before.
void GDSPath::LeaveGrid() {
    auto* coords = new GDSCoords[Points];
    for (unsigned int i = 0; i < Points; ++i) {
        coords[i] = GDSCoords{GetXCoords(i), GetYCoords(i), 0.0f};
    }
    // Stored only after the loop: GetXCoords and GetYCoords read the grid while Coords is null,
    // and would otherwise read back the new array.
    Coords = coords;
}

void GDSPath::AddPoint(unsigned int index, float x, float y) {
    if (index >= Points) return;
    if (Coords == nullptr) LeaveGrid();
    Coords[index].X = x;
    Coords[index].Y = y;
}

void GDSPath::SetRotation(float rx, float ry, float rz) {
    element_extras::SetRotation(this, rx, ry, rz);
}

float GDSPath::GetXCoords(unsigned int index) {
    return Coords != nullptr ? Coords[index].X : InOutputUnits(GridAt(index)[0], Units);
}

float GDSPath::GetYCoords(unsigned int index) {
    return Coords != nullptr ? Coords[index].Y : InOutputUnits(GridAt(index)[1], Units);
}

bool GDSPath::HasGdsCoords() { return Coords == nullptr; }

int32_t GDSPath::GetGdsXCoords(unsigned int index) {
    return Coords == nullptr ? GridAt(index)[0] : 0;
}

int32_t GDSPath::GetGdsYCoords(unsigned int index) {
    return Coords == nullptr ? GridAt(index)[1] : 0;
}

unsigned int GDSPath::GetPoints() { return Points; }

float GDSPath::GetHeight() { return Height; }

float GDSPath::GetThickness() { return Thickness; }

float GDSPath::GetWidth() { return Width; }

float GDSPath::GetBgnExtn() { return BgnExtn; }

float GDSPath::GetEndExtn() { return EndExtn; }

int32_t GDSPath::GetGdsWidth() { return GdsWidth; }

int GDSPath::GetType() { return Type; }

ProcessLayer* GDSPath::GetLayer() { return Layer; }
