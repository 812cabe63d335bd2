#ifndef MORVANE_GDSPOLYGON_H
#define MORVANE_GDSPOLYGON_H

#include <cstdint>

#include "gdscoords.h"
#include "gdselement.h"
#include "process_cfg.h"

// A GDSII boundary or box: Points vertices plus one closing slot.
class GDSPolygon : public GDSElement {
public:
    GDSPolygon(float height, float thickness, unsigned int points, ProcessLayer* layer);
    ~GDSPolygon();
    GDSPolygon(const GDSPolygon&) = delete;
    GDSPolygon& operator=(const GDSPolygon&) = delete;

    void AddPoint(unsigned int index, float x, float y);
    void SetRotation(float rx, float ry, float rz);
    float GetXCoords(unsigned int index);
    float GetYCoords(unsigned int index);
    // Whether the vertices are the stream's whole database units, which
    // GetGdsXCoords and GetGdsYCoords give exactly (GetXCoords gives them
    // times the reader's units, rounded to a float). False for a polygon
    // not read from a stream, or once AddPoint has changed a vertex; the
    // two then give 0.
    bool HasGdsCoords();
    int32_t GetGdsXCoords(unsigned int index);
    int32_t GetGdsYCoords(unsigned int index);
    float GetAngleCoords(unsigned int index);
    void SetAngleCoords(unsigned int index, float angle);
    unsigned int GetPoints();
    float GetHeight();
    float GetThickness();
    ProcessLayer* GetLayer();

private:
    friend class ElementArena;
    // With its vertices in database units right behind it, in memory the
    // caller provides and owns.
    GDSPolygon(float height, float thickness, unsigned int points, ProcessLayer* layer,
               float units);
    const int32_t* GridAt(unsigned int index) const;
    void LeaveGrid();

    float Height;
    float Thickness;
    unsigned int Points;
    // Output units per database unit of the vertices behind the polygon.
    float Units;
    // The vertices in output units; null while they are the database
    // units behind the polygon.
    GDSCoords* Coords;
    ProcessLayer* Layer;
};

#endif
