#ifndef MORVANE_FRONTEND_SCENE_OBJECT_H
#define MORVANE_FRONTEND_SCENE_OBJECT_H

#include <morvane/gdsobject.h>
#include <morvane/gdsobjects.h>

#include <cmath>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "layout/placement.h"

class SceneObject;

// Builds a structure's mesh: the mesh pass (mesh/mesh_pass.h), through the
// parser the structure was created by.
class MeshMaker {
public:
    virtual ~MeshMaker() = default;
    // The glTF mesh of the structure's drawable elements, or -1 for none,
    // for copies the scene magnifies by magnification: a path of absolute
    // (negative) width keeps its width whatever magnifies it, so its
    // outline is narrowed by as much.
    virtual int MakeMesh(SceneObject& structure, double magnification) = 0;
};

// One reference of a structure, single or array, with its target resolved
// (null when the name matches no structure). A single reference is an
// array of one copy.
struct SceneReference {
    SceneObject* target = nullptr;
    const char* name = nullptr;
    ArrayLattice lattice;
    bool isArray = false;
    SRefRecord* single = nullptr;  // a single reference's record
    int position = 0;              // among the structure's single references, or its arrays
    int absoluteBits = 0;          // STRANS bits of absolute magnification or angle
    bool fitsFloat = true;  // lattice.FitsFloat(), told once per reference

    // Whether the reference puts anything in the scene: its structure
    // exists, it has copies, and its transform is usable.
    bool Places() const { return target != nullptr && lattice.Copies() > 0 && fitsFloat; }
    // A reference to an existing structure whose transform no float holds.
    bool Unusable() const { return target != nullptr && lattice.Copies() > 0 && !fitsFloat; }
};

// A structure of the layout as the scene writer keeps it. Its mesh is
// built once, at its first visit by the output walk (or on first use, for
// a structure the walk did not reach), and shared by all its copies.
class SceneObject : public GDSObject {
public:
    SceneObject(const char* name, int index, MeshMaker& maker);

    void WriteObject(FILE* stream, GDSObjects* objects, char* font, float offsetX, float offsetY,
                     long* objectId, ProcessLayer* firstLayer) override;

    // Position in the structure table, for per-structure tables of results.
    int Index() const { return index_; }

    // The structure's name in the scene: its stream name, or the name
    // NameStructures gives it when that is not UTF-8 or another's too.
    const char* SceneName() const {
        return ownedName_ ? ownedName_->c_str() : GetStreamName();
    }
    void SetSceneName(const std::string& name);

    // The glTF mesh, built on first call; -1 when nothing is drawable. A
    // structure with paths of absolute width has a mesh for each
    // magnification the scene places it with.
    int Mesh(double magnification = 1.0);

    const std::vector<GDSPolygon*>& PolygonElements() const { return Polygons; }
    // Drops, and frees, the polygons, paths and texts on any of the records.
    void DropElementsOn(const std::vector<ProcessLayer*>& records);
    const std::vector<GDSPath*>& PathElements() const { return Paths; }
    // Paths one database unit wide, which the reader keeps apart.
    const std::vector<GDSPath*>& NarrowPathElements() const { return NarrowPaths; }
    // The texts that carry a string (a text on a hidden layer has none).
    std::vector<GDSText*> ShownTexts() const;
    // Polygons, paths (narrow ones too) and shown texts.
    size_t ElementCount() const;
    int SingleReferenceCount() const { return SRefCount; }
    // The STRANS bits of the single (array) reference at position when it
    // has absolute magnification or angle, else 0. Inline: every reference
    // of a walk asks, and most structures have none.
    int AbsoluteBits(bool isArray, int position) const {
        const std::vector<AbsoluteTransform>& listed = isArray ? AbsoluteARefs : AbsoluteSRefs;
        return listed.empty() ? 0 : ListedAbsoluteBits(listed, position);
    }
    bool HasAbsoluteReferences() const {
        return !AbsoluteSRefs.empty() || !AbsoluteARefs.empty();
    }

    // A single reference's record and its place among the structure's.
    struct SingleAt {
        int position;
        SRefRecord* record;
    };

    // Walks the references: every single reference in stream order, then
    // every array reference. Holds no more than its place in the lists, so
    // a walk of a deep or wide hierarchy keeps one per level. Inline: a
    // walk takes a million references, each read where the caller uses it.
    class ReferenceCursor {
    public:
        explicit ReferenceCursor(SceneObject& structure)
            : single_(structure.FirstSRef), array_(structure.FirstARef), owner_(&structure) {}
        // Only the single references listed, which must be the structure's
        // in stream order, then every array reference: for a walk that
        // leaves most single references out.
        ReferenceCursor(SceneObject& structure, const std::vector<SingleAt>& singles)
            : single_(nullptr), array_(structure.FirstARef), owner_(&structure), listed_(&singles) {}
        // Every array reference alone, for a walk that has the single ones.
        static ReferenceCursor ArraysOf(SceneObject& structure);
        // The next reference, or false after the last.
        bool Next(GDSObjects* objects, SceneReference& ref);
        // Whether Next has nothing more to give.
        bool AtEnd() const {
            return single_ == nullptr && array_ == nullptr &&
                   (listed_ == nullptr || next_ == listed_->size());
        }

    private:
        void TakeSingle(GDSObjects* objects, SRefRecord& record, int position,
                        SceneReference& ref) const;

        SRefRecord* single_;
        ARefRecord* array_;
        SceneObject* owner_;
        const std::vector<SingleAt>* listed_ = nullptr;
        size_t next_ = 0;  // in listed_
        int position_ = 0;
    };

    template <typename Visit>
    void ForEachReference(GDSObjects* objects, Visit&& visit) {
        ReferenceCursor cursor(*this);
        SceneReference ref;
        while (cursor.Next(objects, ref)) visit(ref);
    }

    // The target of every reference in the same order (null for a name
    // no structure has), from the reader's index alone: for a walk that
    // needs no placement, it reads none of the reference records.
    template <typename Visit>
    void ForEachTarget(GDSObjects* objects, Visit&& visit) {
        for (int i = 0; i < SRefCount; ++i) visit(SingleTarget(objects, i));
        for (int i = 0; i < ARefCount; ++i) visit(ArrayTarget(objects, i));
    }

private:
    static int ListedAbsoluteBits(const std::vector<AbsoluteTransform>& listed, int position);
    // The target of the single (array) reference at position, which must
    // be one of the structure's. The reader builds its index of targets at
    // the first look-up; the others read it in place, as a walk takes a
    // million.
    SceneObject* SingleTarget(GDSObjects* objects, int position) {
        return static_cast<SceneObject*>(position == 0 ? GetSRef(objects, 0)
                                                       : SRefIndex[position]);
    }
    SceneObject* ArrayTarget(GDSObjects* objects, int position) {
        return static_cast<SceneObject*>(position == 0 ? GetARef(objects, 0)
                                                       : ARefIndex[position]);
    }

    int index_;
    // Null while the stream's name serves: most structures of a layout.
    std::unique_ptr<std::string> ownedName_;
    MeshMaker& maker_;
    bool meshMade_ = false;
    int mesh_ = -1;
    int absoluteWidths_ = -1;  // whether a path has a negative width; -1: not yet known
    std::map<double, int> magnifiedMeshes_;
};

inline void SceneObject::ReferenceCursor::TakeSingle(GDSObjects* objects, SRefRecord& record,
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
    ref.absoluteBits = owner_->AbsoluteBits(false, position);
    // A single copy is its origin, whose numbers all come from the
    // record's floats (the angle negated): told from those at once.
    ref.fitsFloat = std::isfinite(record.X) && std::isfinite(record.Y) &&
                    std::isfinite(record.RY) && std::isfinite(record.Mag);
}

inline bool SceneObject::ReferenceCursor::Next(GDSObjects* objects, SceneReference& ref) {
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
        ref.absoluteBits = owner_->AbsoluteBits(true, position_);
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

#endif
