#include "scene_names.h"

#include <unordered_map>
#include <unordered_set>

#include "scene_object.h"

namespace {

// The length of the well-formed UTF-8 sequence that starts at bytes[0],
// or 0 when none does.
size_t SequenceLength(std::string_view bytes) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    if (bytes.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

void AppendEscaped(std::string& text, unsigned char byte) {
    static const char kDigits[] = "0123456789ABCDEF";
    text += "\\x";
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
}

bool IsControl(std::string_view sequence) {
    const auto lead = static_cast<unsigned char>(sequence[0]);
    if (sequence.size() == 1) return lead < 0x20 || lead == 0x7F;
    // U+0080 to U+009F.
    return sequence.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(sequence[1]) < 0xA0;
}

// Each well-formed sequence kept, or every byte of it escaped where
// escape says so; each byte outside one escaped.
template <typename Escape>
std::string TextOf(std::string_view bytes, Escape&& escape) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const size_t length = SequenceLength(bytes);
        if (length == 0) {
            AppendEscaped(text, static_cast<unsigned char>(bytes[0]));
            bytes.remove_prefix(1);
            continue;
        }
        const std::string_view sequence = bytes.substr(0, length);
        if (escape(sequence)) {
            for (char byte : sequence) AppendEscaped(text, static_cast<unsigned char>(byte));
        } else {
            text.append(sequence);
        }
        bytes.remove_prefix(length);
    }
    return text;
}

}  // namespace

std::string Utf8Text(std::string_view bytes) {
    return TextOf(bytes, [](std::string_view) { return false; });
}

bool IsUtf8(std::string_view bytes) {
    while (!bytes.empty()) {
        if (static_cast<unsigned char>(bytes[0]) < 0x80) {
            bytes.remove_prefix(1);
            continue;
        }
        const size_t length = SequenceLength(bytes);
        if (length == 0) return false;
        bytes.remove_prefix(length);
    }
    return true;
}

std::string PrintableText(std::string_view bytes) { return TextOf(bytes, IsControl); }

namespace {

// Whether every structure can be named as the stream names it: in UTF-8,
// and no two alike, so that most layouts cost no set of names. A name the
// table keeps as the stream wrote it is letters, digits and underscores,
// and no other structure's in the table; a structure that the stream
// names as an earlier one has a name of its own in the table, and is
// found here through the index of stream names, which the references need
// in any case.
bool StreamNamesServe(GDSObjects* table) {
    for (ObjectList* node = table->GetObjectList(); node != nullptr; node = node->Next) {
        GDSObject* structure = node->Object;
        if (structure == nullptr) continue;
        const char* name = structure->GetStreamName();
        if (name == structure->GetName()) continue;
        if (!IsUtf8(name) || table->GetObjectByStreamName(name) != structure) return false;
    }
    return true;
}

}  // namespace

std::vector<SceneObject*> NameStructures(GDSObjects* table) {
    if (StreamNamesServe(table)) return {};
    std::vector<SceneObject*> numbered;
    std::unordered_set<std::string> taken;
    // The number to try next after a name, so that a name repeated many
    // times costs no search through the numbers given before.
    std::unordered_map<std::string, long> next;
    for (ObjectList* node = table->GetObjectList(); node != nullptr; node = node->Next) {
        auto* structure = static_cast<SceneObject*>(node->Object);
        if (structure == nullptr) continue;
        const std::string text = Utf8Text(structure->GetStreamName());
        std::string name = text;
        if (!taken.insert(name).second) {
            long& number = next.emplace(text, 2).first->second;
            do {
                name = text + " (" + std::to_string(number++) + ")";
            } while (!taken.insert(name).second);
            numbered.push_back(structure);
        }
        structure->SetSceneName(name);
    }
    return numbered;
}

SceneObject* FindStructure(GDSObjects* table, const std::string& name) {
    if (auto* found = static_cast<SceneObject*>(table->GetObjectByStreamName(name.c_str()))) {
        return found;
    }
    for (ObjectList* node = table->GetObjectList(); node != nullptr; node = node->Next) {
        auto* structure = static_cast<SceneObject*>(node->Object);
        if (structure != nullptr && name == structure->SceneName()) return structure;
    }
    return nullptr;
}
