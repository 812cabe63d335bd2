#include "scene/scene_names.h"

#include <unordered_map>
#include <unordered_set>

#include "base/message_text.h"
#include "layout/scene_object.h"

std::string Utf8Text(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const size_t length = Utf8SequenceLength(bytes);
        if (length == 0) {
            text += HexEscape(static_cast<unsigned char>(bytes[0]));
            bytes.remove_prefix(1);
        } else {
            text.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        }
    }
    return text;
}

bool IsUtf8(std::string_view bytes) {
    while (!bytes.empty()) {
        // ASCII at once: most names are nothing else.
        const size_t length =
            static_cast<unsigned char>(bytes[0]) < 0x80 ? 1 : Utf8SequenceLength(bytes);
        if (length == 0) return false;
        bytes.remove_prefix(length);
    }
    return true;
}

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
