/*
 * Declares a polygon whose coordinate array has one slot more than its vertex count, so that a
 * closing copy of a vertex can be stored and read by index like the others.
 */
#ifndef MORVANE_GDSPOLYGON_H
#define MORVANE_GDSPOLYGON_H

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

    // Takes index 0 to Points inclusive and ignores larger ones: a square with 4 points accepts
    // index 4 as its closing slot.
    void AddPoint(unsigned int index, float x, float y);
    void SetRotation(float rx, float ry, float rz);
    float GetXCoords(unsigned int index);
    float GetYCoords(unsigned int index);
    float GetAngleCoords(unsigned int index);
    void SetAngleCoords(unsigned int index, float angle);
    unsigned int GetPoints();
    float GetHeight();
    float GetThickness();
    ProcessLayer* GetLayer();

private:
    friend class ElementArena;
    // Over coordinate slots that the caller provides and owns.
    GDSPolygon(float height, float thickness, unsigned int points, ProcessLayer* layer,
               GDSCoords* coords);

    float Height;
    float Thickness;
    unsigned int Points;
    // Deleted by the destructor unless the polygon lies in an arena.
    GDSCoords* Coords;
    float RX;
    float RY;
    float RZ;
    ProcessLayer* Layer;
};

#endif
