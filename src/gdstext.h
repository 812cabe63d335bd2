#ifndef MORVANE_GDSTEXT_H
#define MORVANE_GDSTEXT_H

#include "gdselement.h"
#include "process_cfg.h"

// A GDSII text: an anchor point, presentation and its own copy of the string.
class GDSText : public GDSElement {
public:
    GDSText(float x, float y, float z, bool flipped, float mag, int vjust, int hjust,
            ProcessLayer* layer);
    ~GDSText();
    GDSText(const GDSText&) = delete;
    GDSText& operator=(const GDSText&) = delete;

    void SetString(const char* string);
    void SetRotation(float rx, float ry, float rz);
    char* GetString();
    float GetX();
    float GetY();
    float GetZ();
    float GetMag();
    float GetRY();
    int GetVJust();
    int GetHJust();
    bool GetFlipped();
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
