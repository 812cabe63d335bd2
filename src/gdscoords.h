#ifndef MORVANE_GDSCOORDS_H
#define MORVANE_GDSCOORDS_H

// One vertex of an element, in output units. Paths leave Angle untouched.
struct GDSCoords {
    float X;
    float Y;
    float Angle;
};

#endif
