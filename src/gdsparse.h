#ifndef MORVANE_GDSPARSE_H
#define MORVANE_GDSPARSE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "config_cfg.h"
#include "gdsobject.h"
#include "gdsobjects.h"
#include "process_cfg.h"

// GDSII record types.
enum RecordNumbers {
    HEADER = 0,
    BGNLIB = 1,
    LIBNAME = 2,
    UNITS = 3,
    ENDLIB = 4,
    BGNSTR = 5,
    STRNAME = 6,
    ENDSTR = 7,
    BOUNDARY = 8,
    PATH = 9,
    SREF = 10,
    AREF = 11,
    TEXT = 12,
    LAYER = 13,
    DATATYPE = 14,
    WIDTH = 15,
    XY = 16,
    ENDEL = 17,
    SNAME = 18,
    COLROW = 19,
    TEXTNODE = 20,
    NODE = 21,
    TEXTTYPE = 22,
    PRESENTATION = 23,
    SPACING = 24,
    STRING = 25,
    STRANS = 26,
    MAG = 27,
    ANGLE = 28,
    UINTEGER = 29,
    USTRING = 30,
    REFLIBS = 31,
    FONTS = 32,
    PATHTYPE = 33,
    GENERATIONS = 34,
    ATTRTABLE = 35,
    STYPTABLE = 36,
    STRTYPE = 37,
    ELFLAGS = 38,
    ELKEY = 39,
    LINKTYPE = 40,
    LINKKEYS = 41,
    NODETYPE = 42,
    PROPATTR = 43,
    PROPVALUE = 44,
    BOX = 45,
    BOXTYPE = 46,
    PLEX = 47,
    BGNEXTN = 48,
    ENDEXTN = 49,
    TAPENUM = 50,
    TAPECODE = 51,
    STRCLASS = 52,
    RESERVED = 53,
    FORMAT = 54,
    MASK = 55,
    ENDMASKS = 56,
    LIBDIRSIZE = 57,
    SRFNAME = 58,
    LIBSECUR = 59,
    BORDER = 60,
    SOFTFENCE = 61,
    HARDFENCE = 62,
    SOFTWIRE = 63,
    HARDWIRE = 64,
    PATHPORT = 65,
    NODEPORT = 66,
    USERCONSTRAINT = 67,
    SPACERERROR = 68,
    CONTACT = 69
};

// The element being read. NoElement: no opening record yet, or one
// (NODE, TEXTNODE) whose coordinates no reader turns into anything.
enum ElementKind { NoElement = -1, Boundary = 0, Box = 1, Path = 2, SRef = 3, ARef = 4, Text = 5 };

// Reads a GDSII stream into a table of structures and drives the output
// walk. The front-end derives from it and implements the four hooks.
class GDSParse {
public:
    GDSParse(GDSConfig* config, GDSProcess* process);
    virtual ~GDSParse();
    GDSParse(const GDSParse&) = delete;
    GDSParse& operator=(const GDSParse&) = delete;

    virtual void BeginOutput() = 0;
    virtual void EndOutput() = 0;
    virtual GDSObject* CreateObject(char* name) = 0;

    // Reads the whole stream from its start. Returns true on failure.
    bool Parse(FILE* file);
    bool ParseFile();
    void ParseHeader();
    void ParseLibName();
    void ParseStrName();
    void ParseSName();
    void ParseUnits();

    int GetTwoByteSignedInt();
    int32_t GetFourByteSignedInt();
    double GetEightByteReal();
    char* GetAsciiString();
    int GetBitArray();

    void ReportUnsupported(const char* name, RecordNumbers number);

    void ParseXYBoundary();
    void ParseXYPath();
    void ParseXY();

    void SetOutputOptions(bool suppressStructures, bool useOutputStream, bool repeatStructures,
                          bool recurseReferences);
    void Output(FILE* stream, const char* topStructure);
    void RecursiveOutput(GDSObject* object, FILE* stream, float offsetX, float offsetY,
                         long* objectId);

protected:
    char* LibName;
    const char* TopStructureName;
    int16_t CurrentLayer;
    float CurrentWidth;
    int16_t CurrentPathType;
    ElementKind CurrentElement;
    int16_t CurrentTextType;
    int16_t CurrentPresentation;
    char* CurrentString;
    int16_t CurrentSTrans;
    float CurrentAngle;
    int16_t CurrentDatatype;
    float CurrentMag;
    float CurrentBgnExtn;
    float CurrentEndExtn;
    char* CurrentSName;
    int16_t CurrentRows;
    int16_t CurrentColumns;
    float Units;
    FILE* InputFile;
    FILE* OutputFile;
    GDSProcess* Process;
    GDSConfig* Config;
    uint16_t RecordLength;
    bool RepeatStructures;
    bool RecurseReferences;
    bool SuppressStructures;
    bool UseOutputStream;
    bool UnsupportedReported[70];
    bool LayerWarned[256][256];
    long PathCount;
    long BoundaryCount;
    long BoxCount;
    long StringCount;
    long StructureCount;
    long ArrayCount;
    GDSObjects* Objects;
    GDSObject* CurrentObject;

private:
    enum class RecordOutcome { Continue, Finished, Failed };
    // How a record is handled; one rule per record number.
    struct RecordRule;
    static const RecordRule& RuleFor(int type);

    const unsigned char* TakeBytes(size_t size, size_t& got);
    const unsigned char* TakeFromStream(size_t size, size_t& got);
    void CountTaken(size_t size, size_t got);
    const unsigned char* TakeField(size_t size);
    int16_t TakeShort();
    void PrepareBlock();
    bool FillBlock(size_t wanted);
    bool ReadRecordHeader(int& type);
    void SkipRecordRest();
    long StreamPosition() const;
    void LeaveStreamAfterRecords();
    const unsigned char* ReadCoordinates(unsigned int& points);
    // A point in output units, and as the stream gives it.
    void ReadPoint(float& x, float& y, int32_t& streamX, int32_t& streamY);

    RecordOutcome HandleRecord(int type);
    void Notify(const RecordRule& rule);
    void ReadAttribute(const RecordRule& rule);
    void ReportIncomplete(const char* name, RecordNumbers number);
    void ForgetLastLayer();
    void ParseWidth();
    void ParseColRow();
    void ParseCoordinates();
    bool ParseString();
    bool ReadNameInto(char*& name, size_t& capacity);
    char* TableName(const char* streamName, bool& renamed);
    bool TakeRepeatedSName();
    bool SkipUnsupported(int type);

    ProcessLayer* ElementLayer();
    bool IsDrawable(const ProcessLayer* layer) const;
    void NoticeUndefinedLayer();
    void ResetElementAttributes();
    bool OpenShape(ProcessLayer*& layer);
    void DecodePoints(const unsigned char* data, unsigned int points, int32_t* grid,
                      bool trace = true);
    static void StorePolygonGrid(const unsigned char* data, unsigned int points, uint32_t form,
                                 int32_t* grid);
    bool IsReflected() const;
    // Notes the reference just added at position when its STRANS has an
    // absolute bit.
    void KeepAbsoluteBits(std::vector<AbsoluteTransform>& references, int position);
    void ParseSRef();
    void ParseARef();
    void ParseText();

    // While ParseFile runs the stream is read in large blocks, and each
    // record lies whole (as much of it as the stream holds) between Cursor
    // and Filled, where its fields are decoded in place. Outside it
    // (InBlocks false) the field readers take their bytes from InputFile.
    std::unique_ptr<unsigned char[]> Block;
    size_t BlockSize;
    const unsigned char* Cursor;
    const unsigned char* Filled;
    long BlockStart;  // stream offset of Block[0]; -1 when the stream has none
    bool InBlocks;
    bool StreamEnded;
    // The bytes of a field read straight from InputFile.
    std::vector<unsigned char> Scratch;
    // The array CurrentSName was given, with its size, so that the next
    // SNAME can be copied into it instead of a new one.
    char* SNameBuffer;
    size_t SNameCapacity;
    // Whether the last SNAME repeated the name before it.
    bool SNameRepeats;
    // The WIDTH record's value as it came, until the element's XY.
    int32_t CurrentGdsWidth;
    // The array each STRNAME is read into, with its size.
    char* StrNameBuffer;
    size_t StrNameCapacity;
    // Hashes of the names the table has given, in open addressing (0 marks
    // a free slot) at most three quarters full: a name whose hash is not
    // there is no structure's yet, which settles all but the names given
    // before without the table's own index, in an array of 11 bytes or
    // less a structure.
    class NameHashes {
    public:
        // False when hash was there already.
        bool Insert(uint64_t hash);

    private:
        std::vector<uint64_t> Slots;
        std::size_t Count = 0;
    };
    bool NameTaken(const std::string& name, uint64_t hash);
    // The name the table gives the structure being created; for each cleaned
    // name that more than one structure has, the suffix to try next; whether
    // a suffix was told.
    std::string TableNameText;
    NameHashes GivenNames;
    std::unordered_map<std::string, long> NextSuffix;
    bool SuffixTold;
    // Elements read for CurrentObject while ParseFile runs, handed to its
    // lists in one go, each list grown once, when the next structure starts
    // and when the loop ends.
    std::vector<GDSPolygon*> PendingPolygons;
    std::vector<GDSPath*> PendingPaths;
    std::vector<GDSText*> PendingTexts;
    template <typename Element>
    void Keep(Element* element, std::vector<Element*>& pending, std::vector<Element*>& list);
    void HandOverElements();
    GDSText* CurrentText();
    // The last layer lookup: elements come in runs on one layer. Forgotten
    // whenever the front-end had a say (CreateObject), which could change
    // the process description.
    ProcessLayer* LastLayer;
    int16_t LastLayerNumber;
    int16_t LastDatatype;
    bool LastLayerKnown;
};

#endif
