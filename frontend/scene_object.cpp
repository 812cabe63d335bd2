#include "scene_object.h"

#include <algorithm>
#include <cmath>

SceneObject::SceneObject(const char* name, int index, MeshMaker& maker)
    : GDSObject(name), index_(index), maker_(maker) {}

void SceneObject::WriteObject(FILE* /*stream*/, GDSObjects* /*objects*/, char* /*font*/,
                              float /*offsetX*/, float /*offsetY*/, long* /*objectId*/,
                              ProcessLayer* /*firstLayer*/) {
    // Placements are the scene writer's business once the walk is over:
    // here the structure only gets its one mesh.
    Mesh();
    IsOutput = true;
}

int SceneObject::Mesh(double magnification) {
    if (absoluteWidths_ < 0) {
        absoluteWidths_ = std::any_of(Paths.begin(), Paths.end(),
                                      [](GDSPath* path) { return path->GetWidth() < 0.0f; });
    }
    // A collapsed copy (magnification zero) draws nothing of any width.
    if (absoluteWidths_ == 0 || magnification == 1.0 || magnification == 0.0) {
        if (!meshMade_) {
            meshMade_ = true;
            mesh_ = maker_.MakeMesh(*this, 1.0);
        }
        return mesh_;
    }
    auto found = magnifiedMeshes_.find(magnification);
    if (found == magnifiedMeshes_.end()) {
        found =
            magnifiedMeshes_.emplace(magnification, maker_.MakeMesh(*this, magnification)).first;
    }
    return found->second;
}

std::vector<GDSText*> SceneObject::ShownTexts() const {
    std::vector<GDSText*> shown;
    for (GDSText* text : Texts) {
        if (text->GetString() != nullptr) shown.push_back(text);
    }
    return shown;
}

size_t SceneObject::ElementCount() const {
    size_t texts = 0;
    for (GDSText* text : Texts) texts += text->GetString() != nullptr ? 1 : 0;
    return Polygons.size() + Paths.size() + texts;
}

void SceneObject::ReferenceCursor::TakeSingle(GDSObjects* objects, SRefRecord& record,
                                              int position, SceneReference& ref) const {
    ref.position = position;
    ref.target = owner_->SingleTarget(objects, position);
    ref.name = record.Name;
    ref.lattice = ArrayLattice{};
    ref.lattice.origin = FromSRef(record);
    ref.lattice.columns = 1;
    ref.lattice.rows = 1;
    ref.isArray = false;
    ref.single = &record;
    // A single copy is its origin, whose numbers all come from the
    // record's floats (the angle negated): told from those at once.
    ref.fitsFloat = std::isfinite(record.X) && std::isfinite(record.Y) &&
                    std::isfinite(record.RY) && std::isfinite(record.Mag);
}

bool SceneObject::ReferenceCursor::Next(GDSObjects* objects, SceneReference& ref) {
    if (listed_ != nullptr && next_ < listed_->size()) {
        const SingleAt& at = (*listed_)[next_++];
        TakeSingle(objects, *at.record, at.position, ref);
        return true;
    }
    if (single_ != nullptr) {
        TakeSingle(objects, *single_, position_, ref);
        ++position_;
        single_ = single_->Next;
        // The array references are counted from 0 again.
        if (single_ == nullptr) position_ = 0;
        return true;
    }
    if (array_ != nullptr) {
        ref.position = position_;
        ref.target = owner_->ArrayTarget(objects, position_);
        ++position_;
        ref.name = array_->Name;
        ref.lattice = FromARef(*array_);
        ref.isArray = true;
        ref.single = nullptr;
        ref.fitsFloat = ref.lattice.FitsFloat();
        array_ = array_->Next;
        return true;
    }
    return false;
}
