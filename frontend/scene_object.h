#ifndef MORVANE_FRONTEND_SCENE_OBJECT_H
#define MORVANE_FRONTEND_SCENE_OBJECT_H

#include <morvane/gdsobject.h>
#include <morvane/gdsobjects.h>

#include <cstddef>
#include <vector>

#include "placement.h"

class SceneObject;

// Builds a structure's mesh; the scene writer provides it.
class MeshMaker {
public:
    virtual ~MeshMaker() = default;
    // The glTF mesh of the structure's drawable elements, or -1 for none.
    virtual int MakeMesh(SceneObject& structure) = 0;
};

// One reference of a structure, single or array, with its target resolved
// (null when the name matches no structure). A single reference is an
// array of one copy.
struct SceneReference {
    SceneObject* target;
    const char* name;
    ArrayLattice lattice;
    bool isArray;

    // Whether the reference puts anything in the scene: its structure
    // exists, it has copies, and its transform is usable.
    bool Places() const {
        return target != nullptr && lattice.Copies() > 0 && lattice.FitsFloat();
    }
    // A reference to an existing structure whose transform no float holds.
    bool Unusable() const {
        return target != nullptr && lattice.Copies() > 0 && !lattice.FitsFloat();
    }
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

    // The glTF mesh, built on first call; -1 when nothing is drawable.
    int Mesh();

    const std::vector<GDSPolygon*>& PolygonElements() const { return Polygons; }
    const std::vector<GDSPath*>& PathElements() const { return Paths; }
    // The texts that carry a string (a text on a hidden layer has none).
    std::vector<GDSText*> ShownTexts() const;
    // Polygons, paths and shown texts.
    size_t ElementCount() const;

    // Every single reference in stream order, then every array reference.
    template <typename Visit>
    void ForEachReference(GDSObjects* objects, Visit&& visit);

private:
    int index_;
    MeshMaker& maker_;
    bool meshMade_ = false;
    int mesh_ = -1;
};

template <typename Visit>
void SceneObject::ForEachReference(GDSObjects* objects, Visit&& visit) {
    int position = 0;
    for (SRefRecord* ref = FirstSRef; ref != nullptr; ref = ref->Next, ++position) {
        ArrayLattice single;
        single.origin = FromSRef(*ref);
        single.columns = 1;
        single.rows = 1;
        visit(SceneReference{static_cast<SceneObject*>(GetSRef(objects, position)), ref->Name,
                             single, false});
    }
    position = 0;
    for (ARefRecord* ref = FirstARef; ref != nullptr; ref = ref->Next, ++position) {
        visit(SceneReference{static_cast<SceneObject*>(GetARef(objects, position)), ref->Name,
                             FromARef(*ref), true});
    }
}

#endif
