/*
 * Runs the parser on streams made in memory and records what it calls. RecordingParser creates a
 * RecordingObject for each structure, and both append to the parser's one log, so calls on
 * different objects keep their order. ParseStream drives a parse and returns its result with the
 * captured output, while TestProcess and ConfigWithScale supply layers and configuration.
 */
#include "parse_harness.h"

#include <cstring>

#include "gds_builder.h"

// The counter is taken from the owner here, so destroyCounter must be set before the parser
// creates objects. The destructor then works without going through owner_.
RecordingObject::RecordingObject(const char* name, RecordingParser* owner)
    : GDSObject(name), owner_(owner), destroyed_(owner->destroyCounter) {}

RecordingObject::~RecordingObject() {
    if (destroyed_ != nullptr) ++*destroyed_;
}

void RecordingObject::WriteObject(FILE* stream, GDSObjects* objects, char* font, float offsetX,
                                  float offsetY, long* objectId, ProcessLayer* firstLayer) {
    CallLog& log = owner_->log;
    log.calls.push_back(std::string("Write ") + GetName());
    log.stream = stream;
    log.objects = objects;
    log.font = font;
    log.offsetX = offsetX;
    log.offsetY = offsetY;
    log.objectIds.push_back(objectId);
    // Stored before the increment below: with countIds set and a counter starting at 1, two writes
    // record 1 and 2. The id lists grow with each call, while the other arguments keep only the
    // latest.
    log.objectIdValues.push_back(*objectId);
    log.firstLayer = firstLayer;
    if (owner_->markOnWrite) IsOutput = true;
    if (owner_->countIds) ++*objectId;
}

void RecordingParser::BeginOutput() {
    log.calls.push_back("Begin");
    if (streamForBegin != nullptr) OutputFile = streamForBegin;
}

void RecordingParser::EndOutput() { log.calls.push_back("End"); }

GDSObject* RecordingParser::CreateObject(char* name) {
    log.calls.push_back(std::string("Create ") + name);
    return new RecordingObject(name, this);
}

RecordingObject* RecordingParser::Structure(int index) {
    // The cast is unchecked and relies on the objects having come from CreateObject.
    return Objects != nullptr ? static_cast<RecordingObject*>(Objects->GetObjectRef(index))
                              : nullptr;
}

RecordingObject* RecordingParser::Structure(const char* name) {
    return Objects != nullptr ? static_cast<RecordingObject*>(Objects->GetObjectRef(name))
                              : nullptr;
}

ParseRun ParseStream(RecordingParser& parser, const std::string& bytes, int verbosity) {
    // Closed on return, so a FILE* that the parser or its log still holds must not be used
    // afterwards.
    gds::ScopedStream stream(bytes);
    ParseRun run{};
    Verbosity level(verbosity);
    const Captured captured = CaptureOutput([&] { run.failed = parser.Parse(stream); });
    run.out = captured.out;
    run.err = captured.err;
    return run;
}

TestProcess& TestProcess::Layer(int layer, int datatype, float height, float thickness, int show) {
    // Layer 7 with datatype 2 is named L7_2.
    std::string name = "L" + std::to_string(layer) + "_" + std::to_string(datatype);
    ProcessLayer record{};
    record.Name = name.data();
    record.Layer = layer;
    record.Datatype = datatype;
    record.Height = height;
    record.Thickness = thickness;
    record.Show = show;
    process_.AddLayer(&record);
    return *this;
}

std::unique_ptr<GDSConfig> ConfigWithScale(float scale, const char* font) {
    // std::to_string writes six decimals, so 0.5 becomes 0.500000 and finer digits are lost.
    std::string text = "GlobalStart\nScale: " + std::to_string(scale) + "\n";
    if (font != nullptr) text += std::string("Font: ") + font + "\n";
    text += "GlobalEnd\n";
    // Gives each call in the process its own file name.
    static int serial = 0;
    const std::string path = WriteTempFile("config" + std::to_string(++serial) + ".txt", text);
    return std::make_unique<GDSConfig>(path.c_str());
}
