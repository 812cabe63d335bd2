/*
 * Gives a structure its scene name, its meshes and filtered views of its elements. Meshes are
 * built through the MeshMaker on demand and then kept, so elements must be dropped before the
 * first call to Mesh to have any effect on it.
 */
#include "layout/scene_object.h"

#include <algorithm>

SceneObject::SceneObject(const char* name, int index, MeshMaker& maker)
    : GDSObject(name), index_(index), maker_(maker) {}

void SceneObject::SetSceneName(const std::string& name) {
    if (name == GetStreamName()) {
        // Without an owned name, SceneName falls back to the stream name.
        ownedName_.reset();
    } else {
        ownedName_ = std::make_unique<std::string>(name);
    }
}

void SceneObject::WriteObject(FILE* /*stream*/, GDSObjects* /*objects*/, char* /*font*/,
                              float /*offsetX*/, float /*offsetY*/, long* /*objectId*/,
                              ProcessLayer* /*firstLayer*/) {
    // Placements are the scene writer's business once the walk is over:
    // here the structure only gets its one mesh.
    Mesh();
    IsOutput = true;
}

int SceneObject::Mesh(double magnification) {
    // Worked out once and kept; a negative value in either width field marks the path as absolute.
    if (absoluteWidths_ < 0) {
        const auto absolute = [](GDSPath* path) {
            return path->GetWidth() < 0.0f || path->GetGdsWidth() < 0;
        };
        absoluteWidths_ = std::any_of(Paths.begin(), Paths.end(), absolute) ||
                          std::any_of(NarrowPaths.begin(), NarrowPaths.end(), absolute);
    }
    // A collapsed copy (magnification zero) draws nothing of any width.
    if (absoluteWidths_ == 0 || magnification == 1.0 || magnification == 0.0) {
        // A separate flag is needed because -1 in mesh_ is also a valid result, meaning nothing
        // drawable.
        if (!meshMade_) {
            meshMade_ = true;
            mesh_ = maker_.MakeMesh(*this, 1.0);
        }
        return mesh_;
    }
    // Keyed by the exact double, so factors that differ only in rounding get separate meshes.
    auto found = magnifiedMeshes_.find(magnification);
    if (found == magnifiedMeshes_.end()) {
        found =
            magnifiedMeshes_.emplace(magnification, maker_.MakeMesh(*this, magnification)).first;
    }
    return found->second;
}

namespace {

template <typename Element>
void DropOn(std::vector<Element*>& elements, const std::vector<ProcessLayer*>& records) {
    auto on = [&](Element* element) {
        return std::find(records.begin(), records.end(), element->GetLayer()) != records.end();
    };
    // A partition keeps the dropped pointers intact at the tail, where they can be deleted;
    // std::remove_if would leave unspecified values there. Being stable, it also keeps the
    // survivors in order.
    const auto dropped =
        std::stable_partition(elements.begin(), elements.end(),
                              [&](Element* element) { return !on(element); });
    for (auto at = dropped; at != elements.end(); ++at) delete *at;
    elements.erase(dropped, elements.end());
}

}  // namespace

void SceneObject::DropElementsOn(const std::vector<ProcessLayer*>& records) {
    if (records.empty()) return;
    DropOn(Polygons, records);
    DropOn(Paths, records);
    DropOn(Texts, records);
}

// The pointers still belong to the structure and dangle once DropElementsOn frees their texts.
std::vector<GDSText*> SceneObject::ShownTexts() const {
    std::vector<GDSText*> shown;
    for (GDSText* text : Texts) {
        if (text->GetString() != nullptr) shown.push_back(text);
    }
    return shown;
}

size_t SceneObject::ElementCount() const {
    size_t texts = 0;
    // The same test as in ShownTexts, without building its vector; the two must agree.
    for (GDSText* text : Texts) texts += text->GetString() != nullptr ? 1 : 0;
    return Polygons.size() + Paths.size() + NarrowPaths.size() + texts;
}

// The binary search needs listed sorted by Position. With entries at 3 and 7, asking for 5 lands
// on 7, which does not match, so the result is 0.
int SceneObject::ListedAbsoluteBits(const std::vector<AbsoluteTransform>& listed, int position) {
    const auto found = std::lower_bound(
        listed.begin(), listed.end(), position,
        [](const AbsoluteTransform& reference, int at) { return reference.Position < at; });
    return found != listed.end() && found->Position == position ? found->Bits : 0;
}

SceneObject::ReferenceCursor SceneObject::ReferenceCursor::ArraysOf(SceneObject& structure) {
    // Static because the cursor keeps a pointer to the list. Being empty, it leaves no single
    // references to give, so Next starts with the arrays.
    static const std::vector<SingleAt> kNone;
    return ReferenceCursor(structure, kNone);
}
