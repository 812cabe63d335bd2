#include "gdsparse.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <unordered_set>

#include "element_arena_internal.h"
#include "element_extras_internal.h"
#include "gds_globals.h"
#include "polygon_form_internal.h"

namespace {

constexpr int kRecordTypes = 70;
constexpr unsigned kPointBytes = 8;
constexpr unsigned kReflection = 0x8000;  // STRANS: reflected about the x axis
// STRANS: magnification and angle not composed with those of the parents.
constexpr unsigned kAbsoluteBits = 0x0004 | 0x0002;
// Blocks of 1 MiB; a smaller stream gets a block of its size, but never
// less than any record (at most 65535 bytes) needs.
constexpr size_t kBlockSize = size_t{1} << 20;
constexpr size_t kSmallestBlock = size_t{1} << 17;

// The one big-endian decoder: size (at most 4) bytes, most significant first.
uint32_t BigEndianBits(const unsigned char* bytes, size_t size) {
    uint32_t bits = 0;
    for (size_t i = 0; i < size; ++i) bits = (bits << 8) | bytes[i];
    return bits;
}

int32_t BigEndian32(const unsigned char* bytes) {
    return static_cast<int32_t>(BigEndianBits(bytes, 4));
}

// Tested before any trace is formatted, so that a silent parse makes no
// call per record.
bool Tracing() { return verbose_output >= 2; }

// The table knows each structure by a name of ASCII letters and digits
// only, so that every name is usable as an identifier by the front-ends:
// each byte's replacement.
constexpr std::array<char, 256> kNameBytes = [] {
    std::array<char, 256> bytes{};
    for (int c = 0; c < 256; ++c) {
        const bool keep =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        bytes[c] = keep ? static_cast<char>(c) : '_';
    }
    return bytes;
}();

// FNV-1a, for the names the table gives.
constexpr uint64_t kNameHashStart = 14695981039346656037ull;
inline uint64_t NameHashStep(uint64_t hash, char byte) {
    return (hash ^ static_cast<unsigned char>(byte)) * 1099511628211ull;
}

// A copy of size bytes, which ends at the first NUL as the name does: name
// must hold size + 1 bytes.
void CopyName(char* name, const unsigned char* bytes, size_t size) {
    size_t i = 0;
    for (; i < size && bytes[i] != '\0'; ++i) name[i] = static_cast<char>(bytes[i]);
    name[i] = '\0';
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

// What a record is to the record loop.
enum class RuleKind {
    Unknown,    // no record of that number: the parse fails
    Step,       // a record of the library or structure frame, with its reader
    Element,    // opens an element
    Attribute,  // one value of the element being read
    Skipped,    // only reported and consumed (kSkippedRecords)
    EndLib,
    String
};

// The once-per-parse notice a record type gets on its first appearance.
enum class Notice { None, Unsupported, Incomplete };

// How an attribute's value is stored in the field of its rule.
enum class ValueKind {
    Short,     // two-byte integer
    Real,      // eight-byte real
    Extension  // four-byte integer length in database units, scaled
};

}  // namespace

struct GDSParse::RecordRule {
    RuleKind kind;
    RecordNumbers number;
    const char* name;   // in notices and attribute traces
    const char* trace;  // Step, Element, String: printed at verbosity 2 first
    Notice notice;
    void (GDSParse::*read)();  // Step; may be null
    ElementKind element;       // Element
    ValueKind value;           // Attribute: into shortField or realField
    int16_t GDSParse::*shortField;
    float GDSParse::*realField;
};

const GDSParse::RecordRule& GDSParse::RuleFor(int type) {
    using Rules = std::array<RecordRule, kRecordTypes>;
    static const Rules rules = [] {
        Rules table{};
        auto rule = [&table](RecordNumbers number, RuleKind kind, const char* name,
                             const char* trace) -> RecordRule& {
            table[number] =
                RecordRule{kind,      number,           name,    trace,  Notice::None, nullptr,
                           NoElement, ValueKind::Short, nullptr, nullptr};
            return table[number];
        };
        auto step = [&rule](RecordNumbers number, const char* trace, void (GDSParse::*read)()) {
            rule(number, RuleKind::Step, nullptr, trace).read = read;
        };
        auto element = [&rule](RecordNumbers number, const char* name, ElementKind kind,
                               const char* trace, Notice notice) {
            RecordRule& entry = rule(number, RuleKind::Element, name, trace);
            entry.element = kind;
            entry.notice = notice;
        };
        auto shortValue = [&rule](RecordNumbers number, const char* name, int16_t GDSParse::*field,
                                  Notice notice) {
            RecordRule& entry = rule(number, RuleKind::Attribute, name, nullptr);
            entry.shortField = field;
            entry.notice = notice;
        };
        auto realValue = [&rule](RecordNumbers number, const char* name, ValueKind value,
                                 float GDSParse::*field, Notice notice) {
            RecordRule& entry = rule(number, RuleKind::Attribute, name, nullptr);
            entry.value = value;
            entry.realField = field;
            entry.notice = notice;
        };
        for (const SkippedRecord& skipped : kSkippedRecords) {
            rule(skipped.number, RuleKind::Skipped, skipped.name, nullptr);
        }
        step(HEADER, "HEADER\n", &GDSParse::ParseHeader);
        // BGNLIB and BGNSTR hold dates, not used: the record loop skips them.
        step(BGNLIB, "BGNLIB\n", nullptr);
        step(LIBNAME, "LIBNAME ", &GDSParse::ParseLibName);
        step(UNITS, "UNITS\n", &GDSParse::ParseUnits);
        step(BGNSTR, "BGNSTR\n", nullptr);
        step(STRNAME, "STRNAME ", &GDSParse::ParseStrName);
        step(ENDSTR, "ENDSTR\n", nullptr);
        step(WIDTH, nullptr, &GDSParse::ParseWidth);
        step(XY, "XY ", &GDSParse::ParseCoordinates);
        step(ENDEL, "ENDEL\n\n", nullptr);
        step(SNAME, nullptr, &GDSParse::ParseSName);
        step(COLROW, nullptr, &GDSParse::ParseColRow);
        rule(ENDLIB, RuleKind::EndLib, nullptr, "ENDLIB\n");
        rule(STRING, RuleKind::String, nullptr, "STRING ");
        element(BOUNDARY, "BOUNDARY", Boundary, "BOUNDARY ", Notice::None);
        element(PATH, "PATH", Path, "PATH ", Notice::None);
        element(SREF, "SREF", SRef, "SREF ", Notice::None);
        element(AREF, "AREF", ARef, "AREF ", Notice::None);
        element(TEXT, "TEXT", Text, "TEXT ", Notice::None);
        element(BOX, "BOX", Box, "BOX\n", Notice::Unsupported);
        shortValue(LAYER, "LAYER", &GDSParse::CurrentLayer, Notice::None);
        shortValue(DATATYPE, "DATATYPE", &GDSParse::CurrentDatatype, Notice::None);
        shortValue(TEXTTYPE, "TEXTTYPE", &GDSParse::CurrentTextType, Notice::Unsupported);
        shortValue(PRESENTATION, "PRESENTATION", &GDSParse::CurrentPresentation, Notice::None);
        shortValue(STRANS, "STRANS", &GDSParse::CurrentSTrans, Notice::Incomplete);
        shortValue(PATHTYPE, "PATHTYPE", &GDSParse::CurrentPathType, Notice::Incomplete);
        realValue(MAG, "MAG", ValueKind::Real, &GDSParse::CurrentMag, Notice::None);
        realValue(ANGLE, "ANGLE", ValueKind::Real, &GDSParse::CurrentAngle, Notice::None);
        realValue(BGNEXTN, "BGNEXTN", ValueKind::Extension, &GDSParse::CurrentBgnExtn,
                  Notice::Unsupported);
        realValue(ENDEXTN, "ENDEXTN", ValueKind::Extension, &GDSParse::CurrentEndExtn,
                  Notice::Unsupported);
        return table;
    }();
    static const RecordRule unknown{RuleKind::Unknown, HEADER,  nullptr,   nullptr,
                                    Notice::None,      nullptr, NoElement, ValueKind::Short,
                                    nullptr,           nullptr};
    return type >= 0 && type < kRecordTypes ? rules[type] : unknown;
}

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
      CurrentObject(nullptr),
      BlockSize(0),
      Cursor(nullptr),
      Filled(nullptr),
      BlockStart(0),
      InBlocks(false),
      StreamEnded(false),
      SNameBuffer(nullptr),
      SNameCapacity(0),
      SNameRepeats(false),
      CurrentGdsWidth(0),
      StrNameBuffer(nullptr),
      StrNameCapacity(0),
      SuffixTold(false),
      LastLayer(nullptr),
      LastLayerNumber(0),
      LastDatatype(0),
      LastLayerKnown(false) {}

GDSParse::~GDSParse() {
    delete[] LibName;
    delete[] CurrentSName;
    delete[] CurrentString;
    delete[] StrNameBuffer;
    delete Objects;
}

// ---------------------------------------------------------------------------
// Field decoding. RecordLength is the one count of the current record's data
// still unread: nothing is read past it, and a field it does not hold is 0.

// Takes up to size bytes (at most RecordLength) of the stream: got of them
// are there. At the end of the stream the record is over: RecordLength
// drops to 0.
inline const unsigned char* GDSParse::TakeBytes(size_t size, size_t& got) {
    if (!InBlocks) return TakeFromStream(size, got);
    got = std::min(size, static_cast<size_t>(Filled - Cursor));
    const unsigned char* data = Cursor;
    Cursor += got;
    CountTaken(size, got);
    return data;
}

// TakeBytes outside ParseFile: straight from InputFile.
const unsigned char* GDSParse::TakeFromStream(size_t size, size_t& got) {
    if (Scratch.size() < size) Scratch.resize(size);
    got = std::fread(Scratch.data(), 1, size, InputFile);
    CountTaken(size, got);
    return Scratch.data();
}

inline void GDSParse::CountTaken(size_t size, size_t got) {
    RecordLength = got == size ? static_cast<uint16_t>(RecordLength - size) : 0;
}

// A field of size bytes: null, with nothing consumed, when the record does
// not hold it; null, ending the record, when the stream ends inside it.
inline const unsigned char* GDSParse::TakeField(size_t size) {
    if (RecordLength < size) return nullptr;
    size_t got = 0;
    const unsigned char* data = TakeBytes(size, got);
    return got == size ? data : nullptr;
}

// Keeps the unread bytes, moved to the front of the block, and reads after
// them until at least wanted bytes are there or the stream ends. False
// when fewer than wanted are there.
bool GDSParse::FillBlock(size_t wanted) {
    unsigned char* front = Block.get();
    const size_t kept = static_cast<size_t>(Filled - Cursor);
    if (BlockStart >= 0) BlockStart += Cursor - front;
    std::memmove(front, Cursor, kept);
    size_t filled = kept;
    while (filled < wanted && !StreamEnded) {
        const size_t room = BlockSize - filled;
        const size_t got = std::fread(front + filled, 1, room, InputFile);
        filled += got;
        if (got < room) StreamEnded = true;
    }
    Cursor = front;
    Filled = front + filled;
    return filled >= wanted;
}

// A block for the stream, kept for the parser's later streams; the stream
// stands at its start.
void GDSParse::PrepareBlock() {
    size_t wanted = kBlockSize;
    if (BlockStart >= 0 && std::fseek(InputFile, 0, SEEK_END) == 0) {
        const long size = std::ftell(InputFile);
        if (size >= 0)
            wanted = std::min(kBlockSize, std::max(kSmallestBlock, static_cast<size_t>(size)));
        std::fseek(InputFile, 0, SEEK_SET);
    }
    if (BlockSize >= wanted) return;
    Block.reset(new unsigned char[wanted]);
    BlockSize = wanted;
}

// Reads a record's header and brings the whole record into the block.
inline bool GDSParse::ReadRecordHeader(int& type) {
    if (Filled - Cursor < 4 && !FillBlock(4)) {
        Cursor = Filled;  // a header cut short by the end: nothing more to read
        RecordLength = 0;
        return false;
    }
    const uint32_t header = BigEndianBits(Cursor, 4);
    Cursor += 4;
    const uint32_t length = header >> 16;
    type = static_cast<int>((header >> 8) & 0xFF);
    RecordLength = length >= 4 ? static_cast<uint16_t>(length - 4) : 0;
    if (static_cast<size_t>(Filled - Cursor) < RecordLength) FillBlock(RecordLength);
    return true;
}

inline void GDSParse::SkipRecordRest() {
    if (RecordLength == 0) return;
    size_t got = 0;
    TakeBytes(RecordLength, got);
}

// Where the record loop stands in the stream, as ftell would say.
long GDSParse::StreamPosition() const {
    return BlockStart >= 0 ? BlockStart + (Cursor - Block.get()) : -1;
}

// Blocks read ahead of the records; the stream is put back where the last
// record read ended, so that callers find it where a record-by-record read
// would have left it.
void GDSParse::LeaveStreamAfterRecords() {
    const bool allConsumed = StreamEnded && Cursor == Filled;
    if (!allConsumed && BlockStart >= 0) std::fseek(InputFile, StreamPosition(), SEEK_SET);
}

// Inline for the attribute records, most of which hold one such field.
inline int16_t GDSParse::TakeShort() {
    const unsigned char* field = TakeField(2);
    return field != nullptr ? static_cast<int16_t>(BigEndianBits(field, 2)) : 0;
}

int GDSParse::GetTwoByteSignedInt() { return TakeShort(); }

int32_t GDSParse::GetFourByteSignedInt() {
    const unsigned char* field = TakeField(4);
    return field != nullptr ? BigEndian32(field) : 0;
}

// Sign, a power of 16 with a bias of 64, and seven bytes of fraction: the
// fraction's 56 bits, rounded once to a double, scaled by a power of two.
// Only that rounding is inexact, so no summing or power function is needed.
double GDSParse::GetEightByteReal() {
    const unsigned char* field = TakeField(8);
    if (field == nullptr) return 0.0;
    const uint32_t high = BigEndianBits(field, 4);
    const uint32_t low = BigEndianBits(field + 4, 4);
    const int exponent = static_cast<int>((high >> 24) & 0x7F) - 64;
    const uint64_t fraction = (static_cast<uint64_t>(high & 0xFFFFFF) << 32) | low;
    const double magnitude = std::ldexp(static_cast<double>(fraction), 4 * exponent - 56);
    return (high & 0x80000000u) != 0 ? -magnitude : magnitude;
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
    size_t got = 0;
    const unsigned char* data = TakeBytes(length, got);
    std::memcpy(text, data, got);
    text[got] = '\0';
    RecordLength = 0;
    return text;
}

int GDSParse::GetBitArray() {
    TakeField(2);
    return 0;
}

// All points of an XY record, in place. When the stream ends inside the
// record, points drops to the whole points it held: nothing is made up.
const unsigned char* GDSParse::ReadCoordinates(unsigned int& points) {
    size_t got = 0;
    const unsigned char* data = TakeBytes(static_cast<size_t>(points) * kPointBytes, got);
    points = static_cast<unsigned int>(got / kPointBytes);
    return data;
}

// A point the block holds whole is taken in one go; otherwise each
// coordinate is read on its own, which keeps what a record cut short holds.
void GDSParse::ReadPoint(float& x, float& y, int32_t& streamX, int32_t& streamY) {
    const bool whole = InBlocks && static_cast<size_t>(Filled - Cursor) >= kPointBytes;
    const unsigned char* point = whole ? TakeField(kPointBytes) : nullptr;
    if (point != nullptr) {
        streamX = BigEndian32(point);
        streamY = BigEndian32(point + 4);
    } else {
        streamX = GetFourByteSignedInt();
        streamY = GetFourByteSignedInt();
    }
    x = InOutputUnits(streamX, Units);
    y = InOutputUnits(streamY, Units);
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

// Inline in the record loop, as the records it reads are among the most frequent.
inline void GDSParse::ReadAttribute(const RecordRule& rule) {
    if (rule.value == ValueKind::Short) {
        const int16_t value = TakeShort();
        if (Tracing()) v_printf(2, "%s (%d)\n", rule.name, value);
        this->*rule.shortField = value;
        return;
    }
    const float value = rule.value == ValueKind::Real
                            ? static_cast<float>(GetEightByteReal())
                            : static_cast<float>(GetFourByteSignedInt()) * Units;
    if (Tracing()) v_printf(2, "%s (%f)\n", rule.name, value);
    this->*rule.realField = value;
}

// Once per record: inline in the record loop.
inline GDSParse::RecordOutcome GDSParse::HandleRecord(int type) {
    const RecordRule& rule = RuleFor(type);
    if (rule.notice != Notice::None) Notify(rule);
    if (rule.trace != nullptr && Tracing()) v_printf(2, "%s", rule.trace);
    switch (rule.kind) {
        case RuleKind::Step:
            if (rule.read != nullptr) (this->*rule.read)();
            break;
        case RuleKind::Element:
            CurrentElement = rule.element;
            break;
        case RuleKind::Attribute:
            ReadAttribute(rule);
            break;
        case RuleKind::EndLib:
            std::fseek(InputFile, 0, SEEK_END);
            return RecordOutcome::Finished;
        case RuleKind::String:
            if (!ParseString()) return RecordOutcome::Failed;
            break;
        case RuleKind::Skipped:
            SkipUnsupported(type);
            break;
        case RuleKind::Unknown:
            v_printf(1, "Unknown record type (%d) at position %ld.", type, StreamPosition());
            return RecordOutcome::Failed;
    }
    return RecordOutcome::Continue;
}

bool GDSParse::ParseFile() {
    if (InputFile == nullptr) return true;
    // A stream without positions (a pipe) is read from where it stands.
    BlockStart = std::fseek(InputFile, 0, SEEK_SET) == 0 ? 0 : -1;
    PrepareBlock();
    Cursor = Filled = Block.get();
    StreamEnded = false;
    InBlocks = true;
    ForgetLastLayer();
    RecordOutcome outcome = RecordOutcome::Continue;
    int type = 0;
    try {
        while (outcome == RecordOutcome::Continue && ReadRecordHeader(type)) {
            outcome = HandleRecord(type);
            if (outcome == RecordOutcome::Continue) SkipRecordRest();
        }
    } catch (...) {
        InBlocks = false;
        HandOverElements();
        throw;
    }
    if (outcome != RecordOutcome::Finished) LeaveStreamAfterRecords();
    InBlocks = false;
    HandOverElements();
    return outcome == RecordOutcome::Failed;
}

// A record's notice comes before its trace and before its data is read.
void GDSParse::Notify(const RecordRule& rule) {
    if (rule.notice == Notice::Unsupported) ReportUnsupported(rule.name, rule.number);
    if (rule.notice == Notice::Incomplete) ReportIncomplete(rule.name, rule.number);
}

void GDSParse::ReportIncomplete(const char* name, RecordNumbers number) {
    if (UnsupportedReported[number]) return;
    v_printf(1, "Incomplete support for GDS2 record type: %s\n", name);
    UnsupportedReported[number] = true;
}

void GDSParse::ParseHeader() {
    const int version = GetTwoByteSignedInt();
    if (Tracing()) v_printf(2, "\tVersion = %d\n", version);
}

void GDSParse::ParseLibName() {
    char* name = GetAsciiString();
    if (name == nullptr) return;
    delete[] LibName;
    LibName = name;
    if (Tracing()) v_printf(2, " (\"%s\")\n", LibName);
}

// The rest of the record, as GetAsciiString reads it, into name: the array
// is kept while it holds capacity bytes, enough for the record, else
// replaced by a new one. False, with name as it was, when the record holds
// nothing or memory runs out.
bool GDSParse::ReadNameInto(char*& name, size_t& capacity) {
    if (RecordLength == 0) return false;
    const size_t size = static_cast<size_t>(RecordLength) + 1;
    if (name == nullptr || size > capacity) {
        char* grown = GetAsciiString();
        if (grown == nullptr) return false;
        delete[] name;
        name = grown;
        capacity = size;
        return true;
    }
    size_t got = 0;
    const unsigned char* data = TakeBytes(RecordLength, got);
    CopyName(name, data, got);
    RecordLength = 0;
    return true;
}

// The stream's name cleaned; when an earlier structure already has that
// name (names that differ only in the bytes cleaned away, or a name the
// stream repeats), a suffix _2, _3, ... that no structure has yet, so
// that no two structures of the table share a name. References find
// their structures by the stream's names, whatever the table's are.
// The name is cleaned and hashed in one pass, as every structure takes it.
// renamed tells whether the table's name differs from the stream's.
char* GDSParse::TableName(const char* streamName, bool& renamed) {
    const size_t length = std::strlen(streamName);
    TableNameText.resize(length);
    uint64_t hash = kNameHashStart;
    unsigned char changed = 0;
    for (size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(streamName[i]);
        const char kept = kNameBytes[byte];
        changed |= static_cast<unsigned char>(kept) ^ byte;
        TableNameText[i] = kept;
        hash = NameHashStep(hash, kept);
    }
    renamed = changed != 0;
    if (!NameTaken(TableNameText, hash)) return &TableNameText[0];
    renamed = true;
    const std::string cleaned = TableNameText;
    long& suffix = NextSuffix.emplace(cleaned, 2).first->second;
    do {
        TableNameText = cleaned + '_' + std::to_string(suffix++);
        hash = kNameHashStart;
        for (char c : TableNameText) hash = NameHashStep(hash, c);
    } while (NameTaken(TableNameText, hash));
    if (!SuffixTold) {
        v_printf(1,
                 "Structure names that are the same once cleaned are told apart by a suffix: "
                 "the second %s is %s\n",
                 cleaned.c_str(), TableNameText.c_str());
        SuffixTold = true;
    }
    return &TableNameText[0];
}

// Whether an earlier structure has name, which is entered as given when
// none has. The table's index is asked only when the hash was given before.
bool GDSParse::NameTaken(const std::string& name, uint64_t hash) {
    if (GivenNames.Insert(hash)) return false;
    return Objects->GetObjectRef(name.c_str()) != nullptr;
}

bool GDSParse::NameHashes::Insert(uint64_t wide) {
    // The slots are chosen by the low bits, which take in the high ones.
    uint64_t hash = wide ^ (wide >> 29);
    if (hash == 0) hash = 1;
    if (4 * (Count + 1) > 3 * Slots.size()) {
        std::vector<uint64_t> grown(Slots.empty() ? 1024 : 2 * Slots.size(), 0);
        for (uint64_t kept : Slots) {
            if (kept == 0) continue;
            std::size_t slot = kept & (grown.size() - 1);
            while (grown[slot] != 0) slot = (slot + 1) & (grown.size() - 1);
            grown[slot] = kept;
        }
        Slots.swap(grown);
    }
    const std::size_t mask = Slots.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        if (Slots[slot] == hash) return false;
        if (Slots[slot] == 0) {
            Slots[slot] = hash;
            ++Count;
            return true;
        }
    }
}

// The front-end copies the name it is given: one array serves every
// structure. The structure keeps the stream's name when the table's differs.
void GDSParse::ParseStrName() {
    if (!ReadNameInto(StrNameBuffer, StrNameCapacity)) {
        if (Tracing()) v_printf(2, "\n");
        return;
    }
    const char* streamName = StrNameBuffer;
    if (Tracing()) v_printf(2, "(\"%s\")", streamName);
    HandOverElements();
    bool renamed = false;
    char* name = TableName(streamName, renamed);
    std::unique_ptr<GDSObject> created(CreateObject(name));
    if (created != nullptr && renamed) created->KeepStreamName(streamName);
    CurrentObject = Objects->AddObject(name, created.release());
    ForgetLastLayer();
    if (Tracing()) v_printf(2, "\n");
}

void GDSParse::ParseSName() {
    if (Tracing()) v_printf(2, "SNAME ");
    // An array CurrentSName was not given here cannot be reused.
    if (CurrentSName != SNameBuffer) SNameCapacity = 0;
    SNameRepeats = TakeRepeatedSName();
    if (!SNameRepeats) {
        if (!ReadNameInto(CurrentSName, SNameCapacity)) return;
        SNameBuffer = CurrentSName;
    }
    if (Tracing()) v_printf(2, "(\"%s\")\n", CurrentSName);
}

// References come in runs to one structure: a record whose bytes are those
// of the current name, terminator included, is consumed and leaves the name
// as it is. False, with nothing
// consumed, for any other record.
bool GDSParse::TakeRepeatedSName() {
    const size_t size = RecordLength;
    if (!InBlocks || size == 0 || CurrentSName == nullptr || size >= SNameCapacity ||
        static_cast<size_t>(Filled - Cursor) < size || CurrentSName[size] != '\0' ||
        std::memcmp(Cursor, CurrentSName, size) != 0) {
        return false;
    }
    SkipRecordRest();
    return true;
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

// Paths keep half their width, halved as an integer: the half width stays a
// whole number of database units and an odd width loses one unit. A negative
// (absolute) width is not scaled. The record's own value is kept beside it,
// for the paths' true width.
void GDSParse::ParseWidth() {
    const int32_t width = GetFourByteSignedInt();
    CurrentGdsWidth = width;
    CurrentWidth = static_cast<float>(width / 2);
    if (CurrentWidth > 0) CurrentWidth *= Units;
    if (Tracing()) v_printf(2, "WIDTH (%.3f)\n", 2 * CurrentWidth);
}

void GDSParse::ParseColRow() {
    CurrentColumns = TakeShort();
    CurrentRows = TakeShort();
    if (Tracing()) v_printf(2, "COLROW (Columns = %d Rows = %d)\n", CurrentColumns, CurrentRows);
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

// Returns false when the record holds no text, which ends the parse. A
// string for a text goes from the record straight into the table's arena;
// one that has no text yet stays pending in CurrentString.
bool GDSParse::ParseString() {
    delete[] CurrentString;
    CurrentString = nullptr;
    GDSText* text = CurrentText();
    if (text == nullptr || Objects == nullptr || RecordLength == 0) {
        CurrentString = GetAsciiString();
        if (CurrentString == nullptr) return false;
    } else {
        size_t got = 0;
        const unsigned char* data = TakeBytes(RecordLength, got);
        RecordLength = 0;
        ProcessLayer* layer = ElementLayer();
        if (Process == nullptr || (layer != nullptr && layer->Show != 0)) {
            text->AdoptString(Objects->Elements().NewString(data, got));
        }
        if (Tracing()) v_printf(2, "(\"%.*s\")", static_cast<int>(got), data);
    }
    if (Tracing()) v_printf(2, "\n");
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
    // Elements without geometry for us: their XY must not be taken for the
    // coordinates of the element before them.
    if (type == TEXTNODE || type == NODE) CurrentElement = NoElement;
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

// Outside ParseFile an element goes to its structure at once.
template <typename Element>
void GDSParse::Keep(Element* element, std::vector<Element*>& pending, std::vector<Element*>& list) {
    if (InBlocks) {
        pending.push_back(element);
    } else {
        list.push_back(element);
    }
}

namespace {

template <typename Element>
void AppendPending(std::vector<Element*>& list, const std::vector<Element*>& pending) {
    if (pending.empty()) return;
    list.reserve(list.size() + pending.size());
    list.insert(list.end(), pending.begin(), pending.end());
}

}  // namespace

// Should memory run out here, the elements not handed over stay in the
// arena, unlisted, and go with it; none is left pending either way.
void GDSParse::HandOverElements() {
    struct ClearPending {
        GDSParse& parser;
        ~ClearPending() {
            parser.PendingPolygons.clear();
            parser.PendingPaths.clear();
            parser.PendingTexts.clear();
        }
    } clear{*this};
    if (CurrentObject == nullptr) return;
    AppendPending(CurrentObject->Polygons, PendingPolygons);
    AppendPending(CurrentObject->Paths, PendingPaths);
    AppendPending(CurrentObject->Texts, PendingTexts);
}

GDSText* GDSParse::CurrentText() {
    if (!PendingTexts.empty()) return PendingTexts.back();
    return CurrentObject != nullptr ? CurrentObject->GetCurrentText() : nullptr;
}

ProcessLayer* GDSParse::ElementLayer() {
    if (Process == nullptr) return nullptr;
    if (!LastLayerKnown || LastLayerNumber != CurrentLayer || LastDatatype != CurrentDatatype) {
        LastLayer = Process->GetLayer(CurrentLayer, CurrentDatatype);
        LastLayerNumber = CurrentLayer;
        LastDatatype = CurrentDatatype;
        LastLayerKnown = true;
    }
    return LastLayer;
}

void GDSParse::ForgetLastLayer() { LastLayerKnown = false; }

// Elements are built in the arena of the table being read.
bool GDSParse::IsDrawable(const ProcessLayer* layer) const {
    return layer != nullptr && layer->Thickness != 0.0f && layer->Show != 0 &&
           CurrentObject != nullptr && Objects != nullptr;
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
    CurrentGdsWidth = 0;
    CurrentPathType = 0;
    CurrentAngle = 0.0f;
    CurrentMag = 1.0f;
    CurrentDatatype = -1;
    CurrentSTrans = 0;
    CurrentPresentation = 0;
    CurrentBgnExtn = 0.0f;
    CurrentEndExtn = 0.0f;
}

// The opening both shape readers share: the element's layer, or false (the
// element dropped, with a notice) when the process description has none.
bool GDSParse::OpenShape(ProcessLayer*& layer) {
    layer = ElementLayer();
    if (Process == nullptr || layer != nullptr) return true;
    NoticeUndefinedLayer();
    ResetElementAttributes();
    return false;
}

// The decode loop both shape readers share: every point traced, and written
// to grid (X and Y of each point in turn) when there is a shape to take it.
void GDSParse::DecodePoints(const unsigned char* data, unsigned int points, int32_t* grid,
                            bool trace) {
    if (trace && Tracing()) {
        for (unsigned int i = 0; i < points; ++i) {
            v_printf(2, "(%.3f,%.3f) ", InOutputUnits(BigEndian32(data + i * kPointBytes), Units),
                     InOutputUnits(BigEndian32(data + i * kPointBytes + 4), Units));
        }
    }
    if (grid == nullptr) return;
    for (unsigned int i = 0; i < 2 * points; ++i, data += 4) grid[i] = BigEndian32(data);
}

// The points that the polygon's form keeps; a polygon without points keeps
// the origin for its closing slot.
void GDSParse::StorePolygonGrid(const unsigned char* data, unsigned int points, uint32_t form,
                                int32_t* grid) {
    if (points == 0) {
        grid[0] = grid[1] = 0;
        return;
    }
    const std::size_t stored = polygon_form::StoredVertices(form);
    for (unsigned int i = 0; i < stored; ++i) {
        const unsigned char* point = data + polygon_form::StoredPoint(form, i) * kPointBytes;
        grid[2 * i] = BigEndian32(point);
        grid[2 * i + 1] = BigEndian32(point + 4);
    }
}

void GDSParse::ParseXYBoundary() {
    ProcessLayer* layer = nullptr;
    if (!OpenShape(layer)) return;
    unsigned int points = RecordLength / kPointBytes;
    const unsigned char* data = ReadCoordinates(points);
    int32_t* grid = nullptr;
    const uint32_t form = polygon_form::Choose(data, points);
    if (IsDrawable(layer)) {
        Keep(Objects->Elements().NewPolygon(Units * layer->Height, Units * layer->Thickness, points,
                                            layer, Units, form, grid),
             PendingPolygons, CurrentObject->Polygons);
    }
    DecodePoints(data, points, nullptr);
    if (grid != nullptr) StorePolygonGrid(data, points, form, grid);
    if (Tracing()) v_printf(2, "\n");
    ResetElementAttributes();
}

void GDSParse::ParseXYPath() {
    ProcessLayer* layer = nullptr;
    if (!OpenShape(layer)) return;
    // A path one unit wide has no half width in whole units; it is kept
    // apart, untraced, so that a front-end can still draw it.
    const bool narrow = CurrentWidth == 0.0f && (CurrentGdsWidth == 1 || CurrentGdsWidth == -1);
    if (CurrentWidth != 0.0f || narrow) {
        unsigned int points = RecordLength / kPointBytes;
        const unsigned char* data = ReadCoordinates(points);
        int32_t* grid = nullptr;
        if (IsDrawable(layer)) {
            GDSPath* path = Objects->Elements().NewPath(
                CurrentPathType, Units * layer->Height, Units * layer->Thickness, points,
                CurrentWidth, CurrentBgnExtn, CurrentEndExtn, layer, CurrentGdsWidth, Units, grid);
            if (narrow) {
                CurrentObject->NarrowPaths.push_back(path);
            } else {
                Keep(path, PendingPaths, CurrentObject->Paths);
            }
        }
        DecodePoints(data, points, grid, !narrow);
    }
    if (Tracing()) v_printf(2, "\n");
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
    int32_t streamX = 0;
    int32_t streamY = 0;
    ReadPoint(x, y, streamX, streamY);
    if (Tracing()) v_printf(2, "(%.3f,%.3f)\n", x, y);
    if (CurrentObject == nullptr || Objects == nullptr || CurrentSName == nullptr) return;
    CurrentObject->AdoptSRef(Objects->Elements().NewSRef(
        SRefRecord{nullptr, x, y, CurrentMag, nullptr, 0.0f, 0.0f, 0.0f, IsReflected(), streamX,
                   streamY},
        CurrentSName, SNameRepeats));
    if (CurrentAngle != 0.0f) CurrentObject->SetSRefRotation(0.0f, -CurrentAngle, 0.0f);
    KeepAbsoluteBits(CurrentObject->AbsoluteSRefs, CurrentObject->SRefCount - 1);
}

void GDSParse::ParseARef() {
    ++ArrayCount;
    float x[3] = {};
    float y[3] = {};
    int32_t streamX[3] = {};
    int32_t streamY[3] = {};
    for (int i = 0; i < 3; ++i) ReadPoint(x[i], y[i], streamX[i], streamY[i]);
    if (Tracing()) {
        v_printf(2, "(%.3f,%.3f) (%.3f,%.3f) (%.3f,%.3f)\n", x[0], y[0], x[1], y[1], x[2], y[2]);
    }
    if (CurrentObject == nullptr || Objects == nullptr || CurrentSName == nullptr) return;
    CurrentObject->AdoptARef(Objects->Elements().NewARef(
        ARefRecord{nullptr,
                   x[0],
                   y[0],
                   x[1],
                   y[1],
                   x[2],
                   y[2],
                   CurrentMag,
                   CurrentColumns,
                   CurrentRows,
                   nullptr,
                   0.0f,
                   0.0f,
                   0.0f,
                   IsReflected(),
                   {streamX[0], streamX[1], streamX[2]},
                   {streamY[0], streamY[1], streamY[2]}},
        CurrentSName, SNameRepeats));
    if (CurrentAngle != 0.0f) CurrentObject->SetARefRotation(0.0f, -CurrentAngle, 0.0f);
    KeepAbsoluteBits(CurrentObject->AbsoluteARefs, CurrentObject->ARefCount - 1);
}

void GDSParse::KeepAbsoluteBits(std::vector<AbsoluteTransform>& references, int position) {
    const auto bits = static_cast<uint16_t>(CurrentSTrans);
    if ((bits & kAbsoluteBits) != 0) references.push_back(AbsoluteTransform{position, bits});
}

void GDSParse::ParseText() {
    ++StringCount;
    ProcessLayer* layer = ElementLayer();
    if (layer == nullptr) {
        if (Tracing()) {
            v_printf(2,
                     "Notice: Layer found in gds2 file that is not defined in the process "
                     "configuration. Layer is %d, datatype %d.\n",
                     CurrentLayer, CurrentDatatype);
            v_printf(2, "\tIgnoring this string.\n");
        }
        return;
    }
    float x = 0.0f;
    float y = 0.0f;
    int32_t streamX = 0;
    int32_t streamY = 0;
    ReadPoint(x, y, streamX, streamY);
    if (Tracing()) v_printf(2, "(%.3f,%.3f)\n", x, y);
    if (CurrentObject == nullptr || Objects == nullptr) return;
    const auto presentation = static_cast<uint16_t>(CurrentPresentation);
    GDSText* text =
        Objects->Elements().NewText(x, y, Units * layer->Height, IsReflected(), CurrentMag,
                                    (presentation >> 2) & 3, presentation & 3, layer);
    Keep(text, PendingTexts, CurrentObject->Texts);
    if (CurrentAngle != 0.0f) text->SetRotation(0.0f, -CurrentAngle, 0.0f);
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
