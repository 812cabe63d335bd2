#ifndef MORVANE_GDSOBJECT_H
#define MORVANE_GDSOBJECT_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "gdspath.h"
#include "gdspolygon.h"
#include "gdstext.h"
#include "process_cfg.h"

class GDSObjects;
struct ObjectList;

// A reference whose STRANS sets absolute magnification (0x0004) or absolute
// angle (0x0002): its place among the structure's references of its kind
// (single or array), and its STRANS bits.
struct AbsoluteTransform {
    int Position;
    int Bits;
};

// An extent in output units. The field order is part of the interface.
struct BoundingBox {
    float XMin;
    float XMax;
    float YMin;
    float YMax;
};

// One single reference (SREF) of a structure.
struct SRefRecord {
    SRefRecord* Next;
    float X;
    float Y;
    float Mag;
    char* Name;
    float RX;
    float RY;
    float RZ;
    int Flipped;
    // The position as the stream gives it, in database units: X and Y hold
    // 24 bits of it. 0 for a reference not read from a stream.
    int32_t DatabaseX;
    int32_t DatabaseY;
};

// One array reference (AREF) of a structure.
struct ARefRecord {
    ARefRecord* Next;
    float X1;
    float Y1;
    float X2;
    float Y2;
    float X3;
    float Y3;
    float Mag;
    int Columns;
    int Rows;
    char* Name;
    float RX;
    float RY;
    float RZ;
    int Flipped;
    // The three points as the stream gives them, in database units, as for
    // a single reference.
    int32_t DatabaseX[3];
    int32_t DatabaseY[3];
};

// One structure (cell) of the layout. The front-end derives from it and
// writes it in WriteObject.
class GDSObject {
public:
    explicit GDSObject(const char* name);
    virtual ~GDSObject();
    GDSObject(const GDSObject&) = delete;
    GDSObject& operator=(const GDSObject&) = delete;

    virtual void WriteObject(FILE* stream, GDSObjects* objects, char* font, float offsetX,
                             float offsetY, long* objectId, ProcessLayer* firstLayer) = 0;

    char* GetName();
    // The name as the stream wrote it, byte for byte up to its first NUL;
    // GetName gives it cleaned to letters, digits and underscores. The
    // very string GetName gives where the two agree, as for a structure
    // not read from a stream.
    const char* GetStreamName() const;

    void AddPolygon(float height, float thickness, int points, ProcessLayer* layer);
    GDSPolygon* GetCurrentPolygon();
    void AddPath(int type, float height, float thickness, int points, float width, float bgnextn,
                 float endextn, ProcessLayer* layer);
    GDSPath* GetCurrentPath();
    void AddText(float x, float y, float z, bool flipped, float mag, int vjust, int hjust,
                 ProcessLayer* layer);
    GDSText* GetCurrentText();

    void AddSRef(const char* name, float x, float y, int flipped, float mag);
    void SetSRefRotation(float rx, float ry, float rz);
    void AddARef(const char* name, float x1, float y1, float x2, float y2, float x3, float y3,
                 int columns, int rows, int flipped, float mag);
    void SetARefRotation(float rx, float ry, float rz);
    int HasASRef();

    void IndexSRefs(GDSObjects* objects);
    void IndexARefs(GDSObjects* objects);
    GDSObject* GetSRef(GDSObjects* objects, int index);
    GDSObject* GetARef(GDSObjects* objects, int index);

    bool GetIsOutput();
    float GetWidth();
    float GetHeight();
    BoundingBox* GetBoundary(ObjectList* list);

protected:
    std::vector<GDSPath*> Paths;
    // Paths one database unit wide (WIDTH 1 or -1), whose half width is cut
    // to nothing: kept apart from Paths, which holds none, for a front-end
    // that draws them at their true width.
    std::vector<GDSPath*> NarrowPaths;
    // The references with absolute magnification or angle, in stream order;
    // their records tell nothing of it.
    std::vector<AbsoluteTransform> AbsoluteSRefs;
    std::vector<AbsoluteTransform> AbsoluteARefs;
    std::vector<GDSText*> Texts;
    std::vector<GDSPolygon*> Polygons;
    SRefRecord* FirstSRef;
    SRefRecord* LastSRef;
    ARefRecord* FirstARef;
    ARefRecord* LastARef;
    bool BoundaryKnown;
    bool IsOutput;
    int SRefCount;
    int ARefCount;
    char* Name;
    BoundingBox Bounds;
    float Width;
    float Height;
    GDSObject** SRefIndex;
    GDSObject** ARefIndex;

private:
    friend class GDSParse;
    void KeepStreamName(const char* name);
    // Null while the stream's name is Name.
    char* StreamName;
    // Append a reference record the stream reader built in its table's arena.
    void AdoptSRef(SRefRecord* record);
    void AdoptARef(ARefRecord* record);

    // One structure on the work stack of an extent computation, with the next
    // references still to be taken into its extent.
    struct BoundaryFrame {
        GDSObject* Object;
        SRefRecord* SRef;
        ARefRecord* ARef;
    };

    void BeginBoundary();
    GDSObject* IncludeReferences(BoundaryFrame& frame, ObjectList* list);
    GDSObject* ReferencedStructure(const char* name, ObjectList* list);
    void IncludePoint(float x, float y);
    void IncludeReference(float xLow, float xHigh, float yLow, float yHigh,
                          const BoundingBox& referenced);
    void FinishBoundary();

    // Set while the extent is being computed: a reference that reaches a
    // structure in this state closes a cycle and contributes nothing.
    bool BoundaryPending;
};

#endif
