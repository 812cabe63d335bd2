#ifndef MORVANE_GDSPATH_H
#define MORVANE_GDSPATH_H

#include <cstdint>

#include "gdscoords.h"
#include "gdselement.h"
#include "process_cfg.h"

// A GDSII path: a centre line with a half width and end extensions.
class GDSPath : public GDSElement {
public:
    GDSPath(int type, float height, float thickness, unsigned int points, float width,
            float bgnextn, float endextn, ProcessLayer* layer);
    ~GDSPath();
    GDSPath(const GDSPath&) = delete;
    GDSPath& operator=(const GDSPath&) = delete;

    void AddPoint(unsigned int index, float x, float y);
    void SetRotation(float rx, float ry, float rz);
    float GetXCoords(unsigned int index);
    float GetYCoords(unsigned int index);
    unsigned int GetPoints();
    float GetHeight();
    float GetThickness();
    float GetWidth();
    float GetBgnExtn();
    float GetEndExtn();
    // The WIDTH record's value as the stream gave it, in database units
    // (negative for an absolute width); 0 for a path not read from a stream.
    // GetWidth's half width is cut to whole units: this is what draws it.
    int32_t GetGdsWidth();
    int GetType();
    ProcessLayer* GetLayer();

private:
    friend class ElementArena;
    // Over coordinate slots that the caller provides and owns.
    GDSPath(int type, float height, float thickness, unsigned int points, float width,
            float bgnextn, float endextn, ProcessLayer* layer, GDSCoords* coords,
            int32_t gdsWidth);

    int Type;
    float Height;
    float Thickness;
    unsigned int Points;
    float Width;  // half of the GDSII width
    float BgnExtn;
    float EndExtn;
    int32_t GdsWidth;
    GDSCoords* Coords;
    float RX;
    float RY;
    float RZ;
    ProcessLayer* Layer;
};

#endif
