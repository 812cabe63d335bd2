#include "gdstext.h"

#include <cstring>

#include "element_arena_internal.h"

namespace {

// A string the stream reader placed in its table's arena goes with it.
void ReleaseString(char* string) {
    if (!ElementArena::Holds(string)) delete[] string;
}

}  // namespace

GDSText::GDSText(float x, float y, float z, bool flipped, float mag, int vjust, int hjust,
                 ProcessLayer* layer)
    : X(x),
      Y(y),
      Z(z),
      Mag(mag),
      VJust(vjust),
      HJust(hjust),
      Layer(layer),
      String(nullptr),
      RX(0.0f),
      RY(0.0f),
      RZ(0.0f),
      Flipped(flipped) {}

GDSText::~GDSText() { ReleaseString(String); }

void GDSText::SetString(const char* string) {
    // Copy before letting go of the old string, so a failed allocation keeps it.
    const std::size_t size = std::strlen(string) + 1;
    char* copy = new char[size];
    std::memcpy(copy, string, size);
    ReleaseString(String);
    String = copy;
}

void GDSText::AdoptString(char* string) {
    ReleaseString(String);
    String = string;
}

void GDSText::SetRotation(float rx, float ry, float rz) {
    RX = rx;
    RY = ry;
    RZ = rz;
}

char* GDSText::GetString() { return String; }

float GDSText::GetX() { return X; }

float GDSText::GetY() { return Y; }

float GDSText::GetZ() { return Z; }

float GDSText::GetMag() { return Mag; }

float GDSText::GetRY() { return RY; }

int GDSText::GetVJust() { return VJust; }

int GDSText::GetHJust() { return HJust; }

bool GDSText::GetFlipped() { return Flipped; }

ProcessLayer* GDSText::GetLayer() { return Layer; }
