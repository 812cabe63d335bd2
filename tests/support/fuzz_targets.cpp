/*
 * Passes one input at a time through the library's readers, then reads back what they built,
 * feeding the values to volatile sinks and returning counts. Each input is put in a MemoryFile and
 * opened by path. For a stream, ProbeParser fills the table with ProbeObjects; these are read
 * directly, then visited by up to two output walks, and CollectWalk must gather and reset their
 * counters after each. RunStream calls share one process description and one configuration, while
 * RunProcess and RunConfig build a fresh object per input.
 */
#include "fuzz_targets.h"

#include <morvane/config_cfg.h>
#include <morvane/gds_globals.h>
#include <morvane/gdsobject.h>
#include <morvane/gdsobjects.h>
#include <morvane/gdsparse.h>
#include <morvane/process_cfg.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "verbosity.h"

namespace {

// Keeps every value read from the library alive, so that no load the
// sanitizers should see is optimised away.
volatile float g_floatSink;
volatile size_t g_sizeSink;

// The sum itself is never used and may become infinite or NaN without harm; what counts is that
// value had to be loaded.
void Consume(float value) { g_floatSink = g_floatSink + value; }
// Null is accepted and skipped, since optional strings come through here. strlen reads up to the
// terminator, so a string that lacks one is read past its end where a sanitizer can see it.
void Consume(const char* text) {
    if (text != nullptr) g_sizeSink = g_sizeSink + std::strlen(text);
}

// An anonymous in-memory file holding bytes. The library opens it by name
// or reads it as a stream like any file, without touching the disk.
class MemoryFile {
public:
    explicit MemoryFile(const std::string& bytes) : fd_(memfd_create("morvane-input", 0)) {
        if (fd_ < 0) std::abort();
        size_t done = 0;
        // write may take fewer bytes than asked, so the loop resumes at done. An empty input skips
        // it and leaves an empty file.
        while (done < bytes.size()) {
            const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) std::abort();
            done += static_cast<size_t>(n);
        }
    }
    // The kernel frees the memory once the last descriptor is closed, so Path() is of use only
    // while this object lives.
    ~MemoryFile() { close(fd_); }
    // A copy would close the same descriptor a second time, by then perhaps another file's.
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // A name that opens the file afresh, at its start.
    std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

// Layers 0 to 69, drawn for every datatype, except that in each run of
// seven one is hidden, one flat (no thickness) and one bound to datatype 0.
// Layers above 69 are missing, so their elements draw the missing-layer
// notice.
std::string StreamProcessText() {
    std::string text = "# process description of the stream harness\n";
    for (int layer = 0; layer < 70; ++layer) {
        text += "LayerStart: L" + std::to_string(layer) + "\n";
        text += "Layer: " + std::to_string(layer) + "\n";
        // The remainder picks the special case: layers 3, 10, 17 are hidden, 5, 12, 19 flat, and
        // 6, 13, 20 bound to datatype 0.
        if (layer % 7 == 6) text += "Datatype: 0\n";
        // Steps of 10 with a thickness of 5 keep the layers apart: layer 4 fills 40 to 45 and
        // layer 6 starts at 60.
        text += "Height: " + std::to_string(layer * 10) + "\n";
        if (layer % 7 != 5) text += "Thickness: 5\n";
        text += "Red: 0.5\nGreen: 0.25\nBlue: 1.0\nFilter: 0.0\nMetal: 1\n";
        text += layer % 7 == 3 ? "Show: 0\n" : "Show: 1\n";
        text += "LayerEnd\n";
    }
    return text;
}

GDSProcess& StreamProcess() {
    static GDSProcess process;
    // Parsing happens in this initialiser, so it runs once, on the first call, and process has to
    // be declared before it. Later calls hand out the same object.
    static const bool valid = [] {
        Verbosity quiet(0);
        MemoryFile file(StreamProcessText());
        process.Parse(file.Path().c_str());
        return process.IsValid();
    }();
    // The text parsed here is fixed, so a failure has nothing to do with the input under test and
    // stops the process.
    if (!valid) std::abort();
    return process;
}

// Default-constructed on first use and then shared by the parsers of later runs.
GDSConfig& StreamConfig() {
    static GDSConfig config;
    return config;
}

// A structure as a front-end that writes each structure once holds it: it
// reads every element and reference through the library's own interface.
class ProbeObject : public GDSObject {
public:
    explicit ProbeObject(const char* name) : GDSObject(name) {}

    // Writes nothing: it counts the visit, reads what it was handed and sets the mark. The stream
    // is ignored, which lets RunStream pass null for it.
    void WriteObject(FILE* /*stream*/, GDSObjects* objects, char* font, float offsetX,
                     float offsetY, long* /*objectId*/, ProcessLayer* firstLayer) override {
        ++writes;
        Consume(font);
        Consume(offsetX + offsetY);
        for (ProcessLayer* layer = firstLayer; layer != nullptr; layer = layer->Next) {
            Consume(layer->Height);
        }
        ReadContents(objects);
        IsOutput = true;
    }

    // Called both from WriteObject and straight from RunStream, so it must leave writes and
    // IsOutput alone or the counts would include visits no walk made.
    void ReadContents(GDSObjects* objects) {
        Consume(GetName());
        for (GDSPolygon* polygon : Polygons) {
            // Slot GetPoints() is the closing copy of the first vertex.
            for (unsigned int i = 0; i <= polygon->GetPoints(); ++i) {
                Consume(polygon->GetXCoords(i) + polygon->GetYCoords(i));
            }
            Consume(polygon->GetHeight() + polygon->GetThickness());
        }
        for (GDSPath* path : Paths) {
            // Stops before GetPoints(), unlike the polygon loop: an open path has no closing copy
            // to read.
            for (unsigned int i = 0; i < path->GetPoints(); ++i) {
                Consume(path->GetXCoords(i) + path->GetYCoords(i));
            }
            Consume(path->GetWidth() + path->GetBgnExtn() + path->GetEndExtn());
        }
        for (GDSText* text : Texts) {
            Consume(text->GetString());
            Consume(text->GetX() + text->GetY() + text->GetZ() + text->GetMag() + text->GetRY());
        }
        for (SRefRecord* ref = FirstSRef; ref != nullptr; ref = ref->Next) {
            Consume(ref->Name);
            Consume(ref->X + ref->Y + ref->Mag + ref->RY);
        }
        for (ARefRecord* ref = FirstARef; ref != nullptr; ref = ref->Next) {
            Consume(ref->Name);
            Consume(ref->X1 + ref->Y2 + ref->X3 + ref->Mag + ref->RY);
        }
        // Goes through the references again by index, from 0 until null comes back, so the indexed
        // lookup is exercised beside the linked list. Without references the first call ends the
        // loop.
        int singles = 0;
        while (GetSRef(objects, singles) != nullptr) ++singles;
        int arrays = 0;
        while (GetARef(objects, arrays) != nullptr) ++arrays;
        g_sizeSink = g_sizeSink + static_cast<size_t>(singles + arrays);
    }

    void ClearMark() { IsOutput = false; }

    // Visits since CollectWalk last reset it, hence the count for a single walk.
    int writes = 0;
};

// Replaces the output hooks with counters and makes each structure a ProbeObject, which is what
// the cast in Probe depends on.
class ProbeParser : public GDSParse {
public:
    ProbeParser(GDSConfig* config, GDSProcess* process) : GDSParse(config, process) {}

    void BeginOutput() override { ++beginCalls; }
    void EndOutput() override { ++endCalls; }
    GDSObject* CreateObject(char* name) override { return new ProbeObject(name); }

    GDSObjects* Table() { return Objects; }

    int beginCalls = 0;
    int endCalls = 0;
};

ProbeObject* Probe(ObjectList* node) { return static_cast<ProbeObject*>(node->Object); }

// Adds the walk's writes to run and makes the table ready for another walk.
void CollectWalk(GDSObjects* table, StreamRun& run) {
    // The total grows over both walks while the maximum is taken per walk: a structure written
    // once in each adds 2 to writes and leaves mostWritesOfOne at 1.
    for (ObjectList* node = table->GetObjectList(); node != nullptr; node = node->Next) {
        ProbeObject* object = Probe(node);
        run.writes += object->writes;
        run.mostWritesOfOne = std::max(run.mostWritesOfOne, object->writes);
        object->writes = 0;
        object->ClearMark();
    }
}

}  // namespace

StreamRun RunStream(const std::string& bytes, int verbosity, bool withProcess) {
    GDSProcess* process = withProcess ? &StreamProcess() : nullptr;
    // Declared before the parser and so destroyed after it, which keeps this level in force
    // through the parser's destructor.
    Verbosity level(verbosity);
    ProbeParser parser(&StreamConfig(), process);
    StreamRun run;
    {
        MemoryFile input(bytes);
        FILE* file = std::fopen(input.Path().c_str(), "rb");
        if (file == nullptr) std::abort();
        // A failed parse does not end the run; whatever table it left is still read and walked
        // below.
        run.parseFailed = parser.Parse(file);
        std::fclose(file);
    }
    GDSObjects* table = parser.Table();
    // Without a table the remaining counts stay at zero.
    if (table == nullptr) return run;

    run.structures = table->GetCount();
    BoundingBox* overall = table->GetBoundary();
    Consume(overall->XMin + overall->XMax + overall->YMin + overall->YMax);
    // Stays null when the list is empty, and the walk by name is then skipped.
    ObjectList* last = nullptr;
    for (ObjectList* node = table->GetObjectList(); node != nullptr; node = node->Next) {
        Probe(node)->ReadContents(table);
        Consume(node->Object->GetWidth() + node->Object->GetHeight());
        last = node;
    }

    parser.SetOutputOptions(false, false, false, true);
    parser.Output(nullptr, nullptr);
    // Has to come before the next Output: marks left set would carry over, and one visit in each
    // walk would look like two in one.
    CollectWalk(table, run);
    if (last != nullptr) {
        parser.Output(nullptr, last->Object->GetName());
        CollectWalk(table, run);
    }
    run.beginCalls = parser.beginCalls;
    run.endCalls = parser.endCalls;
    return run;
}

ProcessRun RunProcess(const std::string& text) {
    Verbosity level(1);
    MemoryFile file(text);
    GDSProcess process;
    process.Parse(file.Path().c_str());

    ProcessRun run;
    run.valid = process.IsValid();
    run.count = process.LayerCount();
    for (ProcessLayer* layer = process.GetLayer(); layer != nullptr; layer = layer->Next) {
        ++run.listed;
        Consume(layer->Name);
        Consume(layer->Height + layer->Thickness + layer->Red + layer->Green + layer->Blue +
                layer->Filter);
        // Every listed record answers the lookups that name it.
        if (process.GetLayer(layer->Name) == nullptr) run.lookupsConsistent = false;
        // Records with layer -1 are exempt because the check after the loop demands that a lookup
        // of -1 finds nothing. For the others any match will do, not necessarily this record, so
        // duplicates pass.
        const bool reachable = layer->Layer != -1;
        if (reachable && process.GetLayer(layer->Layer, layer->Datatype) == nullptr) {
            run.lookupsConsistent = false;
        }
    }
    Consume(process.GetHighest() + process.GetLowest());
    if (process.GetLayer(-1, -1) != nullptr) run.lookupsConsistent = false;
    return run;
}

// The constructor does the parsing. Settings are read back even when IsValid is false, so the
// state left by a rejected file is covered too.
ConfigRun RunConfig(const std::string& text) {
    MemoryFile file(text);
    GDSConfig config(file.Path().c_str());

    ConfigRun run;
    run.valid = config.IsValid();
    Consume(config.GetAmbient() + config.GetScale());
    Consume(config.GetProcessFile());
    Consume(config.GetFont());
    for (ConfigPosition* position : {config.GetCameraPos(), config.GetLookAtPos()}) {
        Consume(position->XMod + position->YMod + position->ZMod);
    }
    for (ConfigPosition* light = config.GetLightPos(); light != nullptr; light = light->Next) {
        ++run.lights;
        Consume(light->XMod + light->YMod + light->ZMod + static_cast<float>(light->Position));
    }
    return run;
}
