#ifndef MORVANE_GDSPATH_H
#define MORVANE_GDSPATH_H

#include <cstdint>

#include "gdscoords.h"
#include "gdselement.h"
#include "process_cfg.h"

// A GDSII path: a centre line with a half width and end extensions.
class GDSPath : public GDSElement {
public:
    // Room for points centre-line vertices, all unset; width is the half
    // width; rotation 0.
    GDSPath(int type, float height, float thickness, unsigned int points, float width,
            float bgnextn, float endextn, ProcessLayer* layer);
    ~GDSPath();
    GDSPath(const GDSPath&) = delete;
    GDSPath& operator=(const GDSPath&) = delete;

    // Sets vertex index (0..GetPoints() - 1); any other index is ignored.
    void AddPoint(unsigned int index, float x, float y);
    void SetRotation(float rx, float ry, float rz);
    // A centre-line vertex in output units; index must lie in
    // 0..GetPoints() - 1.
    float GetXCoords(unsigned int index);
    float GetYCoords(unsigned int index);
    // Whether the vertices are the stream's whole database units, which
    // GetGdsXCoords and GetGdsYCoords give exactly (GetXCoords gives them
    // times the reader's units, rounded to a float). False for a path not
    // read from a stream, or once AddPoint has changed a vertex; the two
    // then give 0.
    bool HasGdsCoords();
    int32_t GetGdsXCoords(unsigned int index);
    int32_t GetGdsYCoords(unsigned int index);
    unsigned int GetPoints();
    // Where the layer's extrusion starts, and how thick it is, in output units.
    float GetHeight();
    float GetThickness();
    // The half width and the extensions beyond the first and last vertex
    // (PATHTYPE 4), in output units.
    float GetWidth();
    float GetBgnExtn();
    float GetEndExtn();
    // The WIDTH record's value as the stream gave it, in database units
    // (negative for an absolute width); 0 for a path not read from a stream.
    // GetWidth's half width is cut to whole units: this is what draws it.
    int32_t GetGdsWidth();
    // The PATHTYPE: 0 flush, 1 round, 2 half-width extensions, 4 given
    // extensions.
    int GetType();
    // The process layer the path lies on; never owned by it.
    ProcessLayer* GetLayer();

private:
    friend class ElementArena;
    // With its vertices in database units right behind it, in memory the
    // caller provides and owns.
    GDSPath(int type, float height, float thickness, unsigned int points, float width,
            float bgnextn, float endextn, ProcessLayer* layer, int32_t gdsWidth, float units);
    const int32_t* GridAt(unsigned int index) const;
    void LeaveGrid();

    int Type;
    float Height;
    float Thickness;
    unsigned int Points;
    float Width;  // half of the GDSII width
    float BgnExtn;
    float EndExtn;
    int32_t GdsWidth;
    // Output units per database unit of the vertices behind the path.
    float Units;
    // The vertices in output units; null while they are the database
    // units behind the path.
    GDSCoords* Coords;
    ProcessLayer* Layer;
};

#endif
