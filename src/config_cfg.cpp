/*
 * Reads the text configuration of a scene into a GDSConfig and owns what was read. The constructor
 * sets the defaults, goes through the file once to count block markers, rewinds it and lets Reader
 * take it line by line. Classify gives a line its key, HandleLine acts on that key, and the Take
 * methods check the current block before values go straight into the config's fields. The first
 * error ends reading and clears Valid, while values stored up to then stay; a repeated key only
 * brings a message.
 */
#include "config_cfg.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "text_lines_internal.h"

namespace {

using text_lines::Fail;
using text_lines::LineReader;

// Size of the ProcessFile and Font arrays, terminating NUL included.
constexpr size_t kTextSize = 256;

// The keys, in the order they are tested; a line is of the first one found in it.
enum Key {
    kGlobalStart,
    kAmbient,
    kScale,
    kProcessFile,
    kFont,
    kGlobalEnd,
    kPositionStart,
    kType,
    kPosition,
    kXMod,
    kYMod,
    kZMod,
    kPositionEnd,
    // Sizes kKeys and given_. kNoKey shares this value, one past the last key, so it must not
    // index either array.
    kKeyCount,
    kNoKey = kKeyCount
};

struct KeyText {
    const char* key;
    const char* name;  // in messages
};

// Indexed by Key, so the rows must stay in the order of the enum. The colon in "Position:" keeps
// that key from matching a PositionStart line.
constexpr KeyText kKeys[kKeyCount] = {
    {"GlobalStart", "GlobalStart"},
    {"Ambient:", "Ambient"},
    {"Scale:", "Scale"},
    {"ProcessFile:", "ProcessFile"},
    {"Font:", "Font"},
    {"GlobalEnd", "GlobalEnd"},
    {"PositionStart", "PositionStart"},
    {"Type:", "Type"},
    {"Position:", "Position"},
    {"XMod:", "XMod"},
    {"YMod:", "YMod"},
    {"ZMod:", "ZMod"},
    {"PositionEnd", "PositionEnd"},
};

// Looks for the keys anywhere in the line, and the lowest enum value wins. "Font: GlobalEnd.ttf"
// holds two keys and is a kFont line, because kFont is tested before kGlobalEnd; reordering the
// enum would change that.
Key Classify(const char* line) {
    for (int key = 0; key < kKeyCount; ++key) {
        if (std::strstr(line, kKeys[key].key)) return static_cast<Key>(key);
    }
    return kNoKey;
}

// The values of a "Position:" line, recognised by their whole phrase, in
// the order they are tested.
struct AnchorPhrase {
    const char* phrase;
    PositionAnchor anchor;
};

// The space after the colon is part of the phrase: "Position:TopLeft" still classifies as
// kPosition but matches no row here, so StoreAnchor ends reading with an error.
constexpr AnchorPhrase kAnchors[] = {
    {"Position: Centre", Centre},           {"Position: TopLeft", TopLeft},
    {"Position: TopRight", TopRight},       {"Position: BottomLeft", BottomLeft},
    {"Position: BottomRight", BottomRight},
};

// Stores the text after the column in a fresh array of kTextSize bytes; a
// longer value is cut to fit, and a line that ends before the column gives
// an empty value.
void StoreText(char*& target, const char* line, size_t column) {
    // One byte is kept for the NUL, so at most 255 characters survive. For "Font: a.ttf" and
    // column 6 the value is "a.ttf": five bytes are copied and the NUL goes to index 5.
    std::string_view value = text_lines::TextAfterColumn(line, column).substr(0, kTextSize - 1);
    // The new array first: should it fail, target keeps the old value.
    char* stored = new char[kTextSize];
    value.copy(stored, value.size());
    stored[value.size()] = '\0';
    delete[] target;
    target = stored;
}

// Sets what a block may leave out: XMod and YMod start at 1, ZMod at the value passed, which is 1
// for the camera and lights but 0 for the look-at point.
ConfigPosition MakePosition(PositionType type, float zMod) {
    return ConfigPosition{nullptr, type, Centre, 1.0f, 1.0f, zMod};
}

// The first pass: Position blocks pair up, and there is one global block
// or none.
bool BlocksAreBalanced(FILE* file) {
    const std::vector<int> counts = text_lines::CountMarkers(
        file, {"PositionStart", "PositionEnd", "GlobalStart", "GlobalEnd"});
    // Only the numbers are compared, not the order: a PositionEnd ahead of its PositionStart
    // passes here and is caught by EndPosition. ReadAll does not look for a block still open at
    // the end of the file, so it relies on this count.
    if (counts[0] != counts[1]) {
        text_lines::ReportUnbalanced(
            "config", "There should be equal numbers of PositionStart and PositionEnd elements! ",
            counts[0], counts[1]);
        return false;
    }
    // The limit of one global block is why Reader can leave the given-marks of the global keys set
    // for the whole file.
    if (counts[2] != counts[3] || counts[2] > 1) {
        text_lines::ReportUnbalanced(
            "config",
            "There should be either 1 or 0 of both of GlobalStart and GlobalEnd elements! ",
            counts[2], counts[3]);
        return false;
    }
    return true;
}

}  // namespace

// The second pass: a small state machine over the lines, outside any block,
// in the global block or in a Position block. A Position block takes its
// other keys only after its Type has chosen the record they go to.
class GDSConfig::Reader {
public:
    Reader(GDSConfig& config, FILE* file) : config_(config), lines_(file) {}

    // Reads every line left in the file; false after a reported error.
    bool ReadAll() {
        while (lines_.Next()) {
            if (!HandleLine(lines_.Line())) return false;
        }
        return true;
    }

private:
    bool HandleLine(const char* line) {
        Key key = Classify(line);
        switch (key) {
            case kGlobalStart:
                return StartGlobal();
            case kAmbient:
            case kScale:
            case kProcessFile:
            case kFont:
                return TakeGlobal(line, key);
            case kGlobalEnd:
                inGlobal_ = false;
                return true;
            case kPositionStart:
                return StartPosition();
            case kType:
                return TakeType(line);
            case kPosition:
            case kXMod:
            case kYMod:
            case kZMod:
                return TakeBlockValue(line, key);
            case kPositionEnd:
                return EndPosition();
            case kNoKey:
                break;
        }
        return true;
    }

    // Together with the inGlobal_ check in StartPosition, this keeps both flags from being true at
    // once.
    bool StartGlobal() {
        if (inPosition_) {
            return Fail("Error: GlobalStart inside PositionStart on line %d of config file.\n",
                        lines_.Number());
        }
        inGlobal_ = true;
        return true;
    }

    bool TakeGlobal(const char* line, Key key) {
        const char* name = kKeys[key].name;
        if (!inGlobal_) {
            return Fail(
                "Error: %s definition outside of GlobalStart and GlobalEnd on line %d of config "
                "file.\n",
                name, lines_.Number());
        }
        if (given_[key]) {
            std::fprintf(stderr,
                         "Warning: Duplicate %s definition on line %d of config file. Ignoring "
                         "new definition.\n",
                         name, lines_.Number());
            return true;
        }
        // Marked before the value is read, so the first line with a key uses it up even if it
        // holds no number: after "Ambient: abc", a later "Ambient: 0.5" is ignored and Ambient
        // stays 1.2.
        given_[key] = true;
        return StoreGlobal(line, key);
    }

    bool StoreGlobal(const char* line, Key key) {
        switch (key) {
            case kAmbient:
                return StoreNumber(line, key, config_.Ambient);
            case kScale:
                if (!StoreNumber(line, key, config_.Scale)) return false;
                // The small value is kept, and zero or negative ones are reported here too. The
                // float nearest to 0.001 lies slightly above the double it is compared with, so
                // "Scale: 0.001" itself gives no warning.
                if (config_.Scale < 0.001)
                    std::fprintf(stderr, "Warning: Scale is very small (<0.001)\n");
                break;
            case kProcessFile:
                // The column is the length of the key, its colon and one space: 13 here, 6 for
                // Font.
                StoreText(config_.ProcessFile, line, std::strlen("ProcessFile: "));
                break;
            case kFont:
                StoreText(config_.Font, line, std::strlen("Font: "));
                break;
            default:
                break;
        }
        return true;
    }

    // A line that does not start with the key and a number leaves the
    // value as it is; a number no float holds finite ends reading.
    bool StoreNumber(const char* line, Key key, float& value) {
        // A value such as 1e39, above the largest float of about 3.4e38, is the case that ends
        // reading.
        if (text_lines::ReadFloat(line, kKeys[key].key, value) !=
            text_lines::NumberRead::kNotFinite) {
            return true;
        }
        return Fail("Error: %s value on line %d of config file is not a finite number.\n",
                    kKeys[key].name, lines_.Number());
    }

    bool StartPosition() {
        if (inPosition_) {
            return Fail(
                "Error: PositionStart without PositionEnd not allowed. PositionEnd should appear "
                "before line %d of config file.\n",
                lines_.Number());
        }
        if (inGlobal_) {
            return Fail("Error: PositionStart inside GlobalStart on line %d of config file.\n",
                        lines_.Number());
        }
        inPosition_ = true;
        // Forgets the previous block's record, so that values ahead of this block's Type cannot
        // land in it.
        block_ = nullptr;
        // Runs over kPosition, kXMod, kYMod and kZMod, which must stay next to each other in the
        // enum.
        for (int key = kPosition; key <= kZMod; ++key) given_[key] = false;
        return true;
    }

    bool TakeType(const char* line) {
        if (!inPosition_) {
            return Fail(
                "Error: Type definition outside of PositionStart and PositionEnd on line %d of "
                "config file.\n",
                lines_.Number());
        }
        // A chosen record doubles as the mark that Type was given; given_ is not used for kType.
        if (block_) {
            std::fprintf(stderr,
                         "Warning: Duplicate Type definition on line %d of config file. Ignoring "
                         "new definition.\n",
                         lines_.Number());
            return true;
        }
        if (std::strstr(line, "Type: Camera")) {
            // The camera and the look-at point have one record each inside the config, so a second
            // Camera block writes to the same record and keeps the values it does not set. Each
            // Light block gets a new record.
            block_ = &config_.CameraPos;
        } else if (std::strstr(line, "Type: LookAt")) {
            block_ = &config_.LookAtPos;
        } else if (std::strstr(line, "Type: Light")) {
            block_ = AppendLight();
        } else {
            return Fail("Error: Unknown position type \"%s\" on line %d of config file.\n",
                        text_lines::ShownLine(line).c_str(), lines_.Number());
        }
        return true;
    }

    // Links the light into the config at once, so the destructor frees it even when a later line
    // fails. Appending after LastLight keeps the lights in file order.
    ConfigPosition* AppendLight() {
        ConfigPosition* light = new ConfigPosition(MakePosition(Light, 1.0f));
        if (config_.LastLight) {
            config_.LastLight->Next = light;
        } else {
            config_.FirstLight = light;
        }
        config_.LastLight = light;
        return light;
    }

    bool TakeBlockValue(const char* line, Key key) {
        const char* name = kKeys[key].name;
        if (!inPosition_) {
            return Fail(
                "Error: %s definition outside of PositionStart and PositionEnd on line %d of "
                "config file.\n",
                name, lines_.Number());
        }
        // StoreBlockValue and StoreAnchor write through block_ without testing it, so this check
        // must come before them.
        if (!block_) {
            return Fail(
                "Error: Type must be defined before any other elements in a Position "
                "block.\n");
        }
        if (given_[key]) {
            ReportDuplicateBlockValue(key);
            return true;
        }
        given_[key] = true;
        return StoreBlockValue(line, key);
    }

    void ReportDuplicateBlockValue(Key key) const {
        if (key == kPosition) {
            std::fprintf(stderr,
                         "Warning: Duplicate Position definition on line %d of config file. "
                         "Ignoring new definition.\n",
                         lines_.Number());
        } else {
            std::fprintf(stderr,
                         "Error: Duplicate %s definition on line %d of config file. Ignoring new "
                         "definition.\n",
                         kKeys[key].name, lines_.Number());
        }
    }

    bool StoreBlockValue(const char* line, Key key) {
        switch (key) {
            case kPosition:
                return StoreAnchor(line);
            case kXMod:
                return StoreNumber(line, key, block_->XMod);
            case kYMod:
                return StoreNumber(line, key, block_->YMod);
            case kZMod:
                return StoreNumber(line, key, block_->ZMod);
            default:
                break;
        }
        return true;
    }

    bool StoreAnchor(const char* line) {
        for (const AnchorPhrase& anchor : kAnchors) {
            if (std::strstr(line, anchor.phrase)) {
                block_->Position = anchor.anchor;
                return true;
            }
        }
        return Fail("Error: Unknown Position \"%s\" on line %d of config file.\n",
                    text_lines::ShownLine(line).c_str(), lines_.Number());
    }

    // Type and Position are required, while missing XMod, YMod or ZMod lines leave the record's
    // values as they were. block_ stays set afterwards, but the inPosition_ checks keep later
    // lines from reaching it.
    bool EndPosition() {
        if (!inPosition_) {
            return Fail("Error: PositionEnd without PositionStart on line %d of config file.\n",
                        lines_.Number());
        }
        if (!block_) {
            return Fail("Error: PositionEnd without Type on line %d of config file.\n",
                        lines_.Number());
        }
        if (!given_[kPosition]) {
            return Fail("Error: PositionEnd without Position on line %d of config file.\n",
                        lines_.Number());
        }
        inPosition_ = false;
        return true;
    }

    GDSConfig& config_;
    LineReader lines_;
    bool inGlobal_ = false;
    bool inPosition_ = false;
    // Given-marks of the global keys (once per file) and of the Position
    // block's value keys (once per block), indexed by key.
    bool given_[kKeyCount] = {};
    // The record the block's Type line chose; null until then.
    ConfigPosition* block_ = nullptr;
};

GDSConfig::GDSConfig()
    : CameraPos(MakePosition(Camera, 1.0f)),
      LookAtPos(MakePosition(LookAt, 0.0f)),
      FirstLight(nullptr),
      LastLight(nullptr),
      Valid(true),
      Font(nullptr),
      ProcessFile(nullptr),
      Ambient(1.2f),
      Scale(1.0f) {}

// Delegating first means the defaults are in place on each early return, and the destructor runs
// should the body throw. A null filename is treated as a file that cannot be opened.
GDSConfig::GDSConfig(const char* filename) : GDSConfig() {
    text_lines::OpenFile file(filename ? std::fopen(filename, "r") : nullptr);
    if (!file) {
        std::fprintf(stderr, "Error: Unable to open config file \"%s\"\n",
                     filename ? filename : "");
        Valid = false;
        return;
    }
    if (!BlocksAreBalanced(file.get())) {
        Valid = false;
        return;
    }
    // The counting pass has moved through the file, so Reader must start again from the top.
    std::rewind(file.get());
    if (!Reader(*this, file.get()).ReadAll()) Valid = false;
}

// Only lights are deleted one by one, since the camera and look-at records are members. Deleting a
// text array that is still null does nothing.
GDSConfig::~GDSConfig() {
    delete[] ProcessFile;
    while (FirstLight) {
        ConfigPosition* next = FirstLight->Next;
        delete FirstLight;
        FirstLight = next;
    }
    delete[] Font;
}

bool GDSConfig::IsValid() { return Valid; }

float GDSConfig::GetAmbient() { return Ambient; }

float GDSConfig::GetScale() { return Scale; }

// The text stays owned by the config, as does GetFont's, so callers must not free it or use it
// after the object is gone.
char* GDSConfig::GetProcessFile() { return ProcessFile; }

char* GDSConfig::GetFont() { return Font; }

// Points at a member, so it is not null even when the file has no Camera block.
ConfigPosition* GDSConfig::GetCameraPos() { return &CameraPos; }

ConfigPosition* GDSConfig::GetLookAtPos() { return &LookAtPos; }

ConfigPosition* GDSConfig::GetLightPos() { return FirstLight; }
