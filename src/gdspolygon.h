#ifndef MORVANE_GDSPOLYGON_H
#define MORVANE_GDSPOLYGON_H

#include <cstdint>

#include "gdscoords.h"
#include "gdselement.h"
#include "process_cfg.h"

// A GDSII boundary or box: Points vertices plus one closing slot.
class GDSPolygon : public GDSElement {
public:
    // Room for points vertices and the closing slot, all unset; rotation 0.
    GDSPolygon(float height, float thickness, unsigned int points, ProcessLayer* layer);
    ~GDSPolygon();
    GDSPolygon(const GDSPolygon&) = delete;
    GDSPolygon& operator=(const GDSPolygon&) = delete;

    // Sets vertex index (0..GetPoints(), the last the closing slot); a
    // larger index is ignored.
    void AddPoint(unsigned int index, float x, float y);
    void SetRotation(float rx, float ry, float rz);
    // A vertex in output units; index must lie in 0..GetPoints().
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
    // A value the caller keeps per vertex; the library never reads it.
    float GetAngleCoords(unsigned int index);
    void SetAngleCoords(unsigned int index, float angle);
    // The vertices, the closing slot not counted.
    unsigned int GetPoints();
    // Where the layer's extrusion starts, and how thick it is, in output units.
    float GetHeight();
    float GetThickness();
    // The process layer the polygon lies on; never owned by it.
    ProcessLayer* GetLayer();

private:
    friend class ElementArena;
    // With its vertices in database units right behind it, held in the
    // form given, in memory the caller provides and owns; gridUnits (output
    // units per database unit) must outlive it.
    GDSPolygon(float height, float thickness, unsigned int points, ProcessLayer* layer,
               const float* gridUnits, uint32_t form);
    int32_t GridCoordinate(unsigned int index, int axis) const;
    void LeaveGrid();

    float Height;
    float Thickness;
    unsigned int Points;
    // How the vertices are held: in Coords (polygon_form::kOwnFloats), or
    // right behind the polygon in the stream's database units, times
    // *GridUnits.
    uint32_t Form;
    union {
        GDSCoords* Coords;
        const float* GridUnits;
    };
    ProcessLayer* Layer;
};

#endif
