#include "gdsparse.h"

#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_set>

#include "gds_globals.h"

namespace {

constexpr int kRecordTypes = 70;
constexpr unsigned kPointBytes = 8;
constexpr unsigned kReflection = 0x8000;  // STRANS: reflected about the x axis

// The one big-endian decoder: size (at most 4) bytes, most significant first.
uint32_t BigEndianBits(const unsigned char* bytes, size_t size) {
    uint32_t bits = 0;
    for (size_t i = 0; i < size; ++i) bits = (bits << 8) | bytes[i];
    return bits;
}

int32_t BigEndian32(const unsigned char* bytes) {
    return static_cast<int32_t>(BigEndianBits(bytes, 4));
}

// Structure names keep ASCII letters and digits only, so that every name
// is usable as an identifier by the front-ends.
void SanitizeName(char* name) {
    for (char* c = name; *c != '\0'; ++c) {
        const bool keep =
            (*c >= '0' && *c <= '9') || (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z');
        if (!keep) *c = '_';
    }
}

// How a record that the reader only reports is consumed and traced.
enum class SkipKind {
    String,        // NAME ("text")
    ValueList,     // NAME (1 2 3 )
    LongList,      // NAME (1 2 3 ) from four-byte values
    IndentedList,  // NAME, then a tab and the values on their own line
    OneValue,      // NAME (1)
    QuotedValue,   // NAME ("1")
    NoData         // NAME; whatever data it holds is skipped
};

struct SkippedRecord {
    RecordNumbers number;
    const char* name;
    SkipKind kind;
};

constexpr SkippedRecord kSkippedRecords[] = {
    {TEXTNODE, "TEXTNODE", SkipKind::NoData},
    {NODE, "NODE", SkipKind::NoData},
    {SPACING, "SPACING", SkipKind::NoData},
    {UINTEGER, "UINTEGER", SkipKind::NoData},
    {USTRING, "USTRING", SkipKind::NoData},
    {REFLIBS, "REFLIBS", SkipKind::String},
    {FONTS, "FONTS", SkipKind::String},
    {GENERATIONS, "GENERATIONS", SkipKind::IndentedList},
    {ATTRTABLE, "ATTRTABLE", SkipKind::String},
    {STYPTABLE, "STYPTABLE", SkipKind::QuotedValue},
    {STRTYPE, "STRTYPE", SkipKind::String},
    {ELFLAGS, "ELFLAGS", SkipKind::ValueList},
    {ELKEY, "ELKEY", SkipKind::ValueList},
    {LINKTYPE, "LINKTYPE", SkipKind::ValueList},
    {LINKKEYS, "LINKKEYS", SkipKind::LongList},
    {NODETYPE, "NODETYPE", SkipKind::ValueList},
    {PROPATTR, "PROPATTR", SkipKind::ValueList},
    {PROPVALUE, "PROPVALUE", SkipKind::String},
    {BOXTYPE, "BOXTYPE", SkipKind::OneValue},
    {PLEX, "PLEX", SkipKind::LongList},
    {TAPENUM, "TAPENUM", SkipKind::IndentedList},
    {TAPECODE, "TAPECODE", SkipKind::IndentedList},
    {STRCLASS, "STRCLASS", SkipKind::ValueList},
    {RESERVED, "RESERVED", SkipKind::NoData},
    {FORMAT, "FORMAT", SkipKind::ValueList},
    {MASK, "MASK", SkipKind::String},
    {ENDMASKS, "ENDMASKS", SkipKind::NoData},
    {LIBDIRSIZE, "LIBDIRSIZE", SkipKind::ValueList},
    {SRFNAME, "SRFNAME", SkipKind::String},
    {LIBSECUR, "LIBSECUR", SkipKind::ValueList},
    {BORDER, "BORDER", SkipKind::NoData},
    {SOFTFENCE, "SOFTFENCE", SkipKind::NoData},
    {HARDFENCE, "HARDFENCE", SkipKind::NoData},
    {SOFTWIRE, "SOFTWIRE", SkipKind::NoData},
    {HARDWIRE, "HARDWIRE", SkipKind::NoData},
    {PATHPORT, "PATHPORT", SkipKind::NoData},
    {NODEPORT, "NODEPORT", SkipKind::NoData},
    {USERCONSTRAINT, "USERCONSTRAINT", SkipKind::NoData},
    {SPACERERROR, "SPACERERROR", SkipKind::NoData},
    {CONTACT, "CONTACT", SkipKind::NoData},
};

// Record number -> position in kSkippedRecords, or -1.
constexpr std::array<int8_t, kRecordTypes> kSkippedIndex = [] {
    std::array<int8_t, kRecordTypes> index{};
    for (auto& entry : index) entry = -1;
    for (size_t i = 0; i < sizeof(kSkippedRecords) / sizeof(kSkippedRecords[0]); ++i) {
        index[kSkippedRecords[i].number] = static_cast<int8_t>(i);
    }
    return index;
}();

// Holds the stream's lock for a whole parse, so that every field can be
// read with the unlocked stdio calls; released however the parse ends.
class StreamLock {
public:
    explicit StreamLock(FILE* stream) : stream_(stream) { flockfile(stream_); }
    ~StreamLock() { funlockfile(stream_); }
    StreamLock(const StreamLock&) = delete;
    StreamLock& operator=(const StreamLock&) = delete;

private:
    FILE* stream_;
};

}  // namespace

GDSParse::GDSParse(GDSConfig* config, GDSProcess* process)
    : LibName(nullptr),
      TopStructureName(nullptr),
      CurrentLayer(-1),
      CurrentWidth(0.0f),
      CurrentPathType(0),
      CurrentElement(NoElement),
      CurrentTextType(0),
      CurrentPresentation(0),
      CurrentString(nullptr),
      CurrentSTrans(0),
      CurrentAngle(0.0f),
      CurrentDatatype(-1),
      CurrentMag(1.0f),
      CurrentBgnExtn(0.0f),
      CurrentEndExtn(0.0f),
      CurrentSName(nullptr),
      CurrentRows(0),
      CurrentColumns(0),
      Units(0.0f),
      InputFile(nullptr),
      OutputFile(nullptr),
      Process(process),
      Config(config),
      RecordLength(0),
      RepeatStructures(false),
      RecurseReferences(false),
      SuppressStructures(false),
      UseOutputStream(false),
      UnsupportedReported(),
      LayerWarned(),
      PathCount(0),
      BoundaryCount(0),
      BoxCount(0),
      StringCount(0),
      StructureCount(0),
      ArrayCount(0),
      Objects(nullptr),
      CurrentObject(nullptr) {}

GDSParse::~GDSParse() {
    delete[] LibName;
    delete[] CurrentSName;
    delete[] CurrentString;
    delete Objects;
}

// ---------------------------------------------------------------------------
// Field decoding. RecordLength is the one count of the current record's data
// still unread: nothing is read past it, and a field it does not hold is 0.

// Takes size bytes (at most RecordLength) from the stream. At the end of the
// stream the record is over: RecordLength drops to 0.
size_t GDSParse::TakeBytes(unsigned char* data, size_t size) {
    const size_t got = fread_unlocked(data, 1, size, InputFile);
    RecordLength = got == size ? static_cast<uint16_t>(RecordLength - size) : 0;
    return got;
}

// A big-endian unsigned field of up to four bytes. False, with nothing
// consumed, when the record does not hold the field; false, ending the
// record, when the stream ends.
bool GDSParse::ReadBigEndian(size_t size, uint32_t& value) {
    if (RecordLength < size) return false;
    unsigned char bytes[4];
    for (size_t i = 0; i < size; ++i) {
        const int c = getc_unlocked(InputFile);
        if (c == EOF) {
            RecordLength = 0;
            return false;
        }
        bytes[i] = static_cast<unsigned char>(c);
    }
    RecordLength = static_cast<uint16_t>(RecordLength - size);
    value = BigEndianBits(bytes, size);
    return true;
}

bool GDSParse::ReadRecordHeader(int& type) {
    uint32_t header = 0;
    RecordLength = 4;
    if (!ReadBigEndian(4, header)) return false;
    const uint32_t length = header >> 16;
    type = static_cast<int>((header >> 8) & 0xFF);
    RecordLength = length >= 4 ? static_cast<uint16_t>(length - 4) : 0;
    return true;
}

void GDSParse::SkipRecordRest() {
    unsigned char scratch[512];
    while (RecordLength > 0) {
        TakeBytes(scratch, RecordLength < sizeof(scratch) ? RecordLength : sizeof(scratch));
    }
}

int GDSParse::GetTwoByteSignedInt() {
    uint32_t bits = 0;
    return ReadBigEndian(2, bits) ? static_cast<int16_t>(bits) : 0;
}

int32_t GDSParse::GetFourByteSignedInt() {
    uint32_t bits = 0;
    return ReadBigEndian(4, bits) ? static_cast<int32_t>(bits) : 0;
}

double GDSParse::GetEightByteReal() {
    uint32_t high = 0;
    uint32_t low = 0;
    if (RecordLength < 8 || !ReadBigEndian(4, high) || !ReadBigEndian(4, low)) return 0.0;
    const double sign = (high & 0x80000000u) != 0 ? -1.0 : 1.0;
    const double exponent = static_cast<int>((high >> 24) & 0x7F) - 64;
    // Seven fraction bytes, summed from the least significant one up.
    const uint64_t mantissa = (static_cast<uint64_t>(high & 0xFFFFFF) << 32) | low;
    double fraction = 0.0;
    for (int shift = 0; shift < 56; shift += 8) {
        fraction = (fraction + static_cast<double>((mantissa >> shift) & 0xFF)) / 256.0;
    }
    return std::pow(16.0, exponent) * fraction * sign;
}

// The whole rest of the record, exactly: an odd-length string (some writers
// omit the pad byte) ends where its record ends.
char* GDSParse::GetAsciiString() {
    if (RecordLength == 0) return nullptr;
    const size_t length = RecordLength;
    char* text = new (std::nothrow) char[length + 1];
    if (text == nullptr) {
        std::fprintf(stderr, "Unable to allocate memory for ascii string (%d)\n",
                     static_cast<int>(length));
        return nullptr;
    }
    const size_t got = TakeBytes(reinterpret_cast<unsigned char*>(text), length);
    text[got] = '\0';
    RecordLength = 0;
    return text;
}

int GDSParse::GetBitArray() {
    uint32_t bits = 0;
    ReadBigEndian(2, bits);
    return 0;
}

// All points of an XY record in one read. When the stream ends inside the
// record, points drops to the whole points it held: nothing is made up.
const unsigned char* GDSParse::ReadCoordinates(unsigned int& points) {
    const size_t size = static_cast<size_t>(points) * kPointBytes;
    if (CoordinateBuffer.size() < size) CoordinateBuffer.resize(size);
    unsigned char* data = CoordinateBuffer.data();
    if (size > 0) points = static_cast<unsigned int>(TakeBytes(data, size) / kPointBytes);
    return data;
}

void GDSParse::ReadPoint(float& x, float& y) {
    x = GetFourByteSignedInt() * Units;
    y = GetFourByteSignedInt() * Units;
}

// ---------------------------------------------------------------------------
// The record loop.

bool GDSParse::Parse(FILE* file) {
    InputFile = file;
    if (InputFile == nullptr) return true;
    delete Objects;
    CurrentObject = nullptr;
    Objects = new GDSObjects();
    const bool failed = ParseFile();
    v_printf(1,
             "\nSummary:\n\tPaths:\t\t%ld\n\tBoundaries:\t%ld\n\tBoxes:\t\t%ld\n\tStrings:\t%ld\n"
             "\tStuctures:\t%ld\n\tArrays:\t\t%ld\n",
             PathCount, BoundaryCount, BoxCount, StringCount, StructureCount, ArrayCount);
    return failed;
}

bool GDSParse::ParseFile() {
    if (InputFile == nullptr) return true;
    std::fseek(InputFile, 0, SEEK_SET);
    const StreamLock lock(InputFile);
    RecordOutcome outcome = RecordOutcome::Continue;
    int type = 0;
    while (outcome == RecordOutcome::Continue && !feof_unlocked(InputFile) &&
           ReadRecordHeader(type)) {
        outcome = HandleRecord(type);
        if (outcome == RecordOutcome::Continue) SkipRecordRest();
    }
    return outcome == RecordOutcome::Failed;
}

GDSParse::RecordOutcome GDSParse::HandleRecord(int type) {
    switch (type) {
        case HEADER:
            v_printf(2, "HEADER\n");
            ParseHeader();
            break;
        case BGNLIB:
            v_printf(2, "BGNLIB\n");
            SkipDates();
            break;
        case LIBNAME:
            v_printf(2, "LIBNAME ");
            ParseLibName();
            break;
        case UNITS:
            v_printf(2, "UNITS\n");
            ParseUnits();
            break;
        case ENDLIB:
            v_printf(2, "ENDLIB\n");
            std::fseek(InputFile, 0, SEEK_END);
            return RecordOutcome::Finished;
        case BGNSTR:
            v_printf(2, "BGNSTR\n");
            SkipDates();
            break;
        case STRNAME:
            v_printf(2, "STRNAME ");
            ParseStrName();
            break;
        case ENDSTR:
            v_printf(2, "ENDSTR\n");
            break;
        case BOUNDARY:
            OpenElement(Boundary, "BOUNDARY ");
            break;
        case PATH:
            OpenElement(Path, "PATH ");
            break;
        case SREF:
            OpenElement(SRef, "SREF ");
            break;
        case AREF:
            OpenElement(ARef, "AREF ");
            break;
        case TEXT:
            OpenElement(Text, "TEXT ");
            break;
        case LAYER:
            CurrentLayer = ReadShortAttribute("LAYER");
            break;
        case DATATYPE:
            CurrentDatatype = ReadShortAttribute("DATATYPE");
            break;
        case WIDTH:
            ParseWidth();
            break;
        case XY:
            v_printf(2, "XY ");
            ParseCoordinates();
            break;
        case ENDEL:
            v_printf(2, "ENDEL\n\n");
            break;
        case SNAME:
            ParseSName();
            break;
        case COLROW:
            ParseColRow();
            break;
        case TEXTTYPE:
            ReportUnsupported("TEXTTYPE", TEXTTYPE);
            CurrentTextType = ReadShortAttribute("TEXTTYPE");
            break;
        case PRESENTATION:
            CurrentPresentation = ReadShortAttribute("PRESENTATION");
            break;
        case STRING:
            v_printf(2, "STRING ");
            if (!ParseString()) return RecordOutcome::Failed;
            break;
        case STRANS:
            ReportIncomplete("STRANS", STRANS);
            CurrentSTrans = ReadShortAttribute("STRANS");
            break;
        case MAG:
            CurrentMag = ReadRealAttribute("MAG");
            break;
        case ANGLE:
            CurrentAngle = ReadRealAttribute("ANGLE");
            break;
        case PATHTYPE:
            ReportIncomplete("PATHTYPE", PATHTYPE);
            CurrentPathType = ReadShortAttribute("PATHTYPE");
            break;
        case BOX:
            ReportUnsupported("BOX", BOX);
            CurrentElement = Box;
            v_printf(2, "BOX\n");
            break;
        case BGNEXTN:
            CurrentBgnExtn = ReadExtension("BGNEXTN", BGNEXTN);
            break;
        case ENDEXTN:
            CurrentEndExtn = ReadExtension("ENDEXTN", ENDEXTN);
            break;
        case TEXTNODE:
        case NODE:
            // Elements without geometry for us: their XY must not be taken
            // for the coordinates of the element before them.
            CurrentElement = NoElement;
            [[fallthrough]];
        default:
            if (!SkipUnsupported(type)) {
                v_printf(1, "Unknown record type (%d) at position %ld.", type,
                         std::ftell(InputFile));
                return RecordOutcome::Failed;
            }
            break;
    }
    return RecordOutcome::Continue;
}

// BGNLIB and BGNSTR: modification and access dates, not used.
void GDSParse::SkipDates() {
    while (RecordLength >= 2) GetTwoByteSignedInt();
}

void GDSParse::OpenElement(ElementKind kind, const char* trace) {
    CurrentElement = kind;
    v_printf(2, "%s", trace);
}

int16_t GDSParse::ReadShortAttribute(const char* name) {
    const auto value = static_cast<int16_t>(GetTwoByteSignedInt());
    v_printf(2, "%s (%d)\n", name, value);
    return value;
}

float GDSParse::ReadRealAttribute(const char* name) {
    const auto value = static_cast<float>(GetEightByteReal());
    v_printf(2, "%s (%f)\n", name, value);
    return value;
}

float GDSParse::ReadExtension(const char* name, RecordNumbers number) {
    ReportUnsupported(name, number);
    const float value = static_cast<float>(GetFourByteSignedInt()) * Units;
    v_printf(2, "%s (%f)\n", name, value);
    return value;
}

void GDSParse::ReportIncomplete(const char* name, RecordNumbers number) {
    if (UnsupportedReported[number]) return;
    v_printf(1, "Incomplete support for GDS2 record type: %s\n", name);
    UnsupportedReported[number] = true;
}

void GDSParse::ParseHeader() {
    const int version = GetTwoByteSignedInt();
    v_printf(2, "\tVersion = %d\n", version);
}

void GDSParse::ParseLibName() {
    char* name = GetAsciiString();
    if (name == nullptr) return;
    delete[] LibName;
    LibName = name;
    v_printf(2, " (\"%s\")\n", LibName);
}

void GDSParse::ParseStrName() {
    char* name = GetAsciiString();
    if (name == nullptr) {
        v_printf(2, "\n");
        return;
    }
    SanitizeName(name);
    v_printf(2, "(\"%s\")", name);
    CurrentObject = Objects->AddObject(name, CreateObject(name));
    delete[] name;
    v_printf(2, "\n");
}

void GDSParse::ParseSName() {
    v_printf(2, "SNAME ");
    char* name = GetAsciiString();
    if (name == nullptr) return;
    delete[] CurrentSName;
    SanitizeName(name);
    CurrentSName = name;
    v_printf(2, "(\"%s\")\n", CurrentSName);
}

void GDSParse::ParseUnits() {
    const auto userUnit = static_cast<float>(GetEightByteReal());
    Units = Config->GetScale() * userUnit;
    const double metres = GetEightByteReal();
    v_printf(1,
             "DB units/user units = %g\nSize of DB units in metres = %g\nSize of user units in m "
             "= %g\n\n",
             1 / Units, metres, metres / Units);
}

void GDSParse::ParseWidth() {
    const int32_t width = GetFourByteSignedInt();
    CurrentWidth = static_cast<float>(width / 2);
    if (CurrentWidth > 0) CurrentWidth *= Units;
    v_printf(2, "WIDTH (%.3f)\n", 2 * CurrentWidth);
}

void GDSParse::ParseColRow() {
    CurrentColumns = static_cast<int16_t>(GetTwoByteSignedInt());
    CurrentRows = static_cast<int16_t>(GetTwoByteSignedInt());
    v_printf(2, "COLROW (Columns = %d Rows = %d)\n", CurrentColumns, CurrentRows);
}

void GDSParse::ParseCoordinates() {
    switch (CurrentElement) {
        case Boundary:
            ++BoundaryCount;
            ParseXYBoundary();
            break;
        case Box:
            ++BoxCount;
            ParseXYBoundary();
            break;
        case Path:
            ++PathCount;
            ParseXYPath();
            break;
        default:
            ParseXY();
            break;
    }
}

// Returns false when the record holds no text, which ends the parse.
bool GDSParse::ParseString() {
    delete[] CurrentString;
    CurrentString = GetAsciiString();
    GDSText* text = CurrentObject != nullptr ? CurrentObject->GetCurrentText() : nullptr;
    if (text != nullptr && CurrentString != nullptr) {
        ProcessLayer* layer = ElementLayer();
        if (Process == nullptr || (layer != nullptr && layer->Show != 0)) {
            text->SetString(CurrentString);
        }
        v_printf(2, "(\"%s\")", CurrentString);
        delete[] CurrentString;
        CurrentString = nullptr;
    } else if (CurrentString == nullptr) {
        return false;
    }
    v_printf(2, "\n");
    return true;
}

void GDSParse::ReportUnsupported(const char* name, RecordNumbers number) {
    if (number < 0 || number >= kRecordTypes || UnsupportedReported[number]) return;
    v_printf(1, "Unsupported GDS2 record type: %s\n", name);
    UnsupportedReported[number] = true;
}

// False when type is none of the records that are only reported.
bool GDSParse::SkipUnsupported(int type) {
    if (type < 0 || type >= kRecordTypes || kSkippedIndex[type] < 0) return false;
    const SkippedRecord& record = kSkippedRecords[kSkippedIndex[type]];
    ReportUnsupported(record.name, record.number);
    switch (record.kind) {
        case SkipKind::String: {
            char* text = GetAsciiString();
            v_printf(2, "%s (\"%s\")\n", record.name, text != nullptr ? text : "");
            delete[] text;
            break;
        }
        case SkipKind::ValueList:
            v_printf(2, "%s (", record.name);
            while (RecordLength >= 2) v_printf(2, "%d ", GetTwoByteSignedInt());
            v_printf(2, ")\n");
            break;
        case SkipKind::LongList:
            v_printf(2, "%s (", record.name);
            while (RecordLength >= 4)
                v_printf(2, "%ld ", static_cast<long>(GetFourByteSignedInt()));
            v_printf(2, ")\n");
            break;
        case SkipKind::IndentedList:
            v_printf(2, "%s\n\t", record.name);
            while (RecordLength >= 2) v_printf(2, "%d ", GetTwoByteSignedInt());
            v_printf(2, "\n");
            break;
        case SkipKind::OneValue:
            v_printf(2, "%s (%d)\n", record.name, GetTwoByteSignedInt());
            break;
        case SkipKind::QuotedValue:
            v_printf(2, "%s (\"%d\")\n", record.name, GetTwoByteSignedInt());
            break;
        case SkipKind::NoData:
            v_printf(2, "%s\n", record.name);
            break;
    }
    return true;
}

// ---------------------------------------------------------------------------
// XY readers.

ProcessLayer* GDSParse::ElementLayer() {
    return Process != nullptr ? Process->GetLayer(CurrentLayer, CurrentDatatype) : nullptr;
}

bool GDSParse::IsDrawable(const ProcessLayer* layer) const {
    return layer != nullptr && layer->Thickness != 0.0f && layer->Show != 0 &&
           CurrentObject != nullptr;
}

// Once per layer/datatype pair that fits the table; numbers outside 0..255
// (-1 among them) are reported every time.
void GDSParse::NoticeUndefinedLayer() {
    const bool inTable =
        CurrentLayer >= 0 && CurrentLayer <= 255 && CurrentDatatype >= 0 && CurrentDatatype <= 255;
    if (inTable && LayerWarned[CurrentLayer][CurrentDatatype]) return;
    v_printf(1,
             "Notice: Layer found in gds2 file that is not defined in the process "
             "configuration. Layer is %d, datatype %d.\n",
             CurrentLayer, CurrentDatatype);
    v_printf(1, "\tIgnoring this layer.\n");
    if (inTable) LayerWarned[CurrentLayer][CurrentDatatype] = true;
}

void GDSParse::ResetElementAttributes() {
    CurrentWidth = 0.0f;
    CurrentPathType = 0;
    CurrentAngle = 0.0f;
    CurrentMag = 1.0f;
    CurrentDatatype = -1;
    CurrentSTrans = 0;
    CurrentPresentation = 0;
    CurrentBgnExtn = 0.0f;
    CurrentEndExtn = 0.0f;
}

void GDSParse::ParseXYBoundary() {
    unsigned int points = RecordLength / kPointBytes;
    ProcessLayer* layer = ElementLayer();
    if (Process != nullptr && layer == nullptr) {
        NoticeUndefinedLayer();
        ResetElementAttributes();
        return;
    }
    const unsigned char* data = ReadCoordinates(points);
    GDSPolygon* polygon = nullptr;
    if (IsDrawable(layer)) {
        CurrentObject->AddPolygon(Units * layer->Height, Units * layer->Thickness,
                                  static_cast<int>(points), layer);
        polygon = CurrentObject->GetCurrentPolygon();
    }
    const bool trace = verbose_output >= 2;
    float firstX = 0.0f;
    float firstY = 0.0f;
    for (unsigned int i = 0; i < points; ++i, data += kPointBytes) {
        const float x = BigEndian32(data) * Units;
        const float y = BigEndian32(data + 4) * Units;
        if (trace) v_printf(2, "(%.3f,%.3f) ", x, y);
        if (i == 0) {
            firstX = x;
            firstY = y;
        }
        if (polygon != nullptr) polygon->AddPoint(i, x, y);
    }
    v_printf(2, "\n");
    if (polygon != nullptr) polygon->AddPoint(points, firstX, firstY);
    ResetElementAttributes();
}

void GDSParse::ParseXYPath() {
    unsigned int points = RecordLength / kPointBytes;
    ProcessLayer* layer = ElementLayer();
    if (Process != nullptr && layer == nullptr) {
        NoticeUndefinedLayer();
        ResetElementAttributes();
        return;
    }
    if (CurrentWidth != 0.0f) {
        const unsigned char* data = ReadCoordinates(points);
        GDSPath* path = nullptr;
        if (IsDrawable(layer)) {
            CurrentObject->AddPath(CurrentPathType, Units * layer->Height, Units * layer->Thickness,
                                   static_cast<int>(points), CurrentWidth, CurrentBgnExtn,
                                   CurrentEndExtn, layer);
            path = CurrentObject->GetCurrentPath();
        }
        const bool trace = verbose_output >= 2;
        for (unsigned int i = 0; i < points; ++i, data += kPointBytes) {
            const float x = BigEndian32(data) * Units;
            const float y = BigEndian32(data + 4) * Units;
            if (trace) v_printf(2, "(%.3f,%.3f) ", x, y);
            if (path != nullptr) path->AddPoint(i, x, y);
        }
    }
    v_printf(2, "\n");
    ResetElementAttributes();
}

void GDSParse::ParseXY() {
    switch (CurrentElement) {
        case SRef:
            ParseSRef();
            break;
        case ARef:
            ParseARef();
            break;
        case Text:
            ParseText();
            break;
        default:
            break;  // no element to give the points to: dropped
    }
    ResetElementAttributes();
}

bool GDSParse::IsReflected() const {
    return (static_cast<uint16_t>(CurrentSTrans) & kReflection) != 0;
}

// A reference before any SNAME names nothing: it is counted and traced but
// not stored.
void GDSParse::ParseSRef() {
    ++StructureCount;
    float x = 0.0f;
    float y = 0.0f;
    ReadPoint(x, y);
    v_printf(2, "(%.3f,%.3f)\n", x, y);
    if (CurrentObject == nullptr || CurrentSName == nullptr) return;
    CurrentObject->AddSRef(CurrentSName, x, y, IsReflected(), CurrentMag);
    if (CurrentAngle != 0.0f) CurrentObject->SetSRefRotation(0.0f, -CurrentAngle, 0.0f);
}

void GDSParse::ParseARef() {
    ++ArrayCount;
    float x[3] = {};
    float y[3] = {};
    for (int i = 0; i < 3; ++i) ReadPoint(x[i], y[i]);
    v_printf(2, "(%.3f,%.3f) (%.3f,%.3f) (%.3f,%.3f)\n", x[0], y[0], x[1], y[1], x[2], y[2]);
    if (CurrentObject == nullptr || CurrentSName == nullptr) return;
    CurrentObject->AddARef(CurrentSName, x[0], y[0], x[1], y[1], x[2], y[2], CurrentColumns,
                           CurrentRows, IsReflected(), CurrentMag);
    if (CurrentAngle != 0.0f) CurrentObject->SetARefRotation(0.0f, -CurrentAngle, 0.0f);
}

void GDSParse::ParseText() {
    ++StringCount;
    ProcessLayer* layer = ElementLayer();
    if (layer == nullptr) {
        v_printf(2,
                 "Notice: Layer found in gds2 file that is not defined in the process "
                 "configuration. Layer is %d, datatype %d.\n",
                 CurrentLayer, CurrentDatatype);
        v_printf(2, "\tIgnoring this string.\n");
        return;
    }
    float x = 0.0f;
    float y = 0.0f;
    ReadPoint(x, y);
    v_printf(2, "(%.3f,%.3f)\n", x, y);
    if (CurrentObject == nullptr) return;
    const auto presentation = static_cast<uint16_t>(CurrentPresentation);
    CurrentObject->AddText(x, y, Units * layer->Height, IsReflected(), CurrentMag,
                           (presentation >> 2) & 3, presentation & 3, layer);
    if (CurrentAngle != 0.0f) {
        CurrentObject->GetCurrentText()->SetRotation(0.0f, -CurrentAngle, 0.0f);
    }
}

// ---------------------------------------------------------------------------
// Output driver.

void GDSParse::SetOutputOptions(bool suppressStructures, bool useOutputStream,
                                bool repeatStructures, bool recurseReferences) {
    SuppressStructures = suppressStructures;
    UseOutputStream = useOutputStream;
    RepeatStructures = repeatStructures;
    RecurseReferences = recurseReferences;
}

void GDSParse::Output(FILE* stream, const char* topStructure) {
    TopStructureName = topStructure;
    if (UseOutputStream) {
        OutputFile = stream;
        if (OutputFile == nullptr) return;
    }
    BeginOutput();
    if (!SuppressStructures && Objects != nullptr) {
        long objectId = 0;
        GDSObject* top = topStructure != nullptr ? Objects->GetObjectRef(topStructure)
                                                 : Objects->GetObjectRef(0);
        RecursiveOutput(top, OutputFile, 0.0f, 0.0f, &objectId);
    }
    EndOutput();
}

namespace {

// One structure on the walk's current path and how far its references have
// been followed.
struct OutputFrame {
    GDSObject* object;
    bool arrays;  // single references done, now the array references
    int position;
};

// The next reference of the frame's structure to descend into, or null
// when every reference has been followed (an unresolved one ends its kind).
GDSObject* NextReference(OutputFrame& frame, GDSObjects* objects) {
    while (true) {
        GDSObject* target = frame.arrays ? frame.object->GetARef(objects, frame.position)
                                         : frame.object->GetSRef(objects, frame.position);
        ++frame.position;
        if (target != nullptr) return target;
        if (frame.arrays) return nullptr;
        frame.arrays = true;
        frame.position = 0;
    }
}

}  // namespace

// Post-order walk with its own stack, so that nesting depth costs heap, not
// call stack. A structure already on the current path is not entered again:
// that skips self-references and ends reference cycles.
void GDSParse::RecursiveOutput(GDSObject* object, FILE* stream, float offsetX, float offsetY,
                               long* objectId) {
    std::vector<OutputFrame> path;
    std::unordered_set<GDSObject*> onPath;
    auto enter = [&](GDSObject* target) {
        if (target == nullptr || (target->GetIsOutput() && !RepeatStructures) ||
            onPath.count(target) != 0) {
            return;
        }
        path.push_back({target, false, 0});
        onPath.insert(target);
    };
    char* font = Config->GetFont();
    ProcessLayer* firstLayer = Process != nullptr ? Process->GetLayer() : nullptr;
    enter(object);
    while (!path.empty()) {
        OutputFrame& frame = path.back();
        if (RecurseReferences && frame.object->HasASRef()) {
            GDSObject* target = NextReference(frame, Objects);
            if (target != nullptr) {
                enter(target);
                continue;
            }
        }
        GDSObject* done = frame.object;
        path.pop_back();
        onPath.erase(done);
        done->WriteObject(stream, Objects, font, offsetX, offsetY, objectId, firstLayer);
    }
}
