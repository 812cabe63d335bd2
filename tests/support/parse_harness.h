#ifndef MORVANE_TEST_PARSE_HARNESS_H
#define MORVANE_TEST_PARSE_HARNESS_H

// A small front-end for tests of the stream reader and the output driver:
// it records every call the library makes into it, in order, and opens the
// parser's protected state to the tests.

#include <morvane/config_cfg.h>
#include <morvane/gds_globals.h>
#include <morvane/gdsobjects.h>
#include <morvane/gdsparse.h>
#include <morvane/process_cfg.h>

#include <memory>
#include <string>
#include <vector>

#include "verbosity.h"
#include "capture.h"

// Every call made into the front-end, one line each.
struct CallLog {
    std::vector<std::string> calls;
    // Arguments of the last WriteObject call.
    FILE* stream = nullptr;
    GDSObjects* objects = nullptr;
    char* font = nullptr;
    float offsetX = -1.0f;
    float offsetY = -1.0f;
    std::vector<long*> objectIds;
    std::vector<long> objectIdValues;  // as each call found them
    ProcessLayer* firstLayer = nullptr;
};

class RecordingParser;

class RecordingObject : public GDSObject {
public:
    RecordingObject(const char* name, RecordingParser* owner);
    ~RecordingObject() override;

    // Logs "Write <name>"; sets the output mark and counts through objectId
    // when the owner says so.
    void WriteObject(FILE* stream, GDSObjects* objects, char* font, float offsetX, float offsetY,
                     long* objectId, ProcessLayer* firstLayer) override;

    const std::vector<GDSPolygon*>& polygons() const { return Polygons; }
    const std::vector<GDSPath*>& paths() const { return Paths; }
    const std::vector<GDSPath*>& narrowPaths() const { return NarrowPaths; }
    const std::vector<AbsoluteTransform>& absoluteSRefs() const { return AbsoluteSRefs; }
    const std::vector<AbsoluteTransform>& absoluteARefs() const { return AbsoluteARefs; }
    const std::vector<GDSText*>& texts() const { return Texts; }
    SRefRecord* firstSRef() const { return FirstSRef; }
    ARefRecord* firstARef() const { return FirstARef; }
    int srefCount() const { return SRefCount; }
    int arefCount() const { return ARefCount; }
    void SetMark(bool mark) { IsOutput = mark; }

private:
    RecordingParser* owner_;
    int* destroyed_;  // outlives the parser, unlike the parser's members
};

class RecordingParser : public GDSParse {
public:
    explicit RecordingParser(GDSConfig* config, GDSProcess* process = nullptr)
        : GDSParse(config, process) {}

    void BeginOutput() override;  // logs "Begin"; sets OutputFile to streamForBegin if given
    void EndOutput() override;    // logs "End"
    GDSObject* CreateObject(char* name) override;  // logs "Create <name>"

    // The structure table as RecordingObject pointers (null before Parse).
    RecordingObject* Structure(int index);
    RecordingObject* Structure(const char* name);
    int StructureCount() { return Objects != nullptr ? Objects->GetCount() : -1; }

    CallLog log;
    bool markOnWrite = true;
    FILE* streamForBegin = nullptr;
    // When set, each structure adds one here as it is destroyed.
    int* destroyCounter = nullptr;
    // Each WriteObject adds one through the walk's counter pointer.
    bool countIds = false;

    using GDSParse::ArrayCount;
    using GDSParse::BoundaryCount;
    using GDSParse::BoxCount;
    using GDSParse::CurrentAngle;
    using GDSParse::CurrentBgnExtn;
    using GDSParse::CurrentColumns;
    using GDSParse::CurrentDatatype;
    using GDSParse::CurrentElement;
    using GDSParse::CurrentEndExtn;
    using GDSParse::CurrentLayer;
    using GDSParse::CurrentMag;
    using GDSParse::CurrentObject;
    using GDSParse::CurrentPathType;
    using GDSParse::CurrentPresentation;
    using GDSParse::CurrentRows;
    using GDSParse::CurrentSName;
    using GDSParse::CurrentSTrans;
    using GDSParse::CurrentString;
    using GDSParse::CurrentTextType;
    using GDSParse::CurrentWidth;
    using GDSParse::InputFile;
    using GDSParse::LayerWarned;
    using GDSParse::LibName;
    using GDSParse::Objects;
    using GDSParse::OutputFile;
    using GDSParse::PathCount;
    using GDSParse::RecordLength;
    using GDSParse::RecurseReferences;
    using GDSParse::RepeatStructures;
    using GDSParse::StringCount;
    using GDSParse::SuppressStructures;
    using GDSParse::TopStructureName;
    using GDSParse::Units;
    using GDSParse::UnsupportedReported;
    using GDSParse::UseOutputStream;
    // The "Stuctures" counter; StructureCount() above is the table size.
    long ReferenceCount() const { return GDSParse::StructureCount; }
};

// What one Parse of a stream gave: its result and everything printed.
struct ParseRun {
    bool failed;
    std::string out;
    std::string err;
};

// Parses bytes with parser at the given verbosity, capturing the output.
ParseRun ParseStream(RecordingParser& parser, const std::string& bytes, int verbosity);

// A process description built in memory; every layer is shown and has the
// height and thickness given.
class TestProcess {
public:
    TestProcess() = default;
    // Datatype -1 matches every datatype of the layer.
    TestProcess& Layer(int layer, int datatype, float height = 10.0f, float thickness = 5.0f,
                       int show = 1);
    GDSProcess* get() { return &process_; }

private:
    GDSProcess process_;
};

// A scene configuration whose global block gives the scale and the font.
std::unique_ptr<GDSConfig> ConfigWithScale(float scale, const char* font = nullptr);

#endif
