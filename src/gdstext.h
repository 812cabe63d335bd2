#ifndef MORVANE_GDSTEXT_H
#define MORVANE_GDSTEXT_H

#include "gdselement.h"
#include "process_cfg.h"

// A GDSII text: an anchor point, presentation and its own copy of the string.
class GDSText : public GDSElement {
public:
    // The anchor in output units (z the layer's height), reflected or not,
    // its magnification and justifications; no string yet; rotation 0.
    GDSText(float x, float y, float z, bool flipped, float mag, int vjust, int hjust,
            ProcessLayer* layer);
    ~GDSText();
    GDSText(const GDSText&) = delete;
    GDSText& operator=(const GDSText&) = delete;

    // Keeps a copy of string (not null), replacing any earlier one.
    void SetString(const char* string);
    // The rotation triple; the reader sets ry to minus the text's angle.
    void SetRotation(float rx, float ry, float rz);
    // The text's own copy of its string, or null when none was set.
    char* GetString();
    float GetX();
    float GetY();
    float GetZ();
    float GetMag();
    // The rotation about the vertical axis, in degrees.
    float GetRY();
    // Justification, from the PRESENTATION record: 0 top/left, 1 middle/
    // centre, 2 bottom/right.
    int GetVJust();
    int GetHJust();
    // Whether the text is reflected about the x axis.
    bool GetFlipped();
    // The process layer the text lies on; never owned by it.
    ProcessLayer* GetLayer();

private:
    friend class GDSParse;
    // Takes a string that the table's arena holds in place of a copy.
    void AdoptString(char* string);

    float X;
    float Y;
    float Z;
    float Mag;
    int VJust;
    int HJust;
    ProcessLayer* Layer;
    char* String;
    float RX;
    float RY;
    float RZ;
    bool Flipped;
};

#endif
